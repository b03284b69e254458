// The tray program's configuration dialog (drive letters per device or per
// slot, stored in the Mode value; a change restarts the system) and its about
// dialog (strings of the program's version block), with the small
// table-driven dispatcher the about dialog runs through.
#include <cstring>

#include "ZRCMGR.h"

// Stores a choice between drive letters per device and per slot, and shows the program's version
// strings. ShowConfigDialog runs ConfigDlgProc, which loads the stored Mode into g_iConfigChoice,
// lets the radio buttons change it and hands OK to OnConfigOk, which writes a changed choice and
// asks for a reboot. ShowAboutDialog runs AboutDlgProc, whose constant tables lead to
// InitAboutDialog and CloseAboutDialog. g_iConfigChoice and g_hfontAboutBold carry state from one
// message to the next, so two copies of one dialog open at once would share them.
i32 g_iConfigChoice = IDC_MODE_PER_DEVICE;
HFONT g_hfontAboutBold = nullptr;

// ---- dispatch tables ----

LRESULT DefaultTableProc(i32 eKind, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (eKind) {
    case keTableDefWindow: return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    case keTableDefDialog: return DefDlgProcA(hwnd, uMsg, wParam, lParam);
    // Zero from a dialog procedure means "not handled", so the dialog manager then does its own
    // default work.
    default: return 0;
  }
}

// The first entry with the message wins; a later duplicate is not reached.
LRESULT DispatchTableMessage(const TMsgTable* pTable, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (i32 i = 0; i < pTable->cEntries; i++) {
    if (pTable->pEntries[i].u32Message == uMsg) return pTable->pEntries[i].pfnHandler(hwnd, uMsg, wParam, lParam);
  }
  return DefaultTableProc(pTable->eDefaultKind, hwnd, uMsg, wParam, lParam);
}

// Handlers called from here get the command id in place of the message and the notification code
// as wParam, unlike those called by DispatchTableMessage.
LRESULT DispatchTableCommand(const TMsgTable* pTable, HWND hwnd, WPARAM wParam, LPARAM lParam) {
  UINT uId = LOWORD(wParam);
  for (i32 i = 0; i < pTable->cEntries; i++) {
    if ((pTable->pEntries[i].u32Message & 0xFFFF) == uId)
      return pTable->pEntries[i].pfnHandler(hwnd, uId, HIWORD(wParam), lParam);
  }
  return DefaultTableProc(pTable->eDefaultKind, hwnd, WM_COMMAND, wParam, lParam);
}

// ---- placing a dialog ----

int ICentreOnAxis(int iOwner, int cOwner, int cWindow, int cScreen) {
  int i = iOwner + (cOwner - cWindow) / 2;
  if (i < 0)
    i = 0;
  else if (i + cWindow > cScreen)
    i = cScreen - cWindow;
  return i;
}

void CentreOnOwner(HWND hwnd, HWND hwndOwner) {
  RECT rc, rcOwner;
  if (!GetWindowRect(hwnd, &rc)) return;
  HDC hdc = GetDC(hwnd);
  int cxScreen = GetDeviceCaps(hdc, HORZRES);
  int cyScreen = GetDeviceCaps(hdc, VERTRES);
  ReleaseDC(hwnd, hdc);
  // Without an owner the window is centred on the screen.
  if (hwndOwner == nullptr || !GetWindowRect(hwndOwner, &rcOwner)) rcOwner = RECT{0, 0, cxScreen, cyScreen};
  int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  int x = ICentreOnAxis(rcOwner.left, rcOwner.right - rcOwner.left, cx, cxScreen);
  int y = ICentreOnAxis(rcOwner.top, rcOwner.bottom - rcOwner.top, cy, cyScreen);
  // SWP_NOSIZE makes the two zero sizes ignored, and SWP_NOZORDER the null window before them.
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// ---- the Mode value ----

namespace {

// Opens the parameters key, making it if it is absent, so even a read can create it. The caller
// closes the handle; null means failure.
HKEY HkeyParams() {
  HKEY hkey = nullptr;
  DWORD dwDisposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kszManagerParamsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &hkey, &dwDisposition) != ERROR_SUCCESS)
    return nullptr;
  return hkey;
}

}  // namespace

// pb4Mode must have room for four bytes. A missing value, or one longer than four bytes, gives 0,
// since cb tells the query how much fits.
int ReadDeviceMode(u8* pb4Mode) {
  HKEY hkey = HkeyParams();
  if (hkey == nullptr) return 0;
  DWORD dwType = 0, cb = 4;
  LONG lResult = RegQueryValueExA(hkey, "Mode", nullptr, &dwType, pb4Mode, &cb);
  RegCloseKey(hkey);
  return lResult == ERROR_SUCCESS ? 1 : 0;
}

int WriteDeviceMode(u32 u32Mode) {
  HKEY hkey = HkeyParams();
  if (hkey == nullptr) return 0;
  // Only the low two bits are stored, so 5 would be written as 1. The four bytes are in memory
  // order, which ConfigDlgProc undoes with its memcpy.
  u32 u32Value = u32Mode & 3;
  LONG lResult = RegSetValueExA(hkey, "Mode", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&u32Value), 4);
  RegCloseKey(hkey);
  return lResult == ERROR_SUCCESS ? 1 : 0;
}

// No force flag is given, so running applications are asked first and can refuse to end.
void ExitWindowsSession() { ExitWindowsEx(EWX_REBOOT, 0); }

// ---- configuration dialog ----

namespace {

void OnConfigOk(HWND hdlg) {
  CMgrSession* pS = g_pMgrSession;
  u32 u32Error = 0;
  u8* pbCmd = reinterpret_cast<u8*>(pS->m_szPlayerCmd);
  // The length includes the terminating zero, as registry strings expect.
  u32 cbCmd = (u32)std::strlen(pS->m_szPlayerCmd) + 1;
  // The player command is registered on each OK, whether or not the mode changes; an empty command
  // is skipped so that it does not replace the registered ones.
  if (pS->m_szPlayerCmd[0] != 0) {
    pS->ESetRegClassAudioString(pbCmd, cbCmd, &u32Error);
    pS->ESetRegClassCdafile(pbCmd, cbCmd, &u32Error);
  }

  // The choice is compared with the mode in force, not with the stored value.
  // A mode that could not be stored changes nothing: the user is told, and
  // the system is not restarted for it.
  bool tChanged = false;
  int tWritten = 1;
  if (g_iConfigChoice == IDC_MODE_PER_DEVICE && pS->m_eDeviceMode != keDeviceModePerDevice) {
    // The stored numbers are 0 for per device and 1 for per slot, the same mapping ConfigDlgProc
    // uses when it reads Mode.
    tWritten = WriteDeviceMode(0);
    tChanged = true;
  } else if (g_iConfigChoice == IDC_MODE_PER_SLOT && pS->m_eDeviceMode == keDeviceModePerDevice) {
    tWritten = WriteDeviceMode(1);
    tChanged = true;
  }
  if (tChanged && !tWritten) {
    MessageBoxA(GetFocus(), "Save Device Mode error!!\nYour configuration settings are not changed.", kszMgrCaption,
                MB_SETFOREGROUND | MB_ICONEXCLAMATION);
  } else if (tChanged) {
    MessageBoxA(GetFocus(),
                "Vellicor Manager will reboot your system to invoke your configuration settings.  Please close "
                "down any applications and save your work before pressing the OK button.",
                " Vellicor Manager", MB_SETFOREGROUND | MB_ICONEXCLAMATION);
    ExitWindowsSession();
  }
  EndDialog(hdlg, 1);
}

}  // namespace

INT_PTR CALLBACK ConfigDlgProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      u8 ab4Mode[4] = {};
      if (!ReadDeviceMode(ab4Mode)) {
        MessageBoxA(nullptr, "Device Mode Missing!!", kszMgrCaption, MB_SETFOREGROUND);
        // Ending the dialog during WM_INITDIALOG closes it before it is ever shown, so the message
        // box is all the user sees.
        EndDialog(hdlg, 1);
        return TRUE;
      }
      u32 u32Mode = 0;
      std::memcpy(&u32Mode, ab4Mode, 4);
      // Loading the choice afresh here also discards one left behind by a cancelled dialog. Stored
      // values other than 1 select the per-device button.
      g_iConfigChoice = u32Mode == 1 ? IDC_MODE_PER_SLOT : IDC_MODE_PER_DEVICE;
      CheckRadioButton(hdlg, IDC_MODE_PER_DEVICE, IDC_MODE_PER_SLOT, g_iConfigChoice);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_MODE_PER_DEVICE:
        case IDC_MODE_PER_SLOT: g_iConfigChoice = LOWORD(wParam); break;
        case IDC_CONFIG_HELP:
          // Help is requested for the manager's window because this dialog ends right after.
          WinHelpA(g_hwndManager, kszManagerHelp, HELP_CONTEXT, kdwHelpConfig);
          EndDialog(hdlg, 1);
          break;
        case IDOK: OnConfigOk(hdlg); break;
        case IDCANCEL: EndDialog(hdlg, 1); break;
        default: break;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

int ShowConfigDialog(HWND hwndOwner) {
  DialogBoxParamA(g_hinstManager, MAKEINTRESOURCE(IDD_CONFIG), hwndOwner, ConfigDlgProc, 0);
  return 0;
}

// ---- about dialog ----

namespace {

LRESULT InitAboutDialog(HWND hdlg, UINT, WPARAM, LPARAM) {
  CentreOnOwner(hdlg, GetWindow(hdlg, GW_OWNER));

  HDC hdc = GetDC(hdlg);
  // Converts 8 points to pixels: at 96 dots per inch 8 * 96 / 72 rounds to 11. The minus sign asks
  // for character height rather than cell height.
  int nHeight = -MulDiv(GetDeviceCaps(hdc, LOGPIXELSY), 8, 72);
  ReleaseDC(hdlg, hdc);
  g_hfontAboutBold = CreateFontA(nHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  // WM_SETFONT does not hand over the font, so the global keeps it until CloseAboutDialog deletes
  // it.
  SendDlgItemMessageA(hdlg, IDC_ABOUT_TRADEMARKS, WM_SETFONT, reinterpret_cast<WPARAM>(g_hfontAboutBold), FALSE);

  char szFile[257] = {};
  GetModuleFileNameA(nullptr, szFile, 256);
  DWORD dwHandle = 0;
  DWORD cbInfo = GetFileVersionInfoSizeA(szFile, &dwHandle);
  if (cbInfo == 0) return TRUE;
  HGLOBAL hmem = GlobalAlloc(GMEM_MOVEABLE, cbInfo);
  if (hmem == nullptr) return TRUE;
  void* pvInfo = GlobalLock(hmem);
  if (pvInfo != nullptr && GetFileVersionInfoA(szFile, dwHandle, cbInfo, pvInfo)) {
    static const char kszPrefix[] = "\\StringFileInfo\\040904b0\\";
    // Each label's initial text is the name of the version string to show, and the value found
    // replaces it. A text that names no string, such as the product label's, simply stays. The
    // loop needs the label ids to be consecutive.
    for (int id = IDC_ABOUT_COMPANY; id <= IDC_ABOUT_TRADEMARKS; id++) {
      char szKey[sizeof(kszPrefix) + 257];
      std::strcpy(szKey, kszPrefix);
      // The text overwrites the prefix's terminating zero, and szKey has room for the 257 bytes
      // allowed here.
      GetDlgItemTextA(hdlg, id, szKey + sizeof(kszPrefix) - 1, 257);
      void* pvValue = nullptr;
      UINT cchValue = 0;
      if (VerQueryValueA(pvInfo, szKey, &pvValue, &cchValue) && pvValue != nullptr && cchValue != 0)
        SetDlgItemTextA(hdlg, id, static_cast<const char*>(pvValue));
    }
  }
  // pvValue points into this block, so it stays locked until the labels have been filled.
  if (pvInfo != nullptr) GlobalUnlock(hmem);
  GlobalFree(hmem);
  return TRUE;
}

LRESULT CloseAboutDialog(HWND hdlg, UINT, WPARAM, LPARAM) {
  // Clearing the handle keeps a second close from deleting the font again.
  if (g_hfontAboutBold != nullptr) {
    DeleteObject(g_hfontAboutBold);
    g_hfontAboutBold = nullptr;
  }
  EndDialog(hdlg, 1);
  return 1;
}

const TMsgEntry kaAboutCommands[] = {{IDOK, CloseAboutDialog}, {IDCANCEL, CloseAboutDialog}};
const TMsgTable kAboutCommandTable = {2, kaAboutCommands, keTableDefNone};

LRESULT AboutDlgCommand(HWND hdlg, UINT, WPARAM wParam, LPARAM lParam) {
  return DispatchTableCommand(&kAboutCommandTable, hdlg, wParam, lParam);
}

const TMsgEntry kaAboutMessages[] = {{WM_COMMAND, AboutDlgCommand}, {WM_INITDIALOG, InitAboutDialog}};
// The table must not default to DefDlgProcA: that function calls the dialog procedure itself, so
// an unlisted message would recurse.
const TMsgTable kAboutMessageTable = {2, kaAboutMessages, keTableDefNone};

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DispatchTableMessage(&kAboutMessageTable, hdlg, uMsg, wParam, lParam);
}

int ShowAboutDialog(HWND hwndOwner) {
  DialogBoxParamA(g_hinstManager, MAKEINTRESOURCE(IDD_ABOUT), hwndOwner, AboutDlgProc, 0);
  return 0;
}
