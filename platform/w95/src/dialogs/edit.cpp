// The single-line edit control: text, selection and caret, typing, the EM_
// messages the programs send, EN_CHANGE, and horizontal scrolling of a text
// wider than the control (ES_AUTOHSCROLL).
#include "controls_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

namespace {

// Paint, ClientWidth, IndexFromX and EM_GETRECT all apply this same margin; if one used another
// value, clicks and the caret would no longer line up with the drawn text.
constexpr int kMargin = 2;  // pixels between the client edge and the text

// Creates the state on the first message that reaches the window, so no message has to come first.
// The kind is checked before the downcast: a window holding another control's state yields null,
// and EditProc then hands the message to DefWindowProcA.
EditState* Ensure(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  if (!w->m_pControl) w->m_pControl = new EditState;
  ControlState* s = static_cast<ControlState*>(w->m_pControl);
  return s->kind == CtlKind::Edit ? static_cast<EditState*>(s) : nullptr;
}

// Returns the window's own m_strText by reference, so an assignment through it changes the
// window's text at once. The handle must belong to a live window, since the lookup is not tested
// here; EditProc ensures this by calling Ensure first.
std::string& TextRef(HWND hwnd) { return WindowFromHandle(hwnd)->m_strText; }

// Measures the first n characters in the control's font on a screen DC, so it also works outside
// WM_PAINT. An n beyond the end is cut to the string's length.
int Width(HWND hwnd, const std::string& s, int n) {
  HDC hdc = GetDC(nullptr);
  SelectObject(hdc, FontFor(hwnd));
  SIZE sz{};
  GetTextExtentPoint32A(hdc, s.data(), std::min<int>(n, static_cast<int>(s.size())), &sz);
  ReleaseDC(nullptr, hdc);
  return sz.cx;
}

// Gives one '*' for each stored character, so an index into the shown text is also an index into
// the real text. Caret, selection and hit testing rely on that.
std::string Shown(HWND hwnd) {
  const std::string& t = TextRef(hwnd);
  if (StyleOf(hwnd) & ES_PASSWORD) return std::string(t.size(), '*');
  return t;
}

int ClientWidth(HWND hwnd) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  return std::max(0, static_cast<int>(rc.right - rc.left) - 2 * kMargin);
}

// Keeps the caret inside the visible part of the text.
void ScrollToCaret(HWND hwnd, EditState* s) {
  // Without ES_AUTOHSCROLL the offset stays 0, because Replace keeps single-line input within the
  // visible width instead.
  if (!(StyleOf(hwnd) & ES_AUTOHSCROLL)) {
    s->scrollX = 0;
    return;
  }
  std::string shown = Shown(hwnd);
  int x = Width(hwnd, shown, s->selEnd);
  int w = ClientWidth(hwnd);
  // Jumps a third of the width further than needed, so that typing on does not scroll at each
  // character. With w = 90, scrollX = 0 and the caret at x = 200, scrollX becomes 140 and the
  // caret shows at 60.
  if (x - s->scrollX > w) s->scrollX = x - w + w / 3;
  // The same jump to the left: with w = 90 and scrollX = 140, a caret at x = 100 gives scrollX =
  // 70 and shows at 30.
  if (x < s->scrollX) s->scrollX = std::max(0, x - w / 3);
  int total = Width(hwnd, shown, static_cast<int>(shown.size()));
  // Pulls the text back when blank space would show after its end. If the text of the first
  // example is just 200 wide, 200 - 140 is less than 90, so scrollX drops to 110 and the text ends
  // at the right edge.
  if (total - s->scrollX < w) s->scrollX = std::max(0, total - w);
}

// The new text and selection must be stored before this call, because the parent may read the
// control while it handles either notification.
void Changed(HWND hwnd, EditState* s) {
  s->modified = true;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  NotifyParent(hwnd, EN_UPDATE);
  NotifyParent(hwnd, EN_CHANGE);
}

// selStart is the anchor and selEnd the caret; start may be greater than end. With a length of 5,
// (0, -1) selects 0 to 5 and (9, 9) puts the caret at 5.
void SetSel(HWND hwnd, EditState* s, int start, int end) {
  int len = static_cast<int>(TextRef(hwnd).size());
  if (start < 0) {
    // -1 removes the selection, leaving the caret where it is.
    start = end = s->selEnd;
  }
  if (end < 0 || end > len) end = len;
  if (start > len) start = len;
  s->selStart = start;
  s->selEnd = end;
  ScrollToCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Replaces the selection with text as typing or EM_REPLACESEL does: within
// the limit and, without ES_AUTOHSCROLL, within the control's width.
bool Replace(HWND hwnd, EditState* s, std::string text, bool typed) {
  DWORD style = StyleOf(hwnd);
  // A single-line control keeps just what stands before the first line break: "ab\r\ncd" inserts
  // "ab".
  if (!(style & ES_MULTILINE)) {
    size_t nl = text.find_first_of("\r\n");
    if (nl != std::string::npos) text.erase(nl);
  }
  if (style & ES_UPPERCASE)
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (style & ES_LOWERCASE)
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string& t = TextRef(hwnd);
  int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  a = std::clamp(a, 0, static_cast<int>(t.size()));
  b = std::clamp(b, 0, static_cast<int>(t.size()));
  // The selected characters are about to go, so they count as free room. With a limit of 10, 8
  // characters present and 3 of them selected, room is 10 - 5 = 5, and a text of 7 loses its last
  // 2. Room can be negative if the text already exceeds the limit, hence the max with 0 below.
  int room = s->limit - (static_cast<int>(t.size()) - (b - a));
  bool cut = false;
  if (static_cast<int>(text.size()) > room) {
    text.resize(std::max(0, room));
    cut = true;
  }
  std::string next = t.substr(0, a) + text + t.substr(b);
  if (!(style & ES_AUTOHSCROLL) && !(style & ES_MULTILINE)) {
    // A control that does not scroll takes no more than it can show.
    std::string shown = (style & ES_PASSWORD) ? std::string(next.size(), '*') : next;
    // Drops characters from the end of the inserted part alone and measures the whole result again
    // each time. The text around the selection is never shortened, so the loop also ends when
    // nothing is left to insert.
    while (!text.empty() && Width(hwnd, shown, static_cast<int>(shown.size())) > ClientWidth(hwnd)) {
      text.pop_back();
      next = t.substr(0, a) + text + t.substr(b);
      shown = (style & ES_PASSWORD) ? std::string(next.size(), '*') : next;
      cut = true;
    }
  }
  if (cut) NotifyParent(hwnd, EN_MAXTEXT);
  // A typed character that found no room leaves text, modified flag and parent untouched except
  // for EN_MAXTEXT. This has to come before the assignment to t.
  if (typed && text.empty() && a == b) return false;
  t = next;
  s->selStart = s->selEnd = a + static_cast<int>(text.size());
  Changed(hwnd, s);
  return true;
}

int IndexFromX(HWND hwnd, EditState* s, int x) {
  std::string shown = Shown(hwnd);
  // Turns a client x into a distance from the start of the text: with scrollX = 40, a click at x =
  // 12 gives 50.
  int target = x - kMargin + s->scrollX;
  int best = 0;
  for (int i = 0; i <= static_cast<int>(shown.size()); ++i) {
    int w = Width(hwnd, shown, i);
    if (w <= target) best = i;
    if (i > 0) {
      int prev = Width(hwnd, shown, i - 1);
      // Picks the nearer edge of the character that was hit. With edges at 8 and 16, target 13 is
      // 5 from the left and 3 from the right and gives the index after the character; target 11
      // gives the one before. A negative target ends the loop at once with 0.
      if (target > prev && target < w && target - prev > w - target) best = i;
    }
    if (w > target) break;
  }
  return best;
}

void Paint(HWND hwnd, EditState* s, HDC hdc) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  bool readOnly = (StyleOf(hwnd) & ES_READONLY) || !IsWindowEnabled(hwnd);
  // ParentColours comes before the grey text colour is set below, so that a disabled control ends
  // up grey whatever colour the parent chose.
  HBRUSH br = ParentColours(hwnd, hdc, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  FillRect(hdc, &rc, br);
  HGDIOBJ oldFont = SelectObject(hdc, FontFor(hwnd));
  TEXTMETRICA tm;
  GetTextMetricsA(hdc, &tm);
  std::string shown = Shown(hwnd);
  // Centres the line vertically: 20 pixels of height and a 13 pixel font give an offset of 3. A
  // font taller than the control starts at the top.
  int y = rc.top + std::max(0, static_cast<int>(rc.bottom - rc.top - tm.tmHeight) / 2);
  if (StyleOf(hwnd) & ES_MULTILINE) y = rc.top + 1;
  int x0 = rc.left + kMargin - s->scrollX;
  DWORD align = StyleOf(hwnd) & 3;
  int total = Width(hwnd, shown, static_cast<int>(shown.size()));
  if (!(StyleOf(hwnd) & ES_AUTOHSCROLL)) {
    if (align == ES_CENTER) x0 = rc.left + (rc.right - rc.left - total) / 2;
    if (align == ES_RIGHT) x0 = rc.right - kMargin - total;
  }
  RECT clip{rc.left + 1, rc.top, rc.right - 1, rc.bottom};
  if (!IsWindowEnabled(hwnd)) SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(hdc, TRANSPARENT);
  ExtTextOutA(hdc, x0, y, ETO_CLIPPED, &clip, shown.data(), static_cast<UINT>(shown.size()), nullptr);
  int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  if (a != b && (s->focus || (StyleOf(hwnd) & ES_NOHIDESEL))) {
    // The selected part is drawn a second time over the plain text, starting at the width of the
    // characters before it.
    int xa = x0 + Width(hwnd, shown, a);
    SetBkMode(hdc, OPAQUE);
    SetBkColor(hdc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    ExtTextOutA(hdc, xa, y, ETO_CLIPPED, &clip, shown.data() + a, static_cast<UINT>(b - a), nullptr);
  }
  if (s->focus) {
    int xc = x0 + Width(hwnd, shown, s->selEnd);
    RECT caret{xc, y, xc + 1, y + tm.tmHeight};
    // When the caret lies outside the clip box the intersection is empty, and FillRect draws
    // nothing.
    IntersectRect(&caret, &caret, &clip);
    FillRect(hdc, &caret, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  SelectObject(hdc, oldFont);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  EditState* s = Ensure(hwnd);
  if (!s) return DefWindowProcA(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      // Character widths change with the font, so the old scroll offset may no longer show the
      // caret.
      ScrollToCaret(hwnd, s);
      if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_NCDESTROY:
      // The state is gone after this call; s must not be used below it.
      FreeControlState(hwnd);
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
      // The initial text is stored without EN_CHANGE, so a dialog gets no change message for the
      // text in its template.
      if (cs && cs->lpszName) TextRef(hwnd) = cs->lpszName;
      return 0;
    }
    case WM_SETTEXT: {
      const char* t = reinterpret_cast<const char*>(lp);
      std::string next = t ? t : "";
      if (static_cast<int>(next.size()) > s->limit) next.resize(s->limit);
      TextRef(hwnd) = next;
      // Does not go through Changed, which would set the modified flag; text set by the program
      // counts as unmodified.
      s->selStart = s->selEnd = 0;
      s->scrollX = 0;
      s->modified = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, EN_UPDATE);
      NotifyParent(hwnd, EN_CHANGE);
      return TRUE;
    }
    case WM_PAINT:
      PaintControl(hwnd, [&](HDC hdc) { Paint(hwnd, s, hdc); });
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so a separate erase would just flicker.
      return 1;
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETSEL: {
      int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(a);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(b);
      // The packed result has 16 bits for each end; larger positions come back through the
      // pointers alone.
      return MAKELONG(a, b);
    }
    case EM_SETSEL:
      // The casts keep the sign, so that -1 reaches SetSel as -1.
      SetSel(hwnd, s, static_cast<int>(static_cast<INT_PTR>(wp)), static_cast<int>(lp));
      return 0;
    case EM_REPLACESEL:
      // ES_READONLY is not tested here: it stops the user's editing, while the program can still
      // replace text.
      Replace(hwnd, s, lp ? reinterpret_cast<const char*>(lp) : "", false);
      return 0;
    case EM_LIMITTEXT: {
      int n = static_cast<int>(wp);
      // A count of zero or less lifts the limit to 0x7FFFFFFE. Text already present is not cut;
      // the limit applies to later insertions and WM_SETTEXT.
      s->limit = n <= 0 ? 0x7FFFFFFE : n;
      return 0;
    }
    case EM_GETLIMITTEXT:
      return s->limit;
    case EM_GETMODIFY:
      return s->modified;
    case EM_SETMODIFY:
      s->modified = wp != 0;
      return 0;
    case EM_GETLINECOUNT:
      return 1;
    case EM_LINELENGTH:
      return static_cast<LRESULT>(TextRef(hwnd).size());
    case EM_LINEINDEX:
      return 0;
    case EM_GETLINE: {
      // The first WORD of the buffer holds its size; the line is not ended.
      if (!lp) return 0;
      WORD size;
      // The size must be read before the copy below, which overwrites the same bytes. A size of 80
      // with a text of 5 copies 5 characters, and the caller must end the string from the returned
      // count.
      std::memcpy(&size, reinterpret_cast<void*>(lp), sizeof size);
      const std::string& t = TextRef(hwnd);
      size_t n = std::min<size_t>(size, t.size());
      std::memcpy(reinterpret_cast<char*>(lp), t.data(), n);
      return static_cast<LRESULT>(n);
    }
    case EM_SETREADONLY: {
      CWindow* w = WindowFromHandle(hwnd);
      if (w) w->m_dwStyle = wp ? (w->m_dwStyle | ES_READONLY) : (w->m_dwStyle & ~ES_READONLY);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SCROLLCARET:
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_GETRECT:
      if (lp) {
        GetClientRect(hwnd, reinterpret_cast<RECT*>(lp));
        InflateRect(reinterpret_cast<RECT*>(lp), -kMargin, 0);
      }
      return 0;
    case EM_CANUNDO:
      return FALSE;
    case WM_CLEAR:
    case WM_CUT:
      if (!(StyleOf(hwnd) & ES_READONLY) && s->selStart != s->selEnd) Replace(hwnd, s, "", false);
      return 0;
    case WM_CHAR: {
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      unsigned char c = static_cast<unsigned char>(wp);
      if (c == VK_BACK) {
        // Backspace without a selection first selects the character before the caret, then deletes
        // like any selection. At position 0 nothing gets selected, so no EN_CHANGE is sent.
        if (s->selStart == s->selEnd && s->selEnd > 0) s->selStart = s->selEnd - 1;
        if (s->selStart != s->selEnd) Replace(hwnd, s, "", false);
        return 0;
      }
      if (c < 0x20) return 0;
      if ((StyleOf(hwnd) & ES_NUMBER) && !std::isdigit(c)) return 0;
      Replace(hwnd, s, std::string(1, static_cast<char>(c)), true);
      return 0;
    }
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      int len = static_cast<int>(TextRef(hwnd).size());
      int caret = s->selEnd;
      switch (wp) {
        case VK_LEFT:
          caret = std::max(0, caret - 1);
          break;
        case VK_RIGHT:
          caret = std::min(len, caret + 1);
          break;
        case VK_HOME:
          caret = 0;
          break;
        case VK_END:
          caret = len;
          break;
        case VK_DELETE:
          if (StyleOf(hwnd) & ES_READONLY) return 0;
          // The mirror of Backspace: the character after the caret is selected, then removed. At
          // the end of the text nothing happens.
          if (s->selStart == s->selEnd && s->selEnd < len) s->selEnd = s->selEnd + 1;
          if (s->selStart != s->selEnd) Replace(hwnd, s, "", false);
          return 0;
        default:
          return 0;
      }
      s->selEnd = caret;
      // With Shift the anchor stays and the selection grows or shrinks: from 2 to 5, Shift+Left
      // gives 2 to 4. Without Shift both ends meet at the new caret.
      if (!shift) s->selStart = caret;
      ScrollToCaret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      // The cast to short keeps coordinates left of the control negative; the drag below, which
      // runs under capture, depends on it too.
      int i = IndexFromX(hwnd, s, static_cast<short>(LOWORD(lp)));
      s->selEnd = i;
      if (!(wp & MK_SHIFT)) s->selStart = i;
      s->mouseDown = true;
      SetCapture(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->mouseDown) {
        s->selEnd = IndexFromX(hwnd, s, static_cast<short>(LOWORD(lp)));
        ScrollToCaret(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->mouseDown) {
        s->mouseDown = false;
        // Capture is released only if this window still holds it, so another window's capture is
        // left alone.
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      SetSel(hwnd, s, 0, -1);
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_SIZE:
      ScrollToCaret(hwnd, s);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace w95dlg
