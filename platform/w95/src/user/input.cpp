// Window verbs that the desktop forwards to this process (`w95 ctl click`,
// `w95 ctl key`, the system menu, the window tree), and those the layer uses
// itself between programs (bring forward, activate, deactivate).
#include "user_internal.h"
#include "../shared/escape_text.h"

#include <w95/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace w95user {

// Takes the whole string or nothing. Base 0 lets "0x10" mean 16 and "010" mean 8, while "12px"
// fails because text is left over. The value behind pv is written on success alone, so a default
// set by the caller survives a failure; VerbShow relies on that.
static bool ParseInt(const std::string& s, long* pv) {
  // strtol would stop at the terminator of an empty string, which the test below would take for
  // the number 0.
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (!end || *end) return false;
  *pv = v;
  return true;
}

// Matches a word in any case, bare or with two dashes, so "right", "RIGHT" and "--right" are the
// same flag. The search starts at from, which keeps the positional arguments before it out of the
// match.
static bool HasFlag(const std::vector<std::string>& args, size_t from, const char* name) {
  for (size_t i = from; i < args.size(); ++i)
    if (::strcasecmp(args[i].c_str(), name) == 0 || (args[i].size() > 2 && args[i].compare(0, 2, "--") == 0 &&
                                                   ::strcasecmp(args[i].c_str() + 2, name) == 0))
      return true;
  return false;
}

// X and Y are client coordinates of the named window. Returns 2 for bad arguments, 1 when the
// click is refused, and 0 once it is posted or queued; 0 does not mean that the program has
// handled it.
static int VerbClick(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  long x = 0, y = 0;
  if (a.size() < 2 || !ParseInt(a[0], &x) || !ParseInt(a[1], &y)) {
    *out = "usage: click WINDOW X Y [right] [double] [shift] [ctrl] [down|up]";
    return 2;
  }
  if (!WindowFromHandle(hwnd)) {
    *out = "no such window";
    return 1;
  }
  bool right = HasFlag(a, 2, "right"), dbl = HasFlag(a, 2, "double");
  bool shift = HasFlag(a, 2, "shift"), ctrl = HasFlag(a, 2, "ctrl");
  bool downOnly = HasFlag(a, 2, "down"), upOnly = HasFlag(a, 2, "up");
  POINT screen{LONG(x), LONG(y)};
  ClientToScreen(hwnd, &screen);
  HWND target = W95UserChildAt(hwnd, POINT{LONG(x), LONG(y)}, true);
  HWND top = TopLevelOf(target);
  if (!IsWindowEnabled(top) || !IsWindowEnabled(target)) {
    *out = "the window is disabled (a modal box or dialog is up)";
    return 1;
  }
  zUserState& s = S();
  // A window that holds the capture takes the click in place of the one under the point, so the
  // target can change here. That is why the point is kept in screen coordinates and converted
  // again for the final target.
  if (s.hwndCapture && WindowFromHandle(s.hwndCapture)) target = s.hwndCapture;
  POINT pt = screen;
  // With the named window's client origin at screen (100,50), a click at 30 20 is screen (130,70);
  // for a child whose client origin is at screen (110,65) it becomes (20,5).
  ScreenToClient(target, &pt);
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  WPARAM mk = (shift ? MK_SHIFT : 0) | (ctrl ? MK_CONTROL : 0);
  // The modifiers travel twice: as MK_ bits in the message's wParam, and as this byte for
  // PostInput, with 1 for shift and 2 for ctrl. ParseKeys builds its mods with the same bits.
  u8 mods = u8((shift ? 1 : 0) | (ctrl ? 2 : 0));
  CWindow* w = WindowFromHandle(target);
  bool dblClass = w && w->m_pClass && (w->m_pClass->m_style & CS_DBLCLKS);
  // Captures by value because it may run from dqDeferred, long after this function's locals are
  // gone. By then the target may have been destroyed, hence the check on entry.
  auto postClick = [=] {
    if (!WindowFromHandle(target)) return;
    zUserState& st = S();
    // A click where the cursor already stands posts no move, so a "down" followed by an "up" at
    // the same spot gives no WM_MOUSEMOVE in between.
    if (st.ptCursor.x != screen.x || st.ptCursor.y != screen.y) {
      SetCursorPos(screen.x, screen.y);
      PostInput(target, WM_MOUSEMOVE, mk, lp, mods);
    }
    UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    WPARAM btn = right ? MK_RBUTTON : MK_LBUTTON;
    if (!upOnly) PostInput(target, down, mk | btn, lp, mods);
    if (!downOnly) PostInput(target, up, mk, lp, mods);
    if (dbl) {
      // A plain double click is down, up, double-click, up. A class without CS_DBLCLKS gets a
      // second ordinary down message instead, as it would on Windows.
      PostInput(target, dblClass ? (right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK) : down, mk | btn, lp, mods);
      PostInput(target, up, mk, lp, mods);
    }
  };
  // A lone button release goes straight to the target and does not activate its window.
  if (s.hwndActive != top && !upOnly) {
    // The desktop learns of the new foreground window now; the program
    // itself is activated from its message loop, as it takes the click. What
    // it does on activation (a modal box from WM_SETFOCUS, say) then runs
    // after this verb has answered, and cannot hold up whoever clicked.
    CWriter wr;
    wr.U32(H32(top));
    zFrame r;
    // Waits for the reply without dispatching, so no sent message or other verb runs in the middle
    // of this one. The result is not looked at: the click is queued even when the request fails.
    LinkRequest(w95wire::keSetForeground, wr, &r);
    s.dqDeferred.push_back([top, postClick] {
      if (!WindowFromHandle(top)) return;
      // Activation comes before the input is posted, so the window is already active when it takes
      // the button message. It can run program code, and postClick checks its target afterwards.
      ActivateWindow(top, false);
      postClick();
    });
  } else {
    postClick();
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "0x%x %ld %ld", H32(target), long(pt.x), long(pt.y));
  *out = buf;
  return 0;
}

struct zKeyName {
  const char* name;
  UINT vk;
};
static const zKeyName kKeyNames[] = {
    {"ENTER", VK_RETURN}, {"RETURN", VK_RETURN}, {"TAB", VK_TAB},       {"ESC", VK_ESCAPE},
    {"ESCAPE", VK_ESCAPE}, {"BACK", VK_BACK},    {"BACKSPACE", VK_BACK}, {"BS", VK_BACK},
    {"DEL", VK_DELETE},   {"DELETE", VK_DELETE}, {"INS", VK_INSERT},    {"INSERT", VK_INSERT},
    {"HOME", VK_HOME},    {"END", VK_END},       {"PGUP", VK_PRIOR},    {"PGDN", VK_NEXT},
    {"LEFT", VK_LEFT},    {"RIGHT", VK_RIGHT},   {"UP", VK_UP},         {"DOWN", VK_DOWN},
    {"SPACE", VK_SPACE},  {"F1", VK_F1},         {"F2", VK_F2},         {"F3", VK_F3},
    {"F4", VK_F4},        {"F5", VK_F5},         {"F6", VK_F6},         {"F7", VK_F7},
    {"F8", VK_F8},        {"F9", VK_F9},         {"F10", VK_F10},       {"F11", VK_F11},
    {"F12", VK_F12},
};

// Virtual key and shift for a typed character.
static bool KeyOfChar(char c, UINT* pvk, bool* pshift) {
  *pshift = false;
  // Virtual key codes of letters are their upper-case ASCII codes: 'a' is 97, and 97 - 32 gives
  // 65, the A key.
  if (c >= 'a' && c <= 'z') return *pvk = UINT(c - 32), true;
  // The comma expression stores the key and the shift state first and then returns its last
  // operand, true.
  if (c >= 'A' && c <= 'Z') return *pvk = UINT(c), *pshift = true, true;
  if (c >= '0' && c <= '9') return *pvk = UINT(c), true;
  // The position in the string is the digit of the key: '%' stands at index 5, so it is the 5 key
  // with shift.
  static const char shiftedDigits[] = ")!@#$%^&*(";
  for (int i = 0; i < 10; ++i)
    if (c == shiftedDigits[i]) return *pvk = UINT('0' + i), *pshift = true, true;
  // Punctuation keys as they lie on a US keyboard, each with its plain and shifted character.
  static const struct {
    char plain, shifted;
    UINT vk;
  } oem[] = {{';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD}, {'.', '>', 0xBE},
             {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB}, {'\\', '|', 0xDC}, {']', '}', 0xDD},
             {'\'', '"', 0xDE}};
  for (auto& o : oem) {
    if (c == o.plain) return *pvk = o.vk, true;
    if (c == o.shifted) return *pvk = o.vk, *pshift = true, true;
  }
  if (c == ' ') return *pvk = VK_SPACE, true;
  if (c == '\n' || c == '\r') return *pvk = VK_RETURN, true;
  if (c == '\t') return *pvk = VK_TAB, true;
  return false;
}

// One key press; mods holds 1 for shift and 2 for ctrl, added together.
struct zKey {
  UINT vk;
  u8 mods;
};

// Turns text into key presses, with named keys in braces: "a{SHIFT+TAB}" gives the A key without
// modifiers, then VK_TAB with mods 1. On an error pOut may already hold the keys before it, so the
// caller must drop the list.
static bool ParseKeys(const std::string& keys, std::vector<zKey>* pOut, std::string* pErr) {
  for (size_t i = 0; i < keys.size(); ++i) {
    char c = keys[i];
    if (c == '{') {
      // The first closing brace ends the name. A literal opening brace is therefore written "{{}",
      // whose name is the single character "{"; a closing brace outside a name is typed as it
      // stands.
      size_t end = keys.find('}', i);
      if (end == std::string::npos) return *pErr = "unclosed {", false;
      std::string name = keys.substr(i + 1, end - i - 1);
      i = end;
      u8 mods = 0;
      // Strips prefixes one at a time, so their order does not matter: "CTRL+SHIFT+F4" and
      // "SHIFT+CTRL+F4" both leave "F4" with mods 3.
      for (;;) {
        if (::strncasecmp(name.c_str(), "SHIFT+", 6) == 0) mods |= 1, name.erase(0, 6);
        else if (::strncasecmp(name.c_str(), "CTRL+", 5) == 0) mods |= 2, name.erase(0, 5);
        else break;
      }
      UINT vk = 0;
      for (auto& k : kKeyNames)
        if (::strcasecmp(k.name, name.c_str()) == 0) vk = k.vk;
      if (!vk && ::strncasecmp(name.c_str(), "VK:", 3) == 0) vk = UINT(std::strtoul(name.c_str() + 3, nullptr, 0));
      bool sh = false;
      if (!vk && name.size() == 1 && KeyOfChar(name[0], &vk, &sh)) mods |= sh ? 1 : 0;
      // Zero stands for a name not found as well as for a number that did not parse; virtual key
      // codes end at 0xFF.
      if (!vk || vk > 0xFF) return *pErr = "unknown key {" + name + "}", false;
      pOut->push_back({vk, mods});
      continue;
    }
    UINT vk = 0;
    bool sh = false;
    if (!KeyOfChar(c, &vk, &sh)) return *pErr = std::string("cannot type '") + c + "'", false;
    pOut->push_back({vk, u8(sh ? 1 : 0)});
  }
  return true;
}

static int VerbKey(HWND hwnd, const std::vector<std::string>& a, std::string* out) {
  if (a.empty()) {
    *out = "usage: key WINDOW KEYS   (text, {ENTER} {TAB} {ESC} {LEFT} {F1} {SHIFT+TAB} {CTRL+A} {VK:0x41})";
    return 2;
  }
  if (!WindowFromHandle(hwnd)) {
    *out = "no such window";
    return 1;
  }
  std::string all;
  // The words of the command line are joined again with single spaces, so hello world typed
  // without quotes also sends the space between them.
  for (size_t i = 0; i < a.size(); ++i) all += (i ? " " : "") + a[i];
  std::vector<zKey> keys;
  std::string err;
  if (!ParseKeys(all, &keys, &err)) {
    *out = err;
    return 2;
  }
  zUserState& s = S();
  HWND top = TopLevelOf(hwnd);
  if (!IsWindowEnabled(top)) {
    *out = "the window is disabled (a modal box or dialog is up)";
    return 1;
  }
  // The keys go to the window with the focus when it lies in the named
  // window's top-level window, else to the named window itself.
  auto postKeys = [hwnd, top, keys]() -> HWND {
    // The focus is read when the keys are posted, not when the lambda is made, because the
    // activation before a deferred run can move it.
    zUserState& st = S();
    HWND target =
        (st.hwndFocus && (st.hwndFocus == hwnd || IsChild(hwnd, st.hwndFocus) || IsChild(top, st.hwndFocus)))
            ? st.hwndFocus
            : hwnd;
    for (const zKey& k : keys) {
      // Both carry a repeat count of 1. The key-up value also sets bit 30 (the key was down
      // before) and bit 31 (it is being released). No WM_CHAR is posted here; characters come from
      // the program's own TranslateMessage.
      LPARAM down = 1, up = LPARAM(0xC0000001u);
      PostInput(target, WM_KEYDOWN, k.vk, down, k.mods);
      PostInput(target, WM_KEYUP, k.vk, up, k.mods);
    }
    return target;
  };
  HWND target = hwnd;
  if (s.hwndActive != top) {
    // As for a click: the desktop learns of the new foreground window now,
    // and the program is activated from its message loop before it takes the
    // keys, so a box it shows on gaining the focus cannot hold up whoever
    // typed. The focus is not known yet; the answer names the window given.
    CWriter wr;
    wr.U32(H32(top));
    zFrame r;
    LinkRequest(w95wire::keSetForeground, wr, &r);
    s.dqDeferred.push_back([hwnd, top, postKeys] {
      if (!WindowFromHandle(top) || !WindowFromHandle(hwnd)) return;
      ActivateWindow(top, false);
      postKeys();
    });
  } else {
    target = postKeys();
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%x", H32(target));
  *out = buf;
  return 0;
}

// Writes one line for the window and then its children, each level indented by two more spaces. A
// handle without a window adds nothing.
static void TreeOf(HWND h, int depth, std::string* out) {
  CWindow* w = WindowFromHandle(h);
  if (!w) return;
  RECT r;
  GetWindowRect(h, &r);
  char buf[160];
  // Just the numbers and fixed words pass through the fixed buffer. Class name and title can be of
  // any length and are appended to the string directly, between the quotes that the two formats
  // open and close.
  std::snprintf(buf, sizeof buf, "0x%x class=\"", H32(h));
  *out += std::string(size_t(depth) * 2, ' ') + buf + w95text::EscapeText(w->m_pClass->m_strName);
  // The id as a dialog's controls list shows it: a static's IDC_STATIC is -1.
  std::snprintf(buf, sizeof buf, "\" id=%d style=0x%08x rect=%ld,%ld,%ld,%ld%s%s text=\"",
                static_cast<int>(static_cast<INT_PTR>(w->m_nId)), w->m_dwStyle, long(r.left), long(r.top), long(r.right),
                long(r.bottom), (w->m_dwStyle & WS_VISIBLE) ? " visible" : " hidden",
                (w->m_dwStyle & WS_DISABLED) ? " disabled" : "");
  *out += buf;
  *out += w95text::EscapeText(w->m_strText) + "\"" + (S().hwndFocus == h ? " focus" : "") + "\n";
  for (HWND k : w->m_ahwndChildren) TreeOf(k, depth + 1, out);
}

static int VerbTree(HWND hwnd, const std::vector<std::string>&, std::string* out) {
  if (!WindowFromHandle(hwnd)) return *out = "no such window", 1;
  TreeOf(hwnd, 0, out);
  return 0;
}

static int VerbSysMenu(HWND hwnd, const std::vector<std::string>&, std::string* out) {
  if (!WindowFromHandle(hwnd)) return *out = "no such window", 1;
  // Opened from the program's message loop, so that this verb answers now
  // and the menu can then be picked through the desktop.
  S().dqDeferred.push_back([hwnd] {
    // The window may be gone by the time this runs; without a menu nothing is shown.
    HMENU m = GetSystemMenu(hwnd, FALSE);
    RECT r;
    GetWindowRect(hwnd, &r);
    if (m) TrackPopupMenu(m, TPM_LEFTALIGN, r.left, r.top + kCyCaption, 0, hwnd, nullptr);
  });
  return 0;
}

static int VerbShow(HWND hwnd, const std::vector<std::string>& a, std::string*) {
  long cmd = SW_SHOW;
  // A missing or unreadable argument leaves SW_SHOW in place.
  if (!a.empty()) ParseInt(a[0], &cmd);
  if (!WindowFromHandle(hwnd)) return 1;
  ShowWindow(hwnd, int(cmd));
  HWND top = TopLevelOf(hwnd);
  ActivateWindow(top, true);
  return 0;
}

static int VerbActivate(HWND hwnd, const std::vector<std::string>&, std::string*) {
  HWND top = TopLevelOf(hwnd);
  // Answers 0 even when the handle has no top-level window; there is then nothing to activate.
  if (top) ActivateWindow(top, false);
  return 0;
}

// Acts on the program as a whole, so the window handle is ignored.
static int VerbDeactivate(HWND, const std::vector<std::string>&, std::string*) {
  DeactivateApp();
  return 0;
}

// Runs before each verb; emplace leaves existing entries alone, so repeating it changes nothing.
void RegisterBuiltinVerbs() {
  static const std::pair<const char*, W95CtlVerbFn> kBuiltins[] = {
      {"click", &VerbClick},   {"key", &VerbKey},           {"tree", &VerbTree},
      {"sysmenu", &VerbSysMenu}, {"__show", &VerbShow},     {"__activate", &VerbActivate},
      {"__deactivate", &VerbDeactivate}};
  auto& v = S().mapVerbs;
  for (auto& [name, fn] : kBuiltins) v.emplace(name, fn);  // an area's own verb of that name stays
}

void HandleVerb(u32 u32VerbId, HWND hwnd, const std::string& verb, const std::vector<std::string>& args) {
  RegisterBuiltinVerbs();
  auto& v = S().mapVerbs;
  auto it = v.find(verb);
  std::string out;
  int rc = 1;
  // An entry with a null function counts as unknown too, and rc keeps its initial 1.
  if (it == v.end() || !it->second)
    out = "unknown window verb '" + verb + "'";
  else
    rc = it->second(hwnd, args, &out);
  // Id 0 means that no answer is wanted. The verb has still run by now.
  if (!u32VerbId) return;
  CWriter w;
  w.U32(u32VerbId).I32(rc).Str(out);
  LinkSend(w95wire::keVerbDone, w, false);
}

}  // namespace w95user
