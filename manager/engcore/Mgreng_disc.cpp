// Disc identification over a table of contents and its volume descriptors.
//
// The table of contents is the READ TOC response with MSF addresses: a
// big-endian length L of the data after its first two bytes, the first and
// last track numbers, then 8-byte descriptors (control bit 4 = data track,
// track number 0xAA = lead-out, address 0x00MMSSFF in bytes 4-7).
//
// Outside input is kept inside its buffers: the descriptor walk never passes
// the 804-byte buffer whatever L says, the audio key digests at most the
// buffer, and the identifier searches stop at the end of the 2048-byte sector.
#include "Mgreng_disc.h"

#include <cstdio>
#include <cstring>

#include "CDTIME.h"
#include "Md5.h"
#include "SZ.h"

namespace {

// Descriptors that start below this offset lie wholly inside the buffer.
constexpr int kcbWalkLimit = kcbTocBuffer - 4;

u32 Be32(const u8* pu8) {
  return (u32)pu8[0] << 24 | (u32)pu8[1] << 16 | (u32)pu8[2] << 8 | (u32)pu8[3];
}

u32 Le32(const u8* pu8) {
  return (u32)pu8[0] | (u32)pu8[1] << 8 | (u32)pu8[2] << 16 | (u32)pu8[3] << 24;
}

// Standard identifiers compare without regard to case.
bool TMatchNoCase(const u8* pu8, const char* ksz) {
  for (; *ksz; pu8++, ksz++) {
    char ch = (char)*pu8;
    if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
    if (ch != *ksz) return false;
  }
  return true;
}

// Whether the text from iStart up to its first zero byte, and at most to the
// end of the sector, holds ksz (exact case).
bool TSectorTextHolds(const u8* pu8Sector, int iStart, const char* ksz) {
  const char* pchText = reinterpret_cast<const char*>(pu8Sector) + iStart;
  size_t cchText = strnlen(pchText, (size_t)(kcbSector - iStart));
  size_t cchFind = std::strlen(ksz);
  for (size_t i = 0; i + cchFind <= cchText; i++)
    if (std::memcmp(pchText + i, ksz, cchFind) == 0) return true;
  return false;
}

// The descriptors of the track walk: from byte 4, one per track number from
// the first to the last, while the descriptor starts below L; a lead-out is
// passed over without moving on.
struct zWalk {
  int cDesc = 0;
  int aiOffset[kcMaxTocTracks];
  u32 au32Track[kcMaxTocTracks];
};

void WalkToc(const u8* pu8Toc, zWalk* pWalk) {
  int cbLen = (int)(pu8Toc[0] << 8 | pu8Toc[1]);
  if (cbLen > kcbWalkLimit) cbLen = kcbWalkLimit;
  int iOffset = 4;
  for (int t = pu8Toc[2]; t <= pu8Toc[3] && iOffset < cbLen; t++) {
    if (pu8Toc[iOffset + 2] == 0xAA) continue;
    pWalk->aiOffset[pWalk->cDesc] = iOffset;
    pWalk->au32Track[pWalk->cDesc] = (u32)t;
    pWalk->cDesc++;
    iOffset += 8;
  }
}

bool TIsData(const u8* pu8Desc) { return (pu8Desc[1] & 4) != 0; }

void CopyVolId(char* achVolId, const u8* pu8Field) {
  SzCopyMax(kcchVolId, reinterpret_cast<const char*>(pu8Field), achVolId);
}

}  // namespace

void CreateVolumeKey(char* szKey, const void* pvData, size_t cb) {
  u8 au8Digest[16];
  CMd5::Digest(pvData, cb, au8Digest);
  for (int i = 0; i < 4; i++)
    std::snprintf(szKey + 8 * i, 9, "%08lx", (unsigned long)Le32(au8Digest + 4 * i));
}

u32 U32DosDateFmIsoDate(const qIsoDt* pDate) {
  auto digits = [](const char* pch, u16 n) { return (u32)DigitsToNumber(pch, n); };
  u32 u32Year = digits(pDate->achYear, 4);
  return ((u32Year - 60) & 0x7F) << 25 | digits(pDate->achMonth, 2) << 21 |
         digits(pDate->achDay, 2) << 16 | digits(pDate->achHour, 2) << 11 |
         digits(pDate->achMinute, 2) << 5 | digits(pDate->achSecond, 2) / 2;
}

u32 RbFrameBefore(u32 rb) {
  u32 m = (rb >> 16) & 0xFF, s = (rb >> 8) & 0xFF, f = rb & 0xFF;
  if (f > 0) return m << 16 | s << 8 | (f - 1);
  if (s > 0) return m << 16 | (s - 1) << 8 | 74;
  if (m > 0) return (m - 1) << 16 | 59 << 8 | 74;
  return 0;
}

u16 EIdentifyDisc(const u8* pu8Toc, TPfnReadDescriptor pfnRead, void* pvContext, u8* pu8Sector,
                  zDiscInfo* pInfo) {
  std::memset(pInfo, 0, sizeof(*pInfo));
  pInfo->u32FirstTrack = pu8Toc[2];
  pInfo->u32LastTrack = pu8Toc[3];
  pInfo->u32CdType = keCdTypeAudio;

  // Data before track 1: the first track does not start at 00:02:00.
  if (MsfToFrames(Be32(pu8Toc + 8)) != 0) pInfo->u32cDataTracks++;

  zWalk walk;
  WalkToc(pu8Toc, &walk);
  for (int i = 0; i < walk.cDesc; i++) {
    if (TIsData(pu8Toc + walk.aiOffset[i]))
      pInfo->u32cDataTracks++;
    else
      pInfo->u32cAudioTracks++;
  }

  // The volume descriptor, searched from the last data track back.
  bool tIdentified = false;
  for (int i = walk.cDesc - 1; i >= 0 && pInfo->u32cDataTracks > 0 && !tIdentified; i--) {
    const u8* pu8Desc = pu8Toc + walk.aiOffset[i];
    i32 iFrame = MsfToFrames(Be32(pu8Desc + 4));
    if (!TIsData(pu8Desc)) {
      if (i != 0 || iFrame == 0) continue;
      iFrame = 0;  // data before track 1
    }
    if (pfnRead(pvContext, pu8Sector, (u32)iFrame) != 0) continue;
    if (TMatchNoCase(pu8Sector + 1, "CD001")) {
      bool tPhotoCd = TSectorTextHolds(pu8Sector, 574, "PCD") && TSectorTextHolds(pu8Sector, 8, "RTOS");
      pInfo->u32CdType = tPhotoCd ? keCdTypePhotoCd : keCdTypeIso9660;
      CopyVolId(pInfo->achVolId, pu8Sector + 40);
      pInfo->u32Date = U32DosDateFmIsoDate(reinterpret_cast<const qIsoDt*>(pu8Sector + 813));
      pInfo->u32cSectors = Le32(pu8Sector + 80);
    } else if (TMatchNoCase(pu8Sector + 9, "CDROM")) {
      pInfo->u32CdType = keCdTypeHighSierra;
      CopyVolId(pInfo->achVolId, pu8Sector + 48);
      pInfo->u32Date = U32DosDateFmIsoDate(reinterpret_cast<const qIsoDt*>(pu8Sector + 790));
      pInfo->u32cSectors = Le32(pu8Sector + 88);
    } else {
      continue;
    }
    tIdentified = true;
    CreateVolumeKey(pInfo->achKey, pu8Sector, kcbSector);
    pInfo->u32DataStart = (u32)iFrame;
  }

  if (!tIdentified) {
    if (pInfo->u32cAudioTracks == 0) return 1;
    // An audio disc is known by its table of contents: the first L bytes.
    size_t cbKey = (size_t)(pu8Toc[0] << 8 | pu8Toc[1]);
    if (cbKey > kcbTocBuffer) cbKey = kcbTocBuffer;
    CreateVolumeKey(pInfo->achKey, pu8Toc, cbKey);
    std::strcpy(pInfo->achVolId, "Audio CD");
  }
  if ((pInfo->u32CdType == keCdTypeIso9660 || pInfo->u32CdType == keCdTypeHighSierra) &&
      pInfo->u32cAudioTracks > 0)
    pInfo->u32CdType = keCdTypeEnhanced;
  SzTrimRight(pInfo->achVolId);
  return 0;
}

u16 CListAudioTracks(const u8* pu8Toc, zDiscTrack* aTracks, u16 cMax) {
  zWalk walk;
  WalkToc(pu8Toc, &walk);
  u16 cTracks = 0;
  for (int i = 0; i < walk.cDesc && cTracks < cMax; i++) {
    const u8* pu8Desc = pu8Toc + walk.aiOffset[i];
    if (TIsData(pu8Desc)) continue;
    // The end is where the next descriptor starts (a track or the lead-out);
    // a descriptor past the buffer reads as the cleared buffer would.
    static const u8 kau8None[8] = {};
    int iNext = walk.aiOffset[i] + 8;
    const u8* pu8Next = iNext + 8 <= kcbTocBuffer ? pu8Toc + iNext : kau8None;
    u32 rbStart = Be32(pu8Desc + 4);
    u32 rbEndPos = Be32(pu8Next + 4);
    i32 iEndFrame = MsfToFrames(rbEndPos);
    if (TIsData(pu8Next) && pu8Next[2] != 0xAA) {
      iEndFrame -= kcFramesDataGap;
      rbEndPos = FramesToMsf((u32)iEndFrame);
    }
    u32 rbEnd = RbFrameBefore(rbEndPos);
    // A data track closer than the gap, or a disorderly table, would give an
    // end before the start: such a track ends where it starts.
    if (iEndFrame - 1 < MsfToFrames(rbStart)) rbEnd = rbStart;
    aTracks[cTracks].u32Track = walk.au32Track[i];
    aTracks[cTracks].rbStart = rbStart;
    aTracks[cTracks].rbEnd = rbEnd;
    cTracks++;
  }
  return cTracks;
}

bool TWriteLabelOverride(u8* pu8Sector, u32 u32CdType, const char* achAlias, size_t cchAlias) {
  int iField;
  switch (u32CdType) {
    case keCdTypeIso9660:
    case keCdTypePhotoCd:
    case keCdTypeEnhanced: iField = 40; break;
    case keCdTypeHighSierra: iField = 48; break;
    default: return false;
  }
  size_t cch = strnlen(achAlias, cchAlias < (size_t)kcchVolId ? cchAlias : (size_t)kcchVolId);
  std::memcpy(pu8Sector + iField, achAlias, cch);
  std::memset(pu8Sector + iField + cch, ' ', kcchVolId - cch);
  return true;
}
