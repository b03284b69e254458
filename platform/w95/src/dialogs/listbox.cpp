// The list box: strings (sorted or in order) with item data, single or
// multiple selection, the LB_ messages the programs send, LBN_ notices, and
// a vertical scroll bar shown only while the items do not fit.
#include "controls_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

namespace {

// Makes the state on the first message that arrives, so handlers need no set-up of their own.
// Returns null for an unknown handle or a window whose state belongs to another kind of control;
// the window procedure then falls back to the default handling.
ListBoxState* Ensure(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  if (!w->m_pControl) {
    auto* s = new ListBoxState;
    // The wish for a bar is read from the style once, here, and kept; later code asks wantsBar,
    // not the style.
    s->wantsBar = (w->m_dwStyle & WS_VSCROLL) != 0;
    w->m_pControl = s;
  }
  ControlState* s = static_cast<ControlState*>(w->m_pControl);
  return s->kind == CtlKind::ListBox ? static_cast<ListBoxState*>(s) : nullptr;
}

bool Multi(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// Measured from the current font at each call, so a new font needs no stored height to be
// refreshed. At least 1, because callers divide by it.
int ItemHeight(HWND hwnd) {
  HDC hdc = GetDC(nullptr);
  SelectObject(hdc, FontFor(hwnd));
  TEXTMETRICA tm;
  GetTextMetricsA(hdc, &tm);
  ReleaseDC(nullptr, hdc);
  return std::max(1, static_cast<int>(tm.tmHeight));
}

// Counts whole rows: a client area 100 pixels high with rows of 16 gives 6. At least 1, so that a
// tiny list can still show its current item.
int Visible(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return std::max(1, static_cast<int>(rc.bottom - rc.top) / ItemHeight(hwnd));
}

// The highest top index that still fills the page: 40 items with 6 visible give 34. Zero when
// everything fits.
int MaxTop(HWND hwnd, ListBoxState* s) {
  return std::max(0, static_cast<int>(s->items.size()) - Visible(hwnd));
}

// The scroll bar follows the items: shown while they do not all fit.
void UpdateScroll(HWND hwnd, ListBoxState* s) {
  // Needed without a bar too, since removed items or a taller window can leave top too far down.
  s->top = std::clamp(s->top, 0, MaxTop(hwnd, s));
  if (!s->wantsBar) return;
  int max = MaxTop(hwnd, s);
  if (StyleOf(hwnd) & LBS_DISABLENOSCROLL) {
    // A range of 0 to 0 would hide the bar, so this style keeps the maximum at 1 or more.
    SetScrollRange(hwnd, SB_VERT, 0, std::max(1, max), FALSE);
  } else {
    SetScrollRange(hwnd, SB_VERT, 0, max, FALSE);
  }
  // The client area may have changed with the bar: clamp again.
  s->top = std::clamp(s->top, 0, MaxTop(hwnd, s));
  SetScrollPos(hwnd, SB_VERT, s->top, TRUE);
}

// Called after changes to the items, the selection or the top row. LBS_NOREDRAW holds back the
// repaint only; the scroll state is still brought up to date.
void Redraw(HWND hwnd, ListBoxState* s) {
  UpdateScroll(hwnd, s);
  if (!(StyleOf(hwnd) & LBS_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
}

// Moves top by the least that shows item i: with 6 rows visible and top 0, item 8 gives top 3. It
// does not repaint or set the bar, so a Redraw must follow.
void EnsureVisible(HWND hwnd, ListBoxState* s, int i) {
  if (i < 0) return;
  int vis = Visible(hwnd);
  if (i < s->top) s->top = i;
  if (i >= s->top + vis) s->top = i - vis + 1;
}

// Takes a null text as empty and any position outside the list, such as -1, as the end. Returns
// the place used, or LB_ERRSPACE at 32767 items.
int Insert(HWND hwnd, ListBoxState* s, int at, const char* text) {
  if (s->items.size() >= 32767) return LB_ERRSPACE;
  ListItem it;
  it.text = text ? text : "";
  int n = static_cast<int>(s->items.size());
  if (at < 0 || at > n) at = n;
  s->items.insert(s->items.begin() + at, it);
  // Keeps cur on the same item: inserting at 2 while 2 is current makes it 3. A cur of -1 stays,
  // since at is never negative here.
  if (s->cur >= at) ++s->cur;
  Redraw(hwnd, s);
  return at;
}

// The place before the first greater item, ignoring case, so equal texts keep the order they were
// added in: "b" into "a", "B", "c" goes to 2.
int SortedPlace(ListBoxState* s, const char* text) {
  int i = 0;
  for (; i < static_cast<int>(s->items.size()); ++i)
    if (strcasecmp(s->items[i].text.c_str(), text ? text : "") > 0) break;
  return i;
}

// Starts behind after and wraps round, testing that item last: with 5 items and after = 3 the
// order is 4, 0, 1, 2, 3. Case is ignored. Without exact, text need only be a prefix, so an empty
// text matches the first item tried.
int Find(ListBoxState* s, int after, const char* text, bool exact) {
  int n = static_cast<int>(s->items.size());
  if (n == 0 || !text) return LB_ERR;
  size_t len = std::strlen(text);
  int start = (after < -1 || after >= n) ? 0 : after + 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    const std::string& t = s->items[i].text;
    if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0) return i;
  }
  return LB_ERR;
}

// A selection made by the user: the caret, the selection and LBN_SELCHANGE.
void UserSelect(HWND hwnd, ListBoxState* s, int i, WPARAM keys) {
  if (i < 0 || i >= static_cast<int>(s->items.size())) return;
  if (Multi(hwnd)) {
    // Toggles the one item; a plain choice in an extended list clears the others first. Single
    // selection lists do not use the selected flags: there cur is the selection.
    if ((StyleOf(hwnd) & LBS_MULTIPLESEL) || (keys & MK_CONTROL)) {
      s->items[i].selected = !s->items[i].selected;
    } else {
      for (auto& it : s->items) it.selected = false;
      s->items[i].selected = true;
    }
  }
  s->cur = i;
  EnsureVisible(hwnd, s, i);
  Redraw(hwnd, s);
  // Sent last, so a parent that asks for the selection from its handler gets the new one.
  if (StyleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_SELCHANGE);
}

void Paint(HWND hwnd, ListBoxState* s, HDC hdc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The parent may set the text colours in hdc here, so they are read after this call, and kept
  // because the loop overwrites them row by row.
  HBRUSH br = ParentColours(hwnd, hdc, WM_CTLCOLORLISTBOX);
  COLORREF fg = GetTextColor(hdc), bg = GetBkColor(hdc);
  FillRect(hdc, &rc, br);
  HGDIOBJ oldFont = SelectObject(hdc, FontFor(hwnd));
  int h = ItemHeight(hwnd);
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  // Runs until the bottom edge, so a row that fits only in part is painted although Visible does
  // not count it.
  for (int i = s->top, y = rc.top; i < static_cast<int>(s->items.size()) && y < rc.bottom; ++i, y += h) {
    bool sel = Multi(hwnd) ? s->items[i].selected : i == s->cur;
    RECT r{rc.left, y, rc.right, y + h};
    if (sel) {
      FillSolid(hdc, r, GetSysColor(COLOR_HIGHLIGHT));
      SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      SetBkColor(hdc, GetSysColor(COLOR_HIGHLIGHT));
    } else {
      SetTextColor(hdc, enabled ? fg : GetSysColor(COLOR_GRAYTEXT));
      SetBkColor(hdc, bg);
    }
    SetBkMode(hdc, TRANSPARENT);
    const std::string& t = s->items[i].text;
    ExtTextOutA(hdc, r.left + 2, y, ETO_CLIPPED, &r, t.data(), static_cast<UINT>(t.size()), nullptr);
    // Drawn after the text, on the caret row, which in a multiple selection list need not be a
    // selected one.
    if (s->focus && i == s->cur) DrawFocusRect(hdc, &r);
  }
  SelectObject(hdc, oldFont);
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  ListBoxState* s = Ensure(hwnd);
  if (!s) return DefWindowProcA(hwnd, msg, wp, lp);
  // Taken before the message is handled; a handler that adds or removes items must ask for the
  // size again.
  int n = static_cast<int>(s->items.size());
  // The cast brings back the sign, so an index of -1 sent in wp arrives as -1.
  int index = static_cast<int>(static_cast<INT_PTR>(wp));
  switch (msg) {
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      // The new font can change the row height, and with it the number of rows that fit.
      UpdateScroll(hwnd, s);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_NCDESTROY:
      // s must not be used after this.
      FreeControlState(hwnd);
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_CREATE:
      UpdateScroll(hwnd, s);
      return 0;
    case WM_SIZE:
      UpdateScroll(hwnd, s);
      return 0;
    case WM_PAINT:
      PaintControl(hwnd, [&](HDC hdc) { Paint(hwnd, s, hdc); });
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so erasing first would only cause flicker.
      return 1;
    case WM_GETDLGCODE:
      // Keeps the dialog from taking the arrow keys for moving between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING: {
      const char* t = reinterpret_cast<const char*>(lp);
      int at = (StyleOf(hwnd) & LBS_SORT) ? SortedPlace(s, t) : n;
      return Insert(hwnd, s, at, t);
    }
    case LB_INSERTSTRING:
      // -1 is let through and means the end. LBS_SORT is not looked at: the caller's position
      // counts.
      if (index < -1 || index > n) return LB_ERR;
      return Insert(hwnd, s, index, reinterpret_cast<const char*>(lp));
    case LB_DELETESTRING:
      if (index < 0 || index >= n) return LB_ERR;
      s->items.erase(s->items.begin() + index);
      // Deleting the current item leaves none current; deleting one above it moves cur up, from 3
      // to 2 when item 1 goes.
      if (s->cur == index) s->cur = -1;
      else if (s->cur > index) --s->cur;
      Redraw(hwnd, s);
      return static_cast<LRESULT>(s->items.size());
    case LB_RESETCONTENT:
      s->items.clear();
      s->cur = -1;
      s->top = 0;
      Redraw(hwnd, s);
      return 0;
    case LB_GETCOUNT:
      return n;
    case LB_GETCURSEL:
      // In a multiple selection list cur is the caret, and it is reported only if that item is
      // selected.
      if (Multi(hwnd)) return s->cur >= 0 && s->cur < n && s->items[s->cur].selected ? s->cur : LB_ERR;
      return s->cur >= 0 ? s->cur : LB_ERR;
    case LB_SETCURSEL:
      if (Multi(hwnd)) return LB_ERR;
      // -1 is the way to clear the selection, and it returns LB_ERR as well. No notice goes out:
      // LBN_SELCHANGE is sent for choices by mouse and keyboard.
      if (index < 0 || index >= n) {
        s->cur = -1;
        Redraw(hwnd, s);
        return LB_ERR;
      }
      s->cur = index;
      EnsureVisible(hwnd, s, index);
      Redraw(hwnd, s);
      return index;
    case LB_GETSEL:
      if (index < 0 || index >= n) return LB_ERR;
      return Multi(hwnd) ? s->items[index].selected : index == s->cur;
    case LB_SETSEL: {
      if (!Multi(hwnd)) return LB_ERR;
      int i = static_cast<int>(lp);
      // -1 means all items, and the caret then stays where it is.
      if (i == -1) {
        for (auto& it : s->items) it.selected = wp != 0;
      } else {
        if (i < 0 || i >= n) return LB_ERR;
        s->items[i].selected = wp != 0;
        s->cur = i;
      }
      Redraw(hwnd, s);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!Multi(hwnd)) return LB_ERR;
      int c = 0;
      for (auto& it : s->items) c += it.selected;
      return c;
    }
    case LB_GETSELITEMS: {
      if (!Multi(hwnd)) return LB_ERR;
      int* out = reinterpret_cast<int*>(lp);
      int c = 0;
      // wp is the room in the caller's array, and no more than that many entries are written.
      for (int i = 0; i < n && c < index; ++i)
        if (s->items[i].selected) out[c++] = i;
      return c;
    }
    case LB_GETTEXT:
      if (index < 0 || index >= n) return LB_ERR;
      // Copies the closing zero too, so the buffer needs one byte more than the length returned
      // here and by LB_GETTEXTLEN.
      if (lp) std::memcpy(reinterpret_cast<char*>(lp), s->items[index].text.c_str(), s->items[index].text.size() + 1);
      return static_cast<LRESULT>(s->items[index].text.size());
    case LB_GETTEXTLEN:
      if (index < 0 || index >= n) return LB_ERR;
      return static_cast<LRESULT>(s->items[index].text.size());
    case LB_FINDSTRING:
      return Find(s, index, reinterpret_cast<const char*>(lp), false);
    case LB_FINDSTRINGEXACT:
      return Find(s, index, reinterpret_cast<const char*>(lp), true);
    case LB_SELECTSTRING: {
      int i = Find(s, index, reinterpret_cast<const char*>(lp), false);
      if (i == LB_ERR || Multi(hwnd)) return LB_ERR;
      s->cur = i;
      EnsureVisible(hwnd, s, i);
      Redraw(hwnd, s);
      return i;
    }
    case LB_GETITEMDATA:
      if (index < 0 || index >= n) return LB_ERR;
      return s->items[index].data;
    case LB_SETITEMDATA:
      if (index < 0 || index >= n) return LB_ERR;
      s->items[index].data = lp;
      return 0;
    case LB_GETTOPINDEX:
      return s->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list. An index past the last full page is cut by Redraw:
      // 39 of 40 items with 6 visible becomes 34.
      if (index < 0 || (index >= n && n > 0)) return LB_ERR;
      s->top = index;
      Redraw(hwnd, s);
      return 0;
    case LB_GETITEMHEIGHT:
      return ItemHeight(hwnd);
    case LB_GETITEMRECT: {
      if (index < 0 || index >= n || !lp) return LB_ERR;
      RECT rc;
      GetClientRect(hwnd, &rc);
      // Relative to the top row, so an item scrolled off above gets negative coordinates. With top
      // 34 and rows of 16, item 36 lies from 32 to 48.
      int h = ItemHeight(hwnd);
      *reinterpret_cast<RECT*>(lp) = {rc.left, (index - s->top) * h, rc.right, (index - s->top + 1) * h};
      return 0;
    }
    case LB_GETCARETINDEX:
      return s->cur;
    case LB_SETCARETINDEX:
      if (index < 0 || index >= n) return LB_ERR;
      s->cur = index;
      EnsureVisible(hwnd, s, index);
      Redraw(hwnd, s);
      return 0;
    case WM_VSCROLL: {
      int vis = Visible(hwnd);
      int top = s->top;
      switch (LOWORD(wp)) {
        case SB_LINEUP: top -= 1; break;
        case SB_LINEDOWN: top += 1; break;
        case SB_PAGEUP: top -= vis; break;
        case SB_PAGEDOWN: top += vis; break;
        case SB_THUMBPOSITION:
        // The thumb position comes as 16 bits in the high word.
        case SB_THUMBTRACK: top = static_cast<short>(HIWORD(wp)); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = n; break;
        default: return 0;
      }
      // The cases above may run past either end, as SB_BOTTOM does with n; this brings them back
      // into range.
      s->top = std::clamp(top, 0, MaxTop(hwnd, s));
      Redraw(hwnd, s);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Taking the focus comes first, so a parent gets LBN_SETFOCUS before LBN_SELCHANGE.
      SetFocus(hwnd);
      int y = static_cast<short>(HIWORD(lp));
      int i = s->top + y / ItemHeight(hwnd);
      // A click in the empty space below the last item changes nothing but the focus.
      if (y < 0 || i >= n) return 0;
      if (msg == WM_LBUTTONDOWN) {
        UserSelect(hwnd, s, i, wp);
      } else if (StyleOf(hwnd) & LBS_NOTIFY) {
        NotifyParent(hwnd, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (n == 0) return 0;
      int vis = Visible(hwnd);
      // With no current item, Down goes to the first item and not the second.
      int i = s->cur < 0 ? 0 : s->cur;
      switch (wp) {
        case VK_UP: i -= 1; break;
        case VK_DOWN: i += (s->cur < 0 ? 0 : 1); break;
        // A page is one row less than is visible, so with 6 rows it moves by 5 and one row stays
        // in view.
        case VK_PRIOR: i -= vis - 1; break;
        case VK_NEXT: i += vis - 1; break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        default: return 0;
      }
      // At either end the index is held, and the item there is chosen again.
      UserSelect(hwnd, s, std::clamp(i, 0, n - 1), 0);
      return 0;
    }
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (StyleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      if (StyleOf(hwnd) & LBS_NOTIFY) NotifyParent(hwnd, LBN_KILLFOCUS);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace w95dlg
