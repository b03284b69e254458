// The player's main window, its control table, the event dispatch, and the
// control windows with the row functions of the lists.
#pragma once

#include <w95/windows.h>

#include "CONTROLS.h"
#include "ztypes.h"

// The title by which a running player is found (titles compare without
// case), and the caption the window is created with.
extern const char kszPlayerWindowTitle[];
extern const char kszPlayerWindowCaption[];
// The class of the main window.
extern const char kszPlayerWindowClass[];

// Timers.
enum : UINT_PTR { IDT_STATUS = 1, IDT_AUTOREPEAT = 2 };

// ---- Start-up and main window ----
const char* RegisterPlayerClass(WNDPROC pfnProc, HINSTANCE hInstance, const char* kszName, i16 tEdit,
                                i16 tDblClk, HICON hIcon);
LRESULT CALLBACK PlayerWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
void OnPlayerNotify(CControl* pControl, i16 nKind, WPARAM wParam, LPARAM lParam);
void OnStatusTick();
i16 QueryClose();
extern HWND g_hwndMain;
extern HINSTANCE g_hinstPlayer;

// ---- Control table and dispatch ----
enum : i16 { kcControls = 38 };
enum eControlEvent : i16 {
  keEventScroll = 0,
  keEventButtonDown = 1,
  keEventDblClk = 2,
  keEventButtonUp = 3,
  keEventKey = 4,
  keEventPaint = 5,
};
i16 StartPlayerUi(HINSTANCE hInstance, HWND hwndMain, const char* kszCmdLine, i32* px, i32* py);
void StopPlayerUi();
CControl* NewControl(short i);
i16 CreateControls(HWND hwndMain, const char* kszCmdLine, HINSTANCE hInstance, const char* kszEditClass,
                   const char* kszItemClass, const char* kszListClass);
void WireControls(HWND hwndMain, i32 x, i32 y);
void PlaceMainWindow(HWND hwndMain, i32 x, i32 y);
void SetWindowSize(CControl* pBottom, CControl* pTop, i32 nSize);
i16 DispatchControlEvent(i16 nKind, CControl* pControl, HDC hdc, u16 uMouseKeys, const POINT* ppt,
                         i16 nScrollRequest, i16 nScrollPos, u32 uKey);
void DestroyControls();
// Every window procedure of the player holds one of these while it runs. A
// shutdown asked for (WM_DESTROY) while handlers are on the stack waits until
// the outermost one returns: then the controls are freed and the message loop
// is told to end. From the request on, nothing is dispatched to a control.
class CHandlerScope {
 public:
  CHandlerScope();
  ~CHandlerScope();
  CHandlerScope(const CHandlerScope&) = delete;
  CHandlerScope& operator=(const CHandlerScope&) = delete;
};
void RequestShutdown();
i16 IsClosing();
// Placement values (set by StartPlayerUi; tests may set them).
void SetPlacementUnits(i32 bx, i32 by, i32 nHorzScale);
// The table entry i (null past the last), and the controls kept outside it.
CControl* ControlAt(i16 i);
CControl* TableControl(i16 i);
CDeviceList* GetDeviceList();
COkButton* GetOkButton();
CLabel* GetDeviceLabel();
i32 GetRememberedWindowSize();
// Tests build controls into the table one by one; this empties it.
void ClearControlTable();
void SetTableControl(i16 i, CControl* p);

// ---- Control windows ----
extern u16 g_nNextControlId;
extern i16 g_cSubclassedEdits;
extern i16 g_tAutoRepeatActive;
LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT EditSubclassDispatch(CControl* pControl, WNDPROC pfnPrev, HWND hwnd, UINT uMsg, WPARAM wParam,
                             LPARAM lParam);
HWND CreateControlWindow(const char* kszClass, HINSTANCE hInstance, HWND hwndParent, const RECT* prc, i16 tEdit,
                         i16 tList, i16 tAutoRepeat, CControl* pControl);
WNDPROC SubclassWindow(HWND hwnd, WNDPROC pfnProc);
// A control about to be freed: its window no longer reaches it.
void DetachControlWindow(CControl* pControl);
CControl* ControlObjectOf(HWND hwnd, i16 tSet, CControl* pControl);
i16 ControlAutoRepeatOf(HWND hwnd, i16 tSet, i16 nValue);

void ForwardFocusChange(CControl* pControl, UINT uMsg);
inline u32 KeyFromMessage(WPARAM wParam, LPARAM, i16) { return (u32)wParam; }
inline u16 MouseFlagsFromMessage(WPARAM wParam, LPARAM) { return (u16)wParam; }
inline void PointFromMessage(POINT* ppt, LPARAM lParam) {
  ppt->x = (LONG)(u16)(lParam & 0xFFFF);
  ppt->y = (LONG)(u16)((lParam >> 16) & 0xFFFF);
}
void StartControlTimer(HINSTANCE hInstance, HWND hwnd, UINT_PTR id, UINT uMs);
void StopControlTimer(HINSTANCE hInstance, HWND hwnd, UINT_PTR id);
void SetMouseCapture(HWND hwnd);
inline bool HasControlFlag(u16 uKeys) { return (uKeys & MK_CONTROL) != 0; }
inline bool HasShiftFlag(u16 uKeys) { return (uKeys & MK_SHIFT) != 0; }

// ---- Row functions ----
i16 GetScrollTop(HWND hwnd);
void SetScrollTop(HWND hwnd, i16 nRow, i16 tRedraw);
i16 GetScrollMax(HWND hwnd);
void SetScrollMax(HWND hwnd, i16 nMax, i16 tRedraw);
void ScrollControl(HWND hwnd, i32 dy);
i16 CountVisibleRows(HWND hwnd, i16 nRowHeight);
void GetVisibleRowSpan(i16* piFirst, i16* piLast, i16* piLastUnclamped, HWND hwnd, i16 cRows, i16 nRowHeight);
i16 RowFromPoint(const POINT* ppt, HWND hwnd, i16 cRows, i16 nRowHeight, i32* pnXPerMille);
i16 UpdateScrollRange(HWND hwnd, i16 cRows, i16 nRowHeight, i16* ptToggled, i16* ptClamped);
i16 ScrollRows(i16 nRequest, i16 nTarget, HWND hwnd, i16 nRowHeight);
// Keyboard scrolling and navigation of a list (no control of the player
// calls them). KeyScrollRows: Page Up/Down by the visible rows, Home, End, Up
// and Down move the first visible row; 1 when the list moved. KeyNavigateRows
// moves the current row *piCurrent (Page Up/Down, Up, Down without Ctrl and
// Shift; Home, End, with Shift extending from the current row), keeps it in
// view and gives the rows to select (*ptClear, *piFirst .. *piLast); the
// editing keys send their command to the list, Ctrl with N, O or S to no
// window. 1 when the key was used.
struct TRowKeyCommands {
  u16 idCopy, idPaste, idCut, idClear, idNew, idOpen, idSave;
};
i16 IsControlKeyDown();
i16 IsShiftKeyDown();
void SendCommand(HWND hwnd, u16 id);
HWND GetCommandTarget();
i16 KeyScrollRows(u32 uKey, HWND hwnd, i16 cRows, i16 nRowHeight);
i16 KeyNavigateRows(u32 uKey, HWND hwnd, i16 cRows, i16 nRowHeight, i16* piCurrent, i16* ptClear, i16* piFirst,
                    i16* piLast, const TRowKeyCommands* pCommands);
// Ends a held auto-repeat control's repeat, as its release would.
void CancelAutoRepeat();
i16 SelectRowsByClick(u16 uKeys, const POINT* ppt, i16* ptClear, i16* piFirst, i16* piLast, i16* piToggle,
                      i16* piAnchorOut, HWND hwnd, i16 iAnchor, i16 cRows, i16 nRowHeight, i32* pnXPerMille);
