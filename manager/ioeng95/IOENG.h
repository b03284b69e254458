// The changer I/O engine: the one part of the system that talks to the
// changer's device driver "\\.\KEBRCD3" (driver requests of the request
// block below) and to the CD-audio devices of the changer's drives (MCI).
//
// Host adaptation: the driver requests 13 (audio status) and 18 (replacement
// volume descriptor) carry a 32-bit buffer address. On this 64-bit host the
// engine registers the buffer for the duration of the request and sends the
// 32-bit handle that <w95/kebrcd3.h> issues in its place; every other byte of
// the requests is as the protocol gives it.
#pragma once

#include <cstddef>

#include <w95/windows.h>

#include "ztypes.h"

// Driver function numbers.
enum : u16 {
  keDrvFnIdentify = 0,
  keDrvFnGetConfig = 1,
  keDrvFnGetDevice = 2,
  keDrvFnGetSubUnitSlot = 3,
  keDrvFnLoadSlot = 4,
  keDrvFnReadToc = 6,
  keDrvFnReadSector = 7,
  keDrvFnGetAudioStatus = 13,
  keDrvFnGetAudioVolume = 14,
  keDrvFnSetAudioVolume = 15,
  keDrvFnGetSlotStatus = 17,
  keDrvFnSetVolumeDescriptor = 18,
};

// Device modes (driver function 1).
enum : u16 { keDeviceModePerDevice = 0, keDeviceModePerSlot = 1, keDeviceModeOneDrive = 2 };

// Play status.
enum : u16 { kePlayStatusStopped = 0, kePlayStatusPlaying = 1, kePlayStatusPaused = 2 };

// Results of the I/O engine.
enum : u16 {
  eIoErrOpenDriver = 0x3000,
  eIoErrRequest = 0x3004,
  eIoErrMci = 0x3008,
};
// The program launcher's results are the engine's launch results: this base
// plus the WinExec result below 32.
constexpr u16 keIoLaunchErrBase = 0x5000;

// Sub-units the engine holds (drive numbers), and CD-audio device slots.
constexpr int kcIoMaxSubUnits = 24;
constexpr int kcIoMciIds = 26;

#pragma pack(push, 1)
// The driver's request block: cleared before every request.
struct zDrvRequest {
  u16 u16Function;
  u16 u16cbParams;
  u8 ab8Params[77];
};
static_assert(offsetof(zDrvRequest, u16Function) == 0, "zDrvRequest layout");
static_assert(offsetof(zDrvRequest, u16cbParams) == 2, "zDrvRequest layout");
static_assert(offsetof(zDrvRequest, ab8Params) == 4, "zDrvRequest layout");
static_assert(sizeof(zDrvRequest) == 81, "zDrvRequest size");

// A changer device as the engine hands it to its callers (a fixed image).
struct zDevRec {
  char achName[68];
  u8 ab8DevInfo[5];
  u8 ab8Reserved1[3];
  u32 u32cSlots;
  u32 u32cCartridges;
  u32 u32cSlotsPerCart;
  u16 u16iCurrentSlot;
  u8 ab8Reserved2[386];
};
static_assert(offsetof(zDevRec, achName) == 0, "zDevRec layout");
static_assert(offsetof(zDevRec, ab8DevInfo) == 68, "zDevRec layout");
static_assert(offsetof(zDevRec, ab8Reserved1) == 73, "zDevRec layout");
static_assert(offsetof(zDevRec, u32cSlots) == 76, "zDevRec layout");
static_assert(offsetof(zDevRec, u32cCartridges) == 80, "zDevRec layout");
static_assert(offsetof(zDevRec, u32cSlotsPerCart) == 84, "zDevRec layout");
static_assert(offsetof(zDevRec, u16iCurrentSlot) == 88, "zDevRec layout");
static_assert(offsetof(zDevRec, ab8Reserved2) == 90, "zDevRec layout");
static_assert(sizeof(zDevRec) == 476, "zDevRec size");
#pragma pack(pop)

class CIoEng {
 public:
  // Opens the driver and reads the changer's configuration; with tMci set
  // also opens the CD-audio device of every sub-unit and loads device 0's
  // current slot. The first argument is ignored. A changer that reports more
  // than 24 sub-units is refused with eIoErrRequest.
  CIoEng(void* pvIgnored, u16* pu16eStatus, u16 tMci);
  // Closes the CD-audio devices that construction opened, and the driver.
  ~CIoEng();
  CIoEng(const CIoEng&) = delete;
  CIoEng& operator=(const CIoEng&) = delete;

  u16 CDevices() const { return m_cDevices; }
  u16 EGetDeviceMode() const { return m_eDeviceMode; }
  u16 CTotalSlots() const { return m_cTotalSlots; }
  u16 CSubUnits() const { return m_cSubUnits; }
  u16 NGetDrive(u16 u16iSubUnit);
  char ChGetDriveLetter(u16 u16iSubUnit);

  u16 EGetDevice(u16 u16iDevice, zDevRec* pDevRec);
  u16 EGetSubUnitSlot(u16 u16iSubUnit, u16* pu16Slot, u32* pu32Value, u16* pu16Value);
  u16 ELoadSlot(u16 u16GlobalSlot, u32 u32Value, u16* pu16iSubUnit);
  u16 EReadToc(u16 u16iSubUnit, u16 u16Param0, u16 u16Param2, u16 u16cb, void* fpBuffer, u16 u16Ignored,
               u32 u32Ignored);
  u16 EReadSector(u16 u16iSubUnit, void* fpBuffer, u16 u16Offset, u16 u16Ignored, u32 u32Base);
  u16 ESetVolumeDescriptor(u16 u16GlobalSlot, u32 u32Sector, u32 u32DataStart, void* pDescriptor);
  u16 EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed, u8* pu8Present);
  u16 EGetAudioVolume(u16 u16iSubUnit, u8* pu8InCh0, u8* pu8Ch0Volume, u8* pu8InCh1, u8* pu8Ch1Volume,
                      u8* pu8InCh2, u8* pu8Ch2Volume, u8* pu8InCh3, u8* pu8Ch3Volume);
  u16 ESetAudioVolume(u16 u16iSubUnit, u8 u8Ch0, u8 u8Vol0, u8 u8Ch1, u8 u8Vol1, u8 u8Ch2, u8 u8Vol2, u8 u8Ch3,
                      u8 u8Vol3);
  u16 EGetAudioStatus(u16 u16iSubUnit, u32* pu32Flags, u16* pu16nTrack, u32* pu32rbTrackTime,
                      u32* pu32rbAbsTime, u16* pu16ePlayStatus);

  u16 EPlay(u16 u16iSubUnit, u32 rbFrom, u32 rbTo);
  u16 EStop(u16 u16iSubUnit);
  u16 EPause(u16 u16iSubUnit);

  u16 ELaunchProgram(const char* kszDirectory, const char* kszCommand);
  u16 EEject(u16 u16GlobalSlot, u16 u16Value);
  u16 EGetPlayRange(u16 u16iSubUnit, u32* pu32rbStartTime, u32* pu32rbEndTime, u16* pu16ePlayStatus);

  // The identity check of function 0's reply: every reply is accepted.
  BOOL TCheckDriverId();

 private:
  // Clears the request block, fills the function and its parameter count, and
  // sends it with the given output buffer (null: the parameters, in place).
  BOOL PRT_TSend(u16 u16Function, u16 u16cbParams, void* pOut = nullptr, DWORD cbOut = 0);
  void PRT_Clear();
  void PRT_Put16(int iOffset, u16 u16Value);
  void PRT_Put32(int iOffset, u32 u32Value);
  u16 PRT_U16(int iOffset) const;
  bool PRT_TSubUnitOk(u16 u16iSubUnit) const { return u16iSubUnit < m_cSubUnits; }
  u16 PRT_EMciStatus(u16 u16iSubUnit, DWORD dwItem, DWORD* pdwReturn);
  u16 PRT_EMciTimeFormat(u16 u16iSubUnit, DWORD dwFormat);

  u16 m_eDeviceMode;
  u16 m_cTotalSlots;
  u16 m_cDevices;
  u16 m_cSubUnits;
  u8 m_au8Drive[kcIoMaxSubUnits];
  HANDLE m_hDriver;
  zDrvRequest m_zRequest;
  u32 m_aMciId[kcIoMciIds];
  u16 m_tMci;
  u16 m_tPlaying;
  u16 m_cMciOpen;  // CD-audio devices construction opened (the first m_cMciOpen sub-units)
};
