// Disc identification through the I/O engine: the table of contents and the
// volume descriptor of the disc now in a drive, the volume record's fields,
// and the track records of an audio disc.
#include <w95/assert.h>

#include <cstdio>
#include <cstring>

#include "CDTIME.h"
#include "Mgreng_disc.h"
#include "MgrengIo.h"

namespace {

// Reads a disc's table of contents through the I/O engine, has EIdentifyDisc classify it, and
// copies the findings into a volume record. EIdentifyDisc knows nothing of the I/O engine: it
// fetches sectors through a callback, whose context carries the engine and the sub-unit. On
// request, an audio disc also gets track records, tied to the volume by its key.
struct zSectorReader {
  CIoEng* pIoEng;
  u16 u16iSubUnit;
};

u16 EReadDescriptor(void* pv, u8* pu8Sector, u32 u32TrackFrame) {
  auto* pReader = static_cast<zSectorReader*>(pv);
  // ISO 9660 leaves the first 16 sectors to the system, so a track that starts at frame 0 has its
  // descriptor in sector 16.
  return pReader->pIoEng->EReadSector(pReader->u16iSubUnit, pu8Sector, 0, 0xFFFF,
                                      u32TrackFrame + 16);
}

}  // namespace

// fpBuffer must hold a full 2048-byte sector and keeps the descriptor on success, which EMount
// then edits. Every failure gives 1.
u16 CManagerEng::PRT_ECdTypeGetVolumeInfo(CRecVol* pVol, u16 u16iSubUnit, u16 tTracks,
                                          u32* pu32DataStart, void* fpBuffer) {
  zAssertText(pVol && fpBuffer, "pVol && fpBuffer");
  if (pVol == nullptr || fpBuffer == nullptr || m_pIoEng == nullptr) return 1;

  u8 au8Toc[kcbTocBuffer];
  // Entries that the read does not fill must be zero, since the descriptor walk may look at them.
  std::memset(au8Toc, 0, sizeof(au8Toc));
  if (m_pIoEng->EReadToc(u16iSubUnit, 0, 0, kcbTocBuffer, au8Toc, 0xFFFF, 0xFFFFFFFF) != 0)
    return 1;

  zSectorReader reader = {m_pIoEng, u16iSubUnit};
  zDiscInfo info;
  u16 eResult = EIdentifyDisc(au8Toc, &EReadDescriptor, &reader, static_cast<u8*>(fpBuffer), &info);
  // The record holds what was found so far even when the disc is not
  // identified; callers discard it then.
  pVol->u32FirstTrack = info.u32FirstTrack;
  pVol->u32LastTrack = info.u32LastTrack;
  // The counts are added to those in the record, so it has to arrive with both at zero.
  pVol->u32cDataTracks += info.u32cDataTracks;
  pVol->u32cAudioTracks += info.u32cAudioTracks;
  if (eResult != 0) return 1;

  std::memcpy(pVol->achKey, info.achKey, sizeof(info.achKey));
  std::memcpy(pVol->achVolId, info.achVolId, sizeof(info.achVolId));
  pVol->u32Date = info.u32Date;
  pVol->u32cSectors = info.u32cSectors;

  if (tTracks && info.u32cAudioTracks > 0) {
    CDBCloser closer(m_pDbTrack, kszMgrSrcFile, 0);
    if (m_pDbTrack == nullptr || closer.EGetResult() != 0) return 1;
    zDiscTrack aTracks[kcMaxTocTracks];
    u16 cTracks = CListAudioTracks(au8Toc, aTracks, kcMaxTocTracks);
    for (u16 i = 0; i < cTracks; i++) {
      CRecTrack track;
      // The volume key and track number must be in place before FormatTrackRecKey builds the
      // search key from the record.
      std::memcpy(track.achVolKey, info.achKey, sizeof(info.achKey));
      track.u32Track = aTracks[i].u32Track;
      char achKey[kcbRecKeyBuf];
      FormatTrackRecKey(achKey, &track);
      CRecTrack existing;
      // A track already in the catalogue is left alone, so its stored title survives a new
      // identification.
      if (m_pDbTrack->EReadFirstExactMatch(achKey, &existing, 0, 0xFFFF, nullptr) == 0) continue;
      std::snprintf(track.achTitle, sizeof(track.achTitle), "Track %d", (int)track.u32Track);
      track.u32rbStart = aTracks[i].rbStart;
      track.u32rbEnd = aTracks[i].rbEnd;
      m_pDbTrack->EInsert(&track);
    }
  }

  // The alias starts out as the volume identifier, which is "Audio CD" for an audio disc.
  std::memcpy(pVol->achAlias, info.achVolId, sizeof(info.achVolId));
  pVol->u32CdType = info.u32CdType;
  if (pu32DataStart != nullptr) *pu32DataStart = info.u32DataStart;
  return 0;
}

// szKey needs 33 bytes: 32 digits and the terminator.
void CManagerEng::PRT_CreateHash(char* szKey, u8* pu8Data, u16 u16cbData) {
  CreateVolumeKey(szKey, pu8Data, u16cbData);
}

u32 CManagerEng::PRT_U32DateFmIsoDate(qIsoDt* pDate) { return U32DosDateFmIsoDate(pDate); }
