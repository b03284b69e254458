// The manager session: start-up and tear-down of the engine, the catalogue
// session and the error manager, the engine's forwarding members, and the
// slot operations over the volumes database.
#include "MGRSESS.h"

#include <w95/windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "DB_.h"
#include "ERRMGR.h"
#include "INSTDIR.h"

CMgrSession* g_pMgrSession = nullptr;

namespace {

void SessionMessage(const char* kszText) { MessageBoxA(nullptr, kszText, kszMgrCaption, MB_SETFOREGROUND); }

}  // namespace

CMgrSession* CreateMgrSession(int* pnWhy) {
  int nWhyLocal = 0;
  int& nWhy = pnWhy != nullptr ? *pnWhy : nWhyLocal;
  nWhy = keMgrSessionMade;
  // The catalogue lives in the install directory and nowhere else: without
  // it the session is not made, so that no second catalogue appears in
  // whatever directory happens to be current.
  char szInstall[256] = {};
  u32 cbInstall = sizeof(szInstall);
  if (!ReadInstallDir(szInstall, &cbInstall)) {
    SessionMessage("Can not get the installed directory!!\nPleas reinstall Vellicor Changer software again.");
    nWhy = keMgrSessionNoInstallDir;
    return nullptr;
  }
  if (!SetCurrentDirectoryA(szInstall)) {
    SessionMessage("Installed directory corrupted!!\nPleas reinstall Vellicor Changer software again.");
    nWhy = keMgrSessionNoInstallDir;
    return nullptr;
  }

  // The fields beyond the three pointers are the program's; they start at 0.
  CMgrSession* pSession = static_cast<CMgrSession*>(std::calloc(1, sizeof(CMgrSession)));
  if (pSession == nullptr) {
    nWhy = keMgrSessionNoMemory;
    return nullptr;
  }
  pSession->m_pErrMgr = new CErrorMgr("ERROR.TXT", 1);
  u16 u16eStatus = 0;
  pSession->m_pManagerEng = new CManagerEng(pSession->m_pErrMgr, 0xFFFF, ".\\", keModeManager, &u16eStatus);
  if (u16eStatus != 0) {
    delete pSession->m_pManagerEng;
    delete pSession->m_pErrMgr;
    std::free(pSession);
    nWhy = keMgrSessionNoEngine;
    return nullptr;
  }
  pSession->m_pDbSession = new CDbSession(pSession->m_pErrMgr, keDbVol, &u16eStatus);
  if (u16eStatus != 0) {
    delete pSession->m_pDbSession;
    delete pSession->m_pManagerEng;
    delete pSession->m_pErrMgr;
    std::free(pSession);
    nWhy = keMgrSessionNoCatalogue;
    return nullptr;
  }
  return pSession;
}

void DestroyMgrSession() {
  CMgrSession* pSession = g_pMgrSession;
  if (pSession == nullptr) return;
  delete pSession->m_pDbSession;
  delete pSession->m_pManagerEng;
  delete pSession->m_pErrMgr;
  std::free(pSession);
  g_pMgrSession = nullptr;
}

// ---- the player command ----

namespace {

const char kszPlayerProgram[] = "\\zrcplay.exe";
const char kszPlayerArgument[] = " %1";

}  // namespace

bool TMakePlayerCmd(const char* kszInstallDir, char* szCmd, size_t cbCmd) {
  if (cbCmd == 0) return false;
  szCmd[0] = 0;
  std::string program = std::string(kszInstallDir) + kszPlayerProgram;
  // A path with a blank is quoted, or the shell would run its first word.
  if (program.find(' ') != std::string::npos && program[0] != '"') program = '"' + program + '"';
  std::string cmd = program + kszPlayerArgument;
  if (cmd.size() + 1 > cbCmd) return false;
  std::memcpy(szCmd, cmd.c_str(), cmd.size() + 1);
  return true;
}

bool TIsPlayerCmd(const char* kszCmd, const char* kszPlayerCmd) {
  if (kszPlayerCmd[0] == 0) return false;
  if (strcasecmp(kszCmd, kszPlayerCmd) == 0) return true;
  // The same command without the quotes around the program's path.
  std::string bare = kszPlayerCmd;
  if (bare.size() > 1 && bare[0] == '"') {
    size_t iClose = bare.find('"', 1);
    if (iClose != std::string::npos) bare = bare.substr(1, iClose - 1) + bare.substr(iClose + 1);
  }
  return strcasecmp(kszCmd, bare.c_str()) == 0;
}

// ---- forwarding members ----

u16 CMgrSession::EGetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32* pu32cbData,
                                     u8* pu8Default, u32 u32cbDefault, u32* pu32Error) {
  return m_pManagerEng->EGetRegMachineValue(szValueName, u32Type, pu8Data, pu32cbData, pu8Default,
                                            u32cbDefault, pu32Error);
}

u16 CMgrSession::ESetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32 u32cbData,
                                     u32* pu32Error) {
  return m_pManagerEng->ESetRegMachineValue(szValueName, u32Type, pu8Data, u32cbData, pu32Error);
}

u16 CMgrSession::EGetRegClassAudioString(u8* pu8Data, u32* pu32cbData, u32* pu32Error) {
  return m_pManagerEng->EGetRegClassAudioString(pu8Data, pu32cbData, pu32Error);
}

u16 CMgrSession::ESetRegClassAudioString(u8* pu8Data, u32 u32cbData, u32* pu32Error) {
  return m_pManagerEng->ESetRegClassAudioString(pu8Data, u32cbData, pu32Error);
}

u16 CMgrSession::EGetRegClassCdafile(u8* pu8Data, u32* pu32cbData, u32* pu32Error) {
  return m_pManagerEng->EGetRegClassCdafile(pu8Data, pu32cbData, pu32Error);
}

u16 CMgrSession::ESetRegClassCdafile(u8* pu8Data, u32 u32cbData, u32* pu32Error) {
  return m_pManagerEng->ESetRegClassCdafile(pu8Data, u32cbData, pu32Error);
}

u16 CMgrSession::EGetDeviceMode() { return m_pManagerEng->EGetDeviceMode(); }

u16 CMgrSession::EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed, u8* pu8Present) {
  return m_pManagerEng->EGetSlotStatus(u16iDevice, pnCurrentSlot, pu8Changed, pu8Present);
}

char CMgrSession::ChGetDriveLetter(int iSubUnit) { return m_pManagerEng->ChGetDriveLetter(iSubUnit); }

int CMgrSession::CDevices() { return m_pManagerEng->CDevices(); }

u16 CMgrSession::EScan(PFNSCANPROGRESS pfnProgress, PFNSCANVOLUME pfnVolume, PFNSCANCARTNAME pfnCartridgeName,
                       u16* pu16Slots, u16 cSlots) {
  return m_pManagerEng->EScan(pfnProgress, pfnVolume, pfnCartridgeName, pu16Slots, cSlots);
}

u16 CMgrSession::EGetDevice(u16 u16iDevice, zDevRec* pDevRec) {
  return m_pManagerEng->EGetDevice(pDevRec, u16iDevice);
}

// ---- slot operations ----

int CMgrSession::TGetSlotStatus(int* pnCurrentSlot, u8* pu8Present, u8* pu8Changed, void* /*pvIgnored*/) {
  return m_pManagerEng->EGetSlotStatus(0, pnCurrentSlot, pu8Changed, pu8Present) == 0 ? TRUE : FALSE;
}

// The first record of the slot in slot-index order, left as the current
// record of index keVolIdxSlot.
u16 CMgrSession::EWalkToSlot(int iSlot, CRecVol* pVol) {
  u16 eResult = m_pDbSession->EGet(keVolIdxSlot, pVol);
  if (eResult != 0) return eResult;
  while (pVol->u32GlobalSlot != (u32)iSlot) {
    if (m_pDbSession->EGetNext(keVolIdxSlot, pVol) != 0) return 1;
  }
  return 0;
}

u16 CMgrSession::EFindSlotVolume(int iSlot, CRecVol* pVol) { return EWalkToSlot(iSlot, pVol); }

u16 CMgrSession::EMountSlot(int iSlot, int tAutoStart) {
  CRecVol vol;
  u16 eResult = EWalkToSlot(iSlot, &vol);
  if (eResult != 0) return eResult;
  u16 tArrival = tAutoStart ? (u16)(vol.u32Flags & 1) : 0;
  if (tArrival && vol.u32CdType == keCdTypeAudio) {
    // The audio disc starts by itself: a running player must not hold it.
    // The player is the window of its class ("Quillvane") with its title; a
    // window that only borrows the title is left alone.
    HWND hwndPlayer = FindWindowA("Quillvane", kszPlayerWindowTitle);
    if (hwndPlayer != nullptr) SendMessageA(hwndPlayer, WM_DESTROY, 0, 0);
  }
  // The key comes from a shared file: pass it terminated within its field.
  char achKey[sizeof(vol.achKey) + 1];
  std::memcpy(achKey, vol.achKey, sizeof(vol.achKey));
  achKey[sizeof(vol.achKey)] = 0;
  u16 u16Drive = 0;
  return m_pManagerEng->EMount(achKey, tArrival, &u16Drive);
}

u16 CMgrSession::EUpdateSlotVolume(int iSlot, const char* kszName, u32 u32Flags) {
  // The walk and the rewrite hold the volumes database against the other
  // programs' writes (the tray program's poll, the property page), so that
  // two updates of one record at once leave one record.
  u16 eResult = m_pDbSession->ELockWrites();
  if (eResult != 0) return eResult;
  CRecVol vol;
  eResult = EWalkToSlot(iSlot, &vol);
  if (eResult == 0) {
    if (kszName != nullptr) {
      // Bounded to the field, always terminated.
      std::memset(vol.achAlias, 0, sizeof(vol.achAlias));
      std::strncpy(vol.achAlias, kszName, sizeof(vol.achAlias) - 1);
    } else {
      vol.u32GlobalSlot = keSlotNone;
    }
    vol.u32Flags = u32Flags;
    // The new record is written before the old one goes: a failure leaves
    // the volume as it was.
    eResult = m_pDbSession->EWrite(keVolIdxSlot, &vol);
  }
  m_pDbSession->UnlockWrites();
  return eResult;
}

u16 CMgrSession::EUpdateKeyVolume(const char* kszKey, const char* kszName, u32 u32Flags, CRecVol* pVol) {
  if (kszKey == nullptr || kszName == nullptr) return 1;
  u16 eResult = m_pDbSession->ELockWrites();
  if (eResult != 0) return eResult;
  CRecVol vol;
  eResult = m_pDbSession->EGet(keVolIdxKey, &vol, kszKey);
  if (eResult == (u16)eIErrNotFound || (eResult == 0 && vol.u32GlobalSlot == keSlotNone)) eResult = 1;
  if (eResult == 0) {
    std::memset(vol.achAlias, 0, sizeof(vol.achAlias));
    std::strncpy(vol.achAlias, kszName, sizeof(vol.achAlias) - 1);
    vol.u32Flags = u32Flags;
    eResult = m_pDbSession->EWrite(keVolIdxKey, &vol);
  }
  m_pDbSession->UnlockWrites();
  if (eResult == 0 && pVol != nullptr) *pVol = vol;
  return eResult;
}

u16 CMgrSession::EGetTotalSlots(int* pcSlots) {
  int cSlots = 0;
  int cDevices = CDevices();
  for (int i = 0; i < cDevices; i++) {
    zDevRec dev;
    std::memset(&dev, 0, sizeof(dev));
    u16 eResult = EGetDevice((u16)i, &dev);
    if (eResult != 0) return eResult;
    cSlots += (int)dev.u32cSlots;
  }
  if (pcSlots != nullptr) *pcSlots = cSlots;
  return 0;
}
