// The tray program's start-up and its window: the class, the hidden window
// with its tray icon, the session, the start-up rescan, the settings, the
// shell's play commands, and the window procedure.
#include <w95/dbt.h>
#include <w95/shellapi.h>

#include <cstring>

#include "ZRCMGR.h"

HINSTANCE g_hinstManager = nullptr;
HWND g_hwndManager = nullptr;
HMENU g_hmenuSlots = nullptr;
int g_tPollBusy = 0;
i32 g_tBackGroundPoll = 0;
u32 g_u32PollDuration = 0;

namespace {

char s_szTitle[64];

void ManagerMessage(HWND hwnd, const char* kszText, UINT uStyle) {
  MessageBoxA(hwnd, kszText, kszMgrCaption, uStyle);
}

// Removes the tray icon and destroys the window after a failed start-up.
void UndoWindow(HWND hwnd) {
  SetTrayIcon(hwnd, NIM_DELETE, ID_TRAYICON, nullptr, nullptr);
  DestroyWindow(hwnd);
}

u32 CbString(const char* ksz) { return (u32)std::strlen(ksz) + 1; }

// Reads a numeric setting; the buffer starts at 0, so a default copied up to
// its first zero byte arrives whole.
void ReadDwordSetting(const char* kszName, u32* pu32Value, const u32* pu32Default) {
  u32 cb = 4, u32Error = 0;
  u32 u32Default = pu32Default ? *pu32Default : 0;
  g_pMgrSession->EGetRegMachineValue(const_cast<char*>(kszName), REG_DWORD, reinterpret_cast<u8*>(pu32Value), &cb,
                                     pu32Default ? reinterpret_cast<u8*>(&u32Default) : nullptr,
                                     pu32Default ? 4 : 0, &u32Error);
}

// Reads the settings of the Parameters key into the session and the poll.
void ReadSettings() {
  CMgrSession* pS = g_pMgrSession;
  u32 u32Value = 0;
  ReadDwordSetting("DrawerSystem", &u32Value, nullptr);
  pS->m_tDrawerSystem = (i32)u32Value;

  u32Value = 0;
  const u32 u32NoPoll = 0;
  ReadDwordSetting("BackGroundPoll", &u32Value, &u32NoPoll);
  g_tBackGroundPoll = (i32)u32Value;

  u32Value = 0;
  const u32 u32Period = 1000;
  ReadDwordSetting("PollDuration", &u32Value, &u32Period);
  g_u32PollDuration = u32Value < 500 ? 500 : u32Value;

  // The whole install directory: a value that cannot be read whole, or whose
  // command does not fit, leaves the command empty, and no play command is
  // registered rather than a wrong one.
  char achDefault[] = "c:\\zrcmgr95";
  char szInstall[260];
  std::memset(szInstall, 0, sizeof(szInstall));
  u32 cb = sizeof(szInstall) - 1, u32Error = 0;
  u16 tRead = pS->EGetRegMachineValue(const_cast<char*>("Install"), REG_SZ, reinterpret_cast<u8*>(szInstall), &cb,
                                      reinterpret_cast<u8*>(achDefault), CbString(achDefault), &u32Error);
  std::memset(pS->m_szPlayerCmd, 0, sizeof(pS->m_szPlayerCmd));
  if (tRead) TMakePlayerCmd(szInstall, pS->m_szPlayerCmd, sizeof(pS->m_szPlayerCmd));
}

// Keeps the shell's play commands that are not the system's own player, so
// that they can be given back later.
void RememberForeignPlayCommands() {
  CMgrSession* pS = g_pMgrSession;
  // Without the system's own command, ours cannot be told from a foreign
  // one: the remembered commands stay as they are.
  if (pS->m_szPlayerCmd[0] == 0) return;
  // Whole commands, as long as the shell's own (a foreign command cut short
  // would be lost when the system's player takes its place).
  char achCmd[260];
  u32 cb = sizeof(achCmd), u32Error = 0;
  std::memset(achCmd, 0, sizeof(achCmd));
  pS->EGetRegClassAudioString(reinterpret_cast<u8*>(achCmd), &cb, &u32Error);
  achCmd[sizeof(achCmd) - 1] = 0;
  if (u32Error == 0 && !TIsPlayerCmd(achCmd, pS->m_szPlayerCmd))
    pS->ESetRegMachineValue(const_cast<char*>("AudioPlayer"), REG_SZ, reinterpret_cast<u8*>(achCmd),
                            CbString(achCmd), &u32Error);

  cb = sizeof(achCmd);
  u32Error = 0;
  std::memset(achCmd, 0, sizeof(achCmd));
  pS->EGetRegClassCdafile(reinterpret_cast<u8*>(achCmd), &cb, &u32Error);
  achCmd[sizeof(achCmd) - 1] = 0;
  if (u32Error == 0 && !TIsPlayerCmd(achCmd, pS->m_szPlayerCmd))
    pS->ESetRegMachineValue(const_cast<char*>("Cdafile"), REG_SZ, reinterpret_cast<u8*>(achCmd), CbString(achCmd),
                            &u32Error);
}

// Registers the system's player as the shell's play command, or gives the
// remembered commands back when UseVellicorAudioPlayer is 0.
void SettlePlayCommands() {
  CMgrSession* pS = g_pMgrSession;
  u32 u32Use = 0;
  const u32 u32UseDefault = 1000;
  ReadDwordSetting("UseVellicorAudioPlayer", &u32Use, &u32UseDefault);
  u32 u32Error = 0;
  if (u32Use != 0) {
    // Without a player command (the install directory could not be read
    // whole) nothing is registered.
    if (pS->m_szPlayerCmd[0] == 0) return;
    u8* pb = reinterpret_cast<u8*>(pS->m_szPlayerCmd);
    pS->ESetRegClassAudioString(pb, CbString(pS->m_szPlayerCmd), &u32Error);
    pS->ESetRegClassCdafile(pb, CbString(pS->m_szPlayerCmd), &u32Error);
    return;
  }
  char achDefault[] = "cdplayer.exe /play %1";
  const char* const akszValues[2] = {"AudioPlayer", "Cdafile"};
  for (int i = 0; i < 2; i++) {
    char achCmd[260];
    std::memset(achCmd, 0, sizeof(achCmd));
    u32 cb = sizeof(achCmd);
    u32Error = 0;
    pS->EGetRegMachineValue(const_cast<char*>(akszValues[i]), REG_SZ, reinterpret_cast<u8*>(achCmd), &cb,
                            reinterpret_cast<u8*>(achDefault), CbString(achDefault), &u32Error);
    achCmd[sizeof(achCmd) - 1] = 0;
    if (u32Error != 0) continue;
    if (i == 0)
      pS->ESetRegClassAudioString(reinterpret_cast<u8*>(achCmd), CbString(achCmd), &u32Error);
    else
      pS->ESetRegClassCdafile(reinterpret_cast<u8*>(achCmd), CbString(achCmd), &u32Error);
  }
}

// MGRCMD_BROADCAST_MEDIA: three seconds for the changer to settle, then the
// removal of the device's drive (per device) or of every slot's drive. The
// wait is a timer, so that the window goes on answering (menu, poll, the
// shell extension's notices); requests queue up, and each waits its three
// seconds after the one before, as they would one after another.
int s_cBroadcastsPending = 0;

void OnBroadcastMedia(HWND hwnd) {
  if (s_cBroadcastsPending++ == 0) SetTimer(hwnd, IDT_BROADCAST, kuBroadcastDelayMs, nullptr);
}

void OnBroadcastTimer(HWND hwnd) {
  KillTimer(hwnd, IDT_BROADCAST);
  if (s_cBroadcastsPending == 0) return;
  DWORD dwMask = 0;
  CMgrSession* pS = g_pMgrSession;
  if (pS->m_eDeviceMode == keDeviceModePerDevice) {
    dwMask = DwDriveBit(pS->ChGetDriveLetter(0));
  } else {
    for (int i = 0; i < pS->m_cSlots; i++) dwMask |= DwDriveBit(ChSlotDriveLetter(i));
  }
  // The next wait starts now, before this broadcast is seen by anyone: its
  // three seconds count from the end of this one's, however long the
  // broadcast itself takes.
  if (--s_cBroadcastsPending > 0) SetTimer(hwnd, IDT_BROADCAST, kuBroadcastDelayMs, nullptr);
  BroadcastMediaRemoval(dwMask);
}

}  // namespace

char ChSlotDriveLetter(int iSlot) {
  CMgrSession* pS = g_pMgrSession;
  // Per slot, each slot has its sub-unit; per device and with one drive for
  // all, sub-unit 0 serves every slot of device 0.
  int iSubUnit = pS->m_eDeviceMode == keDeviceModePerSlot ? iSlot : 0;
  return pS->ChGetDriveLetter(iSubUnit);
}

DWORD DwDriveBit(char chDrive) {
  if (chDrive < 'A' || chDrive > 'Z') return 0;
  return 1u << (chDrive - 'A');
}

void BroadcastMediaRemoval(DWORD dwUnitMask) {
  DEV_BROADCAST_VOLUME dbv;
  std::memset(&dbv, 0, sizeof(dbv));
  dbv.dbcv_size = sizeof(dbv);
  dbv.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  dbv.dbcv_reserved = 0;
  dbv.dbcv_unitmask = dwUnitMask;
  dbv.dbcv_flags = DBTF_MEDIA;
  for (int i = 0; i < 2; i++) {
    DWORD dwRecipients = BSM_APPLICATIONS;
    BroadcastSystemMessageA(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &dwRecipients, WM_DEVICECHANGE,
                            DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&dbv));
  }
}

ATOM RegisterManagerClass(HINSTANCE hInstance) {
  g_hinstManager = hInstance;
  if (LoadStringA(hInstance, IDS_MANAGER_TITLE, s_szTitle, sizeof(s_szTitle)) == 0) return 0;

  // One tray program per machine: a second start brings the first forward.
  HWND hwndRunning = FindWindowA(kszManagerClass, nullptr);
  if (hwndRunning != nullptr) {
    if (IsIconic(hwndRunning)) ShowWindow(hwndRunning, SW_RESTORE);
    SetForegroundWindow(hwndRunning);
    return 0;
  }

  WNDCLASSA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ManagerWndProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCE(IDI_MANAGER));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>((INT_PTR)(COLOR_WINDOW + 1));
  wc.lpszClassName = kszManagerClass;
  return RegisterClassA(&wc);
}

int CreateManagerWindow() {
  HWND hwnd = CreateWindowA(kszManagerClass, s_szTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                            nullptr, nullptr, g_hinstManager, nullptr);
  g_hwndManager = hwnd;
  if (hwnd == nullptr) return 0;
  ShowWindow(hwnd, SW_HIDE);
  UpdateWindow(hwnd);

  char szTip[64];
  if (LoadStringA(g_hinstManager, IDS_MANAGER_TITLE, szTip, sizeof(szTip)) == 0) {
    DestroyWindow(hwnd);
    return 0;
  }
  SetTrayIcon(hwnd, NIM_ADD, ID_TRAYICON, LoadIconA(g_hinstManager, MAKEINTRESOURCE(IDI_MANAGER)), szTip);

  g_hmenuSlots = CreatePopupMenu();
  if (g_hmenuSlots == nullptr) {
    UndoWindow(hwnd);
    return 0;
  }

  int nWhy = keMgrSessionMade;
  g_pMgrSession = CreateMgrSession(&nWhy);
  if (g_pMgrSession == nullptr && nWhy == keMgrSessionNoInstallDir) {
    // The session has said that the install directory is unusable; without
    // it there is no catalogue to work on, and the program ends.
    UndoWindow(hwnd);
    return 0;
  }
  if (g_pMgrSession == nullptr) {
    ManagerMessage(hwnd,
                   "Missing or incorrect Vellicor Device Driver!!\nPlease reinstall Vellicor Manager Software.\n"
                   "If problem still exists, call technical support.",
                   MB_SETFOREGROUND | MB_ICONHAND);
    UndoWindow(hwnd);
    return 0;
  }
  CMgrSession* pS = g_pMgrSession;
  pS->m_cDevices = pS->CDevices();
  if (pS->m_cDevices > 1) {
    ManagerMessage(hwnd,
                   "This version of Vellicor Changer supports one device only. Please check your system, "
                   "disconnect the other Vellicor supported device.",
                   MB_SETFOREGROUND);
    UndoWindow(hwnd);
    return 0;
  }
  pS->m_eDeviceMode = pS->EGetDeviceMode();
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  if (pS->EGetDevice(0, &dev) != 0) {
    ManagerMessage(hwnd, "Get device record error!!", MB_SETFOREGROUND);
    UndoWindow(hwnd);
    return 0;
  }
  pS->m_cSlots = (i32)dev.u32cSlots;
  int iCurrentSlot = dev.u16iCurrentSlot;

  // Rescan every slot, one call per slot, between mounts of slot 0 and of the
  // slot that was current.
  // A slot that does not load or read is no failure of the scan; one whose
  // disc cannot be written to the catalogue is, and is told once.
  pS->EMountSlot(0, 0);
  bool tScanFailed = false;
  for (int i = 0; i < pS->m_cSlots; i++) {
    u16 u16Slot = (u16)i;
    if (pS->EScan(nullptr, nullptr, nullptr, &u16Slot, 1) != 0) tScanFailed = true;
  }
  pS->EMountSlot(iCurrentSlot, 0);

  ReadSettings();
  RememberForeignPlayCommands();
  StartPollTimer(hwnd, IDT_POLL);
  SettlePlayCommands();
  // Once start-up is over: while the box is open, the window answers the
  // tray icon, the shell extension and the poll as it does afterwards.
  if (tScanFailed) ShowScanFailed(hwnd);
  return 1;
}

BOOL SetTrayIcon(HWND hwnd, DWORD dwMessage, UINT uId, HICON hicon, const char* kszTip) {
  NOTIFYICONDATAA nid;
  std::memset(&nid, 0, sizeof(nid));
  nid.cbSize = W95_NOTIFYICONDATA_SIZE32;
  nid.hWnd = hwnd;
  nid.uID = uId;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  nid.uCallbackMessage = WM_TRAY_NOTIFY;
  nid.hIcon = hicon;
  if (kszTip != nullptr) {
    std::strncpy(nid.szTip, kszTip, sizeof(nid.szTip) - 1);
    nid.szTip[sizeof(nid.szTip) - 1] = 0;
  }
  BOOL tResult = Shell_NotifyIconA(dwMessage, &nid);
  if (hicon != nullptr) DestroyIcon(hicon);
  return tResult;
}

void OnTrayNotify(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (lParam == WM_LBUTTONDBLCLK) return;
  if (lParam == WM_RBUTTONDOWN && wParam == ID_TRAYICON && !g_tPollBusy) ShowSlotMenu(hwnd);
}

void ShutdownManager(HWND hwnd) {
  while (g_tPollBusy) Sleep(1000);
  StopPollTimer(hwnd, IDT_POLL);
  DestroyMgrSession();
}

LRESULT CALLBACK ManagerWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      if (g_hwndManager != nullptr) {
        SetTrayIcon(hwnd, NIM_DELETE, ID_TRAYICON, nullptr, nullptr);
        g_hwndManager = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    case WM_DRAWITEM:
    case WM_INITDIALOG:
      return 0;
    default:
      break;
  }
  // Until the session exists (and after a failed start-up) the window only
  // ends; the commands, ticks and notices need the session.
  if (g_pMgrSession == nullptr) return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  switch (uMsg) {
    case WM_RBUTTONDOWN:
      ShowSlotMenu(hwnd);
      return 0;
    case WM_COMMAND: {
      UINT uId = LOWORD(wParam);
      switch (uId) {
        case IDM_HELP: WinHelpA(hwnd, kszManagerHelp, HELP_CONTEXT, kdwHelpMain); break;
        case IDM_ABOUT: ShowAboutDialog(hwnd); break;
        case IDM_CONFIG: ShowConfigDialog(hwnd); break;
        case IDM_OPEN_DOOR:
        case IDM_CLOSE_DOOR: OnDoorCommand(hwnd, uId); break;
        case IDM_SCAN: OnScan(hwnd); break;
        default:
          if (uId >= 1 && (int)uId <= CSlotItems()) OnSlotItem(hwnd, uId);
          break;
      }
      return 0;
    }
    case WM_TIMER:
      // The broadcast's wait has its own timer; every other tick polls.
      if (wParam == IDT_BROADCAST)
        OnBroadcastTimer(hwnd);
      else
        PollSlots(hwnd);
      return 0;
    case WM_USER:
      switch (wParam) {
        case MGRCMD_SUSPEND_POLL: StopPollTimer(hwnd, IDT_POLL); break;
        case MGRCMD_RESUME_POLL: StartPollTimer(hwnd, IDT_POLL); break;
        case MGRCMD_BROADCAST_MEDIA: OnBroadcastMedia(hwnd); break;
        default: break;
      }
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(hwnd, wParam, lParam);
      return 0;
    default:
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  }
}
