// The "Volume Setting" page of the changer drive's property sheet: the CD in
// the drive (its volume identifier, its name in the catalogue, its auto-start
// flag) and the system-wide choice of the audio player as the shell's play
// command. Applying writes the name and flag into the CD's volume record,
// remounts a data CD so the new name becomes its label, and registers the
// play commands that match the choice.
#include <w95/commctrl.h>
#include <w95/windows.h>

#include <cstring>

#include "MGRCMD.h"
#include "MGRSESS.h"
#include "ZRCSHELL.h"

namespace {

void Trace(const char* kszText) { OutputDebugStringA(kszText); }

const char kszPlayDefault[] = "cdplayer.exe /play %1";

// The page fills its fields in WM_INITDIALOG; changes it makes itself do not
// count as the user's.
bool s_tFilling = false;

// What the page showed: the key of the disc whose record it was opened on,
// so that Apply renames that disc, wherever the changer has gone since. Kept
// in the page's DWL_USER from WM_INITDIALOG to WM_DESTROY.
struct CPageShown {
  char achKey[sizeof(CRecVol::achKey) + 1];
};

CPageShown* PShown(HWND hwnd) { return reinterpret_cast<CPageShown*>(GetWindowLongA(hwnd, DWL_USER)); }

void ForgetShown(HWND hwnd) {
  delete PShown(hwnd);
  SetWindowLongA(hwnd, DWL_USER, 0);
}

// A failure of Apply, told in the system's words; the page stays open.
void ApplyFailed(HWND hwnd, const char* kszText) { MessageBoxA(hwnd, kszText, "Vellicor Manager", MB_SETFOREGROUND); }

// The sheet's Apply button follows the user's changes to the page.
void PageChanged(HWND hwnd) {
  if (!s_tFilling) SendMessageA(GetParent(hwnd), PSM_CHANGED, (WPARAM)hwnd, 0);
}

// Device 0's record and the volume record of its current slot (the disc the
// page shows when it opens).
bool TReadCurrentVolume(zDevRec* pDev, CRecVol* pVol) {
  std::memset(pDev, 0, sizeof(*pDev));
  if (g_pMgrSession->EGetDevice(0, pDev) != 0) return false;
  return g_pMgrSession->EFindSlotVolume(pDev->u16iCurrentSlot, pVol) == 0;
}

// A field of a record as a terminated string.
void CopyField(char* szOut, const char* achField, size_t cbField) {
  std::memcpy(szOut, achField, cbField);
  szOut[cbField] = 0;
}

void InitPage(HWND hwnd) {
  zDevRec dev;
  CRecVol vol;
  s_tFilling = true;
  ForgetShown(hwnd);
  if (TReadCurrentVolume(&dev, &vol)) {
    CPageShown* pShown = new CPageShown;
    CopyField(pShown->achKey, vol.achKey, sizeof(vol.achKey));
    SetWindowLongA(hwnd, DWL_USER, reinterpret_cast<LONG_PTR>(pShown));
    char szText[sizeof(vol.achAlias) + 1];
    CopyField(szText, vol.achVolId, sizeof(vol.achVolId));
    SendDlgItemMessageA(hwnd, IDC_ORIGINAL_NAME, LB_ADDSTRING, 0, (LPARAM)szText);
    CopyField(szText, vol.achAlias, sizeof(vol.achAlias));
    SendDlgItemMessageA(hwnd, IDC_NEW_NAME, EM_SETSEL, 0, -1);
    SendDlgItemMessageA(hwnd, IDC_NEW_NAME, EM_REPLACESEL, 0, (LPARAM)szText);
    CheckDlgButton(hwnd, IDC_AUTO_START, (vol.u32Flags & 1) ? BST_CHECKED : BST_UNCHECKED);
  }
  u32 u32Use = 0;
  u32 cbUse = sizeof(u32Use);
  u32 u32Default = 0;
  u32 u32Error = 0;
  char szName[] = "UseVellicorAudioPlayer";
  u16 tRead = g_pMgrSession->EGetRegMachineValue(szName, REG_DWORD, (u8*)&u32Use, &cbUse, (u8*)&u32Default,
                                                 sizeof(u32Default), &u32Error);
  CheckDlgButton(hwnd, IDC_USE_PLAYER, tRead && u32Use != 0 ? BST_CHECKED : BST_UNCHECKED);
  s_tFilling = false;
}

// The saved play command (AudioPlayer or Cdafile) given back to the shell.
// False when it could not be read or registered.
bool TGiveBackPlayCommand(const char* kszValue, bool tAudioCd) {
  char szCommand[256];
  std::memset(szCommand, 0, sizeof(szCommand));
  u32 cbCommand = sizeof(szCommand);
  u32 u32Error = 0;
  char szName[32];
  std::strcpy(szName, kszValue);
  char szDefault[sizeof(kszPlayDefault)];
  std::strcpy(szDefault, kszPlayDefault);
  g_pMgrSession->EGetRegMachineValue(szName, REG_SZ, (u8*)szCommand, &cbCommand, (u8*)szDefault, sizeof(szDefault),
                                     &u32Error);
  if (u32Error != 0) return false;
  szCommand[sizeof(szCommand) - 1] = 0;
  u32 cb = (u32)std::strlen(szCommand) + 1;
  if (tAudioCd) return g_pMgrSession->ESetRegClassAudioString((u8*)szCommand, cb, &u32Error) != 0;
  return g_pMgrSession->ESetRegClassCdafile((u8*)szCommand, cb, &u32Error) != 0;
}

// Writes the name and the flag to the disc the page showed, found by its key
// (under the catalogue's lock, so that a poll rescanning its slot meanwhile
// never has another disc renamed), and remounts it (a data CD) when it is
// still the one in the drive. True when that went through, or when the page
// showed no disc; a failure has been shown.
bool TApplyVolume(HWND hwnd) {
  const CPageShown* pShown = PShown(hwnd);
  if (pShown == nullptr) return true;
  char szName[256];
  GetDlgItemTextA(hwnd, IDC_NEW_NAME, szName, sizeof(szName));
  if ((int)std::strlen(szName) > kcchAliasMax) {
    MessageBoxA(nullptr, "Maximum Alias Name is 32 characters.  It will truncate to 32 characters.",
                "Vellicor Manager", MB_SETFOREGROUND);
    szName[kcchAliasMax] = 0;
  }
  if (szName[0] == 0 || std::strspn(szName, " ") == std::strlen(szName)) {
    // The disc's own identifier; it never changes under its key, which is
    // made from the disc.
    CRecVol shown;
    if (g_pMgrSession->m_pDbSession->EGet(keVolIdxKey, &shown, pShown->achKey) != 0) {
      ApplyFailed(hwnd, "Can't find this CD in the changer? Its name is not changed.");
      return false;
    }
    CopyField(szName, shown.achVolId, sizeof(shown.achVolId));
  }
  u32 u32AutoStart = IsDlgButtonChecked(hwnd, IDC_AUTO_START) == BST_CHECKED ? 1 : 0;
  CRecVol vol;
  u16 eResult = g_pMgrSession->EUpdateKeyVolume(pShown->achKey, szName, u32AutoStart, &vol);
  if (eResult == 1) {
    ApplyFailed(hwnd, "Can't find this CD in the changer? Its name is not changed.");
    return false;
  }
  if (eResult != 0) {
    ApplyFailed(hwnd, "Can't save the CD name? Check the system.");
    return false;
  }
  // Only a data CD still in the drive is mounted again, so that its label
  // takes the new name; an audio CD, or a disc the changer has put away, is
  // left where it is. The mount takes the slot's first record: only when
  // that is this disc's.
  if (vol.u32CdType == keCdTypeAudio) return true;
  int iSlot = (int)vol.u32GlobalSlot;
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  if (g_pMgrSession->EGetDevice(0, &dev) != 0) {
    ApplyFailed(hwnd, "Can't get the device record? Check the system.");
    return false;
  }
  if ((int)dev.u16iCurrentSlot != iSlot) return true;
  CRecVol first;
  if (g_pMgrSession->EFindSlotVolume(iSlot, &first) != 0 ||
      std::memcmp(first.achKey, vol.achKey, sizeof(first.achKey)) != 0)
    return true;
  if (g_pMgrSession->EMountSlot(iSlot, 0) != 0) {
    ApplyFailed(hwnd, "Can't mount the CD? Check the system.");
    return false;
  }
  return true;
}

// The player choice and the play commands that go with it. False at the
// first write that fails: the shell's commands are changed only after the
// choice is saved.
bool TApplyPlayerChoice(HWND hwnd) {
  u32 u32Use = IsDlgButtonChecked(hwnd, IDC_USE_PLAYER) == BST_CHECKED ? 1 : 0;
  u32 u32Error = 0;
  char szUse[] = "UseVellicorAudioPlayer";
  if (g_pMgrSession->ESetRegMachineValue(szUse, REG_DWORD, (u8*)&u32Use, sizeof(u32Use), &u32Error) == 0)
    return false;
  if (u32Use == 0) return TGiveBackPlayCommand("AudioPlayer", true) && TGiveBackPlayCommand("Cdafile", false);
  // An empty player command (the install directory could not be read) is
  // never registered.
  char* szCmd = g_pMgrSession->m_szPlayerCmd;
  if (szCmd[0] == 0) return true;
  u32 cb = (u32)std::strlen(szCmd) + 1;
  return g_pMgrSession->ESetRegClassAudioString((u8*)szCmd, cb, &u32Error) != 0 &&
         g_pMgrSession->ESetRegClassCdafile((u8*)szCmd, cb, &u32Error) != 0;
}

// The page's Apply: the disc's name and flag, then the player choice. False
// when a part of it failed (shown to the user): the page stays open.
bool TApplyPage(HWND hwnd) {
  bool tDone = TApplyVolume(hwnd);
  if (!TApplyPlayerChoice(hwnd)) {
    ApplyFailed(hwnd, "Can't save the audio player setting? Check the system.");
    return false;
  }
  return tDone;
}

}  // namespace

STDMETHODIMP CZrcshellExt::AddPages(LPFNADDPROPSHEETPAGE lpfnAddPage, LPARAM lParam) {
  if (!TManagerRunning() || g_pMgrSession == nullptr) return S_OK;
  if (g_pMgrSession->m_eDeviceMode != keDeviceModePerDevice) return S_OK;
  NotifyManager(MGRCMD_SUSPEND_POLL);
  if (lpfnAddPage != nullptr && TOnChangerDrive(this)) {
    PROPSHEETPAGEA psp;
    std::memset(&psp, 0, sizeof(psp));
    psp.dwSize = PROPSHEETPAGE_V1_SIZE;
    psp.dwFlags = PSP_USETITLE | PSP_USEREFPARENT;
    psp.hInstance = g_hInstance;
    psp.pszTemplate = MAKEINTRESOURCE(IDD_VOLUME_PAGE);
    psp.hIcon = nullptr;
    psp.pszTitle = "Volume Setting";
    psp.pfnDlgProc = VolumePageProc;
    psp.lParam = (LPARAM)static_cast<IShellPropSheetExt*>(this);
    psp.pfnCallback = nullptr;
    // The page keeps the library loaded: it counts in g_cObjects.
    psp.pcRefParent = reinterpret_cast<UINT*>(&g_cObjects);
    HPROPSHEETPAGE hPage = CreatePropertySheetPageA(&psp);
    if (hPage != nullptr && !lpfnAddPage(hPage, lParam)) DestroyPropertySheetPage(hPage);
  }
  NotifyManager(MGRCMD_RESUME_POLL);
  return S_OK;
}

STDMETHODIMP CZrcshellExt::ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM) {
  Trace("CZrcshellExt::ReplacePage()\r\n");
  return E_FAIL;
}

INT_PTR CALLBACK VolumePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // What the page remembered goes with it, whatever else is running.
  if (uMsg == WM_DESTROY) ForgetShown(hwnd);
  // Without the tray program (or a session) the page does nothing at all.
  if (!TManagerRunning() || g_pMgrSession == nullptr) return FALSE;
  switch (uMsg) {
    case WM_INITDIALOG:
      InitPage(hwnd);
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* pHdr = reinterpret_cast<const NMHDR*>(lParam);
      if (pHdr == nullptr) return TRUE;
      switch (pHdr->code) {
        case PSN_APPLY:
          // A failure has been shown; the page stays open and current.
          SetWindowLongA(hwnd, DWL_MSGRESULT, TApplyPage(hwnd) ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
          return TRUE;
        case PSN_SETACTIVE:
        case PSN_KILLACTIVE:
          SetWindowLongA(hwnd, DWL_MSGRESULT, 0);
          return TRUE;
        case PSN_QUERYCANCEL:
          return FALSE;
        default:
          return TRUE;
      }
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE) {
        Trace(" WM_COMMAND/ EN_CHANGED\n");
        char szName[256];
        GetDlgItemTextA(hwnd, IDC_NEW_NAME, szName, sizeof(szName));
        if ((int)std::strlen(szName) > kcchAliasMax)
          MessageBoxA(nullptr, "Maximum Alias Name is 32 characters. Please delete extra characters.",
                      "Vellicor Changer", MB_SETFOREGROUND);
        PageChanged(hwnd);
      } else if (HIWORD(wParam) == BN_CLICKED &&
                 (LOWORD(wParam) == IDC_AUTO_START || LOWORD(wParam) == IDC_USE_PLAYER)) {
        PageChanged(hwnd);
      }
      return TRUE;
    case WM_DESTROY:
      return TRUE;
  }
  return FALSE;
}
