// The tray program ZRCMGR: a hidden window with an icon in the notification
// area, a pop-up menu of the changer's slots, the slot poll, and the
// configuration and about dialogs. Device 0 only.
#pragma once

#include <w95/windows.h>

#include "MGRCMD.h"
#include "MGRSESS.h"
#include "ztypes.h"

// ---- resources ----
enum : UINT {
  IDS_MANAGER_TITLE = 1,  // "Vellicor Manager": window title and tray tip
  IDD_ABOUT = 100,
  IDD_CONFIG = 103,
  IDI_MANAGER = 5001,
  ID_TRAYICON = 5002,
};

// Controls of the dialogs.
enum : int {
  IDC_CONFIG_HELP = 1000,
  IDC_MODE_PER_DEVICE = 1035,
  IDC_MODE_PER_SLOT = 1036,
  IDC_ABOUT_RECT = 501,
  IDC_ABOUT_COMPANY = 4000,
  IDC_ABOUT_PRODUCT = 4001,
  IDC_ABOUT_VERSION = 4002,
  IDC_ABOUT_COPYRIGHT = 4003,
  IDC_ABOUT_TRADEMARKS = 4004,
};

// ---- menu commands ----
enum : UINT {
  IDM_HELP = 1400,
  IDM_ABOUT = 1401,
  IDM_CONFIG = 1402,
  IDM_OPEN_DOOR = 1405,
  IDM_CLOSE_DOOR = 1406,
  IDM_SCAN = 1407,
};

// The audio player's main window class (its title: kszPlayerWindowTitle).
inline constexpr char kszPlayerClassName[] = "Quillvane";
// Call-back message of the tray icon (wParam the icon id, lParam the mouse message).
const UINT WM_TRAY_NOTIFY = 0x8064;
// The poll timer of the window.
const UINT_PTR IDT_POLL = 1;
// The timer of the wait before a media broadcast, and that wait.
const UINT_PTR IDT_BROADCAST = 2;
const UINT kuBroadcastDelayMs = 3000;
// Help file of the program and its contexts.
inline constexpr char kszManagerHelp[] = "mgr95.hlp";
const ULONG_PTR kdwHelpConfig = 0x9001;
const ULONG_PTR kdwHelpMain = 0x9002;
// The settings key under HKEY_LOCAL_MACHINE.
inline constexpr char kszManagerParamsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

// ---- process-wide state ----
extern HINSTANCE g_hinstManager;
extern HWND g_hwndManager;
extern HMENU g_hmenuSlots;
extern int g_tPollBusy;
extern i32 g_tBackGroundPoll;
extern u32 g_u32PollDuration;
extern u8 g_ab8PrevPresent[kcMgrSlotsMax];
extern int g_tMenuFirstFill;
extern i32 g_iConfigChoice;
extern HFONT g_hfontAboutBold;

// ---- start-up and window ----
ATOM RegisterManagerClass(HINSTANCE hInstance);
int CreateManagerWindow();
LRESULT CALLBACK ManagerWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL SetTrayIcon(HWND hwnd, DWORD dwMessage, UINT uId, HICON hicon, const char* kszTip);
void OnTrayNotify(HWND hwnd, WPARAM wParam, LPARAM lParam);
void ShutdownManager(HWND hwnd);
// The drive letter that serves a slot of device 0 in the running device mode
// (0 when the changer has none for it), and its bit in a volume unit mask.
char ChSlotDriveLetter(int iSlot);
DWORD DwDriveBit(char chDrive);
// Broadcasts the media removal of the drives in the unit mask, twice.
void BroadcastMediaRemoval(DWORD dwUnitMask);

// ---- poll, slot menu, commands ----
int StartPollTimer(HWND hwnd, UINT_PTR uIdTimer);
int StopPollTimer(HWND hwnd, UINT_PTR uIdTimer);
void PollSlots(HWND hwnd);
int ShowSlotMenu(HWND hwnd);
void OnSlotItem(HWND hwnd, UINT uId);
void OnScan(HWND hwnd);
// A scan that the engine reports failed (the catalogue could not be written:
// the slots it left would show as empty) is told in a box.
void ShowScanFailed(HWND hwnd);
// The number of slot items: device 0's slots, at most kcMgrSlotsMax.
int CSlotItems();
// Open or close the door of the drive that serves the slot (MCI cdaudio):
// the MCI error of the open, or of the close.
DWORD OpenSlotDoor(HWND hwnd, int iSlot);
DWORD CloseSlotDoor(HWND hwnd, int iSlot);
void OnDoorCommand(HWND hwnd, UINT uId);

// ---- dialogs ----
typedef LRESULT (*PFNTABLEHANDLER)(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
struct TMsgEntry {
  u32 u32Message;  // message, or command id
  PFNTABLEHANDLER pfnHandler;
};
struct TMsgTable {
  i32 cEntries;
  const TMsgEntry* pEntries;
  i32 eDefaultKind;  // keTableDefNone, keTableDefWindow, keTableDefDialog
};
enum : i32 { keTableDefNone = 0, keTableDefWindow = 1, keTableDefDialog = 2 };

int ShowConfigDialog(HWND hwndOwner);
int ShowAboutDialog(HWND hwndOwner);
INT_PTR CALLBACK ConfigDlgProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND hdlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
int ReadDeviceMode(u8* pb4Mode);
int WriteDeviceMode(u32 u32Mode);
void ExitWindowsSession();
LRESULT DispatchTableMessage(const TMsgTable* pTable, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT DispatchTableCommand(const TMsgTable* pTable, HWND hwnd, WPARAM wParam, LPARAM lParam);
LRESULT DefaultTableProc(i32 eKind, HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void CentreOnOwner(HWND hwnd, HWND hwndOwner);
// One axis of CentreOnOwner: the owner's start and length, the window's
// length and the screen's: the window's start, centred and kept on screen.
int ICentreOnAxis(int iOwner, int cOwner, int cWindow, int cScreen);
