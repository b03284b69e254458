// Mounting a catalogued disc (load, verify, label override, device-change
// notice), launching a disc's application, and the eject request.
#include <w95/assert.h>
#include <w95/dbt.h>

#include <cstring>
#include <strings.h>

#include "Mgreng_disc.h"
#include "MgrengIo.h"

namespace {

// The audio player's window, found by its class and its title (compared
// without case): a window of another program that only borrows the title is
// not the player. Without a running desktop no window is found and no
// broadcast reaches anyone: the mount goes on all the same.
const char kszMgrPlayerClass[] = "Quillvane";
const char kszMgrPlayerTitle[] = "Vellicor Audio Player";
HWND FindPlayerWindow() { return FindWindowA(kszMgrPlayerClass, kszMgrPlayerTitle); }

// The notices the player takes around a mount.
enum : WPARAM { kePlayCmdSuspend = 1, kePlayCmdResume = 2 };

void TellPlayer(WPARAM wCmd) {
  HWND hwnd = FindPlayerWindow();
  if (hwnd != nullptr) SendMessageA(hwnd, WM_USER, wCmd, 0);
}

// Tells every application that the medium of the drive changed.
void BroadcastDeviceChange(u16 u16Drive, u16 tArrival) {
  DEV_BROADCAST_VOLUME dbv;
  std::memset(&dbv, 0, sizeof(dbv));
  dbv.dbcv_size = sizeof(dbv);
  dbv.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  dbv.dbcv_unitmask = u16Drive < 32 ? 1u << u16Drive : 0;
  dbv.dbcv_flags = DBTF_MEDIA;
  DWORD dwRecipients = BSM_APPLICATIONS;
  BroadcastSystemMessageA(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &dwRecipients, WM_DEVICECHANGE,
                          tArrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                          reinterpret_cast<LPARAM>(&dbv));
}

// Keys compare without regard to case, within their field.
bool TSameKey(const char* achA, const char* achB) { return strncasecmp(achA, achB, 36) == 0; }

}  // namespace

u16 CManagerEng::EMount(const char* kszVolKey, u16 tArrival, u16* pu16Drive) {
  zAssertText(kszVolKey, "kszVolKey");
  if (m_tManagerMode) TellPlayer(kePlayCmdSuspend);

  u16 eResult = 0;
  bool tSlotFound = false;
  u16 u16iSubUnit = 0xFFFF;
  {
    CDBCloser closer(m_pDbVol, kszMgrSrcFile, 0);
    CRecVol vol;
    if (m_pDbVol == nullptr || closer.EGetResult() != 0) {
      eResult = eCErrUnavailable;
    } else if (kszVolKey == nullptr ||
               m_pDbVol->EReadFirstExactMatch(kszVolKey, &vol, keVolIdxKey, 0xFFFF, nullptr) != 0) {
      eResult = eCErrNotFound;
    } else if (vol.u32GlobalSlot == kiMgrSlotNone) {
      eResult = eCErrNotInChanger;
    } else {
      // A record from an older configuration (or an edited file) may name a
      // slot the changer does not have: it is not in this changer.
      u16 u16Slot = (u16)vol.u32GlobalSlot;
      if (m_pIoEng != nullptr && CDevices() > 0 && vol.u32GlobalSlot < m_pIoEng->CTotalSlots() &&
          IDeviceFmSlot(u16Slot) != 0xFFFF)
        u16iSubUnit = PRT_ISubUnitFmDrive(NDriveFmSlot(u16Slot));
      if (u16iSubUnit == 0xFFFF) {
        eResult = eCErrNotInChanger;
      } else {
        tSlotFound = true;
        u8 au8Descriptor[kcbSector];
        std::memset(au8Descriptor, 0, sizeof(au8Descriptor));
        CRecVol found;
        u32 u32DataStart = 0;
        if (m_pIoEng->ELoadSlot(u16Slot, 0, &u16iSubUnit) != 0 ||
            PRT_ECdTypeGetVolumeInfo(&found, u16iSubUnit, 0, &u32DataStart, au8Descriptor) != 0) {
          eResult = eMErrMountFailed;
        } else if (!TSameKey(found.achKey, vol.achKey)) {
          eResult = eCErrWrongDisc;
        } else {
          if (TWriteLabelOverride(au8Descriptor, vol.u32CdType, vol.achAlias, sizeof(vol.achAlias)))
            m_pIoEng->ESetVolumeDescriptor(u16Slot, 16, u32DataStart, au8Descriptor);
          zAssertText(pu16Drive, "pu16Drive");
          if (pu16Drive != nullptr) *pu16Drive = m_pIoEng->NGetDrive(u16iSubUnit);
        }
      }
    }

    if (m_tManagerMode) TellPlayer(kePlayCmdResume);
    if (tSlotFound) BroadcastDeviceChange(m_pIoEng->NGetDrive(u16iSubUnit), tArrival);
  }
  return eResult;
}

u16 CManagerEng::ELaunch(u32 u32AppId, u16* pu16Drive) {
  CDBCloser closer(m_pDbApp, kszMgrSrcFile, 0);
  if (m_pDbApp == nullptr || closer.EGetResult() != 0) return eCErrUnavailable;
  CRecApp app;
  if (m_pDbApp->EReadFirstExactMatch((i32)u32AppId, &app, keAppIdxId, 0xFFFF, nullptr) != 0)
    return eCErrNotFound;

  // The record's texts come from a shared file: keep each inside its field.
  char achVolKey[sizeof(app.achVolKey) + 1];
  MgrGetText(achVolKey, sizeof(achVolKey), app.achVolKey, sizeof(app.achVolKey));
  u16 u16Drive = 0;
  u16 eResult = EMount(achVolKey, app.u32tLaunch ? 0 : 1, &u16Drive);
  if (eResult != 0) return eResult;
  if (pu16Drive != nullptr) *pu16Drive = u16Drive;

  char achCommand[sizeof(app.achCommand) + 1];
  MgrGetText(achCommand, sizeof(achCommand), app.achCommand, sizeof(app.achCommand));
  if (m_tManagerMode && app.u32tLaunch && std::strstr(achCommand, "ZRCPLAY") != nullptr) {
    HWND hwnd = FindPlayerWindow();
    if (hwnd != nullptr) {
      ShowWindow(hwnd, SW_RESTORE);
      BringWindowToTop(hwnd);
      return 0;
    }
  }
  if (!app.u32tLaunch) return 0;

  char achDirectory[sizeof(app.achDirectory) + 1];
  MgrGetText(achDirectory, sizeof(achDirectory), app.achDirectory, sizeof(app.achDirectory));
  char achExpDirectory[sizeof(achDirectory)];
  char achExpCommand[sizeof(achCommand)];
  PRT_ReplaceCdromWithDrive(achExpDirectory, achDirectory, u16Drive);
  PRT_ReplaceCdromWithDrive(achExpCommand, achCommand, u16Drive);

  // Icon refresh of the record (inactive while the display-info words are unset).
  if (m_u16DcInfo1 != 0xFFFF && m_u16DcInfo2 != 0xFFFF &&
      !(app.u32DcInfo1 == m_u16DcInfo1 && app.u32DcInfo2 == m_u16DcInfo2) &&
      PRT_TUpdateIcon(&app, achExpCommand)) {
    m_pDbApp->EReplaceRec(keAppIdxId, &app);  // whole or not at all
  }

  if (achExpCommand[0] == 0) return 0;
  return m_pIoEng->ELaunchProgram(achExpDirectory, achExpCommand);
}

u16 CManagerEng::EEject(const char* kszVolKey, u16 u16Arg) {
  CDBCloser closer(m_pDbVol, kszMgrSrcFile, 0);
  CRecVol vol;
  if (m_pDbVol == nullptr || kszVolKey == nullptr ||
      m_pDbVol->EReadFirstExactMatch(kszVolKey, &vol, keVolIdxKey, 0xFFFF, nullptr) != 0)
    return eCErrNotFound;
  if (m_pIoEng == nullptr) return eMErrNoChanger;
  return m_pIoEng->EEject((u16)vol.u32GlobalSlot, u16Arg);
}

void CManagerEng::PRT_ReplaceCdromWithDrive(char* szDest, char* szSource, u16 u16Drive) {
  std::strcpy(szDest, szSource);
  // Each replacement shortens the text by four characters, so the loop ends.
  for (char* pch = std::strstr(szDest, "CDROM:"); pch != nullptr; pch = std::strstr(szDest, "CDROM:")) {
    pch[0] = (char)('A' + u16Drive);
    pch[1] = ':';
    std::memmove(pch + 2, pch + 6, std::strlen(pch + 6) + 1);
  }
}
