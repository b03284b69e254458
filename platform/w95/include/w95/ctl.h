// The desktop's control API: the user's hands and eyes, for integration
// tests. The same verbs as `w95 ctl`. Every call works on the desktop of the
// current machine (W95_MACHINE) through this process's link to it; calls that
// reach a window of this process are handled while they wait.
#pragma once

#include <w95/user.h>

#include <string>
#include <vector>

namespace w95ctl {

struct zWindowInfo {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};
  bool visible = false;
  bool iconic = false;
  bool enabled = true;
  std::string className;
  std::string title;
  DWORD pid = 0;
  std::string program;
};

struct zTrayIcon {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::string tip;
  DWORD pid = 0;
};

struct zMenuItem {
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP ...
  UINT id = 0;
  int depth = 0;   // 0 for the menu's own items, 1 for those of a submenu ...
  std::string text;
  bool Grayed() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
  bool Checked() const { return (flags & MF_CHECKED) != 0; }
  bool Separator() const { return (flags & MF_SEPARATOR) != 0; }
};

struct zMenu {
  unsigned id = 0;
  HWND owner = nullptr;
  DWORD pid = 0;
  int x = 0, y = 0;
  UINT flags = 0;  // TPM_*
  bool system = false;
  std::vector<zMenuItem> items;
};

struct zBox {
  unsigned id = 0;
  HWND owner = nullptr;
  DWORD pid = 0;
  UINT style = 0;
  std::string caption;
  std::string text;
};

struct zStatus {
  DWORD pid = 0;
  unsigned programs = 0, windows = 0, icons = 0, menus = 0, boxes = 0;
};

enum class eClick { keLeft, keRight, keDouble };

// ---- Time-outs ----
// Every wait of this process for an answer of the desktop, or of another
// program through it, ends after timeoutMs real milliseconds (0: waits without
// end, as programs do; `w95` sets kDefaultTimeoutMs, and --timeout MS).
constexpr unsigned kDefaultTimeoutMs = 30000;
void SetTimeout(unsigned timeoutMs);
unsigned Timeout();
// The last call gave up because its wait reached the time-out.
bool TimedOut();

// ---- The desktop itself ----
// Starts the desktop of the current machine (`w95 desktop start`, the `w95`
// program found in W95_BIN_DIR or beside libw95.so) and waits until it
// answers; true when it runs (also when it ran already).
bool DesktopStart(std::string* pErr = nullptr, bool tAutoOk = false);
// Stops it and waits until it has gone. A desktop that does not answer
// within the time-out (kDefaultTimeoutMs when none is set) is ended by its
// process id; *pNote then says so.
bool DesktopStop(std::string* pNote = nullptr);
// Whether a desktop runs (this process connects to it on first use).
bool DesktopRunning();
bool DesktopStatus(zStatus* pStatus);

// ---- Looking ----
bool ListWindows(std::vector<zWindowInfo>* pOut, bool tWithChildren = false);
HWND FindWindow(const char* kszClass, const char* kszTitle);
bool ListTray(std::vector<zTrayIcon>* pOut);
bool ListMenus(std::vector<zMenu>* pOut);
bool ListBoxes(std::vector<zBox>* pOut);
// The desktop's log: "broadcast", "box", "menu", "tray", "help", "exit",
// "refused", "program", "desktop", or "" for all, one line per entry.
std::string Log(const char* kszKind = "");

// ---- Acting ----
bool ClickTray(HWND hwnd, UINT id, eClick kind, std::string* pErr = nullptr);
// Picks an item of an open menu by command id (menuId 0: the newest menu),
// or by its text (ignoring '&' and case).
bool PickMenu(UINT cmd, unsigned menuId = 0, std::string* pErr = nullptr);
bool PickMenuText(const std::string& text, unsigned menuId = 0, std::string* pErr = nullptr);
bool CancelMenu(unsigned menuId = 0, std::string* pErr = nullptr);
// Answers a message box with a button (IDOK, IDYES...; 0: its default
// button); boxId 0: the newest box.
bool AnswerBox(int button, unsigned boxId = 0, std::string* pErr = nullptr);
// False without a desktop, or when the answer did not come within the time-out.
bool Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* pResult = nullptr);
bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Rules that answer boxes unattended: buttons -1 for any type or an MB_ type
// value (MB_OK...), caption and text substrings (empty: any), answer 0 for
// the box's default button.
bool AddRule(int buttons, const char* kszCaption, const char* kszText, int answer);
std::string Rules();
bool ClearRules();
// A verb run by the program that owns the window ("click", "key", "tree",
// "sysmenu", and the verbs other areas register). Returns its code (0 ok)
// with its answer in *pOut; -1 when the window or its program is gone.
int WindowVerb(HWND hwnd, const std::string& verb, const std::vector<std::string>& args, std::string* pOut = nullptr);
// Mouse click at (x, y) of the window's client area, delivered to the child
// window there. Options: "right", "double", "shift", "ctrl", "down", "up".
bool Click(HWND hwnd, int x, int y, const std::vector<std::string>& options = {}, std::string* pErr = nullptr);
// Keys to the window (to its focused child): text and {ENTER} {TAB} {ESC}
// {LEFT} {F1} {SHIFT+TAB} {CTRL+A} {VK:0x41}.
bool Keys(HWND hwnd, const std::string& keys, std::string* pErr = nullptr);

// ---- Waiting (real time, polling; for other programs to get somewhere) ----
bool WaitForBox(zBox* pOut, unsigned timeoutMs = 10000);
bool WaitForMenu(zMenu* pOut, unsigned timeoutMs = 10000);
HWND WaitForWindow(const char* kszClass, const char* kszTitle, unsigned timeoutMs = 10000);
bool WaitForTray(HWND hwnd, UINT id, unsigned timeoutMs = 10000);
bool WaitForGone(HWND hwnd, unsigned timeoutMs = 10000);
// Waits until the log of a kind holds a line containing the text.
bool WaitForLog(const char* kszKind, const std::string& text, unsigned timeoutMs = 10000);

// Parses a window named on a command line: "0x10003" or a number is a
// handle; "=TITLE" a title alone, whatever it holds; "@CLASS" a class;
// "CLASS:TITLE" both, and when no such window exists the whole text as a
// title; anything else a title.
HWND ParseWindow(const std::string& text);
// Parses a message: a number or a name (WM_USER, WM_USER+1, WM_COMMAND ...).
bool ParseMessage(const std::string& text, UINT* pMsg);
// What a message's parameters are when it goes to another program: 0 numbers
// or handles; 1 lParam points at data; 2 wParam and lParam both do; -1 its
// pointers cannot go to another program at all (such a message is refused).
int PointerParams(UINT msg, WPARAM wp);

}  // namespace w95ctl
