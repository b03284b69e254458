// The dialog manager: dialogs made from templates in dialog units of their
// font, modal dialogs in the layer's modal loop, the default dialog
// procedure, keyboard navigation, and the calls on dialog items.
#include "controls_internal.h"

#include <w95/assert.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

namespace {

// Builds dialog windows from templates, routes their messages to the program's procedure and moves
// the focus among their controls. Modal and modeless calls meet in CreateFromTemplate, which hangs
// a DialogState on the window; RunModal then loops until EndDialog or the destruction of the
// window sets its done flag. Messages reach DefDlgProcA, which offers them to the procedure
// through CallProc and handles what is left. The DialogState is freed at WM_NCDESTROY, so code
// that has called out to the program must fetch it again before using it. Tab and arrow keys work
// on the flat control list that Flatten makes.
const W95DlgTemplate* FindTemplate(HINSTANCE hinst, LPCSTR name) {
  const W95ResEntry* e = W95FindResource(hinst, W95_RT_DIALOG, name);
  if (!e || !e->pvData) return nullptr;
  return static_cast<const W95DlgTemplate*>(e->pvData);
}

// The horizontal unit is the average width of the 52 letters, rounded, and the vertical one the
// font height. A text 350 pixels wide gives 350 / 26 = 13, then (13 + 1) / 2 = 7. Neither falls
// below 1, so sizes do not collapse to nothing.
void BaseUnitsOf(HFONT font, int* bx, int* by) {
  HDC hdc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(hdc, font ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm;
  GetTextMetricsA(hdc, &tm);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz;
  GetTextExtentPoint32A(hdc, kAlphabet, 52, &sz);
  *bx = std::max(1, static_cast<int>((sz.cx / 26 + 1) / 2));
  *by = std::max(1, static_cast<int>(tm.tmHeight));
  // The old font goes back before the DC is released, so the dialog's font is not left selected
  // and can be deleted later.
  SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
}

// Only dialogs made as pages are opened up; another child dialog counts as a single control in the
// tab order.
bool IsControlParent(HWND hwnd) {
  DialogState* d = DialogOf(hwnd);
  return d && d->isPage;
}

// The controls of a dialog in tab order, with those of the pages (child
// dialogs) inside it in their place.
void Flatten(HWND parent, std::vector<HWND>* out) {
  CWindow* w = WindowFromHandle(parent);
  if (!w) return;
  for (HWND c : w->m_ahwndChildren) {
    CWindow* cw = WindowFromHandle(c);
    // A hidden page is skipped with all it holds, so Tab does not reach the controls of pages that
    // are not showing.
    if (!cw || !(cw->m_dwStyle & WS_VISIBLE)) continue;
    if (IsControlParent(c)) {
      Flatten(c, out);
      continue;
    }
    out->push_back(c);
  }
}

bool TabStop(HWND h) {
  DWORD st = StyleOf(h);
  return (st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED);
}

// Falls back to the first visible control when none is a tab stop, and to null when there is no
// visible control. The controls' own styles are tested, so this works while the dialog itself is
// still hidden.
HWND FirstTabStop(HWND hDlg) {
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  for (HWND h : all)
    if (TabStop(h)) return h;
  return all.empty() ? nullptr : all[0];
}

void FocusControl(HWND h) {
  if (!h) return;
  SetFocus(h);
  // Controls that report a selection, such as edit fields, get their whole text selected, so that
  // typing replaces it.
  if (SendMessageA(h, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(h, EM_SETSEL, 0, -1);
}

// Runs the program's procedure and sets handled only if it returned nonzero; otherwise the caller
// goes on with the default handling. It also leaves the message to the caller while there is no
// state, as during the creation of the window.
LRESULT CallProc(HWND hDlg, DialogState* st, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
  *handled = false;
  if (!st || !st->proc) return 0;
  // Without this test a procedure that passes its message on to DefDlgProc would be called again
  // without end. A nested message with another number still reaches the procedure.
  if (st->inProc > 0 && st->inProcMsg == msg) return 0;  // DefDlgProc called from the procedure
  // Cleared so that a procedure that returns TRUE without setting a result answers 0 and not the
  // result of an earlier message. As nested messages clear it too, a procedure should set its
  // result after any messages it sends to the dialog.
  SetWindowLongA(hDlg, DWL_MSGRESULT, 0);
  ++st->inProc;
  // Kept to undo the nesting: if WM_COMMAND leads to WM_CTLCOLORDLG, the guard must stand for
  // WM_COMMAND again once the inner call returns.
  UINT savedMsg = st->inProcMsg;
  st->inProcMsg = msg;
  DLGPROC proc = st->proc;
  INT_PTR r = proc(hDlg, msg, wp, lp);
  st = DialogOf(hDlg);  // the procedure may have destroyed the dialog
  if (st) {
    --st->inProc;
    st->inProcMsg = savedMsg;
  }
  if (!r) return 0;
  *handled = true;
  switch (msg) {
    // These answer with what the procedure returned; every other message
    // with DWL_MSGRESULT.
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return r;
  }
  return st ? GetWindowLongA(hDlg, DWL_MSGRESULT) : 0;
}

// Moves the default look from the old button to the new one. Styles change only on plain and
// default push buttons, so an id that belongs to a check box leaves its type alone. The id is
// recorded even when no control has it.
void SetDefaultButton(HWND hDlg, DialogState* st, int id) {
  if (HWND old = GetDlgItem(hDlg, st->defId))
    if ((StyleOf(old) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  st->defId = id;
  if (HWND nw = GetDlgItem(hDlg, id))
    if ((StyleOf(nw) & BS_TYPEMASK) == BS_PUSHBUTTON) SendMessageA(nw, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

}  // namespace

// Makes the window hidden, adds the controls, sends WM_INITDIALOG and then shows the result.
// Returns null without a template, if the window cannot be made, or if the procedure destroys it
// during WM_INITDIALOG.
HWND CreateFromTemplate(HINSTANCE hinst, const W95DlgTemplate* t, HWND parent, DLGPROC proc,
                        LPARAM lp, bool modal, bool page) {
  if (!t) return nullptr;
  HFONT font = nullptr;
  bool ownFont = false;
  if (t->kszFont && *t->kszFont) {
    LOGFONTA lf{};
    // A negative height asks for the height of the characters without the internal leading. With
    // 96 pixels per inch, 8 points give MulDiv(8, 96, 72) = 11, so the height is -11. A point size
    // of 0 counts as 8.
    lf.lfHeight = -MulDiv(t->wPointSize ? t->wPointSize : 8, W95_LOGPIXELS, 72);
    lf.lfWeight = FW_NORMAL;
    std::strncpy(lf.lfFaceName, t->kszFont, LF_FACESIZE - 1);
    font = CreateFontIndirectA(&lf);
    // Marks the font for deletion together with the dialog at WM_NCDESTROY.
    ownFont = font != nullptr;
  }
  int bx, by;
  BaseUnitsOf(font, &bx, &by);
  DWORD style = t->dwStyle;
  DWORD ex = t->dwExStyle;
  bool child = (style & WS_CHILD) != 0 || page;
  // A page lives inside its sheet, so whatever would make it a separate framed window is taken
  // off.
  if (page) style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)) | WS_CHILD;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  bool visible = (style & WS_VISIBLE) != 0;
  // The window is made hidden so that it does not appear before its controls are there and
  // WM_INITDIALOG has run. The wish is kept in visible.
  style &= ~WS_VISIBLE;
  // The template gives the client area in quarters of the character width and eighths of its
  // height: 200 units with a base of 6 are 300 pixels. The frame is added next, because
  // CreateWindowExA takes the outer size.
  RECT rc{0, 0, MulDiv(t->cx, bx, 4), MulDiv(t->cy, by, 8)};
  AdjustWindowRectEx(&rc, style, FALSE, ex);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  int x = MulDiv(t->x, bx, 4), y = MulDiv(t->y, by, 8);
  if (!child) {
    CWindow* owner = parent ? WindowFromHandle(w95user::TopLevelOf(parent)) : nullptr;
    if ((style & DS_CENTER) || !owner || !(owner->m_dwStyle & WS_VISIBLE)) {
      // Centred on the visible owner, else on the screen.
      RECT base{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      if (owner && (owner->m_dwStyle & WS_VISIBLE)) base = owner->m_rcWindow;
      x = base.left + (base.right - base.left - w) / 2;
      y = base.top + (base.bottom - base.top - h) / 2;
    } else if (!(style & DS_ABSALIGN)) {
      // The template position counts from the client area of the owner, while a top-level window
      // needs screen coordinates. With DS_ABSALIGN it is on the screen already.
      POINT o = w95user::ClientOriginOnScreen(*owner);
      x += o.x;
      y += o.y;
    }
    // Keeps the dialog on the screen. If it is wider than the screen the upper limit would be
    // negative, so it is raised to 0, which std::clamp needs for a valid range and which keeps the
    // left edge in view.
    x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w));
    y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - h));
  }
  HWND hDlg = CreateWindowExA(ex, W95_DIALOG_CLASS, t->kszCaption ? t->kszCaption : "", style, x, y,
                              w, h, parent, nullptr, hinst, nullptr);
  if (!hDlg) {
    // No DialogState owns the font yet, so it has to be deleted here.
    if (ownFont) DeleteObject(font);
    return nullptr;
  }
  CWindow* dw = WindowFromHandle(hDlg);
  auto* st = new DialogState;
  st->proc = proc;
  st->font = font;
  st->ownFont = ownFont;
  st->baseX = bx;
  st->baseY = by;
  st->modal = modal;
  st->isPage = page;
  // From here the window owns the state, and WM_NCDESTROY deletes it.
  dw->m_pDialog = st;
  SetWindowLongA(hDlg, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // Sent after the procedure is in place, so the program's procedure sees this message too.
  if (font) SendMessageA(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (size_t i = 0; i < t->cItems; ++i) {
    const W95DlgItem& it = t->pItems[i];
    DWORD cs = it.dwStyle;
    cs = (cs & ~WS_POPUP) | WS_CHILD | WS_VISIBLE;
    int cx = MulDiv(it.x, bx, 4), cy = MulDiv(it.y, by, 8);
    int cw = MulDiv(it.cx, bx, 4), ch = MulDiv(it.cy, by, 8);
    // Enter presses this button when the focus is not on another push button. If the template has
    // several default buttons, the last one counts.
    if (it.kszClass && !strcasecmp(it.kszClass, "button") && ((cs & BS_TYPEMASK) == BS_DEFPUSHBUTTON))
      st->defId = it.nId;
    // For a child window the menu argument carries the control id, which GetDlgItem looks for
    // later.
    HWND c = CreateWindowExA(it.dwExStyle, it.kszClass ? it.kszClass : "static",
                             it.kszText ? it.kszText : "", cs, cx, cy, cw, ch, hDlg,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(it.nId)), hinst, nullptr);
    zAssertText(c != nullptr, "dialog control could not be made");
    if (c && font) SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND focus = FirstTabStop(hDlg);
  // The procedure answers nonzero to have the focus set for it, and zero when it has placed the
  // focus itself. The zero survives because DefDlgProcA also answers 0 for this message.
  LRESULT init = SendMessageA(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), lp);
  if (!IsWindow(hDlg)) return nullptr;
  st = DialogOf(hDlg);
  // No focus is set once the procedure has called EndDialog, nor for a page, which would pull it
  // away from the sheet.
  if (init && focus && st && !st->ended && !page) FocusControl(focus);
  // Shown without being activated; for a modal dialog RunModal does the full showing.
  if (visible || page) ShowWindow(hDlg, SW_SHOWNA);
  return hDlg;
}

namespace {

// Lets the modal loop offer messages to the keyboard handling first; true reports that the message
// has been dealt with.
bool ModalFilter(MSG* m, void* pv) { return IsDialogMessageA(static_cast<HWND>(pv), m) != FALSE; }

// Returns the value given to EndDialog, 0 if the dialog is destroyed without one, and -1 if it
// could not be made.
INT_PTR RunModal(HINSTANCE hinst, const W95DlgTemplate* t, HWND parent, DLGPROC proc, LPARAM lp) {
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  HWND owner = parent ? w95user::TopLevelOf(parent) : nullptr;
  // The owner takes no input while the dialog runs (from before the dialog
  // appears on the desktop).
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  // An owner that was disabled already, for instance by an outer modal dialog, is left alone here
  // and not enabled at the end either.
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  HWND hDlg = CreateFromTemplate(hinst, t, owner, proc, lp, true, false);
  if (!hDlg) {
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    return -1;
  }
  bool done = false;
  INT_PTR result = 0;
  // The procedure may have called EndDialog during WM_INITDIALOG, before the pointers were set, so
  // the outcome is first copied from the state. After that EndDialog writes straight into these
  // locals, which outlive the state if the window is destroyed.
  if (DialogState* st = DialogOf(hDlg)) {
    done = st->ended;
    result = st->result;
    st->pDone = &done;
    st->pResult = &result;
  }
  if (!done) {
    ShowWindow(hDlg, SW_SHOW);
    UpdateWindow(hDlg);
    // Showing and painting run program code that can end or destroy the dialog, so both are
    // checked again before the loop starts.
    if (!done && IsWindow(hDlg)) W95RunModalLoop(owner, &done, ModalFilter, hDlg);
  }
  // The pointers lead to locals of this call and must not stay behind in the state.
  if (DialogState* st = DialogOf(hDlg)) {
    st->pDone = nullptr;
    st->pResult = nullptr;
  }
  // The owner is enabled before the dialog goes away, because a disabled window cannot take over
  // the activation.
  if (owner && ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(hDlg)) DestroyWindow(hDlg);
  return result;
}

}  // namespace

}  // namespace w95dlg

using namespace w95dlg;

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  return RunModal(hInstance, FindTemplate(hInstance, name), parent, proc, lp);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA t, HWND parent, DLGPROC proc,
                                LPARAM lp) {
  return RunModal(hInstance, t, parent, proc, lp);
}

// Makes a modeless dialog: it returns at once, and the program's own message loop has to call
// IsDialogMessageA for the keyboard handling.
HWND CreateDialogParamA(HINSTANCE hInstance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM lp) {
  const W95DlgTemplate* t = FindTemplate(hInstance, name);
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return CreateFromTemplate(hInstance, t, parent, proc, lp, false, false);
}

HWND CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA t, HWND parent, DLGPROC proc,
                                LPARAM lp) {
  return CreateFromTemplate(hInstance, t, parent, proc, lp, false, false);
}

// Does not destroy the window. It records the result and sets the done flag, and RunModal destroys
// a modal dialog after its loop ends. The result is stored in the state as well, for a call made
// before RunModal has set its pointers. A modeless dialog is not even hidden.
BOOL EndDialog(HWND hDlg, INT_PTR result) {
  DialogState* st = DialogOf(hDlg);
  if (!st) return FALSE;
  st->result = result;
  st->ended = true;
  if (st->pResult) *st->pResult = result;
  if (st->pDone) *st->pDone = true;
  if (st->modal) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

LRESULT DefDlgProcA(HWND hDlg, UINT msg, WPARAM wp, LPARAM lp) {
  DialogState* st = DialogOf(hDlg);
  bool handled = false;
  LRESULT r = CallProc(hDlg, st, msg, wp, lp, &handled);
  if (handled) return r;
  // The procedure may have destroyed the dialog, so the state is fetched again and may be null
  // below.
  st = DialogOf(hDlg);
  switch (msg) {
    case WM_INITDIALOG:
      return 0;
    case WM_ERASEBKGND: {
      RECT rc;
      GetClientRect(hDlg, &rc);
      // The question goes through this procedure again, so the program can supply its own brush.
      // If none comes back, the system face colour is used.
      HBRUSH br = reinterpret_cast<HBRUSH>(
          SendMessageA(hDlg, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(hDlg)));
      FillRect(reinterpret_cast<HDC>(wp), &rc, br ? br : GetSysColorBrush(COLOR_3DFACE));
      return 1;
    }
    case WM_CLOSE:
      // Closing acts like the Cancel button, whether or not there is one. The dialog stays open
      // unless the procedure acts on the command.
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case WM_SETFONT:
      if (st) st->font = reinterpret_cast<HFONT>(wp) ? reinterpret_cast<HFONT>(wp) : st->font;
      return 0;
    case WM_GETFONT:
      return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case DM_GETDEFID:
      // The flag in the high word tells a valid id from the plain 0 given when there is no state.
      return st ? MAKELONG(st->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (st) SetDefaultButton(hDlg, st, static_cast<int>(wp));
      return TRUE;
    case WM_NEXTDLGCTL: {
      // A nonzero low word of lp means that wp is the control itself. Otherwise wp is a direction:
      // nonzero for the previous tab stop, zero for the next.
      HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp)
                               : GetNextDlgTabItem(hDlg, GetFocus(), wp != 0);
      FocusControl(target);
      return 0;
    }
    case WM_ACTIVATE:
      // The control that had the focus gets it back when the dialog is
      // active again (after a message box, another program...).
      if (st) {
        if (LOWORD(wp) == WA_INACTIVE) {
          HWND f = GetFocus();
          // Saved only if the focus lies inside this dialog, so a control of another window is not
          // remembered.
          if (f && IsChild(hDlg, f)) st->focusSaved = f;
        } else if (st->focusSaved && IsWindow(st->focusSaved) && IsChild(hDlg, st->focusSaved)) {
          SetFocus(st->focusSaved);
        }
      }
      return 0;
    case WM_SETFOCUS: {
      // The dialog does not keep the focus for itself but passes it to the saved control or, if
      // that is gone, to the first tab stop.
      HWND f = st && st->focusSaved && IsWindow(st->focusSaved) ? st->focusSaved : FirstTabStop(hDlg);
      if (f) SetFocus(f);
      return 0;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    case WM_NCDESTROY:
      if (CWindow* w = WindowFromHandle(hDlg)) {
        // The procedure has already seen this message, so it still had its state then. The state
        // is taken from the window itself and freed here.
        auto* d = static_cast<DialogState*>(w->m_pDialog);
        if (d && d->pDone) *d->pDone = true;  // a modal dialog destroyed in its loop ends it
        if (d && d->ownFont && d->font) {
          HFONT f = d->font;
          d->font = nullptr;
          DeleteObject(f);
        }
        delete d;
        // Cleared so that nothing sent to the window afterwards finds the freed state.
        w->m_pDialog = nullptr;
      }
      return DefWindowProcA(hDlg, msg, wp, lp);
  }
  return DefWindowProcA(hDlg, msg, wp, lp);
}

// Returns TRUE when the key was used up, and the caller must then not dispatch the message. Only
// key presses and characters for the dialog or something inside it are looked at.
BOOL IsDialogMessageA(HWND hDlg, LPMSG m) {
  if (!m || !hDlg || !IsWindow(hDlg)) return FALSE;
  if (m->hwnd != hDlg && !IsChild(hDlg, m->hwnd)) return FALSE;
  if (m->message != WM_KEYDOWN && m->message != WM_CHAR) return FALSE;
  LRESULT code = SendMessageA(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m));
  // A control that wants all keys, or this very message, gets it untouched, even Enter and Escape.
  if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return FALSE;
  WPARAM key = m->wParam;
  // The key press was handled before, but its character may still arrive as a message of its own;
  // left alone, it would reach the control.
  if (m->message == WM_CHAR) {
    // The characters of the keys handled below are swallowed.
    return (key == '\t' && !(code & DLGC_WANTTAB)) || key == '\r' || key == 0x1B;
  }
  DialogState* st = DialogOf(hDlg);
  switch (key) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return FALSE;
      bool back = GetKeyState(VK_SHIFT) < 0;
      FocusControl(GetNextDlgTabItem(hDlg, GetFocus(), back));
      return TRUE;
    }
    case VK_RETURN: {
      HWND f = GetFocus();
      LRESULT fc = f ? SendMessageA(f, WM_GETDLGCODE, 0, 0) : 0;
      int id = st ? st->defId : IDOK;
      HWND ctl = GetDlgItem(hDlg, id);
      // A push button with the focus takes Enter for itself; from any other control it goes to the
      // default button. With the focus in an edit field and defId 1, the command carries id 1.
      if (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        id = IdOf(f);
        ctl = f;
      }
      // A disabled button swallows the key, so Enter cannot set off what a click could not.
      if (ctl && !IsWindowEnabled(ctl)) return TRUE;
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
      return TRUE;
    }
    case VK_ESCAPE:
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return FALSE;
      HWND f = GetFocus();
      HWND next = GetNextDlgGroupItem(hDlg, f, key == VK_LEFT || key == VK_UP);
      if (next && next != f) {
        SetFocus(next);
        // Moving onto an automatic radio button also clicks it, so the mark follows the focus.
        // Other controls just receive the focus.
        if ((SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
            (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
          SendMessageA(next, BM_CLICK, 0, 0);
      }
      return TRUE;
    }
  }
  return FALSE;
}

// Looks at direct children only, so a control on a page has to be sought with the page's handle
// and not the sheet's. The first child with the id is returned.
HWND GetDlgItem(HWND hDlg, int id) {
  CWindow* w = WindowFromHandle(hDlg);
  if (!w) return nullptr;
  for (HWND c : w->m_ahwndChildren)
    if (IdOf(c) == id) return c;
  return nullptr;
}

UINT GetDlgItemTextA(HWND hDlg, int id, LPSTR s, int n) {
  HWND c = GetDlgItem(hDlg, id);
  if (!c) {
    // The buffer is emptied so that a caller who ignores the result does not read old contents.
    if (s && n > 0) *s = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, s, n));
}

BOOL SetDlgItemTextA(HWND hDlg, int id, LPCSTR s) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? SetWindowTextA(c, s) : FALSE;
}

// Returns 0 both for a real zero and for failure, so ok is needed to tell them apart; it turns
// TRUE only at the end.
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* ok, BOOL isSigned) {
  char buf[64];
  if (ok) *ok = FALSE;
  HWND c = GetDlgItem(hDlg, id);
  if (!c) return 0;
  GetWindowTextA(c, buf, sizeof buf);
  char* end = nullptr;
  const char* p = buf;
  while (*p == ' ') ++p;
  long long v = isSigned ? std::strtoll(p, &end, 10) : static_cast<long long>(std::strtoull(p, &end, 10));
  // At least one digit is needed, and the number must end at the end of the text or at a blank:
  // "12 " gives 12, while "12x" and an empty text fail.
  if (end == p || (end && *end && *end != ' ')) return 0;
  // strtoull takes a minus sign and wraps the value round, so "-1" has to be refused separately.
  if (!isSigned && *p == '-') return 0;
  if (ok) *ok = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  char buf[32];
  if (isSigned)
    std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  else
    std::snprintf(buf, sizeof buf, "%u", value);
  return SetDlgItemTextA(hDlg, id, buf);
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}

// Marks one button and clears the others with ids from first to last, both included. If check lies
// outside the range, all of them end up clear.
BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
  CWindow* w = WindowFromHandle(hDlg);
  if (!w) return FALSE;
  // Works on a copy of the child list, since the messages run code that could change the list
  // during the loop.
  for (HWND c : std::vector<HWND>(w->m_ahwndChildren)) {
    int id = IdOf(c);
    if (id >= first && id <= last) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND c = GetDlgItem(hDlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  HWND c = GetDlgItem(hDlg, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Uses the units measured when the dialog was made, so the result fits its controls. With a base
// of 6 by 13, a corner at 4,8 becomes 6,13.
BOOL MapDialogRect(HWND hDlg, LPRECT r) {
  DialogState* st = DialogOf(hDlg);
  if (!st || !r) return FALSE;
  r->left = MulDiv(r->left, st->baseX, 4);
  r->right = MulDiv(r->right, st->baseX, 4);
  r->top = MulDiv(r->top, st->baseY, 8);
  r->bottom = MulDiv(r->bottom, st->baseY, 8);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous) {
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  std::vector<HWND> stops;
  for (HWND h : all)
    if (TabStop(h)) stops.push_back(h);
  // With no tab stop at all the focus stays where it is.
  if (stops.empty()) return hCtl;
  auto it = std::find(stops.begin(), stops.end(), hCtl);
  if (it == stops.end()) {
    // A control that is no tab stop: the next one after it in order.
    auto pos = std::find(all.begin(), all.end(), hCtl);
    // A control that is not in the list, such as null when nothing has the focus, starts at one
    // end: the last stop going back, the first going on.
    if (pos == all.end()) return previous ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(pos - all.begin());
    for (size_t k = 1; k <= all.size(); ++k) {
      // Going back adds the size before taking k off, so the unsigned index cannot fall below
      // zero. With 5 controls, i = 1 and k = 2, the index is (1 + 3) % 5 = 4.
      HWND h = all[(i + (previous ? all.size() - k : k)) % all.size()];
      if (TabStop(h)) return h;
    }
    return stops.front();
  }
  size_t i = static_cast<size_t>(it - stops.begin());
  // Wraps at both ends: with three stops, going back from index 0 gives (0 + 2) % 3 = 2.
  return stops[(i + (previous ? stops.size() - 1 : 1)) % stops.size()];
}

// Returns hCtl itself when no other control in the group can take the focus, and null when hCtl is
// not in the dialog.
HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL previous) {
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  auto it = std::find(all.begin(), all.end(), hCtl);
  if (it == all.end()) return nullptr;
  size_t i = static_cast<size_t>(it - all.begin());
  // The group: from the control with WS_GROUP at or before it, up to the next one.
  size_t first = i;
  while (first > 0 && !(StyleOf(all[first]) & WS_GROUP)) --first;
  size_t end = i + 1;
  while (end < all.size() && !(StyleOf(all[end]) & WS_GROUP)) ++end;
  size_t n = end - first;
  for (size_t k = 1; k < n; ++k) {
    // Steps round inside the group. With groups starting at 2 and 5 and hCtl at 4, first is 2 and
    // n is 3, so the next one is 2 + (2 + 1) % 3 = 2, back at the start.
    size_t j = first + (i - first + (previous ? n - k : k)) % n;
    DWORD st = StyleOf(all[j]);
    if ((st & WS_VISIBLE) && !(st & WS_DISABLED)) return all[j];
  }
  return hCtl;
}

// Runs once however often it is called. The flag has a constant start value, so a call from a
// static constructor in another file also works.
void W95RegisterControlClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  struct Cls {
    const char* name;
    WNDPROC proc;
    UINT style;
    int extra;
  } classes[] = {{"button", ButtonProc, CS_DBLCLKS | CS_PARENTDC, 0},
                 {"static", StaticProc, CS_PARENTDC, 0},
                 {"edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0},
                 {"listbox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0},
                 {W95_DIALOG_CLASS, DefDlgProcA, CS_DBLCLKS | CS_SAVEBITS, 32}};
  for (const Cls& c : classes) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = c.proc;
    // The dialog class asks for 32 extra bytes; the DWL_ values of a dialog are kept in such
    // per-window space.
    wc.cbWndExtra = c.extra;
    wc.lpszClassName = c.name;
    w95user::RegisterSystemClass(wc);
  }
}
