// MCI "cdaudio" over the simulated changer.
#include <w95/mmsystem.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <w95/kebrcd3.h>
#include <w95/machine.h>

#include "changer.h"
#include "driver.h"

namespace {

using kebrcd3::AudioState;
using kebrcd3::Changer;
using kebrcd3::DiscImage;
using kebrcd3::Track;

// One open device id: the drive letter it was opened on, the time format its positions are read
// in, and whether it was opened shareable. The playing state is not here but in the changer's
// drive state, so two ids open on one drive steer the same audio.
struct CdDevice {
  char chDrive = 0;
  DWORD dwFormat = MCI_FORMAT_MSF;
  bool tShareable = false;
};

// Guards g_devices and g_nextId. No function here holds it while calling into the changer, so the
// two locks are not nested.
std::mutex g_mu;
std::map<MCIDEVICEID, CdDevice> g_devices;
// Counts up and is not put back by the reset hook, so an id kept from before a reset finds no
// device instead of a newer one.
MCIDEVICEID g_nextId = 1;

bool Ieq(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // The loop ends when either text ends, so this is true only when both ended together: "cdaudio"
  // and "cdaudio2" differ here.
  return *a == *b;
}

// "E:", "e:\", "E" name drive E.
char DriveOfElement(const char* ksz) {
  if (!ksz || !std::isalpha(static_cast<unsigned char>(ksz[0]))) return 0;
  const char* r = ksz + 1;
  if (*r == ':') ++r;
  if (*r == '\\' || *r == '/') ++r;
  // The colon and the slash are each optional, but nothing may follow them: "E:\x" yields 0, which
  // Open treats as no drive.
  if (*r) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(ksz[0])));
}

// Where a play from frame f ends when no end is given: the end of the run of
// audio tracks that holds f (a data track and its gap end the audio).
uint32_t AudioRunEnd(const DiscImage& d, uint32_t f) {
  // Does not check that the track found is audio; MCI_PLAY checks its start frame before it calls
  // this. With audio tracks at 0-1000 and 1000-3000 and a data track after them, f = 500 gives
  // 3000.
  const auto& tr = d.Tracks();
  size_t i = 0;
  while (i < tr.size() && !(f < static_cast<uint64_t>(tr[i].iStart) + tr[i].cFrames)) ++i;
  // f lies at or past the end of the last track, so there is no run to follow.
  if (i >= tr.size()) return d.Leadout();
  while (i + 1 < tr.size() && tr[i + 1].tAudio) ++i;
  return tr[i].iStart + tr[i].cFrames;
}

// Matches the number stored in the track, not its place in the list. The pointer leads into the
// disc's own list, so it must not outlive the disc.
const Track* TrackNumber(const DiscImage& d, DWORD n) {
  for (auto& t : d.Tracks())
    if (static_cast<DWORD>(t.nNumber) == n) return &t;
  return nullptr;
}

// A position of the device's time format as a frame address; false when it
// names no place on the disc.
bool ToFrame(const DiscImage& d, DWORD fmt, DWORD v, uint32_t* pf) {
  // Signed and 64 bits wide, so that taking off 150 can go below zero and be caught by the range
  // check at the end.
  int64_t f = 0;
  switch (fmt) {
    case MCI_FORMAT_MSF:
      // MSF addresses run 150 frames (two seconds at 75 frames a second) ahead of frame addresses,
      // and a minute is 4500 frames. 00:02:00 gives 2 * 75 - 150 = 0, the first frame; 00:00:00
      // gives -150 and is refused.
      f = static_cast<int64_t>(MCI_MSF_MINUTE(v)) * 4500 + MCI_MSF_SECOND(v) * 75 + MCI_MSF_FRAME(v) - 150;
      break;
    case MCI_FORMAT_TMSF: {
      // TMSF counts from the start of the named track, so the 150 frames are not taken off. The
      // offset is checked against the disc's lead-out, not against the track's length.
      const Track* t = TrackNumber(d, MCI_TMSF_TRACK(v));
      if (!t) return false;
      f = static_cast<int64_t>(t->iStart) + MCI_TMSF_MINUTE(v) * 4500 + MCI_TMSF_SECOND(v) * 75 + MCI_TMSF_FRAME(v);
      break;
    }
    case MCI_FORMAT_MILLISECONDS:
      // Multiplies before dividing to keep precision, and rounds down to a whole frame: 2000 ms is
      // 150 frames, less 150 is frame 0.
      f = static_cast<int64_t>(v) * 75 / 1000 - 150;
      break;
    case MCI_FORMAT_FRAMES:
      f = static_cast<int64_t>(v) - 150;
      break;
    default:
      return false;
  }
  // The lead-out itself is accepted, so that a play can end there and a seek can go there.
  if (f < 0 || f > d.Leadout()) return false;
  *pf = static_cast<uint32_t>(f);
  return true;
}

// The reverse of ToFrame, packed as the format asks. The disc must have at least one track, since
// TMSF falls back to the last one.
DWORD FromFrame(const DiscImage& d, DWORD fmt, uint32_t f) {
  switch (fmt) {
    case MCI_FORMAT_TMSF: {
      const Track* t = d.TrackAt(f);
      if (!t) t = &d.Tracks().back();
      // A frame ahead of the track's start reads as offset 0 instead of wrapping. An offset of
      // 4725 frames comes out as 4725 / 4500 = 1 minute, 63 % 60 = 3 seconds, 0 frames.
      uint32_t r = f > t->iStart ? f - t->iStart : 0;
      return MCI_MAKE_TMSF(t->nNumber, r / 4500, (r / 75) % 60, r % 75);
    }
    case MCI_FORMAT_MILLISECONDS:
      // The 64-bit product keeps the factor 1000 from wrapping. Rounds down: frame 1 gives 151 *
      // 1000 / 75 = 2013.
      return static_cast<DWORD>((static_cast<uint64_t>(f) + 150) * 1000 / 75);
    case MCI_FORMAT_FRAMES:
      return f + 150;
    default: {
      uint32_t x = f + 150;
      return MCI_MAKE_MSF(x / 4500, (x / 75) % 60, x % 75);
    }
  }
}

// A length in the device's format (TMSF lengths are given as MSF).
DWORD LengthIn(DWORD fmt, uint32_t c) {
  // A length has no 150-frame offset, unlike a position: 4500 frames are 60000 ms, or 01:00:00 as
  // MSF.
  if (fmt == MCI_FORMAT_MILLISECONDS) return static_cast<DWORD>(static_cast<uint64_t>(c) * 1000 / 75);
  if (fmt == MCI_FORMAT_FRAMES) return c;
  return MCI_MAKE_MSF(c / 4500, (c / 75) % 60, c % 75);
}

// Checks the flags, finds the drive under the changer's lock, then enters the device under g_mu.
// The new id goes back in p->wDeviceID, which is written only on success.
MCIERROR Open(DWORD_PTR flags, MCI_OPEN_PARMSA* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  // With this flag lpstrDeviceType carries a number instead of a text pointer, so it has to be
  // refused before Ieq reads it.
  if (flags & MCI_OPEN_TYPE_ID) return MCIERR_UNSUPPORTED_FUNCTION;
  if (!(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType) return MCIERR_MISSING_PARAMETER;
  if (!Ieq(p->lpstrDeviceType, "cdaudio")) return MCIERR_INVALID_DEVICE_NAME;
  Changer& ch = Changer::Current();
  char drive = 0;
  // Two failures are kept apart: Locked returning false means there is no changer to use, while
  // drive still 0 afterwards means no drives are configured or the element names none of them.
  bool tFound = ch.Locked([&](Changer::Ctx& c) {
    if (c.cfg.drives.empty()) return;
    if (flags & MCI_OPEN_ELEMENT) {
      char d = DriveOfElement(p->lpstrElementName);
      if (d && kebrcd3::SubUnitOfLetter(c.cfg, d) >= 0) drive = d;
    } else {
      // Without an element the first configured drive is taken.
      drive = c.cfg.drives.front();
    }
  });
  if (!tFound) return MCIERR_CANNOT_LOAD_DRIVER;
  if (!drive) return MCIERR_INVALID_DEVICE_NAME;
  std::lock_guard<std::mutex> g(g_mu);
  bool tShare = (flags & MCI_OPEN_SHAREABLE) != 0;
  // Both sides must agree to share: the open fails if either the new device or one already open on
  // the same drive is not shareable.
  for (auto& [id, d] : g_devices)
    if (d.chDrive == drive && (!tShare || !d.tShareable)) return MCIERR_MUST_USE_SHAREABLE;
  MCIDEVICEID id = g_nextId++;
  g_devices[id] = CdDevice{drive, MCI_FORMAT_MSF, tShare};
  p->wDeviceID = id;
  return 0;
}

// Runs FN with the device's drive, its sub-unit's state and its disc (null
// when the drive has no readable disc).
template <class F>
MCIERROR WithDrive(const CdDevice& dev, F fn) {
  // Stands as the result if Locked does not run the function, since its return value is not looked
  // at.
  MCIERROR rc = MCIERR_HARDWARE;
  Changer::Current().Locked([&](Changer::Ctx& c) {
    // The letter is looked up again for each command, so a device whose drive is no longer
    // configured gets a hardware error, not another drive's state.
    int u = kebrcd3::SubUnitOfLetter(c.cfg, dev.chDrive);
    if (u < 0) {
      rc = MCIERR_HARDWARE;
      return;
    }
    // FN runs inside Locked; the state and disc it is handed must not be kept after it returns.
    rc = fn(c, c.state.drives[static_cast<size_t>(u)], c.DriveDisc(u));
  });
  return rc;
}

// Works on the caller's copy of the device. MCI_SET is the one command that changes that copy; the
// others change the drive's audio state through WithDrive.
MCIERROR Command(CdDevice& dev, UINT msg, DWORD_PTR flags, void* param) {
  using kebrcd3::DriveState;
  switch (msg) {
    case MCI_SET: {
      auto* p = static_cast<MCI_SET_PARMS*>(param);
      // Tested before anything is set, so a contradictory door request leaves the time format
      // alone.
      if ((flags & (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED)) == (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED))
        return MCIERR_FLAGS_NOT_COMPATIBLE;
      if (flags & MCI_SET_TIME_FORMAT) {
        if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
        DWORD f = p->dwTimeFormat;
        if (f != MCI_FORMAT_MSF && f != MCI_FORMAT_TMSF && f != MCI_FORMAT_MILLISECONDS && f != MCI_FORMAT_FRAMES)
          return MCIERR_BAD_TIME_FORMAT;
        // Set before the door is moved, and mciSendCommandA stores it whatever the result, so a
        // new format stays even when the door then fails.
        dev.dwFormat = f;
      }
      if (flags & (MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED)) {
        std::string err;
        if (!kebrcd3::ChangerDoor(dev.chDrive, (flags & MCI_SET_DOOR_OPEN) != 0, &err)) return MCIERR_HARDWARE;
      }
      return 0;
    }
    case MCI_PLAY: {
      auto* p = static_cast<MCI_PLAY_PARMS*>(param);
      // A block is needed only when a flag says to read it; a plain play may pass null.
      if ((flags & (MCI_FROM | MCI_TO)) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
      return WithDrive(dev, [&](Changer::Ctx& c, DriveState& d, const DiscImage* disc) -> MCIERROR {
        if (d.tDoorOpen || !disc) return MCIERR_DEVICE_NOT_READY;
        uint8_t st = 0;
        uint32_t pos = 0;
        // Works out status and position at msNow from the stored state. Without MCI_FROM the play
        // starts at this position.
        kebrcd3::AudioAt(d.audio, c.msNow, &st, &pos);
        uint32_t from = pos, to = 0;
        if (flags & MCI_FROM) {
          if (!ToFrame(*disc, dev.dwFormat, p->dwFrom, &from)) return MCIERR_OUTOFRANGE;
        } else if (st == kebrcd3::keAudioCompleted) {
          from = pos;
        }
        // Refuses a start in a data track or where there is no track, which also gives AudioRunEnd
        // the audio track it relies on.
        const Track* t = disc->TrackAt(from);
        if (!t || !t->tAudio) return MCIERR_OUTOFRANGE;
        if (flags & MCI_TO) {
          // An end before the start is out of range; an end equal to the start passes and is
          // recorded below as already completed.
          if (!ToFrame(*disc, dev.dwFormat, p->dwTo, &to) || to < from) return MCIERR_OUTOFRANGE;
        } else {
          to = AudioRunEnd(*disc, from);
        }
        d.audio = AudioState{};
        d.audio.u8Status = from < to ? kebrcd3::keAudioPlaying : kebrcd3::keAudioCompleted;
        d.audio.iFrom = from;
        d.audio.iTo = to;
        d.audio.iPos = from;
        d.audio.iEmitted = from;
        // iFrom and msStart belong together: the frame where the play began and the time it did.
        // Resume renews both.
        d.audio.msStart = c.msNow;
        c.changer.Log("mci: play drive " + std::string(1, dev.chDrive) + ": frames " + std::to_string(from) + "-" +
                      std::to_string(to));
        return 0;
      });
    }
    case MCI_STOP:
    case MCI_PAUSE:
      return WithDrive(dev, [&](Changer::Ctx& c, DriveState& d, const DiscImage* disc) -> MCIERROR {
        if (d.tDoorOpen || !disc) return MCIERR_DEVICE_NOT_READY;
        uint8_t st = 0;
        uint32_t pos = 0;
        kebrcd3::AudioAt(d.audio, c.msNow, &st, &pos);
        // Pausing a drive that is not playing succeeds and changes nothing. Otherwise a stopped
        // drive would become paused, and a later resume would start it.
        if (msg == MCI_PAUSE && st != kebrcd3::keAudioPlaying) return 0;
        // Freezes the position reached by now; resume takes it up from iPos.
        d.audio.iPos = pos;
        d.audio.u8Status = msg == MCI_PAUSE ? kebrcd3::keAudioPaused : kebrcd3::keAudioNoStatus;
        return 0;
      });
    case MCI_RESUME:
      return WithDrive(dev, [&](Changer::Ctx& c, DriveState& d, const DiscImage* disc) -> MCIERROR {
        if (d.tDoorOpen || !disc) return MCIERR_DEVICE_NOT_READY;
        if (d.audio.u8Status != kebrcd3::keAudioPaused) return 0;
        d.audio.u8Status = kebrcd3::keAudioPlaying;
        // Starts a new time base at the paused frame, so the time spent paused does not count as
        // played. iTo is untouched: a play of 0-3000 paused at 750 goes on from 750 to 3000.
        d.audio.iFrom = d.audio.iPos;
        d.audio.msStart = c.msNow;
        return 0;
      });
    case MCI_SEEK: {
      auto* p = static_cast<MCI_SEEK_PARMS*>(param);
      // Exactly one target must be given: none is a missing parameter, two or three are
      // incompatible flags.
      int c = ((flags & MCI_TO) ? 1 : 0) + ((flags & MCI_SEEK_TO_START) ? 1 : 0) + ((flags & MCI_SEEK_TO_END) ? 1 : 0);
      if (c != 1) return c ? MCIERR_FLAGS_NOT_COMPATIBLE : MCIERR_MISSING_PARAMETER;
      if ((flags & MCI_TO) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
      return WithDrive(dev, [&](Changer::Ctx&, DriveState& d, const DiscImage* disc) -> MCIERROR {
        if (d.tDoorOpen || !disc) return MCIERR_DEVICE_NOT_READY;
        // The first track's start serves MCI_SEEK_TO_START; the next two lines replace it for the
        // other targets.
        uint32_t f = disc->Tracks().front().iStart;
        if (flags & MCI_SEEK_TO_END) f = disc->Leadout();
        if ((flags & MCI_TO) && !ToFrame(*disc, dev.dwFormat, p->dwTo, &f)) return MCIERR_OUTOFRANGE;
        // Replaces the whole audio state, so the range and start time of an earlier play are gone,
        // but only after the target has proved valid.
        d.audio = AudioState{};
        d.audio.iPos = f;
        return 0;
      });
    }
    case MCI_STATUS: {
      auto* p = static_cast<MCI_STATUS_PARMS*>(param);
      if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
      if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
      // Belongs to the device, not the drive, so it is answered even with the door open or no disc
      // in.
      if (p->dwItem == MCI_STATUS_TIME_FORMAT) {
        p->dwReturn = dev.dwFormat;
        return 0;
      }
      return WithDrive(dev, [&](Changer::Ctx& c, DriveState& d, const DiscImage* disc) -> MCIERROR {
        uint8_t st = 0;
        uint32_t pos = 0;
        kebrcd3::AudioAt(d.audio, c.msNow, &st, &pos);
        // These items must be answered without a disc too, so they come before the readiness
        // check.
        switch (p->dwItem) {
          case MCI_STATUS_MODE:
            // The order decides: an open door wins over a missing disc, and both win over the
            // audio status. A completed play reads as stopped.
            p->dwReturn = d.tDoorOpen               ? MCI_MODE_OPEN
                          : !disc                   ? MCI_MODE_NOT_READY
                          : st == kebrcd3::keAudioPlaying ? MCI_MODE_PLAY
                          : st == kebrcd3::keAudioPaused  ? MCI_MODE_PAUSE
                                                          : MCI_MODE_STOP;
            return 0;
          case MCI_STATUS_MEDIA_PRESENT:
            p->dwReturn = disc && !d.tDoorOpen ? TRUE : FALSE;
            return 0;
          case MCI_STATUS_READY:
            p->dwReturn = disc && !d.tDoorOpen ? TRUE : FALSE;
            return 0;
          default:
            break;
        }
        if (!disc || d.tDoorOpen) return MCIERR_DEVICE_NOT_READY;
        const Track* tr = nullptr;
        // Checked for every item below, even one that makes no use of the track.
        if (flags & MCI_TRACK) {
          tr = TrackNumber(*disc, p->dwTrack);
          if (!tr) return MCIERR_OUTOFRANGE;
        }
        switch (p->dwItem) {
          case MCI_STATUS_NUMBER_OF_TRACKS:
            p->dwReturn = disc->Tracks().size();
            return 0;
          case MCI_STATUS_CURRENT_TRACK: {
            const Track* t = disc->TrackAt(pos);
            // At the lead-out there may be no track, so the last one is reported.
            p->dwReturn = t ? t->nNumber : disc->Tracks().back().nNumber;
            return 0;
          }
          case MCI_STATUS_POSITION:
            // MCI_STATUS_START wins over MCI_TRACK; with neither, the current position is given.
            if (flags & MCI_STATUS_START)
              p->dwReturn = FromFrame(*disc, dev.dwFormat, disc->Tracks().front().iStart);
            else
              p->dwReturn = FromFrame(*disc, dev.dwFormat, tr ? tr->iStart : pos);
            return 0;
          case MCI_STATUS_LENGTH:
            // Without a track this is the length of the disc, taken as its lead-out frame.
            p->dwReturn = LengthIn(dev.dwFormat, tr ? tr->cFrames : disc->Leadout());
            return 0;
          case MCI_CDA_STATUS_TYPE_TRACK:
            if (!tr) return MCIERR_MISSING_PARAMETER;
            p->dwReturn = tr->tAudio ? MCI_CDA_TRACK_AUDIO : MCI_CDA_TRACK_OTHER;
            return 0;
          default:
            return MCIERR_UNSUPPORTED_FUNCTION;
        }
      });
    }
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
}

// The devices a process opened belong to its machine state.
[[maybe_unused]] const bool s_tResetHook = [] {
  // Runs during static initialization; g_mu and g_devices are defined above it in this unit and so
  // are ready by then.
  W95RegisterResetHook([] {
    std::lock_guard<std::mutex> g(g_mu);
    g_devices.clear();
  });
  return true;
}();

}  // namespace

// Copies the device out under the lock, runs the command on the copy unlocked, then stores the
// format back. MCI_OPEN goes first because it has no id to look up yet.
MCIERROR mciSendCommandA(MCIDEVICEID mciId, UINT uMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2) {
  if (uMsg == MCI_OPEN) return Open(dwParam1, reinterpret_cast<MCI_OPEN_PARMSA*>(dwParam2));
  CdDevice dev;
  {
    std::lock_guard<std::mutex> g(g_mu);
    auto it = g_devices.find(mciId);
    if (it == g_devices.end()) return MCIERR_INVALID_DEVICE_ID;
    if (uMsg == MCI_CLOSE) {
      g_devices.erase(it);
      return 0;
    }
    dev = it->second;
  }
  MCIERROR rc = Command(dev, uMsg, dwParam1, reinterpret_cast<void*>(dwParam2));
  std::lock_guard<std::mutex> g(g_mu);
  // Looked up again because the device may have been closed or cleared while the lock was free;
  // the old iterator could be dead. The format is the only field a command changes.
  auto it = g_devices.find(mciId);
  if (it != g_devices.end()) it->second.dwFormat = dev.dwFormat;
  return rc;
}

BOOL mciGetErrorStringA(MCIERROR mcierr, LPSTR pszText, UINT cchText) {
  static const std::pair<MCIERROR, const char*> kTexts[] = {
      {MCIERR_INVALID_DEVICE_ID, "Invalid MCI device ID. Use the ID returned when opening the MCI device."},
      {MCIERR_UNRECOGNIZED_COMMAND, "The driver cannot recognize the specified command."},
      {MCIERR_HARDWARE, "There is a problem with your media device."},
      {MCIERR_INVALID_DEVICE_NAME, "The specified device is not open or is not recognized by MCI."},
      {MCIERR_CANNOT_LOAD_DRIVER, "The specified device driver will not load properly."},
      {MCIERR_MISSING_PARAMETER, "The specified command requires a parameter."},
      {MCIERR_UNSUPPORTED_FUNCTION, "The MCI device you are using does not support the specified command."},
      {MCIERR_DEVICE_NOT_READY, "The device is not ready."},
      {MCIERR_OUTOFRANGE, "The specified parameter is out of range for the specified command."},
      {MCIERR_FLAGS_NOT_COMPATIBLE, "The specified parameters cannot be used together."},
      {MCIERR_MUST_USE_SHAREABLE, "The device is already in use. Open it as shareable."},
      {MCIERR_BAD_TIME_FORMAT, "The specified time format is invalid."},
      {MCIERR_NULL_PARAMETER_BLOCK, "A null parameter block was passed to MCI."},
  };
  if (!pszText || cchText == 0) return FALSE;
  // Emptied first, so an unknown code leaves an empty text along with FALSE.
  pszText[0] = 0;
  for (auto& [code, text] : kTexts) {
    if (code == mcierr) {
      // Cuts a long text to cchText - 1 characters and still ends it with a NUL.
      std::snprintf(pszText, cchText, "%s", text);
      return TRUE;
    }
  }
  return FALSE;
}
