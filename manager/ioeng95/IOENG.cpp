// The changer I/O engine.
#include "IOENG.h"

#include <cstring>

#include <w95/assert.h>
#include <w95/kebrcd3.h>
#include <w95/kernel.h>
#include <w95/mmsystem.h>

#include "TDOS.h"

#ifdef IOENG_HAVE_CDTIME
#include "CDTIME.h"
#else
// The frame address arithmetic of the CD time helpers, until they are linked.
static u32 FramesToMsf(u32 u32Frames) {
  // Adds the 150 frames (two seconds at 75 frames a second) by which disc time runs ahead of the
  // frame address, then packs 0x00MMSSFF. Address 0 gives 0x000200; 10000 becomes 10150, which is
  // 2 min 15 s 25 frames, or 0x020F19.
  u32 x = u32Frames + 150;
  return ((x / 4500) & 0xFF) << 16 | ((x / 75) % 60) << 8 | (x % 75);
}
#endif

namespace {

// Every request goes out under this one control code; the driver tells them apart by u16Function
// in the block.
constexpr DWORD kdwRequestCode = 1;
constexpr u16 kcbToc = 804;
constexpr int kcTries = 5;

// Big-endian read, for the positions in the audio status reply. The request block's own fields are
// little-endian and go through PRT_U16 instead.
u32 Be32(const u8* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// RbTime of an MCI MSF position (minute | second << 8 | frame << 16).
u32 RbFromMsf(DWORD dw) { return static_cast<u32>(MCI_MSF_MINUTE(dw)) << 16 | MCI_MSF_SECOND(dw) << 8 | MCI_MSF_FRAME(dw); }
// MCI MSF position of an RbTime 0x00MMSSFF.
DWORD MsfFromRb(u32 rb) { return MCI_MAKE_MSF((rb >> 16) & 0xFF, (rb >> 8) & 0xFF, rb & 0xFF); }

}  // namespace

// The members are preset so that the destructor can run after any early return: an invalid handle
// and a zero m_cMciOpen mean nothing to close. A failure is reported through the status alone, so
// the caller must test it before using the engine.
CIoEng::CIoEng(void*, u16* pu16eStatus, u16 tMci)
    : m_eDeviceMode(0),
      m_cTotalSlots(0),
      m_cDevices(0),
      m_cSubUnits(0),
      m_au8Drive{},
      m_hDriver(INVALID_HANDLE_VALUE),
      m_zRequest{},
      m_aMciId{},
      m_tMci(tMci),
      m_tPlaying(0),
      m_cMciOpen(0) {
  zAssertText(pu16eStatus, "pu16eStatus");
  // Takes the status writes when the caller passes no pointer, so the code below needs no null
  // tests.
  u16 u16Dummy = 0;
  if (!pu16eStatus) pu16eStatus = &u16Dummy;

  m_hDriver = CreateFileA("\\\\.\\KEBRCD3", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hDriver == INVALID_HANDLE_VALUE) {
    *pu16eStatus = eIoErrOpenDriver;
    return;
  }
  PRT_Clear();
  if (!PRT_TSend(keDrvFnIdentify, 7) || !TCheckDriverId()) {
    *pu16eStatus = eIoErrRequest;
    return;
  }
  // The request carries the MCI flag at offset 32, and the reply overwrites the same block: four
  // 16-bit values at 0 to 7, then one drive number per sub-unit from 8. 24 drive numbers end at
  // offset 32, so 34 bytes cover both directions.
  PRT_Clear();
  PRT_Put16(32, m_tMci);
  if (!PRT_TSend(keDrvFnGetConfig, 34)) {
    *pu16eStatus = eIoErrRequest;
    return;
  }
  // Held in a local until it passes the limit, so a refused changer leaves the member counts at
  // zero and the copy below cannot overrun m_au8Drive.
  u16 cSubUnits = PRT_U16(2);
  // The drive and CD-audio tables hold 24 sub-units: a changer that reports
  // more is refused rather than served in part.
  if (cSubUnits > kcIoMaxSubUnits) {
    *pu16eStatus = eIoErrRequest;
    return;
  }
  m_eDeviceMode = PRT_U16(0);
  m_cSubUnits = cSubUnits;
  m_cDevices = PRT_U16(4);
  m_cTotalSlots = PRT_U16(6);
  std::memcpy(m_au8Drive, m_zRequest.ab8Params + 8, m_cSubUnits);

  if (m_tMci) {
    zDevRec zDev;
    std::memset(&zDev, 0, sizeof zDev);
    // A changer without devices, or a failed request, only skips the slot load below; it does not
    // fail construction.
    bool tDev = m_cDevices > 0 && EGetDevice(0, &zDev) == 0;
    for (u16 u = 0; u < m_cSubUnits; ++u) {
      // MCI wants the drive as an element name: drive number 3 gives "D:".
      char achElement[3] = {ChGetDriveLetter(u), ':', 0};
      MCI_OPEN_PARMSA zOpen;
      std::memset(&zOpen, 0, sizeof zOpen);
      zOpen.lpstrDeviceType = "cdaudio";
      zOpen.lpstrElementName = achElement;
      if (mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE,
                          reinterpret_cast<DWORD_PTR>(&zOpen)) != 0) {
        *pu16eStatus = eIoErrMci;
        return;
      }
      // Recorded before the time format is set, so that the destructor also closes this device if
      // that next call fails.
      m_aMciId[u] = zOpen.wDeviceID;
      m_cMciOpen = static_cast<u16>(u + 1);
      // MSF is the resting format of every device: EPlay sends MSF positions and relies on it.
      if (PRT_EMciTimeFormat(u, MCI_FORMAT_MSF) != 0) {
        *pu16eStatus = eIoErrMci;
        return;
      }
    }
    if (tDev) {
      // With one drive per slot the slot number is also the sub-unit number; in the other modes
      // sub-unit 0 takes the disc.
      u16 u16Sub = m_eDeviceMode == keDeviceModePerSlot ? zDev.u16iCurrentSlot : 0;
      if (ELoadSlot(zDev.u16iCurrentSlot, 0, &u16Sub) != 0) {
        // If the current slot will not load, the slots are tried from 0 up until one does. Finding
        // none is not an error, and the status is still 0. The 0xFFFF bound keeps the cast to u16
        // from wrapping.
        for (u32 s = 0; s < zDev.u32cSlots && s < 0xFFFF; ++s)
          if (ELoadSlot(static_cast<u16>(s), 0, &u16Sub) == 0) break;
      }
    }
  }
  *pu16eStatus = 0;
}

CIoEng::~CIoEng() {
  if (m_tMci)
    for (u16 u = 0; u < m_cMciOpen; ++u) mciSendCommandA(m_aMciId[u], MCI_CLOSE, 0, 0);
  // The driver goes with the engine: a program that makes engines again and
  // again (the shell's extension) would otherwise keep every one open.
  if (m_hDriver != INVALID_HANDLE_VALUE) CloseHandle(m_hDriver);
}

BOOL CIoEng::TCheckDriverId() { return TRUE; }

// Replies without a buffer of their own land in the block, so it holds old reply bytes after a
// request. Clearing first keeps them out of the parameters a method does not set.
void CIoEng::PRT_Clear() { std::memset(&m_zRequest, 0, sizeof m_zRequest); }

// Stores the low byte first, one byte at a time, so odd offsets are fine: 0x1234 is stored as 34
// 12. The offset is not checked and must be at most 75 in the 77-byte area.
void CIoEng::PRT_Put16(int iOffset, u16 u16Value) {
  m_zRequest.ab8Params[iOffset] = static_cast<u8>(u16Value);
  m_zRequest.ab8Params[iOffset + 1] = static_cast<u8>(u16Value >> 8);
}

void CIoEng::PRT_Put32(int iOffset, u32 u32Value) {
  for (int i = 0; i < 4; ++i) m_zRequest.ab8Params[iOffset + i] = static_cast<u8>(u32Value >> (8 * i));
}

// Reads the reply of the last request sent without its own buffer; it must be called before the
// next PRT_Clear.
u16 CIoEng::PRT_U16(int iOffset) const {
  return static_cast<u16>(m_zRequest.ab8Params[iOffset] | m_zRequest.ab8Params[iOffset + 1] << 8);
}

BOOL CIoEng::PRT_TSend(u16 u16Function, u16 u16cbParams, void* pOut, DWORD cbOut) {
  // The parameters were filled after the block was cleared (PRT_Clear).
  m_zRequest.u16Function = u16Function;
  // The count describes the parameters to the driver; the whole block is passed whatever its
  // value.
  m_zRequest.u16cbParams = u16cbParams;
  if (!pOut) {
    pOut = m_zRequest.ab8Params;
    cbOut = u16cbParams;
  }
  // DeviceIoControl needs this pointer when no OVERLAPPED is given, though the count is not used.
  DWORD cbReturned = 0;
  return DeviceIoControl(m_hDriver, kdwRequestCode, &m_zRequest, sizeof m_zRequest, pOut, cbOut, &cbReturned,
                         nullptr);
}

u16 CIoEng::NGetDrive(u16 u16iSubUnit) {
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  // Tested against the table size, not the configured count, to keep the read inside m_au8Drive;
  // 0xFFFF cannot be mistaken for a drive number, which is one byte.
  if (u16iSubUnit >= kcIoMaxSubUnits) return 0xFFFF;
  return m_au8Drive[u16iSubUnit];
}

char CIoEng::ChGetDriveLetter(u16 u16iSubUnit) {
  if (u16iSubUnit >= kcIoMaxSubUnits) return '\0';
  return static_cast<char>('A' + m_au8Drive[u16iSubUnit]);
}

// The reply fills all 77 parameter bytes: device info at 2 to 6, the name from 7, then slots at
// 71, cartridges at 73 and the current slot at 75. On failure the record is left untouched.
u16 CIoEng::EGetDevice(u16 u16iDevice, zDevRec* pDevRec) {
  zAssertText(pDevRec, "pDevRec");
  zAssertText(u16iDevice < m_cDevices, "u16iDevice >= 0 && u16iDevice < m_cDevices");
  if (!pDevRec) return eIoErrRequest;
  PRT_Clear();
  PRT_Put16(0, u16iDevice);
  if (!PRT_TSend(keDrvFnGetDevice, 77)) return eIoErrRequest;
  const u8* p = m_zRequest.ab8Params;
  std::memcpy(pDevRec->ab8DevInfo, p + 2, 5);
  pDevRec->u32cSlots = PRT_U16(71);
  pDevRec->u32cCartridges = PRT_U16(73);
  // With no cartridges the field keeps what the caller had in it, so clear the record beforehand.
  // The division drops any remainder: 50 slots in 5 cartridges give 10.
  if (pDevRec->u32cCartridges != 0) pDevRec->u32cSlotsPerCart = pDevRec->u32cSlots / pDevRec->u32cCartridges;
  pDevRec->u16iCurrentSlot = PRT_U16(75);
  // The name is driver data: at most 63 characters, always terminated.
  size_t n = strnlen(reinterpret_cast<const char*>(p + 7), 63);
  std::memcpy(pDevRec->achName, p + 7, n);
  pDevRec->achName[n] = '\0';
  return 0;
}

// Each output pointer may be null to skip that value, and none is written when the request fails.
u16 CIoEng::EGetSubUnitSlot(u16 u16iSubUnit, u16* pu16Slot, u32* pu32Value, u16* pu16Value) {
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  PRT_Clear();
  PRT_Put16(0, u16iSubUnit);
  if (!PRT_TSend(keDrvFnGetSubUnitSlot, 10)) return eIoErrRequest;
  if (pu16Slot) *pu16Slot = PRT_U16(2);
  if (pu32Value) std::memcpy(pu32Value, m_zRequest.ab8Params + 4, 4);
  if (pu16Value) *pu16Value = PRT_U16(8);
  return 0;
}

// Succeeds only when the driver accepts the load and the disc's table of contents can then be
// read. The sub-unit is input only; *pu16iSubUnit is not changed.
u16 CIoEng::ELoadSlot(u16 u16GlobalSlot, u32 u32Value, u16* pu16iSubUnit) {
  zAssertText(pu16iSubUnit, "pu16iSubUnit");
  if (!pu16iSubUnit) return eIoErrRequest;
  zAssertText(*pu16iSubUnit >= 0 && *pu16iSubUnit < m_cSubUnits, "*pu16iSubUnit >= 0 && *pu16iSubUnit < m_cSubUnits");
  u16 u16Sub = *pu16iSubUnit;
  PRT_Clear();
  PRT_Put16(0, u16GlobalSlot);
  PRT_Put32(2, u32Value);
  PRT_Put16(6, u16Sub);
  PRT_Put16(8, m_tMci);
  if (!PRT_TSend(keDrvFnLoadSlot, 10)) return eIoErrRequest;
  // The contents are dropped; a successful read just shows that the disc answers. Up to five reads
  // follow one another without a pause, and if all fail the last error is returned although the
  // load request itself was accepted.
  u8 ab8Toc[kcbToc];
  u16 e = eIoErrRequest;
  for (int i = 0; i < kcTries; ++i) {
    e = EReadToc(u16Sub, 0, 0, kcbToc, ab8Toc, 0xFFFF, 0xFFFFFFFF);
    if (e == 0) break;
  }
  return e;
}

// The reply goes straight into the caller's buffer, which must hold u16cb bytes. Parameter bytes 6
// to 9 stay zero from the clear, and the last two arguments are ignored.
u16 CIoEng::EReadToc(u16 u16iSubUnit, u16 u16Param0, u16 u16Param2, u16 u16cb, void* fpBuffer, u16, u32) {
  zAssertText(fpBuffer, "fpBuffer");
  if (!fpBuffer) return eIoErrRequest;
  PRT_Clear();
  PRT_Put16(0, u16Param0);
  PRT_Put16(2, u16Param2);
  PRT_Put16(4, u16cb);
  PRT_Put16(10, u16iSubUnit);
  return PRT_TSend(keDrvFnReadToc, 12, fpBuffer, u16cb) ? 0 : eIoErrRequest;
}

u16 CIoEng::EReadSector(u16 u16iSubUnit, void* fpBuffer, u16 u16Offset, u16, u32 u32Base) {
  zAssertText(fpBuffer, "fpBuffer");
  if (!fpBuffer) return eIoErrRequest;
  // A base of 0xFFFFFFFF means no base: the offset then counts from sector 16, where ISO 9660
  // volume descriptors begin. Offset 0 reads sector 16; base 1000 with offset 5 reads sector 1005.
  u32 u32Sector = u32Base == 0xFFFFFFFF ? static_cast<u32>(u16Offset) + 16 : u32Base + u16Offset;
  for (int i = 0; i < kcTries; ++i) {
    PRT_Clear();
    PRT_Put16(0, u16iSubUnit);
    PRT_Put32(2, u32Sector);
    PRT_Put16(6, 1);
    // The caller's buffer must hold a full 2048 bytes. The first success ends the loop.
    if (PRT_TSend(keDrvFnReadSector, 8, fpBuffer, 2048)) return 0;
  }
  return eIoErrRequest;
}

// Calls the driver directly because PRT_TSend turns a null output into an in-place reply, and this
// request takes none. The descriptor must be 2048 bytes long.
u16 CIoEng::ESetVolumeDescriptor(u16 u16GlobalSlot, u32 u32Sector, u32 u32DataStart, void* pDescriptor) {
  DWORD dwBuf = W95DriverBufferHandle(pDescriptor, 2048);
  PRT_Clear();
  PRT_Put16(0, u16GlobalSlot);
  PRT_Put32(2, u32Sector);
  PRT_Put32(6, u32DataStart);
  PRT_Put32(10, dwBuf);
  m_zRequest.u16Function = keDrvFnSetVolumeDescriptor;
  m_zRequest.u16cbParams = 14;
  DWORD cbReturned = 0;
  BOOL t = DeviceIoControl(m_hDriver, kdwRequestCode, &m_zRequest, sizeof m_zRequest, nullptr, 0, &cbReturned,
                           nullptr);
  // The handle must stay registered until the request has returned, and is released whether or not
  // it succeeded.
  W95DriverBufferRelease(dwBuf);
  return t ? 0 : eIoErrRequest;
}

// The 20 bytes are the device, the current slot and two 8-byte fields, so pu8Changed and
// pu8Present must each have room for 8 bytes. Null outputs are skipped.
u16 CIoEng::EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed, u8* pu8Present) {
  PRT_Clear();
  PRT_Put16(0, u16iDevice);
  if (!PRT_TSend(keDrvFnGetSlotStatus, 20)) return eIoErrRequest;
  if (pnCurrentSlot) *pnCurrentSlot = PRT_U16(2);
  if (pu8Changed) std::memcpy(pu8Changed, m_zRequest.ab8Params + 4, 8);
  if (pu8Present) std::memcpy(pu8Present, m_zRequest.ab8Params + 12, 8);
  return 0;
}

u16 CIoEng::EGetAudioVolume(u16 u16iSubUnit, u8* pu8InCh0, u8* pu8Ch0Volume, u8* pu8InCh1, u8* pu8Ch1Volume,
                            u8* pu8InCh2, u8* pu8Ch2Volume, u8* pu8InCh3, u8* pu8Ch3Volume) {
  zAssertText(pu8InCh0 && pu8Ch0Volume, "pu8InCh0 && pu8Ch0Volume");
  zAssertText(pu8InCh1 && pu8Ch1Volume, "pu8InCh1 && pu8Ch1Volume");
  zAssertText(pu8InCh2 && pu8Ch2Volume, "pu8InCh2 && pu8Ch2Volume");
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  PRT_Clear();
  PRT_Put16(0, u16iSubUnit);
  if (!PRT_TSend(keDrvFnGetAudioVolume, 10)) return eIoErrRequest;
  // Listed in reply order, input then volume for each channel, so that entry i matches parameter
  // byte 2 + i.
  u8* aOut[8] = {pu8InCh0, pu8Ch0Volume, pu8InCh1, pu8Ch1Volume, pu8InCh2, pu8Ch2Volume, pu8InCh3, pu8Ch3Volume};
  for (int i = 0; i < 8; ++i)
    if (aOut[i]) *aOut[i] = m_zRequest.ab8Params[2 + i];
  return 0;
}

u16 CIoEng::ESetAudioVolume(u16 u16iSubUnit, u8 u8Ch0, u8 u8Vol0, u8 u8Ch1, u8 u8Vol1, u8 u8Ch2, u8 u8Vol2, u8 u8Ch3,
                            u8 u8Vol3) {
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  PRT_Clear();
  PRT_Put16(0, u16iSubUnit);
  u8* p = m_zRequest.ab8Params;
  // The first two channel values are sent one higher than given, so 0 goes out as 1; the other two
  // are sent unchanged.
  p[2] = static_cast<u8>(u8Ch0 + 1);
  p[3] = u8Vol0;
  p[4] = static_cast<u8>(u8Ch1 + 1);
  p[5] = u8Vol1;
  p[6] = u8Ch2;
  p[7] = u8Vol2;
  p[8] = u8Ch3;
  p[9] = u8Vol3;
  m_zRequest.u16Function = keDrvFnSetAudioVolume;
  m_zRequest.u16cbParams = 10;
  DWORD cbReturned = 0;
  return DeviceIoControl(m_hDriver, kdwRequestCode, &m_zRequest, sizeof m_zRequest, nullptr, 0, &cbReturned, nullptr)
             ? 0
             : eIoErrRequest;
}

u16 CIoEng::PRT_EMciStatus(u16 u16iSubUnit, DWORD dwItem, DWORD* pdwReturn) {
  MCI_STATUS_PARMS zStatus;
  std::memset(&zStatus, 0, sizeof zStatus);
  zStatus.dwItem = dwItem;
  // A sub-unit beyond the table falls back to device id 0 instead of reading past it.
  u32 id = u16iSubUnit < kcIoMciIds ? m_aMciId[u16iSubUnit] : 0;
  if (mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&zStatus)) != 0) return eIoErrMci;
  *pdwReturn = static_cast<DWORD>(zStatus.dwReturn);
  return 0;
}

// The format stays in force on the device until it is set again, so a caller that switches to TMSF
// must switch back to MSF.
u16 CIoEng::PRT_EMciTimeFormat(u16 u16iSubUnit, DWORD dwFormat) {
  MCI_SET_PARMS zSet;
  std::memset(&zSet, 0, sizeof zSet);
  zSet.dwTimeFormat = dwFormat;
  u32 id = u16iSubUnit < kcIoMciIds ? m_aMciId[u16iSubUnit] : 0;
  return mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&zSet)) ? eIoErrMci : 0;
}

// Combines two sources: the driver's reply fills the outputs first, then MCI may replace the track
// and times. An MCI failure can therefore return an error after outputs have been written.
u16 CIoEng::EGetAudioStatus(u16 u16iSubUnit, u32* pu32Flags, u16* pu16nTrack, u32* pu32rbTrackTime,
                            u32* pu32rbAbsTime, u16* pu16ePlayStatus) {
  zAssertText(pu16nTrack, "pu16nTrack");
  zAssertText(pu32rbTrackTime, "pu32rbTrackTime");
  zAssertText(pu32rbAbsTime, "pu32rbAbsTime");
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  if (!pu16nTrack || !pu32rbTrackTime || !pu32rbAbsTime || !pu32Flags || !pu16ePlayStatus) return eIoErrRequest;
  u8 ab8Pos[16];
  std::memset(ab8Pos, 0, sizeof ab8Pos);
  DWORD dwBuf = W95DriverBufferHandle(ab8Pos, sizeof ab8Pos);
  PRT_Clear();
  PRT_Put16(0, u16iSubUnit);
  PRT_Put16(2, sizeof ab8Pos);
  PRT_Put32(4, dwBuf);
  BOOL t = PRT_TSend(keDrvFnGetAudioStatus, 8, ab8Pos, sizeof ab8Pos);
  W95DriverBufferRelease(dwBuf);
  if (!t) return eIoErrRequest;

  switch (ab8Pos[1]) {
    case 0x11:
      *pu16ePlayStatus = kePlayStatusPlaying;
      // Remembers that the driver has reported playing. A later paused or stopped reply leaves it
      // set; EPlay, EStop and EPause clear it.
      m_tPlaying = 1;
      break;
    case 0x12:
      *pu16ePlayStatus = kePlayStatusPaused;
      break;
    case 0x00:
    case 0x13:
    case 0x14:
    case 0x15:
      *pu16ePlayStatus = kePlayStatusStopped;
      break;
    default:
      break;  // left as the caller had it
  }
  *pu16nTrack = ab8Pos[6];
  *pu32rbAbsTime = FramesToMsf(Be32(ab8Pos + 8));
  // Signed, because the position within a track is negative before the track's start; that is
  // shown as zero. No 150 frames are added, as this time is relative: 10000 gives 2 min 13 s 25
  // frames, or 0x020D19.
  i32 r = static_cast<i32>(Be32(ab8Pos + 12));
  *pu32rbTrackTime = r < 0 ? 0 : static_cast<u32>(r / 4500) << 16 | static_cast<u32>((r / 75) % 60) << 8 | r % 75;
  *pu32Flags = 0;

  DWORD dwMode = 0;
  if (PRT_EMciStatus(u16iSubUnit, MCI_STATUS_MODE, &dwMode) != 0) return eIoErrMci;
  // For a CD device this mode means the door is open, so the driver's position is discarded and
  // flag bit 0 is set.
  if (dwMode == MCI_MODE_OPEN) {
    *pu32Flags |= 1;
    *pu16ePlayStatus = kePlayStatusStopped;
    *pu16nTrack = 0;
    *pu32rbTrackTime = 0;
    *pu32rbAbsTime = 0;
    return 0;
  }
  // Once the driver has reported playing, its values stand whenever MCI is in one of these modes.
  // Otherwise the MCI positions below take over.
  if (m_tPlaying && (dwMode == MCI_MODE_NOT_READY || dwMode == MCI_MODE_STOP || dwMode == MCI_MODE_SEEK ||
                     dwMode == MCI_MODE_PAUSE))
    return 0;
  DWORD dwPos = 0;
  // The position is read twice, since TMSF gives the track and the time within it while MSF gives
  // the absolute time.
  if (PRT_EMciTimeFormat(u16iSubUnit, MCI_FORMAT_TMSF) != 0) return eIoErrMci;
  if (PRT_EMciStatus(u16iSubUnit, MCI_STATUS_POSITION, &dwPos) != 0) {
    // Back to MSF before failing: the device's format must not stay TMSF, or
    // the next play would read its MSF positions as track times.
    PRT_EMciTimeFormat(u16iSubUnit, MCI_FORMAT_MSF);
    return eIoErrMci;
  }
  *pu16nTrack = MCI_TMSF_TRACK(dwPos);
  *pu32rbTrackTime = static_cast<u32>(MCI_TMSF_MINUTE(dwPos)) << 16 | MCI_TMSF_SECOND(dwPos) << 8 | MCI_TMSF_FRAME(dwPos);
  // Serves both the absolute reading that follows and the next EPlay.
  if (PRT_EMciTimeFormat(u16iSubUnit, MCI_FORMAT_MSF) != 0) return eIoErrMci;
  if (PRT_EMciStatus(u16iSubUnit, MCI_STATUS_POSITION, &dwPos) != 0) return eIoErrMci;
  *pu32rbAbsTime = RbFromMsf(dwPos);
  return 0;
}

u16 CIoEng::EPlay(u16 u16iSubUnit, u32 rbFrom, u32 rbTo) {
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  // Until the driver reports playing again, EGetAudioStatus takes its positions from MCI.
  m_tPlaying = 0;
  MCI_PLAY_PARMS zPlay;
  std::memset(&zPlay, 0, sizeof zPlay);
  DWORD dwFlags = 0;
  // The two "not given" values differ: 0x00FFFFFF starts at the current position, 0xFFFFFFFF plays
  // to the end of the disc. Other values are 0x00MMSSFF, so 0x020D19 is minute 2, second 13, frame
  // 25.
  if (rbFrom != 0x00FFFFFF) {
    dwFlags |= MCI_FROM;
    zPlay.dwFrom = MsfFromRb(rbFrom);
  }
  if (rbTo != 0xFFFFFFFF) {
    dwFlags |= MCI_TO;
    zPlay.dwTo = MsfFromRb(rbTo);
  }
  u32 id = u16iSubUnit < kcIoMciIds ? m_aMciId[u16iSubUnit] : 0;
  // Sent without a wait flag, so the call returns once play has started, not when it ends.
  return mciSendCommandA(id, MCI_PLAY, dwFlags, reinterpret_cast<DWORD_PTR>(&zPlay)) ? eIoErrMci : 0;
}

u16 CIoEng::EStop(u16 u16iSubUnit) {
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  m_tPlaying = 0;
  u32 id = u16iSubUnit < kcIoMciIds ? m_aMciId[u16iSubUnit] : 0;
  return mciSendCommandA(id, MCI_STOP, 0, 0) ? eIoErrMci : 0;
}

u16 CIoEng::EPause(u16 u16iSubUnit) {
  m_tPlaying = 0;
  u32 id = u16iSubUnit < kcIoMciIds ? m_aMciId[u16iSubUnit] : 0;
  return mciSendCommandA(id, MCI_PAUSE, 0, 0) ? eIoErrMci : 0;
}

// The program inherits the current drive and directory, so both are switched for the launch and
// put back on every path. They belong to the whole process, so other threads see the change
// meanwhile.
u16 CIoEng::ELaunchProgram(const char* kszDirectory, const char* kszCommand) {
  char achDrive[3] = {0, 0, 0};
  char achDir[260] = {0};
  GetCurrentDrive(achDrive);
  GetCurrentDir(achDir);
  auto restore = [&] {
    SetCurrentDrive(achDrive);
    SetCurrentDir(achDrive, achDir);
  };
  if (!kszDirectory) kszDirectory = "";
  size_t cch = std::strlen(kszDirectory);
  // "D:" alone changes only the drive, "D:\GAMES" changes the drive and then goes to "\GAMES", and
  // an empty or null directory changes nothing.
  bool tDrive = cch >= 2 && kszDirectory[1] == ':';
  bool tPath = tDrive ? cch > 2 : cch > 0;
  char achNewDrive[3] = {0, 0, 0};
  const char* kszPath = kszDirectory;
  if (tDrive) {
    achNewDrive[0] = kszDirectory[0];
    achNewDrive[1] = ':';
    kszPath = kszDirectory + 2;
  }
  // Without a drive the path part is the whole text, joined to no drive.
  if ((tDrive && !SetCurrentDrive(achNewDrive)) || (tPath && !SetCurrentDir(achNewDrive, kszPath))) {
    restore();
    // 3 is the value WinExec itself gives for a path not found, so callers see 0x5003 in either
    // case.
    return keIoLaunchErrBase + 3;
  }
  UINT u = WinExec(kszCommand ? kszCommand : "", SW_SHOW);
  restore();
  // WinExec reports success with values above 31. A smaller one is added to the base: 2, file not
  // found, becomes 0x5002.
  return u < 32 ? static_cast<u16>(keIoLaunchErrBase + u) : 0;
}

u16 CIoEng::EEject(u16, u16) { return 0; }

u16 CIoEng::EGetPlayRange(u16 u16iSubUnit, u32* pu32rbStartTime, u32* pu32rbEndTime, u16* pu16ePlayStatus) {
  zAssertText(pu32rbStartTime, "pu32rbStartTime");
  zAssertText(pu32rbEndTime, "pu32rbEndTime");
  zAssertText(pu16ePlayStatus, "pu16ePlayStatus");
  zAssertText(u16iSubUnit < m_cSubUnits, "u16iSubUnit >= 0 && u16iSubUnit < m_cSubUnits");
  return 0;
}
