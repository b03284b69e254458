// The control verbs for dialogs and property sheets, run in the program that
// owns the window: list the controls with their state, set a text, check a
// box, choose a radio button, press a button, choose a list item, choose a
// page. Each acts as the user would, so the program hears what it would
// hear (EN_CHANGE, BN_CLICKED, LBN_SELCHANGE).
#include <w95/commctrl.h>

#include "controls_internal.h"
#include "../shared/escape_text.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

namespace {

// Answers the control verbs inside the program that owns the window, by sending its controls the
// messages a user's actions would cause. The registrar at the end enters each handler under its
// verb name; a handler checks its arguments with Need, finds its target with FindControl where it
// acts on a single control, and leaves its reply or refusal in out. The result is 0 when the verb
// ran, 1 when the target is missing or refuses, and 2 for wrong usage. The listing goes through
// DescribeControls and DescribeOne, whose key=value lines ParseControls in ctl_dialogs.cpp reads
// back.
std::string Quote(const std::string& s) { return "\"" + w95text::EscapeText(s) + "\""; }

std::string KindOf(HWND h) {
  std::string cls = ClassNameOf(h);
  DWORD st = StyleOf(h);
  if (!strcasecmp(cls.c_str(), "button")) {
    // The type is a number in the low style bits, not a set of flags, so it is masked out and
    // compared whole. Types without a name here are reported as "push".
    switch (st & BS_TYPEMASK) {
      case BS_DEFPUSHBUTTON: return "defpush";
      case BS_CHECKBOX: return "checkbox";
      case BS_AUTOCHECKBOX: return "autocheckbox";
      case BS_RADIOBUTTON: return "radio";
      case BS_AUTORADIOBUTTON: return "autoradio";
      case BS_3STATE: return "3state";
      case BS_AUTO3STATE: return "auto3state";
      case BS_GROUPBOX: return "groupbox";
      default: return "push";
    }
  }
  if (!strcasecmp(cls.c_str(), "static")) {
    switch (st & SS_TYPEMASK) {
      case SS_ICON: return "icon";
      case SS_BLACKRECT: return "blackrect";
      case SS_GRAYRECT: return "grayrect";
      case SS_WHITERECT: return "whiterect";
      case SS_BLACKFRAME: return "blackframe";
      case SS_GRAYFRAME: return "grayframe";
      case SS_WHITEFRAME: return "whiteframe";
      default: return "text";
    }
  }
  if (!strcasecmp(cls.c_str(), "edit")) return "edit";
  if (!strcasecmp(cls.c_str(), "listbox")) return "listbox";
  return "window";
}

void DescribeOne(HWND h, int depth, std::string* out) {
  CWindow* w = WindowFromHandle(h);
  if (!w) return;
  char buf[160];
  RECT r = w->m_rcWindow;
  // The width argument pads an empty string, which gives two blanks for each level of depth; the
  // reader divides the indent by two to get the depth back.
  std::snprintf(buf, sizeof buf, "%*sid=%d class=%s kind=%s", depth * 2, "", IdOf(h),
                ClassNameOf(h).c_str(), KindOf(h).c_str());
  std::string line = buf;
  // Appended to the string and not printed into buf, because a window text can be longer than the
  // buffer.
  line += " text=" + Quote(w->m_strText);
  std::snprintf(buf, sizeof buf, " visible=%d enabled=%d focus=%d rect=%d,%d,%d,%d",
                (w->m_dwStyle & WS_VISIBLE) ? 1 : 0, (w->m_dwStyle & WS_DISABLED) ? 0 : 1,
                GetFocus() == h ? 1 : 0, static_cast<int>(r.left), static_cast<int>(r.top),
                static_cast<int>(r.right), static_cast<int>(r.bottom));
  line += buf;
  if (auto* b = StateOf<ButtonState>(h, CtlKind::Button)) line += " checked=" + std::to_string(b->check);
  if (auto* e = StateOf<EditState>(h, CtlKind::Edit)) {
    // selEnd is the caret and may lie before selStart when the selection was made backwards:
    // selStart 7 and selEnd 3 are reported as sel=3,7.
    int a = std::min(e->selStart, e->selEnd), z = std::max(e->selStart, e->selEnd);
    line += " sel=" + std::to_string(a) + "," + std::to_string(z) + " modified=" + (e->modified ? "1" : "0");
  }
  if (auto* l = StateOf<ListBoxState>(h, CtlKind::ListBox)) {
    line += " count=" + std::to_string(l->items.size()) + " cursel=" + std::to_string(l->cur) +
            " top=" + std::to_string(l->top);
    std::string items;
    for (size_t i = 0; i < l->items.size(); ++i) items += (i ? "|" : "") + l->items[i].text;
    line += " items=" + Quote(items);
  }
  if (DialogOf(h)) line += " dialog=1";
  *out += line + "\n";
  // Only dialogs and property sheets are opened up; the children of another window are not listed.
  if (DialogOf(h) || IsPropertySheet(h))
    for (HWND c : w->m_ahwndChildren) DescribeOne(c, depth + 1, out);
}

// The control a verb names: an id (in the window or in the current page of
// a sheet) or, failing that, the text of a control ("OK", "Apply").
HWND FindControl(HWND hwnd, const std::string& which) {
  // The current page goes in front of the sheet frame, so when both have a control with the same
  // id or text, the one on the page is taken. Only direct children of these roots are searched.
  std::vector<HWND> roots{hwnd};
  if (HWND page = SheetCurrentPage(hwnd)) roots.insert(roots.begin(), page);
  char* end = nullptr;
  long id = std::strtol(which.c_str(), &end, 10);
  // The whole word has to be a number: "12" can be an id, "12a" can only be a text.
  bool numeric = !which.empty() && end && *end == 0;
  for (HWND r : roots) {
    CWindow* w = WindowFromHandle(r);
    if (!w) continue;
    for (HWND c : w->m_ahwndChildren)
      if (numeric && IdOf(c) == id) return c;
  }
  // Texts are tried only after no id matched in either root, so a button labelled "5" is still
  // found when no control has id 5. The text matches with or without its ampersand, in either
  // case.
  for (HWND r : roots) {
    CWindow* w = WindowFromHandle(r);
    if (!w) continue;
    for (HWND c : w->m_ahwndChildren) {
      std::string t = TextOf(c), plain;
      for (char ch : t)
        if (ch != '&') plain += ch;
      if (!strcasecmp(plain.c_str(), which.c_str()) || !strcasecmp(t.c_str(), which.c_str())) return c;
    }
  }
  return nullptr;
}

// The count leaves out the window, which the usage texts show first but which reaches a handler as
// hwnd; a[0] is therefore the first word after it.
int Need(const std::vector<std::string>& a, size_t n, const char* usage, std::string* out) {
  if (a.size() >= n) return 0;
  *out = std::string("usage: ") + usage;
  return 2;
}

int VerbControls(HWND hwnd, const std::vector<std::string>&, std::string* out) {
  CWindow* w = WindowFromHandle(hwnd);
  // Checked here because DescribeControls has no way to report an unknown window and would just
  // return less text.
  if (!w) {
    *out = "no such window in this program";
    return 1;
  }
  *out = DescribeControls(hwnd);
  return 0;
}

int VerbSetText(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 2, "settext WINDOW ID TEXT", out)) return r;
  HWND c = FindControl(hwnd, a[0]);
  if (!c) {
    *out = "no control " + a[0];
    return 1;
  }
  if (StateOf<EditState>(c, CtlKind::Edit)) {
    // As typed over the whole old text: EN_CHANGE follows.
    SetFocus(c);
    // 0 to -1 selects the whole text, so the replacement that follows leaves nothing of the old
    // one.
    SendMessageA(c, EM_SETSEL, 0, -1);
    SendMessageA(c, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(a[1].c_str()));
  } else {
    // A control that is not an edit box has no selection to type over, so its window text is set
    // directly.
    SetWindowTextA(c, a[1].c_str());
  }
  *out = "text of " + a[0] + " is " + Quote(TextOf(c));
  return 0;
}

int VerbCheck(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 1, "check WINDOW ID [0|1]", out)) return r;
  HWND c = FindControl(hwnd, a[0]);
  ButtonState* b = c ? StateOf<ButtonState>(c, CtlKind::Button) : nullptr;
  if (!b) {
    *out = "no check box " + a[0];
    return 1;
  }
  // Without a second argument the box is to be checked. Three clicks are enough for a full round
  // of a three-state box: from 1 to a wanted 0 it goes 1, 2, 0 in two clicks.
  int want = a.size() > 1 ? std::atoi(a[1].c_str()) : 1;
  // A click as the user makes it, until the box shows what was asked (a box
  // the program checks itself may take its own decision).
  for (int i = 0; i < 3 && b && b->check != want; ++i) {
    SendMessageA(c, BM_CLICK, 0, 0);
    // The click runs the program's own code, which may destroy the control and free its state, so
    // the pointer is fetched again. When it is gone the loop ends and the reply gives -1.
    b = StateOf<ButtonState>(c, CtlKind::Button);
  }
  *out = "check of " + a[0] + " is " + std::to_string(b ? b->check : -1);
  return 0;
}

int VerbPress(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 1, "press WINDOW ID|TEXT", out)) return r;
  HWND c = FindControl(hwnd, a[0]);
  if (!c || !StateOf<ButtonState>(c, CtlKind::Button)) {
    *out = "no button " + a[0];
    return 1;
  }
  // A user cannot click a disabled button, so the verb refuses instead of sending the click.
  if (!IsWindowEnabled(c)) {
    *out = "button " + a[0] + " is disabled";
    return 1;
  }
  // Read before the click, since pressing a button such as OK can close the dialog and destroy the
  // control.
  int id = IdOf(c);
  SendMessageA(c, BM_CLICK, 0, 0);
  *out = "pressed " + std::to_string(id);
  return 0;
}

int VerbSelect(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 2, "select WINDOW ID INDEX|TEXT", out)) return r;
  HWND c = FindControl(hwnd, a[0]);
  ListBoxState* l = c ? StateOf<ListBoxState>(c, CtlKind::ListBox) : nullptr;
  if (!l) {
    *out = "no list box " + a[0];
    return 1;
  }
  char* end = nullptr;
  long i = std::strtol(a[1].c_str(), &end, 10);
  // An argument that is not wholly a number is looked up as an item's full text, with -1 starting
  // the search at the top. A failed search returns a negative value, which the range test below
  // turns away. An item whose text is itself a number has to be chosen by index.
  if (!(end && *end == 0)) i = SendMessageA(c, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(a[1].c_str()));
  if (i < 0 || i >= static_cast<long>(l->items.size())) {
    *out = "no item " + a[1];
    return 1;
  }
  SendMessageA(c, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  // LB_SETCURSEL does not notify the parent as a user's click does, so the notification is sent by
  // hand, and only if the list box was made to give it.
  if (StyleOf(c) & LBS_NOTIFY) NotifyParent(c, LBN_SELCHANGE);
  *out = "selected " + std::to_string(i);
  return 0;
}

int VerbPage(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 1, "page WINDOW N|TITLE", out)) return r;
  std::string err;
  // The sheet's own code decides what names a page and supplies the error text passed on here.
  if (!SheetSelectPage(hwnd, a[0], &err)) {
    *out = err;
    return 1;
  }
  *out = "page " + a[0];
  return 0;
}

// vscroll|hscroll REQUEST [POS]: what the window's scroll bar sends when the
// user works it: the request, then SB_ENDSCROLL; a dragged thumb sends
// SB_THUMBTRACK while it moves and SB_THUMBPOSITION where it is let go.
int Scroll(HWND hwnd, UINT msg, const std::vector<std::string>& a, std::string* out) {
  if (int r = Need(a, 1, "vscroll|hscroll WINDOW up|down|pageup|pagedown|top|bottom|thumb POS", out)) return r;
  if (!WindowFromHandle(hwnd)) {
    *out = "no such window in this program";
    return 1;
  }
  struct Name {
    const char* name;
    UINT code;
  } names[] = {{"up", SB_LINEUP},     {"down", SB_LINEDOWN}, {"pageup", SB_PAGEUP}, {"pagedown", SB_PAGEDOWN},
               {"top", SB_TOP},       {"bottom", SB_BOTTOM}, {"thumb", SB_THUMBPOSITION}};
  // -1 marks an unknown word; 0 cannot, because SB_LINEUP is 0.
  int code = -1;
  for (const Name& n : names)
    if (!strcasecmp(n.name, a[0].c_str())) code = static_cast<int>(n.code);
  if (code < 0) {
    *out = "unknown scroll request " + a[0];
    return 2;
  }
  int pos = a.size() > 1 ? std::atoi(a[1].c_str()) : 0;
  if (code == SB_THUMBPOSITION) {
    // The thumb alone needs a position. Need fails here for certain, as fewer than two words were
    // given, and supplies both the usage text and the result 2.
    if (a.size() < 2) return Need(a, 2, "vscroll|hscroll WINDOW thumb POS", out);
    // The position travels in the high word of wParam, which is 16 bits wide.
    SendMessageA(hwnd, msg, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
    SendMessageA(hwnd, msg, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
  } else {
    SendMessageA(hwnd, msg, MAKEWPARAM(code, 0), 0);
  }
  SendMessageA(hwnd, msg, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  int bar = msg == WM_VSCROLL ? SB_VERT : SB_HORZ;
  *out = "scroll position " + std::to_string(GetScrollPos(hwnd, bar));
  return 0;
}
int VerbVScroll(HWND hwnd, const std::vector<std::string>& a, std::string* out) { return Scroll(hwnd, WM_VSCROLL, a, out); }
int VerbHScroll(HWND hwnd, const std::vector<std::string>& a, std::string* out) { return Scroll(hwnd, WM_HSCROLL, a, out); }

struct Registrar {
  // Runs while the program's static objects are being built. The language sets no order between
  // source files at that stage, so whatever these calls use must not depend on another file's
  // statics being ready.
  Registrar() {
    W95RegisterControlClasses();
    W95UserRegisterCtlVerb("controls", VerbControls);
    W95UserRegisterCtlVerb("settext", VerbSetText);
    W95UserRegisterCtlVerb("check", VerbCheck);
    // A radio button is chosen by clicking it, so this verb shares the handler of press, including
    // its refusal of disabled buttons.
    W95UserRegisterCtlVerb("radio", VerbPress);
    W95UserRegisterCtlVerb("press", VerbPress);
    W95UserRegisterCtlVerb("select", VerbSelect);
    W95UserRegisterCtlVerb("page", VerbPage);
    W95UserRegisterCtlVerb("vscroll", VerbVScroll);
    W95UserRegisterCtlVerb("hscroll", VerbHScroll);
  }
} s_registrar;

}  // namespace

std::string DescribeControls(HWND hwnd) {
  std::string out;
  // For a property sheet its own description comes first, followed by the window's direct children
  // at depth 0.
  std::string sheet = DescribeSheet(hwnd);
  if (!sheet.empty()) out += sheet;
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return out;
  for (HWND c : w->m_ahwndChildren) DescribeOne(c, 0, &out);
  return out;
}

}  // namespace w95dlg
