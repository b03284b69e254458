// The desktop's control API (<w95/ctl.h>) over this process's link.
#include <w95/ctl.h>

#include "user_internal.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// RunW95 hands this to posix_spawnp, so the child gets the environment of this process.
extern char** environ;

namespace w95ctl {

using namespace w95user;

namespace {

std::string NoAnswer() { return "no answer within " + std::to_string(LinkWaitLimit()) + " ms"; }

bool Request(u16 type, const CWriter& w, zFrame* r, std::string* pErr) {
  if (!LinkUp()) {
    if (pErr) *pErr = LinkTimedOut() ? NoAnswer() : "no desktop runs on this machine";
    return false;
  }
  u32 seq = LinkSend(type, w, true);
  if (!seq || !LinkWait(seq, r, true)) {
    if (pErr) *pErr = !seq ? "the desktop went away" : LinkTimedOut() ? NoAnswer() : r->strPayload;
    return false;
  }
  return true;
}

// The time-out of this process for the length of one call.
class CWaitLimit {
 public:
  explicit CWaitLimit(unsigned ms) : m_prev(LinkWaitLimit()) { LinkSetWaitLimit(ms); }
  ~CWaitLimit() { LinkSetWaitLimit(m_prev); }

 private:
  unsigned m_prev;
};

// Looks for an executable w95 in W95_BIN_DIR, then beside the module that holds this code, which
// dladdr finds from this function's own address. With the module at /opt/x/lib.so the second try
// is /opt/x/w95. Failing both, the bare name is returned and posix_spawnp searches PATH for it.
std::string W95Program() {
  if (const char* b = std::getenv("W95_BIN_DIR"); b && *b) {
    std::string p = std::string(b) + "/w95";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&W95Program), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    size_t slash = lib.rfind('/');
    std::string p = (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/w95";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "w95";
}

int RunW95(const std::vector<std::string>& args) {
  std::string prog = W95Program();
  // The pointers lead into prog and args, so both must stay unchanged until the spawn is done. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  // A signal can break off waitpid with EINTR; the wait is then taken up again, so that the child
  // is still reaped.
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A child that a signal ended has no exit status and gives -1, the same as a failed spawn.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Tests cond again and again, with pauses of 5 ms, until it holds or the time is up. The test
// comes before the look at the clock, so a timeout of 0 still tests once. Window procedures of
// this process can run in the middle of a wait, so callers must not count on window state staying
// as it was.
template <typename F>
bool Poll(unsigned timeoutMs, F cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Messages for windows of this process go on being handled meanwhile.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // PeekMessageA has already taken WM_QUIT out of the queue, so it is posted again for the
        // program's own message loop. The break keeps this loop from fetching it straight back
        // without end.
        PostQuitMessage(int(m.wParam));
        break;
      }
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Brings a menu text to the form that PickMenuText compares: without ampersands and cut off at the
// tab before the shortcut. "&Open\tCtrl+O" becomes "Open".
std::string StripAmp(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != '&') o += c;
  size_t tab = o.find('\t');
  if (tab != std::string::npos) o.erase(tab);
  return o;
}

}  // namespace

// A desktop answers on the machine's socket (whether or not this process may
// use it: one whose windows went with an earlier desktop may not).
static bool DesktopAnswers() {
  int fd = w95wire::ConnectDesktop();
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

bool DesktopStart(std::string* pErr, bool tAutoOk) {
  // A desktop that answers is enough here, even if this process has no link to it; no second one
  // is started then.
  if (LinkUp() || DesktopAnswers()) return true;
  std::vector<std::string> args{"desktop", "start"};
  if (tAutoOk) args.push_back("--auto-ok");
  int rc = RunW95(args);
  if (rc != 0) {
    if (pErr) *pErr = "w95 desktop start failed (" + std::to_string(rc) + ")";
    return false;
  }
  // The command's success alone is not the answer: the desktop gets up to 10 seconds to become
  // reachable. An orphaned process may not link to a new desktop, so for it an answering socket is
  // enough.
  return Poll(10000, [] { return LinkUp() || (S().tOrphaned && DesktopAnswers()); });
}

void SetTimeout(unsigned timeoutMs) { LinkSetWaitLimit(timeoutMs); }
unsigned Timeout() { return LinkWaitLimit(); }
bool TimedOut() { return LinkTimedOut(); }

// Ends a desktop that does not answer: its server is the process listening on
// the machine's socket (the socket's peer, of this user), killed and waited
// for until the socket no longer answers.
static bool KillDesktop(unsigned waitedMs, std::string* pNote) {
  int fd = w95wire::ConnectDesktop();
  if (fd < 0) return true;  // gone meanwhile
  ucred cred{};
  socklen_t len = sizeof cred;
  bool got = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
  ::close(fd);
  if (!got || cred.pid <= 1 || cred.pid == ::getpid() || cred.uid != ::geteuid()) {
    if (pNote) *pNote = "the desktop did not answer within " + std::to_string(waitedMs) + " ms, and its process is unknown";
    return false;
  }
  if (::kill(cred.pid, SIGKILL) != 0 && errno != ESRCH) {
    if (pNote) *pNote = "the desktop (pid " + std::to_string(cred.pid) + ") did not answer within " +
                        std::to_string(waitedMs) + " ms and cannot be ended: " + std::strerror(errno);
    return false;
  }
  if (pNote)
    *pNote = "the desktop did not answer within " + std::to_string(waitedMs) + " ms: ended its process (pid " +
             std::to_string(cred.pid) + ")";
  return Poll(10000, [] { return !DesktopAnswers(); });
}

bool DesktopStop(std::string* pNote) {
  // Bounded whatever this process waits otherwise.
  CWaitLimit limit(LinkWaitLimit() ? LinkWaitLimit() : kDefaultTimeoutMs);
  if (!LinkUp()) return LinkTimedOut() ? KillDesktop(LinkWaitLimit(), pNote) : true;
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keStop, w, &r, nullptr)) return LinkTimedOut() ? KillDesktop(LinkWaitLimit(), pNote) : false;
  // The server closes every connection as it ends.
  Poll(10000, [] {
    if (S().fd >= 0) LinkPump(20);
    return S().fd < 0;
  });
  return Poll(10000, [] { return !DesktopAnswers(); });
}

bool DesktopRunning() { return LinkUp(); }

bool DesktopStatus(zStatus* p) {
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keStatus, w, &r, nullptr)) return false;
  CReader rd(r.strPayload);
  zStatus s;
  // The reply has no field names, so the order of these reads is the format; a changed order would
  // mix up the counts without any error.
  s.pid = rd.U32();
  s.programs = rd.U32();
  s.windows = rd.U32();
  s.icons = rd.U32();
  s.menus = rd.U32();
  s.boxes = rd.U32();
  // One check after the reads covers them all, and the caller's struct is written only if it
  // passes.
  if (rd.Bad()) return false;
  if (p) *p = s;
  return true;
}

bool ListWindows(std::vector<zWindowInfo>* pOut, bool tWithChildren) {
  CWriter w;
  w.U8(tWithChildren ? 1 : 0);
  zFrame r;
  if (!Request(w95wire::keListWindows, w, &r, nullptr)) return false;
  CReader rd(r.strPayload);
  u32 n = rd.U32();
  // The list is emptied only once a reply has come. A failed request leaves the caller's old
  // entries, while a broken reply leaves those read so far, the one that failed included, and
  // returns false. The other List functions work the same way.
  pOut->clear();
  // The count comes out of the reply, so the loop also stops when the reader goes bad instead of
  // running on to n.
  for (u32 i = 0; i < n && !rd.Bad(); ++i) {
    w95wire::zWinState st;
    st.Read(rd);
    zWindowInfo wi;
    wi.hwnd = HFrom(st.u32Hwnd);
    wi.owner = HFrom(st.u32Owner);
    wi.style = st.u32Style;
    wi.exStyle = st.u32ExStyle;
    wi.rect = {st.ai32Rect[0], st.ai32Rect[1], st.ai32Rect[2], st.ai32Rect[3]};
    wi.visible = st.tVisible;
    wi.iconic = st.tIconic;
    wi.enabled = st.tEnabled;
    wi.className = st.strClass;
    wi.title = st.strTitle;
    // The process and program are separate fields after the window state, so they can be read only
    // once st.Read has consumed its part.
    wi.pid = rd.U32();
    wi.program = rd.Str();
    pOut->push_back(wi);
  }
  return !rd.Bad();
}

HWND FindWindow(const char* kszClass, const char* kszTitle) { return FindWindowA(kszClass, kszTitle); }

bool ListTray(std::vector<zTrayIcon>* pOut) {
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keListTray, w, &r, nullptr)) return false;
  CReader rd(r.strPayload);
  u32 n = rd.U32();
  pOut->clear();
  for (u32 i = 0; i < n && !rd.Bad(); ++i) {
    zTrayIcon t;
    t.hwnd = HFrom(rd.U32());
    t.id = rd.U32();
    t.callbackMessage = rd.U32();
    // Read as 64 bits, the width in which Shell_NotifyIconA sends the handle.
    t.icon = reinterpret_cast<HICON>(uintptr_t(rd.U64()));
    t.pid = rd.U32();
    t.tip = rd.Str();
    pOut->push_back(t);
  }
  return !rd.Bad();
}

bool ListMenus(std::vector<zMenu>* pOut) {
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keListMenus, w, &r, nullptr)) return false;
  CReader rd(r.strPayload);
  u32 n = rd.U32();
  pOut->clear();
  for (u32 i = 0; i < n && !rd.Bad(); ++i) {
    zMenu m;
    m.id = rd.U32();
    m.owner = HFrom(rd.U32());
    m.pid = rd.U32();
    m.x = rd.I32();
    m.y = rd.I32();
    m.flags = rd.U32();
    m.system = rd.U8() != 0;
    // The items lie inside the menu's own record, behind their own count. They have to be read to
    // the last one, or the next menu would start in the middle of an item.
    u32 k = rd.U32();
    for (u32 j = 0; j < k && !rd.Bad(); ++j) {
      zMenuItem it;
      it.flags = rd.U32();
      it.id = rd.U32();
      it.depth = int(rd.U32());
      it.text = rd.Str();
      m.items.push_back(it);
    }
    pOut->push_back(m);
  }
  return !rd.Bad();
}

bool ListBoxes(std::vector<zBox>* pOut) {
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keListBoxes, w, &r, nullptr)) return false;
  CReader rd(r.strPayload);
  u32 n = rd.U32();
  pOut->clear();
  for (u32 i = 0; i < n && !rd.Bad(); ++i) {
    zBox b;
    b.id = rd.U32();
    b.owner = HFrom(rd.U32());
    b.pid = rd.U32();
    b.style = rd.U32();
    b.caption = rd.Str();
    b.text = rd.Str();
    pOut->push_back(b);
  }
  return !rd.Bad();
}

std::string Log(const char* kszKind) {
  CWriter w;
  w.Str(kszKind ? kszKind : "");
  zFrame r;
  if (!Request(w95wire::keGetLog, w, &r, nullptr)) return "";
  CReader rd(r.strPayload);
  // A log can be long, so the limit is set to the largest payload. A failed request gives an empty
  // string, which callers cannot tell from an empty log.
  return rd.Str(w95wire::kMaxPayload);
}

// For requests where only success or failure matters; the reply's data is dropped.
static bool OkRequest(u16 type, const CWriter& w, std::string* pErr) {
  zFrame r;
  return Request(type, w, &r, pErr);
}

bool ClickTray(HWND hwnd, UINT id, eClick kind, std::string* pErr) {
  CWriter w;
  // The kind of click goes over as one byte: 0 for left, 1 for right and 2 for anything else.
  w.U32(H32(hwnd)).U32(id).U8(kind == eClick::keLeft ? 0 : kind == eClick::keRight ? 1 : 2);
  return OkRequest(w95wire::keTrayClick, w, pErr);
}

bool PickMenu(UINT cmd, unsigned menuId, std::string* pErr) {
  CWriter w;
  w.U32(menuId).U32(cmd);
  return OkRequest(w95wire::keMenuPick, w, pErr);
}

bool PickMenuText(const std::string& text, unsigned menuId, std::string* pErr) {
  std::vector<zMenu> menus;
  if (!ListMenus(&menus) || menus.empty()) {
    if (pErr) *pErr = "no menu is open";
    return false;
  }
  // The last menu in the list is the default. A menuId that matches no open menu also ends up here
  // and does not fail.
  const zMenu* m = &menus.back();
  for (auto& x : menus)
    if (x.id == menuId) m = &x;
  // Both texts go through StripAmp and are compared without case, so "save as" finds "Save
  // &As\tF12". Separators and items that open a submenu are passed over, and the first match is
  // picked.
  for (auto& it : m->items)
    if (!it.Separator() && !(it.flags & MF_POPUP) &&
        ::strcasecmp(StripAmp(it.text).c_str(), StripAmp(text).c_str()) == 0)
      return PickMenu(it.id, m->id, pErr);
  if (pErr) *pErr = "the menu has no item \"" + text + "\"";
  return false;
}

// Cancelling is a pick of command 0, which goes the same way through the desktop as a real one.
bool CancelMenu(unsigned menuId, std::string* pErr) { return PickMenu(0, menuId, pErr); }

bool AnswerBox(int button, unsigned boxId, std::string* pErr) {
  CWriter w;
  w.U32(boxId).I32(button);
  return OkRequest(w95wire::keBoxAnswer, w, pErr);
}

bool Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* pResult) {
  if (!LinkUp()) return false;
  LRESULT r = SendMessageA(hwnd, msg, wp, lp);
  if (pResult) *pResult = r;
  return !LinkTimedOut();
}

bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return LinkUp() && PostMessageA(hwnd, msg, wp, lp); }

bool AddRule(int buttons, const char* kszCaption, const char* kszText, int answer) {
  CWriter w;
  // The four fields have fixed places in the frame, so a null caption or text is sent as an empty
  // string and not left out.
  w.I32(buttons).Str(kszCaption ? kszCaption : "").Str(kszText ? kszText : "").I32(answer);
  return OkRequest(w95wire::keRuleAdd, w, nullptr);
}

std::string Rules() {
  CWriter w;
  zFrame r;
  if (!Request(w95wire::keRuleList, w, &r, nullptr)) return "";
  CReader rd(r.strPayload);
  return rd.Str();
}

bool ClearRules() {
  CWriter w;
  return OkRequest(w95wire::keRuleClear, w, nullptr);
}

// Runs a verb on a window and returns the verb's own code, or -1 if the request or its reply
// failed. For a window of this process the function is called directly; otherwise the desktop
// forwards the verb to the owning program, where HandleVerb runs it.
int WindowVerb(HWND hwnd, const std::string& verb, const std::vector<std::string>& args, std::string* pOut) {
  if (WindowFromHandle(hwnd)) {
    // A window of this process: run the verb here.
    RegisterBuiltinVerbs();
    auto it = S().mapVerbs.find(verb);
    std::string out;
    // Stays 1 for an unknown verb, the same code that HandleVerb sends back in that case.
    int rc = 1;
    if (it == S().mapVerbs.end() || !it->second)
      out = "unknown window verb '" + verb + "'";
    else
      rc = it->second(hwnd, args, &out);
    if (pOut) *pOut = out;
    return rc;
  }
  CWriter w;
  // The count goes ahead of the arguments, so that the reader knows how many strings follow.
  w.U32(H32(hwnd)).Str(verb).U32(u32(args.size()));
  for (auto& a : args) w.Str(a);
  zFrame r;
  std::string err;
  if (!Request(w95wire::keWindowVerb, w, &r, &err)) {
    if (pOut) *pOut = err;
    return -1;
  }
  CReader rd(r.strPayload);
  int rc = rd.I32();
  std::string out = rd.Str(w95wire::kMaxPayload);
  if (pOut) *pOut = out;
  return rd.Bad() ? -1 : rc;
}

// Builds the argument list that VerbClick parses: (5, 7) with the option "right" becomes "5", "7",
// "right". True means that the click was accepted; if the window had to be activated first, its
// messages are posted later, from the program's message loop.
bool Click(HWND hwnd, int x, int y, const std::vector<std::string>& options, std::string* pErr) {
  std::vector<std::string> args{std::to_string(x), std::to_string(y)};
  args.insert(args.end(), options.begin(), options.end());
  std::string out;
  int rc = WindowVerb(hwnd, "click", args, &out);
  if (rc != 0 && pErr) *pErr = out;
  return rc == 0;
}

bool Keys(HWND hwnd, const std::string& keys, std::string* pErr) {
  std::string out;
  int rc = WindowVerb(hwnd, "key", {keys}, &out);
  if (rc != 0 && pErr) *pErr = out;
  return rc == 0;
}

// Gives the last box of the list. A box that was already open before the call ends the wait at
// once, so answer old boxes before waiting for a new one.
bool WaitForBox(zBox* pOut, unsigned timeoutMs) {
  return Poll(timeoutMs, [&] {
    std::vector<zBox> v;
    if (!ListBoxes(&v) || v.empty()) return false;
    if (pOut) *pOut = v.back();
    return true;
  });
}

bool WaitForMenu(zMenu* pOut, unsigned timeoutMs) {
  return Poll(timeoutMs, [&] {
    std::vector<zMenu> v;
    if (!ListMenus(&v) || v.empty()) return false;
    if (pOut) *pOut = v.back();
    return true;
  });
}

HWND WaitForWindow(const char* kszClass, const char* kszTitle, unsigned timeoutMs) {
  HWND h = nullptr;
  // The assignment inside the condition keeps the handle that was found; after a timeout h is
  // still null.
  Poll(timeoutMs, [&] { return (h = FindWindowA(kszClass, kszTitle)) != nullptr; });
  return h;
}

bool WaitForTray(HWND hwnd, UINT id, unsigned timeoutMs) {
  return Poll(timeoutMs, [&] {
    std::vector<zTrayIcon> v;
    if (!ListTray(&v)) return false;
    // A null hwnd matches an icon of any window, as long as the id fits.
    for (auto& t : v)
      if ((!hwnd || t.hwnd == hwnd) && t.id == id) return true;
    return false;
  });
}

bool WaitForGone(HWND hwnd, unsigned timeoutMs) {
  return Poll(timeoutMs, [&] { return !IsWindow(hwnd); });
}

bool WaitForLog(const char* kszKind, const std::string& text, unsigned timeoutMs) {
  // Each try fetches the log anew and searches all of it, so an entry written before the call
  // counts too.
  return Poll(timeoutMs, [&] { return Log(kszKind).find(text) != std::string::npos; });
}

// Tries the forms in a fixed order: a number as a handle, "=TITLE", "@CLASS", "CLASS:TITLE" and at
// last the whole text as a title. A number wins over a title, so a window titled "123" has to be
// given as "=123".
HWND ParseWindow(const std::string& text) {
  if (text.empty()) return nullptr;
  char* end = nullptr;
  // Base 0 takes "0x1a4" and "420" for the same handle. Text with anything left over, such as
  // "12ab", and the number 0 go on to the other forms.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (end && !*end && v) return HFrom(u32(v));
  if (text[0] == '=') return FindWindowA(nullptr, text.c_str() + 1);
  if (text[0] == '@') return FindWindowA(text.c_str() + 1, nullptr);
  size_t colon = text.find(':');
  if (colon != std::string::npos && colon > 0)
    if (HWND h = FindWindowA(text.substr(0, colon).c_str(), text.substr(colon + 1).c_str())) return h;
  // A title may hold a colon itself ("SAMPLE_DATA_TWO (E:) Properties").
  return FindWindowA(nullptr, text.c_str());
}

// Takes a message name in any case, or a number, with an optional offset behind a plus:
// "WM_USER+5" is 0x400 + 5 = 0x405. On failure *pMsg is not touched.
bool ParseMessage(const std::string& text, UINT* pMsg) {
  static const struct {
    const char* name;
    UINT msg;
  } names[] = {{"WM_NULL", WM_NULL},       {"WM_DESTROY", WM_DESTROY}, {"WM_CLOSE", WM_CLOSE},
               {"WM_QUIT", WM_QUIT},       {"WM_COMMAND", WM_COMMAND}, {"WM_SYSCOMMAND", WM_SYSCOMMAND},
               {"WM_TIMER", WM_TIMER},     {"WM_USER", WM_USER},       {"WM_APP", WM_APP},
               {"WM_SETTEXT", WM_SETTEXT}, {"WM_PAINT", WM_PAINT},     {"WM_DEVICECHANGE", WM_DEVICECHANGE},
               {"WM_KEYDOWN", WM_KEYDOWN}, {"WM_CHAR", WM_CHAR},       {"WM_LBUTTONDOWN", WM_LBUTTONDOWN}};
  std::string base = text;
  long add = 0;
  size_t plus = text.find('+');
  if (plus != std::string::npos) {
    base = text.substr(0, plus);
    char* end = nullptr;
    add = std::strtol(text.c_str() + plus + 1, &end, 0);
    // An offset with other characters behind it is refused; an empty one, as in "WM_APP+", counts
    // as 0.
    if (!end || *end) return false;
  }
  for (auto& n : names)
    if (::strcasecmp(n.name, base.c_str()) == 0) return *pMsg = UINT(long(n.msg) + add), true;
  char* end = nullptr;
  unsigned long v = std::strtoul(base.c_str(), &end, 0);
  // strtoul reads an empty string as 0 without complaint, so the base needs a test of its own;
  // otherwise "+5" would pass as message 5.
  if (!end || *end || base.empty()) return false;
  *pMsg = UINT(v + UINT(add));
  return true;
}

int PointerParams(UINT msg, WPARAM wp) {
  switch (PointerKind(msg, wp)) {
    case ePointer::keNone: return 0;
    case ePointer::keNever: return -1;
    case ePointer::keSel: return 2;
    default: return 1;
  }
}

}  // namespace w95ctl
