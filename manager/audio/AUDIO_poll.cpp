// The audio engine's status poll and transport: play, stop, pause, next and
// previous track and CD, forward and back, and the poll that follows the
// drive.
#include <w95/windows.h>

#include <cstring>

#include "AUDIO.h"
#include "CDTIME.h"
#include "IOENG.h"
#include "PLAYMODEL.h"

namespace {

// Packed times hold minutes, seconds and frames in one byte each, so 0x00020A05 is 2:10 and 5
// frames. Two of them compare correctly as plain integers, but a difference needs MsfToFrames
// first.
u32 Minutes(u32 rb) { return (rb >> 16) & 0xFF; }
u32 Seconds(u32 rb) { return (rb >> 8) & 0xFF; }
u32 Frames(u32 rb) { return rb & 0xFF; }
// Nothing is carried here: the caller brings seconds below 60 before packing, or later comparisons
// go wrong.
u32 Pack(u32 m, u32 s, u32 f) { return (m << 16) | (s << 8) | f; }

// The number shown while playing or paused: the track time in seconds.
u16 ElapsedSeconds(u32 rbTrackTime) { return (u16)(Minutes(rbTrackTime) * 60 + Seconds(rbTrackTime)); }

}  // namespace

// The search starts after i and ignores u16Slot unless the sub-mode is keSubModeOne. 0xFFFF can
// mean "none" because m_cItems is a u16, which keeps the highest index at 0xFFFE.
u16 CAudioEng::IPlayableAbove(u16 i, u16 u16Slot) const {
  for (u32 k = (u32)i + 1; k < m_cItems; k++)
    if (TPlayable((u16)k) && (m_eSubMode != keSubModeOne || m_pQueue[k].u16Slot == u16Slot)) return (u16)k;
  return 0xFFFF;
}

u16 CAudioEng::IPlayableBelow(u16 i, u16 u16Slot) const {
  // The counter is signed so that it can reach -1 and end the loop when i is 0.
  for (i32 k = (i32)i - 1; k >= 0; k--)
    if (TPlayable((u16)k) && (m_eSubMode != keSubModeOne || m_pQueue[k].u16Slot == u16Slot)) return (u16)k;
  return 0xFFFF;
}

// Neither the sub-mode nor playability counts here. When a playlist holds the same track twice,
// the first one is returned.
u16 CAudioEng::IFindTrack(u16 u16Slot, u16 u16Track) const {
  for (u16 i = 0; i < m_cItems; i++)
    if (m_pQueue[i].u16Slot == u16Slot && m_pQueue[i].u16Track == u16Track) return i;
  return 0xFFFF;
}

// A failed play leaves m_ePlayStatus as it was, which is why ENextTrack and EPrevTrack call
// EStopPlaying themselves on an error.
u16 CAudioEng::EPlayCurrent() {
  if (m_iCurrent >= m_cItems) return 1;
  u16 r = EPlayQueueItem(&m_pQueue[m_iCurrent]);
  if (r == 0) m_ePlayStatus = kePlayStatusPlaying;
  return r;
}

u16 CAudioEng::EStopPlaying() {
  u16 r = m_pManagerEng->EStop(m_nDrive);
  // The status becomes stopped even when the drive returns an error; the caller still gets that
  // error.
  m_ePlayStatus = kePlayStatusStopped;
  return r;
}

u16 CAudioEng::ETogglePause() {
  u16 r = 0;
  if (m_ePlayStatus == kePlayStatusPlaying) {
    r = m_pManagerEng->EPause(m_nDrive);
    if (r == 0) m_ePlayStatus = kePlayStatusPaused;
  } else if (m_ePlayStatus == kePlayStatusPaused) {
    if (m_iCurrent >= m_cItems) return 1;
    u16 u16Track = 0, u16Status = 0, tEjected = 0;
    u32 rbTrack = 0, rbDisc = 0;
    // Resuming is a new play from the position the drive reports. It works on a copy because the
    // queue item must keep the real start of its track.
    TQueueTrack item = m_pQueue[m_iCurrent];
    // When the position cannot be read the item plays from its start.
    if (m_pManagerEng->EGetAudioStatus(m_nDrive, &u16Track, &rbTrack, &rbDisc, &u16Status, &tEjected) == 0 &&
        item.u32rbStart <= rbDisc && rbDisc <= item.u32rbEnd)
      item.u32rbStart = rbDisc;
    r = EPlayQueueItem(&item);
    if (r == 0) m_ePlayStatus = kePlayStatusPlaying;
  }
  return r;
}

u16 CAudioEng::ENextTrack() {
  u16 i = IPlayableAbove(m_iCurrent, IDriveSlot());
  // There is no wrap to the first item: at the end m_iCurrent stays put and the caller gets 1.
  if (i == 0xFFFF) return 1;
  m_iCurrent = i;
  if (m_ePlayStatus != kePlayStatusPlaying) return 0;
  u16 r = EPlayCurrent();
  if (r != 0) EStopPlaying();
  return r;
}

u16 CAudioEng::EPrevTrack() {
  u16 u16Slot = IDriveSlot();
  u16 u16Track = 0, u16Status = 0, tEjected = 0;
  u32 rbTrack = 0, rbDisc = 0;
  if (u16Slot != 0xFFFF)
    m_pManagerEng->EGetAudioStatus(m_pManagerEng->NDriveFmSlot(u16Slot), &u16Track, &rbTrack, &rbDisc,
                                   &u16Status, &tEjected);
  // 0x00011F is 1 second and 31 frames. Past that point in a playing track the current item
  // restarts; up to it, m_iCurrent steps back first. With no playable item below, the current one
  // restarts as well.
  if (!(m_ePlayStatus == kePlayStatusPlaying && rbTrack > 0x00011F)) {
    u16 i = IPlayableBelow(m_iCurrent, u16Slot);
    if (i != 0xFFFF) m_iCurrent = i;
  }
  if (m_ePlayStatus != kePlayStatusPlaying) return 0;
  u16 r = EPlayCurrent();
  if (r != 0) EStopPlaying();
  return r;
}

u16 CAudioEng::ENextCd() {
  zDevRec dev;
  u16 eDev = m_pManagerEng->EGetDevice(&dev, m_iDevice);
  if (eDev != 0) return eDev;
  u16 u16First = m_pManagerEng->IDeviceFirstSlot(m_iDevice);
  u32 u32End = u16First + dev.u32cSlots;
  u16 u16Start = (u16)(u16First + dev.u16iCurrentSlot);
  u32 u32Slot = u16Start;
  u16 r = 1;
  // Codes up to eCErrNotFound move the search on, so a slot without a volume record is skipped. A
  // higher code ends the search and is returned.
  while (r != 0 && r <= eCErrNotFound) {
    u32Slot++;
    if (u32Slot >= u32End || u32Slot >= 0xFFFF) {
      // No later slot could be mounted, so the starting CD goes back in. The result is that of
      // this remount, so 0 does not prove that the CD changed.
      r = ESwitchSlot(u16Start);
      if (r == 0) SelectSlot(u16Start);
      return r;
    }
    r = ESwitchSlot((u16)u32Slot);
  }
  if (r == 0) SelectSlot((u16)u32Slot);
  return r;
}

u16 CAudioEng::EPrevCd() {
  zDevRec dev;
  u16 eDev = m_pManagerEng->EGetDevice(&dev, m_iDevice);
  if (eDev != 0) return eDev;
  u16 u16First = m_pManagerEng->IDeviceFirstSlot(m_iDevice);
  u16 u16Start = (u16)(u16First + dev.u16iCurrentSlot);
  u16 u16Slot = u16Start;
  u16 r = 1;
  while (r != 0 && r < eCErrNotFound) {
    if (u16Slot > u16First) {
      u16Slot--;
      r = ESwitchSlot(u16Slot);
    } else {
      // At the first slot the starting CD is mounted again, but the last failure is returned; it
      // is 1 when no lower slot was tried.
      if (ESwitchSlot(u16Start) == 0) SelectSlot(u16Start);
      return r;
    }
  }
  if (r == 0) SelectSlot(u16Slot);
  return r;
}

// Only the start is replaced in the copy; slot and end stay, as EPlayQueueItem needs them.
// m_ePlayStatus is not touched, and both callers have already required it to be playing.
u16 CAudioEng::EPlayFrom(const TQueueTrack* pItem, u32 rbFrom) {
  TQueueTrack item = *pItem;
  item.u32rbStart = rbFrom;
  u16 r = m_pManagerEng->EStop(m_nDrive);
  if (r != 0) return r;
  return EPlayQueueItem(&item);
}

u16 CAudioEng::EForward() {
  if (m_ePlayStatus != kePlayStatusPlaying || m_iCurrent >= m_cItems) return 1;
  u16 u16Track = 0, u16Status = 0, tEjected = 0;
  u32 rbTrack = 0, rbDisc = 0;
  u16 r = m_pManagerEng->EGetAudioStatus(m_nDrive, &u16Track, &rbTrack, &rbDisc, &u16Status, &tEjected);
  if (r != 0) return r;
  u32 m = Minutes(rbDisc), s = Seconds(rbDisc) + 10;
  // Carries into the minutes: 3:55 plus 10 gives 65 seconds, which becomes 4:05.
  if (s >= 60) {
    s -= 60;
    m++;
  }
  u32 rbTarget = Pack(m, s, Frames(rbDisc));
  const TQueueTrack& cur = m_pQueue[m_iCurrent];
  // A jump past the end lands one frame before it. The step goes through frames because
  // subtracting 1 from a packed time does not borrow: 4:00:00 must become 3:59:74.
  if (rbTarget > cur.u32rbEnd) rbTarget = FramesToMsf((u32)(MsfToFrames(cur.u32rbEnd) - 1));
  return EPlayFrom(&cur, rbTarget);
}

u16 CAudioEng::EBackward() {
  if (m_ePlayStatus != kePlayStatusPlaying || m_iCurrent >= m_cItems) return 1;
  u16 u16Track = 0, u16Status = 0, tEjected = 0;
  u32 rbTrack = 0, rbDisc = 0;
  u16 r = m_pManagerEng->EGetAudioStatus(m_nDrive, &u16Track, &rbTrack, &rbDisc, &u16Status, &tEjected);
  if (r != 0) return r;
  u32 rbTarget = 0;
  // Less than 10 seconds into the disc there is nothing to subtract from, so rbTarget stays 0,
  // which below means "no target in this item".
  if (rbDisc >= 0x000A00) {
    u32 m = Minutes(rbDisc), s = Seconds(rbDisc);
    // Borrows a minute: 3:05 becomes 2:55. The minutes cannot be 0 here, since the position is at
    // least 0:10.
    if (s < 10) {
      s += 50;
      m -= 1;
    } else {
      s -= 10;
    }
    rbTarget = Pack(m, s, Frames(rbDisc));
  }
  const TQueueTrack& cur = m_pQueue[m_iCurrent];
  if (rbTarget != 0 && rbTarget >= cur.u32rbStart) return EPlayFrom(&cur, rbTarget);
  // The target lies before the current item. m_iCurrent is not moved here; in keModeNormal, step A
  // of EPollStatus sets it from the track the drive reports.
  u16 i = IPlayableBelow(m_iCurrent, cur.u16Slot);
  if (i == 0xFFFF) return EPlayFrom(&cur, cur.u32rbStart);
  const TQueueTrack& prev = m_pQueue[i];
  // The last 10 seconds of the previous item, never before its own start: a
  // shorter track plays whole instead of the end of the track before it.
  u32 rbFrom = prev.u32rbStart;
  i32 nEnd = MsfToFrames(prev.u32rbEnd);
  // The test keeps the subtraction from going negative and wrapping as a u32. For an item from
  // 3:00 to 3:06 the tail would start at 2:56, so play starts at 3:00.
  if (nEnd > 750) {
    u32 rbTail = FramesToMsf((u32)(nEnd - 750));
    if (rbTail > rbFrom) rbFrom = rbTail;
  }
  return EPlayFrom(&prev, rbFrom);
}

// A poll does more than report: it can mount CDs, move m_iCurrent, and start or stop play. The
// steps run in order because each relies on the slot, drive and status left by those before it.
u16 CAudioEng::EPollStatus(u16* pu16Number, char* szCdTitle, char* szTrackTitle, i32* peStatus,
                           u16* pu16tPerSlot) {
  u16 u16Slot = IDriveSlot();
  u16 u16Drive = u16Slot == 0xFFFF ? 0xFFFF : m_pManagerEng->NDriveFmSlot(u16Slot);
  *pu16tPerSlot = m_pManagerEng->EGetDeviceMode() == keDeviceModePerSlot ? 1 : 0;
  u16 u16Track = 0, u16Drv = kePlayStatusStopped, tEjected = 0;
  u32 rbTrack = 0, rbDisc = 0;
  u16 r = m_pManagerEng->EGetAudioStatus(u16Drive, &u16Track, &rbTrack, &rbDisc, &u16Drv, &tEjected);

  // A: follow the drive from track to track.
  if (r == 0 && m_ePlayStatus == kePlayStatusPlaying && u16Drv == kePlayStatusPlaying && m_iCurrent < m_cItems &&
      (m_pQueue[m_iCurrent].u16Slot != u16Slot || m_pQueue[m_iCurrent].u16Track != u16Track)) {
    const TQueueTrack& cur = m_pQueue[m_iCurrent];
    // In this mode GetRunEnd lets one play run to the last item of the CD, so the drive crosses
    // tracks by itself and only m_iCurrent has to catch up.
    if (m_eMode == keModeNormal) {
      u16 i = IFindTrack(u16Slot, u16Track);
      if (i != 0xFFFF) m_iCurrent = i;
    } else if (cur.u16Track > u16Track) {
      // A drive at most 5 frames short of the item's start is left alone: start 4:00:00 with the
      // drive at 3:59:72 differs by 3.
      if (MsfToFrames(cur.u32rbStart) - MsfToFrames(rbDisc) > 5) EPrevTrack();
    } else {
      ENextTrack();
    }
  }

  // B: find a disc when the drive has none.
  bool tEjectedNow = r != 0 || tEjected != 0;
  if (tEjectedNow) {
    zDevRec dev;
    if (m_pManagerEng->EGetDevice(&dev, m_iDevice) == 0) {
      u16 u16First = m_pManagerEng->IDeviceFirstSlot(m_iDevice);
      // Each try really mounts a CD, from the device's first slot upwards, until a drive reports
      // one that is not ejected.
      for (u32 s = u16First; s < u16First + dev.u32cSlots && s < 0xFFFF && tEjectedNow; s++) {
        if (ESwitchSlot((u16)s) != 0) continue;
        u16 t2 = 0, st2 = 0, ej2 = 0;
        u32 tt2 = 0, dt2 = 0;
        if (m_pManagerEng->EGetAudioStatus(m_pManagerEng->NDriveFmSlot((u16)s), &t2, &tt2, &dt2, &st2, &ej2) == 0)
          tEjectedNow = tEjectedNow && ej2 != 0;
      }
    }
    if (tEjectedNow) {
      ESwitchSlot(u16Slot);
    } else {
      // A disc was found: the rest of the poll looks at the drive as it is now.
      u16Slot = IDriveSlot();
      u16Drive = u16Slot == 0xFFFF ? 0xFFFF : m_pManagerEng->NDriveFmSlot(u16Slot);
      // Reset before the second read, so that the state from before the mount is not carried over.
      u16Drv = kePlayStatusStopped;
      r = m_pManagerEng->EGetAudioStatus(u16Drive, &u16Track, &rbTrack, &rbDisc, &u16Drv, &tEjected);
    }
  }

  // C: no disc at all.
  if (tEjectedNow) {
    EStopPlaying();
    szCdTitle[0] = 0;
    szTrackTitle[0] = 0;
    *pu16Number = 0;
    *peStatus = keStatusNoDisc;
    return 0;
  }

  // D: another slot is in the drive.
  if (m_iSlot != u16Slot) {
    // SelectSlot also sets m_nDrive, so the stop that follows goes to the drive of the new slot.
    SelectSlot(u16Slot);
    if (m_ePlayStatus != kePlayStatusStopped) EStopPlaying();
  }

  // E: the drive changed state.
  if (m_ePlayStatus != (i32)u16Drv) {
    // With an end of 4:00:00, a stop at 3:59:10 is 65 frames short and keeps the playing status
    // for step F; one at 3:58:00 is 150 short and ends play.
    if (u16Drv == kePlayStatusStopped && m_ePlayStatus == kePlayStatusPlaying) {
      if (m_iCurrent >= m_cItems) {
        EStopPlaying();
      } else {
        const TQueueTrack& cur = m_pQueue[m_iCurrent];
        // Within the last 75 frames the item ended by itself: the report
        // below moves on to the next item. Earlier, or past the end, the
        // drive was stopped from outside.
        if (rbDisc > cur.u32rbEnd || MsfToFrames(cur.u32rbEnd) - MsfToFrames(rbDisc) > 75) EStopPlaying();
      }
    } else if (u16Drv == kePlayStatusPlaying) {
      // The drive plays although the engine does not count it as playing, so the engine takes over
      // its track. From paused it resumes at the drive's position, from stopped it plays the item
      // from its start.
      u16 i = IFindTrack(u16Slot, u16Track);
      if (i != 0xFFFF) m_iCurrent = i;
      if (m_ePlayStatus == kePlayStatusPaused)
        ETogglePause();
      else
        EPlayCurrent();
    }
  }

  GetCdTitle(szCdTitle);
  GetTrackTitle(szTrackTitle);

  // F: the report.
  switch (m_ePlayStatus) {
    case kePlayStatusPlaying:
      *pu16Number = ElapsedSeconds(rbTrack);
      *peStatus = keStatusPlaying;
      if (u16Drv != kePlayStatusPlaying) {
        // The status is still playing here, so ENextTrack starts the next item as well as
        // selecting it. At the end of the queue it returns 1, which the poll passes on while
        // reporting stopped.
        u16 rNext = ENextTrack();
        if (rNext != 0) {
          *pu16Number = CItems(u16Slot);
          *peStatus = keStatusStopped;
          EStopPlaying();
        }
        r = rNext;
      }
      break;
    case kePlayStatusPaused:
      *pu16Number = ElapsedSeconds(rbTrack);
      *peStatus = keStatusPaused;
      break;
    default:
      // A stopped playlist goes back to its first item with blank titles, so a track selected
      // while stopped lasts only until the next poll.
      if (m_eMode == keModeProgram) {
        szCdTitle[0] = 0;
        szTrackTitle[0] = 0;
        m_iCurrent = 0;
      }
      *peStatus = keStatusStopped;
      *pu16Number = CItems(u16Slot);
      break;
  }
  return r;
}
