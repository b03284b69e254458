// The manager engine CManagerEng: the one object through which every program
// reaches the changer and the catalogue. It identifies discs by their volume
// key, mounts a catalogued disc with verification, a label override and a
// device-change notice, scans the changer into the catalogue, controls audio
// on the changer's drives and reads and writes the system's registry
// settings. One engine per process, used on the caller's thread.
#pragma once

#include "MgrengDefs.h"
#include "ztypes.h"

// The device record, device modes and play-status values of the changer
// I/O engine, which callers of the engine use with it.
#if __has_include("IOENG.h")
#include "IOENG.h"
#endif

#ifndef ENGCORE_API
#define ENGCORE_API __attribute__((visibility("default")))
#endif

class CErrorMgr;
class CIoEng;
class CDbApp;
class CDbVol;
class CDbCfg;
class CDbTrack;
class CDbPlay;
class CRecVol;
class CRecApp;
struct zDevRec;

class ENGCORE_API CManagerEng {
 public:
  // Opens each catalogue database once to check it (creating missing files
  // in manager mode), starts the I/O engine and reads the device table. The
  // status (0, or the last failure) goes to *pu16eStatus; the second
  // argument is ignored. kszPath is stored with a trailing backslash.
  CManagerEng(CErrorMgr* pErrMgr, u16 u16Ignored, const char* kszPath, u16 tManagerMode,
              u16* pu16eStatus);
  ~CManagerEng();
  CManagerEng(const CManagerEng&) = delete;
  CManagerEng& operator=(const CManagerEng&) = delete;

  // Devices and slots.
  u16 CDevices();
  u16 EGetDevice(zDevRec* pDevRec, u16 u16iDevice);
  u16 EGetDeviceMode();
  u16 EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed, u8* pu8Present);
  u16 IGetCurrentSlot(u16 u16Drive);
  char ChGetDriveLetter(int iSubUnit);
  u16 IDeviceFirstSlot(u16 u16iDevice);
  u16 IDeviceFmSlot(u16 u16GlobalSlot);
  u16 IDeviceSlotFmGlobalSlot(u16 u16GlobalSlot);
  u16 NDriveFmSlot(u16 u16GlobalSlot);
  u16 NGetDeviceFirstDrive(u16 u16iDevice);
  void InitDCInfo(u16 u16DcInfo1, u16 u16DcInfo2);

  // Mounting and launching. EMount loads the volume's slot, verifies the
  // disc by its key, writes the user's name over its label and broadcasts
  // the device change (arrival with tArrival, else removal); in manager mode
  // the player window is sent PLAYCMD_SUSPEND before and PLAYCMD_RESUME
  // after. A catalogued slot that the changer does not have (an older
  // configuration, an edited file) answers eCErrNotInChanger without a load.
  u16 EMount(const char* kszVolKey, u16 tArrival, u16* pu16Drive);
  u16 ELaunch(u32 u32AppId, u16* pu16Drive);
  u16 EEject(const char* kszVolKey, u16 u16Arg);

  // Scanning: the cSlots global slots of pu16Slots, or with no list every
  // slot after marking every catalogued volume out of the changer. A volume
  // record that cannot be rewritten is put back as it was and the scan ends
  // with the error; a known disc's record (its user's name and start flag)
  // is written back before any early return. Cartridge and application ids
  // are the time in seconds, made strictly increasing. Slots the changer
  // does not have count as empty.
  u16 EScan(PFNSCANPROGRESS pfnProgress, PFNSCANVOLUME pfnVolume,
            PFNSCANCARTNAME pfnCartridgeName, u16* pu16Slots, u16 cSlots);
  void UpdateIcons();

  // Audio on a changer drive.
  u16 EPlay(u16 u16Drive, u32 rbFrom, u32 rbTo);
  u16 EStop(u16 u16Drive);
  u16 EPause(u16 u16Drive);
  u16 EGetAudioVolume(u16 u16Drive, u16* pu16nVolume);
  u16 ESetAudioVolume(u16 u16Drive, u16 u16nVolume);
  u16 EGetAudioStatus(u16 u16Drive, u16* pu16nTrack, u32* pu32rbCurrentTime, u32* pu32rbAbsTime,
                      u16* pu16ePlayStatus, u16* pu16tEjected);

  // Registry settings: 1 success, 0 failure; the last registry call's
  // Windows error lands in *pu32Error. EGetRegMachineValue writes a missing
  // value's default back and copies it into pu8Data as a string bounded by
  // both the default's size and the caller's buffer; a value too large for
  // the buffer is not replaced: 0, ERROR_MORE_DATA, and *pu32cbData the size
  // it needs.
  u16 EGetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32* pu32cbData,
                          u8* pu8Default, u32 u32cbDefault, u32* pu32Error);
  u16 ESetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32 u32cbData,
                          u32* pu32Error);
  u16 EGetRegClassAudioString(u8* pu8Data, u32* pu32cbData, u32* pu32Error);
  u16 ESetRegClassAudioString(u8* pu8Data, u32 u32cbData, u32* pu32Error);
  u16 EGetRegClassCdafile(u8* pu8Data, u32* pu32cbData, u32* pu32Error);
  u16 ESetRegClassCdafile(u8* pu8Data, u32 u32cbData, u32* pu32Error);

 protected:
  u16 PRT_ISubUnitFmDrive(u16 u16Drive);
  // Identifies the disc in the sub-unit's drive into a cleared volume
  // record; fpBuffer is a 2048-byte buffer that holds the identified
  // descriptor afterwards. tTracks adds the missing track records. 0
  // identified, 1 not.
  // Host adaptation: the buffer is passed as a pointer, since a 32-bit
  // address cannot hold one on this 64-bit host.
  u16 PRT_ECdTypeGetVolumeInfo(CRecVol* pVol, u16 u16iSubUnit, u16 tTracks, u32* pu32DataStart,
                               void* fpBuffer);
  void PRT_CreateHash(char* szKey, u8* pu8Data, u16 u16cbData);
  u32 PRT_U32DateFmIsoDate(qIsoDt* pDate);
  void PRT_ReplaceCdromWithDrive(char* szDest, char* szSource, u16 u16Drive);
  int PRT_TUpdateIcon(CRecApp* pApp, char* szCommand);

 private:
  CIoEng* m_pIoEng;
  CDbApp* m_pDbApp;
  CDbVol* m_pDbVol;
  CDbCfg* m_pDbCfg;
  CDbTrack* m_pDbTrack;
  CDbPlay* m_pDbPlay;
  char m_szPath[130];
  zDevRec* m_pDevRecs;
  u16 m_tManagerMode;
  u16 m_u16DcInfo1;
  u16 m_u16DcInfo2;
};
