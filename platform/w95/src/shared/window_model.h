// The window model inside one process, shared by the areas of the layer: the
// user area keeps it (classes, windows, their rectangles, styles, longs and
// texts); the drawing and dialog areas (GDI, paints, scroll bars, controls,
// dialogs) read it and attach to it through the hooks below. Neither area
// includes the other's internal headers.
//
// Everything here is single-threaded, like the programs: windows, classes,
// queues and timers belong to the process's one user-interface thread.
//
// Coordinates: a top-level window's m_rcWindow is in screen coordinates; a
// child's is relative to its parent's client area (as MoveWindow takes it).
// The client area is the window rectangle less the non-client frame computed
// by NonClientInsets(): border or frame, caption, menu bar, client edge and
// shown scroll bars.
#pragma once

#include <w95/user.h>

#include <cstdint>
#include <string>
#include <vector>

namespace w95user {

// Screen and non-client metrics of the simulated display (96 dpi). GDI's
// GetSystemMetrics answers with these same numbers.
constexpr int kScreenCx = 640;
constexpr int kScreenCy = 480;
constexpr int kCxBorder = 1;     // WS_BORDER
constexpr int kCxDlgFrame = 3;   // WS_DLGFRAME, WS_CAPTION without a thick frame, modal frames
constexpr int kCxFrame = 4;      // WS_THICKFRAME
constexpr int kCyCaption = 18;   // WS_CAPTION (below the frame)
constexpr int kCyMenu = 18;      // menu bar of a top-level window with a menu
constexpr int kCxEdge = 2;       // WS_EX_CLIENTEDGE
constexpr int kCxStaticEdge = 1; // WS_EX_STATICEDGE
constexpr int kCxVScroll = 16;   // a shown vertical scroll bar
constexpr int kCyHScroll = 16;   // a shown horizontal scroll bar
constexpr int kCxIcon = 32;
constexpr int kCyIcon = 32;
constexpr int kCxSmIcon = 16;
constexpr int kCySmIcon = 16;
constexpr int kCxDefault = 400;  // CW_USEDEFAULT size
constexpr int kCyDefault = 300;

struct CWndClass {
  std::string m_strName;  // as registered; compared without regard to case
  UINT m_style = 0;
  WNDPROC m_pfnProc = nullptr;
  int m_cbClsExtra = 0;
  int m_cbWndExtra = 0;
  HINSTANCE m_hinst = nullptr;
  HICON m_hicon = nullptr;
  HICON m_hiconSm = nullptr;
  HCURSOR m_hcursor = nullptr;
  HBRUSH m_hbrBackground = nullptr;
  std::string m_strMenuName;
  ATOM m_atom = 0;
  bool m_tSystem = false;  // a class of the layer (button, edit, ...), never unregistered
  std::vector<LONG_PTR> m_alClsExtra;
};

struct CWindow {
  HWND m_hwnd = nullptr;
  CWndClass* m_pClass = nullptr;
  WNDPROC m_pfnProc = nullptr;       // current procedure (GWL_WNDPROC subclassing changes it)
  HWND m_hwndParent = nullptr;       // WS_CHILD windows only
  HWND m_hwndOwner = nullptr;        // top-level windows only
  std::vector<HWND> m_ahwndChildren; // z-order, topmost first (creation order: new children go last)
  RECT m_rcWindow{};                 // see the coordinates note above
  DWORD m_dwStyle = 0;
  DWORD m_dwExStyle = 0;
  UINT_PTR m_nId = 0;                // control id of a child window (GWL_ID)
  HMENU m_hmenu = nullptr;           // menu bar of a top-level window
  HMENU m_hmenuSys = nullptr;        // system menu, made on first GetSystemMenu
  HINSTANCE m_hinst = nullptr;
  LONG_PTR m_lUserData = 0;          // GWL_USERDATA
  std::vector<LONG_PTR> m_alExtra;   // cbWndExtra: one pointer-wide slot per 4-byte offset
  std::string m_strText;
  HICON m_hiconBig = nullptr;        // WM_SETICON
  HICON m_hiconSmall = nullptr;
  bool m_tIconic = false;            // minimised (IsIconic)
  bool m_tZoomed = false;            // maximised (IsZoomed)
  RECT m_rcRestore{};                // rectangle to restore from minimised/maximised
  bool m_tScrollV = false;           // set by the scroll bar code: a vertical bar is shown
  bool m_tScrollH = false;
  bool m_tPaintPending = false;      // a WM_PAINT is due (see W95UserSetPaintPending)
  bool m_tDestroying = false;        // DestroyWindow has begun; no new messages are accepted
  bool m_tCreated = false;           // WM_CREATE has returned
  // Data slots of other areas of the layer (GDI surface, control state, dialog
  // state). Each owner frees its own in its "destroyed" hook.
  void* m_pGdi = nullptr;
  void* m_pControl = nullptr;
  void* m_pDialog = nullptr;
};

// The window of this process with that handle, or null (foreign, destroyed or
// never made). Pointers stay valid until the window's "destroyed" hook has run.
CWindow* WindowFromHandle(HWND hwnd);
// The class registered under that name (case ignored) for the instance, or a
// system class, or null.
CWndClass* FindClass(const char* kszName);
// Registers a class of the layer (button, edit, static, listbox, scrollbar,
// the dialog class): found by every module, never unregistered.
ATOM RegisterSystemClass(const WNDCLASSEXA& wc);

// Left, top, right, bottom insets of the client area inside the window
// rectangle for these styles (and a menu bar, scroll bars).
RECT NonClientInsets(DWORD dwStyle, DWORD dwExStyle, bool tMenu, bool tScrollV, bool tScrollH);
RECT NonClientInsets(const CWindow& w);
// Screen coordinates of the window's client area origin.
POINT ClientOriginOnScreen(const CWindow& w);
// The top-level window that contains hwnd (hwnd itself for a top-level one).
HWND TopLevelOf(HWND hwnd);
// Windows of this process, top-level ones in creation order.
std::vector<HWND> LocalTopLevelWindows();

// Hooks of the other areas. Each area registers one set; null members are
// skipped. Called on the user-interface thread.
struct zUserHooks {
  // Once the window object is in the tree, before WM_NCCREATE (so that
  // WM_CREATE handlers can draw); a creation that then fails still runs the
  // "destroyed" hook.
  void (*pfnCreated)(HWND hwnd) = nullptr;
  // After WM_NCDESTROY, just before the object is freed: free data slots.
  void (*pfnDestroyed)(HWND hwnd) = nullptr;
  // After the window rectangle changed (move and/or size), and after a change
  // of the non-client frame (styles, scroll bars shown or hidden).
  void (*pfnResized)(HWND hwnd) = nullptr;
  // After the window became visible or hidden.
  void (*pfnShown)(HWND hwnd, bool tVisible) = nullptr;
  // DefWindowProc(WM_PAINT): validate the window (BeginPaint/EndPaint). With no
  // hook the pending paint is simply cleared.
  void (*pfnDefPaint)(HWND hwnd) = nullptr;
  // DefWindowProc for messages that belong to another area (WM_SETFONT,
  // WM_GETFONT, WM_ERASEBKGND, WM_CTLCOLOR*...): return true and set *plResult
  // when handled.
  bool (*pfnDefWindowProc)(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* plResult) = nullptr;
};
void AddHooks(const zUserHooks& hooks);

}  // namespace w95user

// ---- Functions for the drawing and dialog areas (C++ linkage, in libw95) ----

// Marks a window as needing (or no longer needing) WM_PAINT. GetMessage and
// PeekMessage generate WM_PAINT for a marked window when no sent, posted or
// input message is waiting (before WM_TIMER), as long as it stays marked: the
// paint code clears the mark when it validates the window (EndPaint,
// ValidateRect), so a window procedure that never validates keeps getting
// WM_PAINT, as on Windows.
void W95UserSetPaintPending(HWND hwnd, bool tPending);
bool W95UserPaintPending(HWND hwnd);

// Says which scroll bars of the window are shown; GetClientRect shrinks for
// them and the "resized" hooks run when this changes.
void W95UserSetScrollBarsShown(HWND hwnd, bool tVert, bool tHorz);

// Runs a modal loop for MessageBox, TrackPopupMenu, DialogBox and property
// sheets: dispatches sent messages from other programs, posted messages,
// input, paints and timers of this process until *ptDone is true. pfnFilter,
// when given, sees each retrieved message first and returns true when it has
// handled it (IsDialogMessage). hwndOwner is disabled for the loop's duration
// by the caller, not here. Returns false when WM_QUIT arrived; the quit is
// posted again so that the outer loop ends too.
bool W95RunModalLoop(HWND hwndOwner, const bool* ptDone,
                     bool (*pfnFilter)(MSG* pmsg, void* pv) = nullptr, void* pv = nullptr);

// Per-window control verbs of `w95 ctl` (and w95ctl::WindowVerb): the desktop
// forwards "VERB WINDOW ARGS..." to the process that owns WINDOW, where the
// registered handler runs on the user-interface thread (inside its message
// loop). The handler writes its answer to *pstrOut and returns 0, or nonzero
// with an error text in *pstrOut.
using W95CtlVerbFn = int (*)(HWND hwnd, const std::vector<std::string>& aArgs, std::string* pstrOut);
void W95UserRegisterCtlVerb(const char* kszVerb, W95CtlVerbFn pfn);

// The deepest visible child window of hwnd under a point of its client area
// (disabled children skipped when asked), or hwnd itself.
HWND W95UserChildAt(HWND hwnd, POINT ptClient, bool tSkipDisabled);

// Whether this process is connected to a running desktop (connects on first use).
bool W95UserHaveDesktop();
