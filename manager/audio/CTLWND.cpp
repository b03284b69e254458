// The player's control windows: their window procedure, creation with
// identifiers, the subclassing of the edit windows, auto-repeat, and the row
// functions with which the lists map points to rows and scroll.
#include "CONTROLS.h"
#include "PLAYUI.h"

// Ties windows to control objects and turns their messages into DispatchControlEvent calls. A
// window of the player's own class keeps its object and auto-repeat flag in its extra bytes; a
// system edit window has a slot in two small tables instead. CreateControlWindow makes the link
// and DetachControlWindow breaks it, which has to happen before the object is freed. A held
// auto-repeat button is kept going by a timer and the mouse capture, and every way out of the hold
// runs through EndAutoRepeat. The row functions use the scroll position as the index of the first
// visible row.
u16 g_nNextControlId = 1000;
i16 g_cSubclassedEdits = 0;
i16 g_tAutoRepeatActive = 0;

namespace {

// Entry i here belongs to entry i of g_apfnEditPrev and to the subclass procedure with that index.
CControl* g_apEditControl[2] = {nullptr, nullptr};
WNDPROC g_apfnEditPrev[2] = {nullptr, nullptr};
// The window of the held auto-repeat control.
HWND g_hwndAutoRepeat = nullptr;

// Ends a hold: the timer stops, the capture is given back when the window
// still has it, and (with tButtonUp) the control is told the button is up,
// as at a release.
void EndAutoRepeat(i16 tButtonUp) {
  if (!g_tAutoRepeatActive) return;
  HWND hwnd = g_hwndAutoRepeat;
  // The state is cleared before the capture is released, because ReleaseCapture sends
  // WM_CAPTURECHANGED straight back to ControlWndProc. With the flag still set, that would end the
  // hold again and report a second button-up.
  g_tAutoRepeatActive = 0;
  g_hwndAutoRepeat = nullptr;
  // A destroyed window has taken its timer and capture with it.
  if (hwnd == nullptr || !IsWindow(hwnd)) return;
  StopControlTimer(g_hinstPlayer, hwnd, IDT_AUTOREPEAT);
  // Another window may hold the capture by now and must keep it.
  if (GetCapture() == hwnd) SetMouseCapture(nullptr);
  if (tButtonUp) {
    CControl* pControl = ControlObjectOf(hwnd, 0, nullptr);
    if (pControl != nullptr) DispatchControlEvent(keEventButtonUp, pControl, nullptr, 0, nullptr, 0, 0, 0);
  }
}

// A window procedure gets no user data, so each slot has a function of its own that names its
// index.
LRESULT CALLBACK EditSubclassProc1(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return EditSubclassDispatch(g_apEditControl[0], g_apfnEditPrev[0], hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK EditSubclassProc2(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return EditSubclassDispatch(g_apEditControl[1], g_apfnEditPrev[1], hwnd, uMsg, wParam, lParam);
}

}  // namespace

// The pointer lies at offset 0 of the window's extra bytes and the auto-repeat flag at offset 4.
// That layout fits four-byte pointers, and the window class must reserve the room.
CControl* ControlObjectOf(HWND hwnd, i16 tSet, CControl* pControl) {
  if (tSet) {
    SetWindowLongPtrA(hwnd, 0, (LONG_PTR)pControl);
    return pControl;
  }
  return reinterpret_cast<CControl*>(GetWindowLongPtrA(hwnd, 0));
}

i16 ControlAutoRepeatOf(HWND hwnd, i16 tSet, i16 nValue) {
  if (tSet) {
    // Through u16 there is no sign extension: -1 is stored as 65535 and reads back as -1.
    SetWindowLongPtrA(hwnd, 4, (LONG_PTR)(u16)nValue);
    return nValue;
  }
  return (i16)(u16)GetWindowLongPtrA(hwnd, 4);
}

void ForwardFocusChange(CControl* pControl, UINT uMsg) {
  if (uMsg == WM_SETFOCUS) OnPlayerNotify(pControl, 0, 0, 0);
  if (uMsg == WM_KILLFOCUS) OnPlayerNotify(pControl, 1, 0, 0);
}

// With no callback, the ticks arrive as WM_TIMER in the window's own procedure.
void StartControlTimer(HINSTANCE, HWND hwnd, UINT_PTR id, UINT uMs) { SetTimer(hwnd, id, uMs, nullptr); }
void StopControlTimer(HINSTANCE, HWND hwnd, UINT_PTR id) { KillTimer(hwnd, id); }

void SetMouseCapture(HWND hwnd) {
  if (hwnd != nullptr) {
    SetCapture(hwnd);
  } else {
    ReleaseCapture();
  }
}

void CancelAutoRepeat() { EndAutoRepeat(1); }

LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CHandlerScope scope;
  CControl* pControl = ControlObjectOf(hwnd, 0, nullptr);
  ForwardFocusChange(pControl, uMsg);
  // Windows sends messages during creation, before the object is stored, and others may come after
  // DetachControlWindow; both kinds get the default handling.
  if (pControl == nullptr && uMsg != WM_CREATE) return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  switch (uMsg) {
    case WM_CREATE:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint validates the area; without it Windows would keep sending WM_PAINT.
      HDC hdc = BeginPaint(hwnd, &ps);
      DispatchControlEvent(keEventPaint, pControl, hdc, 0, nullptr, 0, 0, 0);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      DispatchControlEvent(keEventKey, pControl, nullptr, 0, nullptr, 0, 0, KeyFromMessage(wParam, lParam, 0));
      return 0;
    case WM_TIMER:
      if (g_tAutoRepeatActive && ControlAutoRepeatOf(hwnd, 0, 0)) {
        // The release may never come to a window that lost the capture.
        if (hwnd != g_hwndAutoRepeat || GetCapture() != hwnd) {
          EndAutoRepeat(1);
        } else {
          // A repeat is delivered as another press without a point. The button is already current,
          // so just its Command has an effect.
          DispatchControlEvent(keEventButtonDown, pControl, nullptr, 0, nullptr, 0, 0, 0);
        }
      }
      return 0;
    case WM_CAPTURECHANGED:
      // lParam is the window that gains the capture; if that is this same window, the hold goes
      // on.
      if (g_tAutoRepeatActive && hwnd == g_hwndAutoRepeat && (HWND)lParam != hwnd) EndAutoRepeat(1);
      return 0;
    case WM_CANCELMODE:
      if (g_tAutoRepeatActive && hwnd == g_hwndAutoRepeat) EndAutoRepeat(1);
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    case WM_VSCROLL:
      DispatchControlEvent(keEventScroll, pControl, nullptr, 0, nullptr, (i16)LOWORD(wParam), (i16)HIWORD(wParam), 0);
      return 0;
    case WM_MOUSEMOVE:
      SetWaitCursor(0, 0);
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    case WM_LBUTTONDOWN: {
      POINT pt;
      PointFromMessage(&pt, lParam);
      DispatchControlEvent(keEventButtonDown, pControl, nullptr, MouseFlagsFromMessage(wParam, lParam), &pt, 0, 0, 0);
      // The command may have destroyed the window (a close from a box).
      // It may also have shown a box, or started the shutdown.
      if (IsWindow(hwnd) && ControlAutoRepeatOf(hwnd, 0, 0) && !IsClosing()) {
        // Drops an earlier hold without a button-up, which would undo the pressed look that the
        // dispatch above has just set.
        EndAutoRepeat(0);
        g_tAutoRepeatActive = 1;
        g_hwndAutoRepeat = hwnd;
        StartControlTimer(g_hinstPlayer, hwnd, IDT_AUTOREPEAT, 200);
        SetMouseCapture(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      // Passes 0 because the button-up is dispatched on the next line anyway; with 1 it would come
      // twice.
      if (g_tAutoRepeatActive && ControlAutoRepeatOf(hwnd, 0, 0)) EndAutoRepeat(0);
      DispatchControlEvent(keEventButtonUp, pControl, nullptr, 0, nullptr, 0, 0, 0);
      return 0;
    case WM_LBUTTONDBLCLK: {
      POINT pt;
      PointFromMessage(&pt, lParam);
      DispatchControlEvent(keEventDblClk, pControl, nullptr, MouseFlagsFromMessage(wParam, lParam), &pt, 0, 0, 0);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  }
}

LRESULT EditSubclassDispatch(CControl* pControl, WNDPROC pfnPrev, HWND hwnd, UINT uMsg, WPARAM wParam,
                             LPARAM lParam) {
  CHandlerScope scope;
  ForwardFocusChange(pControl, uMsg);
  if (uMsg == WM_KEYDOWN) {
    i16 n = DispatchControlEvent(keEventKey, pControl, nullptr, 0, nullptr, 0, 0, KeyFromMessage(wParam, lParam, 0));
    // A key that the control has used ends here; 0 passes it to the edit window's former
    // procedure, which does the actual typing.
    if ((u16)n != 0) return 0;
  } else if (uMsg == WM_LBUTTONDOWN) {
    DispatchControlEvent(keEventButtonDown, pControl, nullptr, 0, nullptr, 0, 0, 0);
  }
  if (pfnPrev == nullptr) return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  return CallWindowProcA(pfnPrev, hwnd, uMsg, wParam, lParam);
}

// Call this before the object is freed, so later messages do not reach it. For an edit just the
// table slot is cleared: the extra bytes of a system class are not the player's to write.
void DetachControlWindow(CControl* pControl) {
  for (int i = 0; i < 2; i++) {
    if (g_apEditControl[i] == pControl) g_apEditControl[i] = nullptr;
  }
  HWND hwnd = pControl ? pControl->GetWindow() : nullptr;
  if (hwnd != nullptr && !pControl->IsEdit() && IsWindow(hwnd)) ControlObjectOf(hwnd, 1, nullptr);
}

WNDPROC SubclassWindow(HWND hwnd, WNDPROC pfnProc) {
  return reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWL_WNDPROC, (LONG_PTR)pfnProc));
}

HWND CreateControlWindow(const char* kszClass, HINSTANCE hInstance, HWND hwndParent, const RECT* prc, i16 tEdit,
                         i16 tList, i16 tAutoRepeat, CControl* pControl) {
  u16 id = g_nNextControlId++;
  DWORD dwStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (tList) dwStyle |= WS_BORDER | WS_VSCROLL;
  if (tEdit) dwStyle |= WS_BORDER | ES_AUTOHSCROLL;
  HWND hwnd = CreateWindowExA(0, kszClass, nullptr, dwStyle, prc->left, prc->top, prc->right - prc->left,
                              prc->bottom - prc->top, hwndParent, (HMENU)(UINT_PTR)id, hInstance, nullptr);
  if (hwnd == nullptr) return nullptr;
  if (tEdit) {
    g_cSubclassedEdits++;
    // There are two subclass procedures, so two edits can be tied to their controls; a further one
    // works as a plain edit window.
    if (g_cSubclassedEdits <= 2) {
      int i = g_cSubclassedEdits - 1;
      g_apEditControl[i] = pControl;
      g_apfnEditPrev[i] = SubclassWindow(hwnd, i == 0 ? EditSubclassProc1 : EditSubclassProc2);
    }
  } else {
    // Links the window to the object but not the reverse: the caller passes the returned handle to
    // SetWindow.
    ControlObjectOf(hwnd, 1, pControl);
    ControlAutoRepeatOf(hwnd, 1, tAutoRepeat);
  }
  return hwnd;
}

// ---- Row functions ----

i16 GetScrollTop(HWND hwnd) { return hwnd ? (i16)GetScrollPos(hwnd, SB_VERT) : 0; }

void SetScrollTop(HWND hwnd, i16 nRow, i16 tRedraw) {
  if (hwnd) SetScrollPos(hwnd, SB_VERT, nRow, tRedraw ? TRUE : FALSE);
}

i16 GetScrollMax(HWND hwnd) {
  int nMin = 0, nMax = 0;
  if (hwnd) GetScrollRange(hwnd, SB_VERT, &nMin, &nMax);
  return (i16)nMax;
}

void SetScrollMax(HWND hwnd, i16 nMax, i16 tRedraw) {
  if (hwnd) SetScrollRange(hwnd, SB_VERT, 0, nMax, tRedraw ? TRUE : FALSE);
}

void ScrollControl(HWND hwnd, i32 dy) {
  if (hwnd) ScrollWindow(hwnd, 0, dy, nullptr, nullptr);
}

i16 CountVisibleRows(HWND hwnd, i16 nRowHeight) {
  if (hwnd == nullptr || nRowHeight <= 0) return 0;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The added 1 lets a window one pixel short count its last row: 159 pixels with rows of 16 give
  // 10.
  return (i16)((rc.bottom - rc.top + 1) / nRowHeight);
}

// *piLast is one past the last full row, cut to the row count. With top 5, 10 visible and 12 rows
// it is 12, and the uncut value is 15.
void GetVisibleRowSpan(i16* piFirst, i16* piLast, i16* piLastUnclamped, HWND hwnd, i16 cRows, i16 nRowHeight) {
  i16 iFirst = GetScrollTop(hwnd);
  i16 iEnd = (i16)(iFirst + CountVisibleRows(hwnd, nRowHeight));
  *piFirst = iFirst;
  if (piLastUnclamped != nullptr) *piLastUnclamped = iEnd;
  *piLast = iEnd < cRows ? iEnd : cRows;
}

// With top 5 and rows of 16, y 40 is row 7. A point above the window or below the last row gives
// -1; for a negative y *pnXPerMille is not written either.
i16 RowFromPoint(const POINT* ppt, HWND hwnd, i16 cRows, i16 nRowHeight, i32* pnXPerMille) {
  if (nRowHeight <= 0 || ppt->y < 0) return -1;
  i32 nRow = GetScrollTop(hwnd) + ppt->y / nRowHeight;
  if (pnXPerMille != nullptr) {
    RECT rc = {0, 0, 0, 0};
    if (hwnd) GetClientRect(hwnd, &rc);
    i32 w = rc.right - rc.left;
    *pnXPerMille = w > 0 ? ppt->x * 1000 / w : 0;
  }
  return (nRow >= 0 && nRow < cRows) ? (i16)nRow : -1;
}

// The greatest top row is the row count less the visible rows: 30 rows with 12 visible give 18, so
// a top of 20 is pulled back to 18. The return value says whether there is anything to scroll.
i16 UpdateScrollRange(HWND hwnd, i16 cRows, i16 nRowHeight, i16* ptToggled, i16* ptClamped) {
  i16 nOldMax = GetScrollMax(hwnd);
  i32 nNewMax = cRows - CountVisibleRows(hwnd, nRowHeight);
  if (nNewMax < 0) nNewMax = 0;
  i16 nTop = GetScrollTop(hwnd);
  if (ptClamped != nullptr) *ptClamped = nTop > nNewMax ? 1 : 0;
  if (nTop > nNewMax) nTop = (i16)nNewMax;
  if (nNewMax != nOldMax) SetScrollMax(hwnd, (i16)nNewMax, 0);
  SetScrollTop(hwnd, nTop, 1);
  // Windows hides the bar when its range is empty, so a change to or from 0 means that the bar
  // came or went.
  if (ptToggled != nullptr) *ptToggled = ((nOldMax == 0) != (nNewMax == 0)) ? 1 : 0;
  return nNewMax > 0 ? 1 : 0;
}

i16 ScrollRows(i16 nRequest, i16 nTarget, HWND hwnd, i16 nRowHeight) {
  i16 nTop = GetScrollTop(hwnd);
  i32 nDelta;
  switch (nRequest) {
    case SB_LINEUP: nDelta = -1; break;
    case SB_LINEDOWN: nDelta = 1; break;
    case SB_PAGEUP: nDelta = -CountVisibleRows(hwnd, nRowHeight); break;
    case SB_PAGEDOWN: nDelta = CountVisibleRows(hwnd, nRowHeight); break;
    case SB_THUMBPOSITION: nDelta = nTarget - nTop; break;
    default: return 0;
  }
  i16 nMax = GetScrollMax(hwnd);
  if ((nTop == 0 && nDelta <= 0) || (nTop == nMax && nDelta >= 0) || nDelta == 0) return 0;
  // The step is cut to the range before anything moves: from top 15, a page of 12 with a maximum
  // of 18 becomes 3 rows, and rows of 16 then shift by -48 pixels.
  i32 nNewTop = nTop + nDelta;
  if (nNewTop < 0) nNewTop = 0;
  if (nNewTop > nMax) nNewTop = nMax;
  nDelta = nNewTop - nTop;
  SetScrollTop(hwnd, (i16)nNewTop, 1);
  ScrollControl(hwnd, -(nRowHeight * nDelta));
  return 1;
}

// Works out what a click means and changes nothing itself. It returns 1 for a plain click on a row
// and 0 for clicks with Ctrl or Shift or beside the rows.
i16 SelectRowsByClick(u16 uKeys, const POINT* ppt, i16* ptClear, i16* piFirst, i16* piLast, i16* piToggle,
                      i16* piAnchorOut, HWND hwnd, i16 iAnchor, i16 cRows, i16 nRowHeight, i32* pnXPerMille) {
  *ptClear = 0;
  *piFirst = *piLast = *piToggle = *piAnchorOut = -1;
  i16 iRow = RowFromPoint(ppt, hwnd, cRows, nRowHeight, pnXPerMille);
  if (iRow < 0) return 0;
  bool tCtrl = HasControlFlag(uKeys), tShift = HasShiftFlag(uKeys);
  auto range = [&]() {
    *piFirst = iAnchor < iRow ? iAnchor : iRow;
    *piLast = iAnchor < iRow ? iRow : iAnchor;
  };
  // Adds the range to the selection: *ptClear stays 0, so rows already selected remain so.
  if (tCtrl && tShift) {
    if (iAnchor < 0) {
      *piFirst = *piLast = iRow;
    } else {
      range();
    }
    return 0;
  }
  if (tShift) {
    *ptClear = 1;
    // The anchor is handed back unchanged, so a later shift-click measures from the same row:
    // anchor 7 and row 3 select 3 to 7.
    if (iAnchor >= 0) {
      range();
      *piAnchorOut = iAnchor;
    } else {
      *piFirst = *piLast = iRow;
    }
    return 0;
  }
  if (tCtrl) {
    *piToggle = iRow;
    return 0;
  }
  *ptClear = 1;
  *piFirst = *piLast = iRow;
  return 1;
}

// ---- Keyboard scrolling and navigation of lists ----

i16 IsControlKeyDown() { return GetKeyState(VK_CONTROL) < 0 ? 1 : 0; }
i16 IsShiftKeyDown() { return GetKeyState(VK_SHIFT) < 0 ? 1 : 0; }

void SendCommand(HWND hwnd, u16 id) {
  if (hwnd != nullptr) SendMessageA(hwnd, WM_COMMAND, id, 0);
}

// Null makes SendCommand do nothing, so Ctrl with N, O or S is used up without effect.
HWND GetCommandTarget() { return nullptr; }

// Scrolls without touching the selection. ScrollRows cuts the target to the range: End in 30 rows
// with 12 visible asks for 29 and lands on 18.
i16 KeyScrollRows(u32 uKey, HWND hwnd, i16 cRows, i16 nRowHeight) {
  i32 nTop = GetScrollTop(hwnd), cVisible = CountVisibleRows(hwnd, nRowHeight);
  i32 nLast = cRows - 1;
  i32 nTarget;
  switch (uKey) {
    case VK_PRIOR: nTarget = nTop - cVisible < 0 ? 0 : nTop - cVisible; break;
    case VK_NEXT: nTarget = nTop + cVisible < nLast ? nTop + cVisible : nLast; break;
    case VK_END: nTarget = nLast; break;
    case VK_HOME: nTarget = 0; break;
    case VK_UP: nTarget = nTop - 1 < 0 ? 0 : nTop - 1; break;
    case VK_DOWN: nTarget = nTop + 1 < nLast ? nTop + 1 : nLast; break;
    default: return 0;
  }
  if (nTarget < 0) nTarget = 0;
  return ScrollRows(SB_THUMBPOSITION, (i16)nTarget, hwnd, nRowHeight);
}

i16 KeyNavigateRows(u32 uKey, HWND hwnd, i16 cRows, i16 nRowHeight, i16* piCurrent, i16* ptClear, i16* piFirst,
                    i16* piLast, const TRowKeyCommands* pCommands) {
  *ptClear = 0;
  *piFirst = *piLast = -1;
  i16 tCtrl = IsControlKeyDown(), tShift = IsShiftKeyDown();
  // The editing commands go to the list, the file commands to nobody.
  u16 idList = 0, idNobody = 0;
  if (pCommands != nullptr) {
    if (uKey == VK_INSERT && tCtrl && !tShift) idList = pCommands->idCopy;
    if (uKey == VK_INSERT && tShift && !tCtrl) idList = pCommands->idPaste;
    if (uKey == VK_DELETE && !tCtrl && !tShift) idList = pCommands->idClear;
    if (uKey == VK_DELETE && tShift && !tCtrl) idList = pCommands->idCut;
    if (tCtrl && !tShift) {
      switch (uKey) {
        case 'C': idList = pCommands->idCopy; break;
        case 'V': idList = pCommands->idPaste; break;
        case 'X': idList = pCommands->idCut; break;
        case 'N': idNobody = pCommands->idNew; break;
        case 'O': idNobody = pCommands->idOpen; break;
        case 'S': idNobody = pCommands->idSave; break;
        default: break;
      }
    }
  }
  if (idList != 0) {
    SendCommand(hwnd, idList);
    return 1;
  }
  if (idNobody != 0) {
    SendCommand(GetCommandTarget(), idNobody);
    return 1;
  }
  // Tested after the commands, so that a paste still works in an empty list.
  if (cRows <= 0) return 0;
  i32 nCurrent = *piCurrent, nLast = cRows - 1, cVisible = CountVisibleRows(hwnd, nRowHeight);
  if (cVisible < 1) cVisible = 1;
  i32 nNew;
  i16 tExtend = 0;
  switch (uKey) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN:
      if (tCtrl || tShift) return 0;
      nNew = uKey == VK_PRIOR ? nCurrent - cVisible
             : uKey == VK_NEXT ? nCurrent + cVisible
             : uKey == VK_UP   ? nCurrent - 1
                               : nCurrent + 1;
      break;
    case VK_HOME:
    case VK_END:
      nNew = uKey == VK_HOME ? 0 : nLast;
      // Shift selects from the current row to the end reached: row 5 of 10 with End gives 5 to 9.
      // Without a valid current row just the new row is selected.
      tExtend = tShift && nCurrent >= 0 && nCurrent <= nLast;
      break;
    default:
      return 0;
  }
  if (nNew < 0) nNew = 0;
  if (nNew > nLast) nNew = nLast;
  *ptClear = 1;
  if (tExtend) {
    *piFirst = (i16)(nCurrent < nNew ? nCurrent : nNew);
    *piLast = (i16)(nCurrent < nNew ? nNew : nCurrent);
  } else {
    *piFirst = *piLast = (i16)nNew;
  }
  *piCurrent = (i16)nNew;
  // The current row stays in view.
  i32 nTop = GetScrollTop(hwnd);
  if (nNew < nTop) {
    ScrollRows(SB_THUMBPOSITION, (i16)nNew, hwnd, nRowHeight);
  } else if (nNew >= nTop + cVisible) {
    // Scrolls just far enough to make the row the last visible one: row 20 with 12 visible gives
    // top 9.
    ScrollRows(SB_THUMBPOSITION, (i16)(nNew - cVisible + 1), hwnd, nRowHeight);
  }
  return 1;
}
