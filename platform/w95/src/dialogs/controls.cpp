// The standard control classes' shared pieces, buttons (push, default push,
// check box, radio button, group box) and statics (text, icon, rectangles),
// and the registration of the classes.
#include "controls_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

// Implements the button and static window classes, with the window lookups and 3-D drawing helpers
// that the control code shares. A message enters ButtonProc or StaticProc, which first makes sure
// the window has its state object, then offers the message to CommonMessage, and then handles what
// is left. Input handlers change the state through SetPushed and SetCheck, which invalidate the
// window, and the later WM_PAINT draws from that state. Clicks reach the parent as WM_COMMAND
// through NotifyParent. The state hangs on the window's m_pControl and is freed at WM_NCDESTROY.
ControlState* ControlOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w ? static_cast<ControlState*>(w->m_pControl) : nullptr;
}

void FreeControlState(HWND hwnd) {
  if (CWindow* w = WindowFromHandle(hwnd)) {
    delete static_cast<ControlState*>(w->m_pControl);
    // Cleared so that later lookups through ControlOf find null and not a freed object.
    w->m_pControl = nullptr;
  }
}

DialogState* DialogOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w ? static_cast<DialogState*>(w->m_pDialog) : nullptr;
}

std::string ClassNameOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w && w->m_pClass ? w->m_pClass->m_strName : std::string();
}
DWORD StyleOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w ? w->m_dwStyle : 0;
}
int IdOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w ? static_cast<int>(static_cast<INT_PTR>(w->m_nId)) : 0;
}
std::string TextOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w ? w->m_strText : std::string();
}

void NotifyParent(HWND hwnd, UINT code) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w || !w->m_hwndParent) return;
  // The call is synchronous, and the parent may destroy the control while handling it. The callers
  // in this file therefore touch no control state after it. The id travels in the low word and the
  // code in the high word, 16 bits each.
  SendMessageA(w->m_hwndParent, WM_COMMAND, MAKEWPARAM(IdOf(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH ParentColours(HWND hwnd, HDC hdc, UINT msg) {
  CWindow* w = WindowFromHandle(hwnd);
  HBRUSH br = nullptr;
  if (w && w->m_hwndParent)
    br = reinterpret_cast<HBRUSH>(SendMessageA(w->m_hwndParent, msg, reinterpret_cast<WPARAM>(hdc),
                                               reinterpret_cast<LPARAM>(hwnd)));
  // With no parent, or a null answer, the defaults apply: window colour behind edits and list
  // boxes, 3-D face behind the rest. The brush belongs to the system or to the parent, so callers
  // must not delete it.
  if (!br) {
    bool white = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
    SetBkColor(hdc, GetSysColor(white ? COLOR_WINDOW : COLOR_3DFACE));
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    br = GetSysColorBrush(white ? COLOR_WINDOW : COLOR_3DFACE);
  }
  return br;
}

HFONT FontFor(HWND hwnd) {
  ControlState* s = ControlOf(hwnd);
  if (s && s->font) return s->font;
  return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void FillSolid(HDC hdc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(hdc, &r, b);
  DeleteObject(b);
}

void Bevel(HDC hdc, RECT r, COLORREF tl, COLORREF br) {
  FillSolid(hdc, {r.left, r.top, r.right, r.top + 1}, tl);
  FillSolid(hdc, {r.left, r.top, r.left + 1, r.bottom}, tl);
  // Right and bottom lie outside the rectangle, so for 0,0,10,10 this fills row 9. Drawn after the
  // top and left edges, the br colour wins the top right and bottom left corners.
  FillSolid(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, br);
  FillSolid(hdc, {r.right - 1, r.top, r.right, r.bottom}, br);
}

void SunkenBox(HDC hdc, RECT r) {
  Bevel(hdc, r, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
  // The second bevel sits one pixel further in, which makes the border two pixels thick.
  Bevel(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, RGB(0, 0, 0),
        GetSysColor(COLOR_3DLIGHT));
}

namespace {

// Creates the state on the first message a window gets, so it is there before WM_CREATE or
// WM_SETFONT arrives. A window that already holds state of another kind yields null, and the
// window procedures then fall back to DefWindowProcA.
template <class T>
T* Ensure(HWND hwnd, CtlKind k) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  if (!w->m_pControl) w->m_pControl = new T;
  ControlState* s = static_cast<ControlState*>(w->m_pControl);
  return s->kind == k ? static_cast<T*>(s) : nullptr;
}

// Common messages of every control class: fonts and the end of the window.
bool CommonMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
  ControlState* s = ControlOf(hwnd);
  switch (msg) {
    case WM_SETFONT:
      if (s) s->font = reinterpret_cast<HFONT>(wp);
      // The low word of lParam is the sender's redraw flag.
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      *r = 0;
      return true;
    case WM_GETFONT:
      *r = s ? reinterpret_cast<LRESULT>(s->font) : 0;
      return true;
    case WM_NCDESTROY:
      // After this the caller's own state pointer is stale. Returning true makes the window
      // procedure leave at once, before it could use that pointer.
      FreeControlState(hwnd);
      *r = DefWindowProcA(hwnd, msg, wp, lp);
      return true;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      *r = 0;
      return true;
  }
  return false;
}

// ---- Buttons ----

UINT ButtonType(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }
bool IsCheckType(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadioType(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// Draws one of three looks by type: a push button, a group box frame, or a check or radio mark
// with text. The font is selected before any measuring, since the caption sizes depend on it.
void PaintButton(HWND hwnd, HDC hdc) {
  ButtonState* s = StateOf<ButtonState>(hwnd, CtlKind::Button);
  if (!s) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  UINT type = ButtonType(hwnd);
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  HGDIOBJ oldFont = SelectObject(hdc, FontFor(hwnd));
  std::string text = TextOf(hwnd);
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_USERBUTTON ||
      type == BS_OWNERDRAW) {
    FillSolid(hdc, rc, GetSysColor(COLOR_3DFACE));
    RECT r = rc;
    bool def = type == BS_DEFPUSHBUTTON;
    // The default button gets a black outer frame, and the rest is drawn one pixel further in so
    // the frame stays visible.
    if (def) {
      Bevel(hdc, r, RGB(0, 0, 0), RGB(0, 0, 0));
      InflateRect(&r, -1, -1);
    }
    if (s->pushed) {
      Bevel(hdc, r, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DSHADOW));
    } else {
      Bevel(hdc, r, GetSysColor(COLOR_3DHILIGHT), RGB(0, 0, 0));
      Bevel(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, GetSysColor(COLOR_3DLIGHT),
            GetSysColor(COLOR_3DSHADOW));
    }
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT tr = r;
    // Text moves one pixel right and down with the pressed face.
    if (s->pushed) OffsetRect(&tr, 1, 1);
    DrawTextA(hdc, text.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s->focus) {
      RECT f = r;
      InflateRect(&f, -4, -4);
      DrawFocusRect(hdc, &f);
    }
  } else if (type == BS_GROUPBOX) {
    HBRUSH br = ParentColours(hwnd, hdc, WM_CTLCOLORSTATIC);
    TEXTMETRICA tm;
    GetTextMetricsA(hdc, &tm);
    RECT frame = rc;
    // Lowers the top line to the middle of the caption: with a text height of 16 the frame starts
    // 8 pixels down.
    frame.top += tm.tmHeight / 2;
    // Only the frame and the caption: the controls inside show through.
    Bevel(hdc, frame, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
    // The same two colours, swapped and one pixel further in, turn the frame into an etched
    // groove.
    Bevel(hdc, {frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1},
          GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
    SIZE sz;
    GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &sz);
    // The patch is 4 pixels wider than the caption. It starts at 8 and the text at 10, which
    // leaves a gap of 2 on either side where the frame line is wiped out.
    RECT tr{rc.left + 8, rc.top, rc.left + 12 + sz.cx, rc.top + tm.tmHeight};
    FillRect(hdc, &tr, br);
    SetBkMode(hdc, TRANSPARENT);
    tr.left += 2;
    DrawTextA(hdc, text.c_str(), -1, &tr, DT_LEFT | DT_SINGLELINE);
  } else {
    // Check boxes and radio buttons: the box or circle, then the text.
    HBRUSH br = ParentColours(hwnd, hdc, WM_CTLCOLORBTN);
    FillRect(hdc, &rc, br);
    int box = 13;
    // Centres the mark vertically: in a control 20 high, (20 - 13) / 2 puts it 3 pixels down.
    int top = rc.top + (rc.bottom - rc.top - box) / 2;
    bool left = !(StyleOf(hwnd) & BS_LEFTTEXT);
    int bx = left ? rc.left : rc.right - box;
    RECT b{bx, top, bx + box, top + box};
    if (IsRadioType(type)) {
      HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DSHADOW));
      HGDIOBJ op = SelectObject(hdc, shadow);
      HGDIOBJ ob = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
      Ellipse(hdc, b.left, b.top, b.right - 1, b.bottom - 1);
      if (s->check) {
        // The results of these two calls are dropped on purpose: op and ob already hold the
        // objects to put back.
        SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        SelectObject(hdc, GetStockObject(BLACK_PEN));
        Ellipse(hdc, b.left + 4, b.top + 4, b.right - 5, b.bottom - 5);
      }
      // The pen must be out of the DC before it is deleted. The stock pen and brushes need no
      // deletion.
      SelectObject(hdc, op);
      SelectObject(hdc, ob);
      DeleteObject(shadow);
    } else {
      FillSolid(hdc, b, s->check == BST_INDETERMINATE ? GetSysColor(COLOR_3DFACE) : RGB(255, 255, 255));
      SunkenBox(hdc, b);
      if (s->check) {
        // The check mark: a short stroke down and a long one up.
        HPEN pen = CreatePen(PS_SOLID, 1, s->check == BST_INDETERMINATE ? GetSysColor(COLOR_3DSHADOW) : RGB(0, 0, 0));
        HGDIOBJ op = SelectObject(hdc, pen);
        // Three passes, each one pixel lower, make the strokes three pixels thick.
        for (int d = 0; d < 3; ++d) {
          MoveToEx(hdc, b.left + 3, b.top + 5 + d, nullptr);
          LineTo(hdc, b.left + 5, b.top + 7 + d);
          LineTo(hdc, b.left + 10, b.top + 2 + d);
        }
        SelectObject(hdc, op);
        DeleteObject(pen);
      }
    }
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT tr = rc;
    if (left)
      tr.left = b.right + 4;
    else
      tr.right = b.left - 4;
    DrawTextA(hdc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (s->focus && !text.empty()) {
      RECT calc = tr;
      // DT_CALCRECT draws nothing and shrinks calc to the text, so the focus rectangle hugs the
      // words and not the whole control.
      DrawTextA(hdc, text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
      int h = calc.bottom - calc.top;
      // With a control 20 high and text 16 high, the rectangle runs from 1 to 19, one pixel beyond
      // the text above and below.
      RECT f{tr.left - 1, rc.top + (rc.bottom - rc.top - h) / 2 - 1, calc.right + 1,
             rc.top + (rc.bottom - rc.top - h) / 2 + h + 1};
      DrawFocusRect(hdc, &f);
    }
  }
  SelectObject(hdc, oldFont);
}

void SetCheck(HWND hwnd, int check) {
  ButtonState* s = StateOf<ButtonState>(hwnd, CtlKind::Button);
  // An unchanged value causes no repaint.
  if (!s || s->check == check) return;
  s->check = check;
  InvalidateRect(hwnd, nullptr, TRUE);
}

// A click as the user makes it: automatic buttons change their state first,
// then the parent hears BN_CLICKED.
void Click(HWND hwnd) {
  UINT type = ButtonType(hwnd);
  ButtonState* s = StateOf<ButtonState>(hwnd, CtlKind::Button);
  if (!s) return;
  if (type == BS_AUTOCHECKBOX) {
    // An indeterminate box also goes to unchecked here, since its value is not zero.
    SetCheck(hwnd, s->check ? BST_UNCHECKED : BST_CHECKED);
  } else if (type == BS_AUTO3STATE) {
    // Cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
    SetCheck(hwnd, (s->check + 1) % 3);
  } else if (type == BS_AUTORADIOBUTTON) {
    // The other automatic radio buttons of its group go off.
    CWindow* w = WindowFromHandle(hwnd);
    HWND parent = w ? w->m_hwndParent : nullptr;
    if (parent) {
      // The walk wraps around the group, so coming back to hwnd ends it, as does null. Group
      // members of other types are passed over, and SetCheck ignores windows without button state.
      for (HWND x = GetNextDlgGroupItem(parent, hwnd, FALSE); x && x != hwnd;
           x = GetNextDlgGroupItem(parent, x, FALSE))
        if (ButtonType(x) == BS_AUTORADIOBUTTON) SetCheck(x, BST_UNCHECKED);
    }
    SetCheck(hwnd, BST_CHECKED);
  }
  // The parent is told last, so it reads the new state if it asks in its handler. For types that
  // are not automatic nothing has changed yet, and setting the check is left to the parent.
  NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, bool pushed) {
  ButtonState* s = StateOf<ButtonState>(hwnd, CtlKind::Button);
  if (!s || s->pushed == pushed) return;
  s->pushed = pushed;
  InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Runs before CommonMessage so that a font set by the very first message has a place to be kept.
  ButtonState* s = Ensure<ButtonState>(hwnd, CtlKind::Button);
  LRESULT r = 0;
  if (CommonMessage(hwnd, msg, wp, lp, &r)) return r;
  if (!s) return DefWindowProcA(hwnd, msg, wp, lp);
  UINT type = ButtonType(hwnd);
  switch (msg) {
    case WM_PAINT:
      PaintControl(hwnd, [&](HDC hdc) { PaintButton(hwnd, hdc); });
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased. PaintButton fills the area itself for push, check and
      // radio buttons, and a group box must leave the controls inside it showing.
      return 1;
    case WM_SETTEXT: {
      // The default procedure stores the text first, since painting reads it back from the window.
      LRESULT res = DefWindowProcA(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return res;
    }
    case WM_GETDLGCODE: {
      // Tells the dialog manager how to treat the button. A group box replaces the code instead of
      // adding to it, so it counts as a static and not as a button.
      LRESULT code = DLGC_BUTTON;
      if (type == BS_DEFPUSHBUTTON) code |= DLGC_DEFPUSHBUTTON;
      else if (type == BS_PUSHBUTTON) code |= DLGC_UNDEFPUSHBUTTON;
      else if (IsRadioType(type)) code |= DLGC_RADIOBUTTON;
      else if (type == BS_GROUPBOX) code = DLGC_STATIC;
      return code;
    }
    case BM_GETCHECK:
      return s->check;
    case BM_SETCHECK:
      // Push buttons and group boxes ignore this message.
      if (IsCheckType(type) || IsRadioType(type)) SetCheck(hwnd, static_cast<int>(wp) & 3);
      return 0;
    case BM_GETSTATE:
      // Packs the state into one number: the check value in the low two bits, pushed as 4 and
      // focus as 8. A checked button with the focus gives 9.
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPushed(hwnd, wp != 0);
      return 0;
    case BM_SETSTYLE: {
      CWindow* w = WindowFromHandle(hwnd);
      // Swaps the low word, where the button's own style bits are, and keeps the window style in
      // the high word: 0x50010000 with wParam 1 becomes 0x50010001.
      if (w) w->m_dwStyle = (w->m_dwStyle & ~0xFFFFUL) | (wp & 0xFFFF);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      if (!IsWindowEnabled(hwnd)) return 0;
      SetPushed(hwnd, true);
      SetPushed(hwnd, false);
      Click(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      s->tracking = true;
      // Capture keeps moves and the release coming here after the pointer leaves the button, which
      // lets the user drag off it to cancel.
      SetCapture(hwnd);
      SetFocus(hwnd);
      SetPushed(hwnd, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) {
        RECT rc;
        GetClientRect(hwnd, &rc);
        // Captured coordinates can be negative, so the words are read as signed: 0xFFFB must mean
        // -5 and not 65531.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        // The button pops up while the pointer is outside and goes down again when it returns.
        SetPushed(hwnd, PtInRect(&rc, p) != FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->tracking) {
        // Tracking ends before ReleaseCapture, because that sends WM_CAPTURECHANGED back here and
        // the handler should then find nothing to cancel.
        s->tracking = false;
        // Read before SetPushed clears it: a release counts as a click if the button was still
        // down, meaning the pointer was last seen inside.
        bool inside = s->pushed;
        SetPushed(hwnd, false);
        if (GetCapture() == hwnd) ReleaseCapture();
        // Comes last, with the capture already given up, so the parent's handler can open a dialog
        // or destroy the button.
        if (inside) Click(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      // Key repeat is harmless, as SetPushed ignores a value that is already set.
      if (wp == VK_SPACE) SetPushed(hwnd, true);
      return 0;
    case WM_KEYUP:
      // The pushed test drops a release whose key press went to another window.
      if (wp == VK_SPACE && s->pushed) {
        SetPushed(hwnd, false);
        Click(hwnd);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      // Losing the focus during a mouse press cancels it, and the later button release then does
      // not click.
      if (s->tracking) {
        s->tracking = false;
        SetPushed(hwnd, false);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the capture, so the release will not arrive here. The press is dropped
      // without a click.
      if (s->tracking && reinterpret_cast<HWND>(lp) != hwnd) {
        s->tracking = false;
        SetPushed(hwnd, false);
      }
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// ---- Statics ----

namespace {

// Reads text such as "#101" as the resource number 101. Text without the leading # or with nothing
// after it gives no icon. Digits are read up to the first other character. The icon is looked up
// in the window's instance, or in the program's if the window has none.
HICON IconFromText(HWND hwnd, const std::string& text) {
  if (text.size() < 2 || text[0] != '#') return nullptr;
  CWindow* w = WindowFromHandle(hwnd);
  UINT id = static_cast<UINT>(std::strtoul(text.c_str() + 1, nullptr, 10));
  HINSTANCE h = w && w->m_hinst ? w->m_hinst : W95ProgramInstance();
  return LoadIconA(h, MAKEINTRESOURCE(id));
}

void PaintStatic(HWND hwnd, HDC hdc) {
  StaticState* s = StateOf<StaticState>(hwnd, CtlKind::Static);
  RECT rc;
  GetClientRect(hwnd, &rc);
  DWORD style = StyleOf(hwnd);
  UINT type = style & SS_TYPEMASK;
  // Rectangles and frames use fixed system colours and return before the parent is asked for any.
  switch (type) {
    case SS_BLACKRECT:
      FillSolid(hdc, rc, GetSysColor(COLOR_WINDOWFRAME));
      return;
    case SS_GRAYRECT:
      FillSolid(hdc, rc, GetSysColor(COLOR_3DSHADOW));
      return;
    case SS_WHITERECT:
      FillSolid(hdc, rc, GetSysColor(COLOR_3DHILIGHT));
      return;
    case SS_BLACKFRAME:
      Bevel(hdc, rc, RGB(0, 0, 0), RGB(0, 0, 0));
      return;
    case SS_GRAYFRAME:
      Bevel(hdc, rc, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DSHADOW));
      return;
    case SS_WHITEFRAME:
      Bevel(hdc, rc, GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DHILIGHT));
      return;
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME:
      Bevel(hdc, rc, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
      return;
  }
  HBRUSH br = ParentColours(hwnd, hdc, WM_CTLCOLORSTATIC);
  FillRect(hdc, &rc, br);
  if (type == SS_ICON) {
    // Without an icon the area stays plain background; the "#" text is not drawn.
    if (s && s->icon) DrawIcon(hdc, rc.left, rc.top, s->icon);
    return;
  }
  HGDIOBJ oldFont = SelectObject(hdc, FontFor(hwnd));
  SetBkMode(hdc, TRANSPARENT);
  // Must follow ParentColours, which sets the text colour and would otherwise undo the grey.
  if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  // Left, centred and right text wraps at words; the remaining types are drawn on a single line.
  if (type == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
  else if (type == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
  else if (type == SS_LEFT) fmt |= DT_LEFT | DT_WORDBREAK;
  else fmt |= DT_LEFT | DT_SINGLELINE;
  // DT_VCENTER works on single lines, so word wrapping has to go when centring is asked for.
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  std::string text = TextOf(hwnd);
  DrawTextA(hdc, text.c_str(), -1, &rc, fmt);
  SelectObject(hdc, oldFont);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  StaticState* s = Ensure<StaticState>(hwnd, CtlKind::Static);
  LRESULT r = 0;
  if (CommonMessage(hwnd, msg, wp, lp, &r)) return r;
  if (!s) return DefWindowProcA(hwnd, msg, wp, lp);
  UINT type = StyleOf(hwnd) & SS_TYPEMASK;
  switch (msg) {
    case WM_CREATE: {
      if (type == SS_ICON) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        // The name comes from the creation data that WM_CREATE carries in lParam; a missing one
        // counts as empty text.
        s->icon = IconFromText(hwnd, cs && cs->lpszName ? cs->lpszName : "");
        // The control takes the system icon size whatever size it was made with, but keeps its
        // place: SWP_NOMOVE makes the two zeros ignored. If no icon was found, the size is left
        // alone.
        if (s->icon) SetWindowPos(hwnd, nullptr, 0, 0, GetSystemMetrics(SM_CXICON),
                                  GetSystemMetrics(SM_CYICON), SWP_NOMOVE | SWP_NOZORDER);
      }
      return 0;
    }
    case WM_PAINT:
      PaintControl(hwnd, [&](HDC hdc) { PaintStatic(hwnd, hdc); });
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTEXT: {
      LRESULT res = DefWindowProcA(hwnd, msg, wp, lp);
      // Runs after the default procedure, so TextOf returns the new text. Text that names no icon
      // clears the old one.
      if (type == SS_ICON) s->icon = IconFromText(hwnd, TextOf(hwnd));
      InvalidateRect(hwnd, nullptr, TRUE);
      return res;
    }
    case STM_SETICON: {
      // The previous icon goes back to the sender and is not destroyed here.
      HICON old = s->icon;
      s->icon = reinterpret_cast<HICON>(wp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s->icon);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      // Without SS_NOTIFY the click is swallowed and the parent hears nothing.
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (StyleOf(hwnd) & SS_NOTIFY) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace w95dlg
