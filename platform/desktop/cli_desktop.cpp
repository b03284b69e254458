// `w95 desktop start|stop|status|serve` and `w95 ctl ...`: the desktop of the
// current machine by hand.
#include "server.h"
#include "wire.h"

#include <w95/cli.h>
#include <w95/ctl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Success is a connection to the desktop's socket that opens and is closed again at once; no
// request is sent. A process that exists but does not yet accept connections therefore counts as
// not running, which is what the start loop below relies on.
bool Running() {
  int fd = w95wire::ConnectDesktop();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Starts a detached `desktop serve` process and returns once it accepts connections. Returns 0
// when a desktop answers, whether old or new, and 1 when the machine folder is missing, the fork
// fails or nothing answers in time.
int DesktopStart(bool autoOk) {
  if (Running()) {
    std::printf("the desktop already runs\n");
    return 0;
  }
  std::string dir = w95wire::DesktopDir();
  // The desktop folder lies directly in the machine's folder, so cutting at the last slash gives
  // the machine: "/a/m/desktop" becomes "/a/m".
  std::string machine = dir.substr(0, dir.rfind('/'));
  struct stat st{};
  // Checked before the mkdir below, which creates one level only and whose result is not looked
  // at; a missing machine is reported here instead.
  if (::stat(machine.c_str(), &st) != 0) {
    std::fprintf(stderr, "w95 desktop: no machine at %s (w95 machine init)\n", machine.c_str());
    return 1;
  }
  ::mkdir(dir.c_str(), 0700);
  // Two forks: the first child opens a new session and exits at once, the second one becomes the
  // server. The tool can then reap its direct child without waiting for the server's whole life.
  pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The server lives on its own: new session, no terminal, its output in
    // the desktop folder.
    ::setsid();
    // The session leader leaves here, so the process that goes on leads no session and cannot pick
    // up a controlling terminal by opening one. A failed fork (-1) exits here as well, and the
    // parent notices only because nobody answers.
    if (::fork() != 0) ::_exit(0);
    int devnull = ::open("/dev/null", O_RDONLY);
    // Opened for appending, so the output of earlier starts stays in the file.
    int err = ::open((dir + "/server.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (err >= 0) {
      ::dup2(err, 1);
      ::dup2(err, 2);
    }
    // Closes what was inherited from the caller, and the two descriptors opened above, whose
    // copies on 0 to 2 remain. An inherited pipe left open would keep its reader waiting for the
    // end of data as long as the server lives.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // Runs the same binary again, wherever it is installed and however it was called; the
    // arguments lead back into CmdDesktop, to its serve branch.
    const char* self = "/proc/self/exe";
    if (autoOk)
      ::execl(self, "w95", "desktop", "serve", "--auto-ok", static_cast<char*>(nullptr));
    else
      ::execl(self, "w95", "desktop", "serve", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Collects the first child only, which ends right after its own fork; its exit status is not
  // used.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 1000 tries with 10 ms between them give the server about ten seconds to come up. This limit is
  // fixed and does not follow --timeout.
  for (int i = 0; i < 1000; ++i) {
    if (Running()) {
      std::printf("the desktop runs (%s)\n", w95wire::SocketPath().c_str());
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "w95 desktop: the server did not start (see %s/server.out)\n", dir.c_str());
  return 1;
}

// Every wait of the tool for the desktop, or for a program through it, is
// bounded: kDefaultTimeoutMs, or `--timeout MS` anywhere on the line (taken
// off the arguments). False: MS is not a number.
bool TakeTimeout(int* pArgc, char** argv, bool* pGiven) {
  // The default is set through SetTimeout too when the option is absent, so pGiven is the one way
  // for a caller to tell the two cases apart.
  unsigned ms = w95ctl::kDefaultTimeoutMs;
  *pGiven = false;
  // Arguments are moved down in place, with argv[0] kept. {"desktop", "--timeout", "500",
  // "status"} becomes {"desktop", "status"} with a count of 2. out never passes i, so no argument
  // is overwritten before it was read.
  int out = 1;
  for (int i = 1; i < *pArgc; ++i) {
    if (!std::strcmp(argv[i], "--timeout")) {
      char* end = nullptr;
      // Base 0 takes hexadecimal and octal too: "0x10" is 16 and "010" is 8. With no argument
      // left, end stays null and the next line refuses.
      unsigned long v = i + 1 < *pArgc ? std::strtoul(argv[i + 1], &end, 0) : 0;
      // Refuses a missing or empty value, trailing text such as "500ms", zero, and more than
      // 86400000 ms, which is one day. On this return *pArgc is unchanged although argv may
      // already be partly moved, so callers stop here.
      if (i + 1 >= *pArgc || !end || *end || !*argv[i + 1] || v == 0 || v > 86400000) return false;
      // When the option is repeated, the last value counts.
      ms = unsigned(v);
      *pGiven = true;
      ++i;
      continue;
    }
    argv[out++] = argv[i];
  }
  *pArgc = out;
  // Keeps the shortened list null-terminated. When nothing was taken off, this writes to
  // argv[argc], so the array must have that slot, as the one given to main does.
  argv[out] = nullptr;
  w95ctl::SetTimeout(ms);
  return true;
}

// What a wait that gave up waited for.
std::string NoAnswer(const std::string& from, const std::string& hint = "") {
  // Reads the limit in force when the message is made, for instance "no answer from the desktop
  // within 30000 ms (--timeout MS waits longer)". A hint goes inside the same brackets, after a
  // semicolon.
  return "no answer from " + from + " within " + std::to_string(w95ctl::Timeout()) + " ms (--timeout MS waits longer" +
         (hint.empty() ? "" : "; " + hint) + ")";
}

// Exit codes: 0 for success, 1 for a failure, 2 for wrong usage and 3 when status finds no
// desktop; serve passes on the code of RunServer.
int CmdDesktop(int argc, char** argv) {
  bool timeoutGiven = false;
  if (!TakeTimeout(&argc, argv, &timeoutGiven)) {
    std::fprintf(stderr, "w95 desktop: --timeout takes a number of milliseconds\n");
    return 2;
  }
  std::string sub = argc > 1 ? argv[1] : "";
  bool autoOk = false;
  // The flag may stand anywhere after the subcommand; other extra words are ignored. Only start
  // and serve use it.
  for (int i = 2; i < argc; ++i)
    if (!std::strcmp(argv[i], "--auto-ok")) autoOk = true;
  if (sub == "start") return DesktopStart(autoOk);
  if (sub == "serve") {
    w95desk::zServerOptions o;
    o.tAutoOk = autoOk;
    std::string err;
    // Runs in this process and comes back when the server ends. For a server launched by
    // DesktopStart, the error line below lands in server.out.
    int rc = w95desk::RunServer(o, &err);
    if (rc) std::fprintf(stderr, "w95 desktop: %s\n", err.c_str());
    return rc;
  }
  if (sub == "stop") {
    // Stopping a desktop that is not there counts as success, so a script may call stop without
    // asking first.
    if (!Running()) {
      std::printf("no desktop runs\n");
      return 0;
    }
    std::string note;
    bool stopped = w95ctl::DesktopStop(&note);
    // The note is independent of the result: it is printed before the outcome whether the stop
    // succeeded or not.
    if (!note.empty()) std::fprintf(stderr, "w95 desktop: %s\n", note.c_str());
    if (!stopped) {
      std::fprintf(stderr, "w95 desktop: the desktop did not stop\n");
      return 1;
    }
    std::printf("the desktop stopped\n");
    return 0;
  }
  if (sub == "status") {
    w95ctl::zStatus s;
    // The status is asked for only when a connection could be made. TimedOut then separates a
    // desktop that gives no answer (exit 1) from one that is absent (exit 3).
    if (!Running() || !w95ctl::DesktopStatus(&s)) {
      if (w95ctl::TimedOut()) {
        std::fprintf(stderr, "w95 desktop: %s\n", NoAnswer("the desktop").c_str());
        return 1;
      }
      std::printf("no desktop runs\n");
      return 3;
    }
    std::printf("the desktop runs: pid %u, %u program(s), %u window(s), %u tray icon(s), %u menu(s), %u box(es)\n",
                s.pid, s.programs, s.windows, s.icons, s.menus, s.boxes);
    return 0;
  }
  std::printf(
      "usage: w95 desktop start [--auto-ok]   start the machine's desktop (--auto-ok: OK-only boxes get OK)\n"
      "       w95 desktop stop                 stop it\n"
      "       w95 desktop status               is it running, and what it holds\n"
      "--timeout MS bounds each wait for the desktop (30000 ms); stop ends a desktop that does not answer by its pid\n");
  // Asking for help, or giving no subcommand, is no error; an unknown subcommand prints the same
  // text but exits with 2.
  return sub.empty() || sub == "--help" ? 0 : 2;
}

// Only a text: CmdCtl does not look verbs up in it. The 10000 ms named for wait is set in CmdCtl's
// wait branch, so the two must be changed together.
const char* kCtlUsage =
    "usage: w95 ctl VERB ...\n"
    "  windows                         top-level windows of all programs (tree WINDOW: its children)\n"
    "  find [CLASS|-] [TITLE]          a window by class and/or title (title case ignored)\n"
    "  tree WINDOW                     a window with its child windows\n"
    "  tray                            tray icons\n"
    "  tray-click WINDOW:ID|ID [left|right|double]\n"
    "  menus                           open menus and their items\n"
    "  pick ID|TEXT [MENU]             pick an item of the newest (or given) menu\n"
    "  cancel [MENU]                   close a menu without a pick\n"
    "  sysmenu WINDOW                  open a window's system menu\n"
    "  boxes                           open message boxes\n"
    "  answer OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE|DEFAULT [BOX]\n"
    "  send WINDOW MSG [WPARAM [LPARAM]]   send (prints the result)\n"
    "  post WINDOW MSG [WPARAM [LPARAM]]\n"
    "  click WINDOW X Y [right] [double] [shift] [ctrl] [down|up]\n"
    "  key WINDOW KEYS                 text and {ENTER} {TAB} {ESC} {F1} {SHIFT+TAB} {CTRL+A}\n"
    "  log [broadcast|box|menu|tray|help|exit|refused|program]\n"
    "  rule add [--buttons ok|okcancel|yesno|yesnocancel|retrycancel|abortretryignore] [--caption S] [--text S] ANSWER\n"
    "  rules | rule clear\n"
    "  wait box|menu|window WINDOW|log KIND TEXT [--timeout MS]\n"
    "window verbs, run in the window's program:\n"
    "  press WINDOW ID|TEXT            press a dialog's button as a click does\n"
    "  settext WINDOW ID|TEXT TEXT     set a control's text (an edit's as if typed over)\n"
    "  controls WINDOW                 a dialog's or property sheet's pages and controls with their state\n"
    "  page WINDOW N|TITLE             choose a property sheet's page\n"
    "  check WINDOW ID|TEXT [1|0]      check (or clear) a check box\n"
    "  radio WINDOW ID|TEXT            choose a radio button\n"
    "  select WINDOW ID INDEX|TEXT     choose a list box's item\n"
    "  vscroll WINDOW up|down|pageup|pagedown|top|bottom|thumb POS   work the vertical scroll bar\n"
    "  hscroll WINDOW up|down|pageup|pagedown|top|bottom|thumb POS   work the horizontal scroll bar\n"
    "  shot WINDOW FILE.png            save the window with its children as a picture\n"
    "  update WINDOW                   paint what the window has pending now\n"
    "  paints WINDOW [clear]           the window's recorded paints, one line per drawing operation\n"
    "  stats WINDOW                    the desktop tests' helper program only: its stream counters\n"
    "  trace WINDOW [clear]            the desktop tests' helper program only: the messages it received\n"
    "  VERB WINDOW ARGS...             any other verb a program registers runs in it the same way\n"
    "WINDOW: 0x10003 (handle), @CLASS, CLASS:TITLE or TITLE (case ignored). A title alone,\n"
    "whatever it holds (\":\", \"@\", digits), is named with '=' before it:\n"
    "  w95 ctl press '=SAMPLE_DATA_TWO (E:) Properties' Cancel\n"
    "A text with ':' that names no CLASS:TITLE window is taken whole as a title.\n"
    "--timeout MS (anywhere) bounds each wait for the desktop or a program (30000 ms; wait: 10000 ms).\n";

// The position in the table is the value returned, and it equals the Win32 button id: OK is 1
// (IDOK), CANCEL 2, NO 7. The order must therefore stay; DEFAULT takes 0, which is no button id.
int ButtonOf(const std::string& s) {
  static const char* n[] = {"DEFAULT", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO", "CLOSE", "HELP"};
  for (int i = 0; i < 10; ++i)
    if (::strcasecmp(n[i], s.c_str()) == 0) return i;
  char* end = nullptr;
  // A number is accepted in place of a name. Text left over after it gives -1, and callers take
  // any negative value as no button.
  long v = std::strtol(s.c_str(), &end, 0);
  return end && !*end ? int(v) : -1;
}

// Here the position is the Win32 box type: "ok" is 0 (MB_OK), "yesno" 4 (MB_YESNO). An unknown
// name gives -2, because `rule add` already uses -1 for no --buttons given.
int ButtonsOf(const std::string& s) {
  static const char* n[] = {"ok", "okcancel", "abortretryignore", "yesnocancel", "yesno", "retrycancel"};
  for (int i = 0; i < 6; ++i)
    if (::strcasecmp(n[i], s.c_str()) == 0) return i;
  return -2;
}

// Each word brings its own leading blank, so the result can be put straight after the item's text:
// popup and checked give " popup checked", no flags give nothing. Grayed hides disabled, so an
// item with both shows only the first.
std::string FlagsText(UINT f) {
  std::string s;
  if (f & MF_SEPARATOR) s += " separator";
  if (f & MF_POPUP) s += " popup";
  if (f & MF_GRAYED) s += " grayed";
  else if (f & MF_DISABLED) s += " disabled";
  if (f & MF_CHECKED) s += " checked";
  return s;
}

// Texts of programs as the desktop's log writes them: one line each.
std::string E(const std::string& s) { return w95wire::EscapeText(s); }

// Prints the reason itself, either a timeout or an unknown window, so a caller that gets null just
// returns 1 and adds no second message.
HWND NeedWindow(const char* text) {
  HWND h = w95ctl::ParseWindow(text);
  if (!h && w95ctl::TimedOut())
    std::fprintf(stderr, "w95 ctl: %s\n", NoAnswer("the desktop").c_str());
  else if (!h)
    std::fprintf(stderr, "w95 ctl: no window %s\n", text);
  return h;
}

// Lists, menus, boxes, rules and messages are handled by the branches here; a verb matching none
// of them goes to the window's program at the end. Exit codes: 0 done, 1 failed or not found, 2
// wrong usage, 3 no desktop.
int CmdCtl(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) {
    std::printf("%s", kCtlUsage);
    return argc < 2 ? 2 : 0;
  }
  bool timeoutGiven = false;
  if (!TakeTimeout(&argc, argv, &timeoutGiven)) {
    std::fprintf(stderr, "w95 ctl: --timeout takes a number of milliseconds\n");
    return 2;
  }
  // Needed a second time: `w95 ctl --timeout 500` passes the first check, but has no verb left
  // once the option is taken off.
  if (argc < 2) {
    std::printf("%s", kCtlUsage);
    return 2;
  }
  std::string verb = argv[1];
  // Asked once for all verbs, so the branches below can take a failure as their own and not as a
  // missing desktop.
  if (!w95ctl::DesktopRunning()) {
    if (w95ctl::TimedOut()) {
      std::fprintf(stderr, "w95 ctl: %s\n", NoAnswer("the desktop").c_str());
      return 1;
    }
    std::fprintf(stderr, "w95 ctl: no desktop runs on this machine (w95 desktop start)\n");
    return 3;
  }
  std::string err;
  std::string waitedFor = "the desktop", hint;  // what a wait that gives up waited for
  // Captures by reference, so a later change of waitedFor or hint shows in the message. After a
  // timeout the given text is dropped for the no-answer one. Returns 1 so that a branch can end
  // with `return fail(...)`.
  auto fail = [&](const std::string& e) {
    std::fprintf(stderr, "w95 ctl %s: %s\n", verb.c_str(),
                 w95ctl::TimedOut() ? NoAnswer(waitedFor, hint).c_str() : e.c_str());
    return 1;
  };
  if (verb == "windows") {
    std::vector<w95ctl::zWindowInfo> v;
    if (!w95ctl::ListWindows(&v)) return fail("cannot list");
    for (auto& w : v)
      std::printf("0x%x %-12s %s(%u) \"%s\" %s%s%s rect=%ld,%ld,%ld,%ld owner=0x%x\n", unsigned(uintptr_t(w.hwnd)),
                  E(w.className).c_str(), E(w.program).c_str(), w.pid, E(w.title).c_str(), w.visible ? "visible" : "hidden",
                  w.iconic ? " iconic" : "", w.enabled ? "" : " disabled", long(w.rect.left), long(w.rect.top),
                  long(w.rect.right), long(w.rect.bottom), unsigned(uintptr_t(w.owner)));
    return 0;
  }
  if (verb == "find") {
    // "-" leaves the class open, so that a title can be given alone; a null class or title matches
    // any window in FindWindowA.
    const char* cls = argc > 2 && std::strcmp(argv[2], "-") ? argv[2] : nullptr;
    const char* title = argc > 3 ? argv[3] : nullptr;
    HWND h = FindWindowA(cls, title);
    // Nothing is printed when no window matches; the exit code tells.
    if (!h) return 1;
    std::printf("0x%x\n", unsigned(uintptr_t(h)));
    return 0;
  }
  if (verb == "tray") {
    std::vector<w95ctl::zTrayIcon> v;
    if (!w95ctl::ListTray(&v)) return fail("cannot list");
    for (auto& t : v)
      std::printf("0x%x:%u callback=0x%x pid=%u tip=\"%s\"\n", unsigned(uintptr_t(t.hwnd)), t.id, t.callbackMessage,
                  t.pid, E(t.tip).c_str());
    return 0;
  }
  if (verb == "tray-click") {
    if (argc < 3) return fail("which icon?");
    std::vector<w95ctl::zTrayIcon> v;
    w95ctl::ListTray(&v);
    std::string text = argv[2];
    HWND hwnd = nullptr;
    UINT id = 0;
    // The last colon splits off the id, since the window part may hold colons itself:
    // "CLASS:TITLE:5" is window "CLASS:TITLE" and id 5.
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
      hwnd = w95ctl::ParseWindow(text.substr(0, colon));
      id = UINT(std::strtoul(text.c_str() + colon + 1, nullptr, 0));
    } else {
      // An id alone is looked up in the tray list. If several icons share it, the last one listed
      // is taken.
      id = UINT(std::strtoul(text.c_str(), nullptr, 0));
      for (auto& t : v)
        if (t.id == id) hwnd = t.hwnd;
    }
    std::string kind = argc > 3 ? argv[3] : "left";
    w95ctl::eClick k = kind == "right" ? w95ctl::eClick::keRight
                       : kind == "double" ? w95ctl::eClick::keDouble
                                          : w95ctl::eClick::keLeft;
    // An unknown word has become a left click just above; it is refused here, before anything is
    // clicked.
    if (kind != "left" && kind != "right" && kind != "double") return fail("left, right or double");
    if (!w95ctl::ClickTray(hwnd, id, k, &err)) return fail(err);
    return 0;
  }
  if (verb == "menus") {
    std::vector<w95ctl::zMenu> v;
    if (!w95ctl::ListMenus(&v)) return fail("cannot list");
    for (auto& m : v) {
      std::printf("menu %u of window 0x%x (pid %u)%s at %d,%d\n", m.id, unsigned(uintptr_t(m.owner)), m.pid,
                  m.system ? " system menu" : "", m.x, m.y);
      // The first %*s pads an empty string to twice the depth, so an item at depth 2 is moved in
      // by four blanks.
      for (auto& it : m.items)
        std::printf("  %*s%s%5u \"%s\"%s\n", it.depth * 2, "", "", it.id, E(it.text).c_str(), FlagsText(it.flags).c_str());
    }
    return 0;
  }
  if (verb == "pick") {
    if (argc < 3) return fail("which item?");
    unsigned menu = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 0)) : 0;
    char* end = nullptr;
    // An argument that is a number to its end is an item id, anything else an item text: "12" goes
    // by id, "12 files" by text.
    unsigned long id = std::strtoul(argv[2], &end, 0);
    bool ok = (end && !*end) ? w95ctl::PickMenu(UINT(id), menu, &err) : w95ctl::PickMenuText(argv[2], menu, &err);
    return ok ? 0 : fail(err);
  }
  if (verb == "cancel") {
    unsigned menu = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 0)) : 0;
    return w95ctl::CancelMenu(menu, &err) ? 0 : fail(err);
  }
  if (verb == "boxes") {
    std::vector<w95ctl::zBox> v;
    if (!w95ctl::ListBoxes(&v)) return fail("cannot list");
    for (auto& b : v)
      std::printf("box %u of window 0x%x (pid %u) style=0x%x caption=\"%s\" text=\"%s\"\n", b.id,
                  unsigned(uintptr_t(b.owner)), b.pid, b.style, E(b.caption).c_str(), E(b.text).c_str());
    return 0;
  }
  if (verb == "answer") {
    if (argc < 3) return fail("which button?");
    int b = ButtonOf(argv[2]);
    if (b < 0) return fail(std::string("no button ") + argv[2]);
    unsigned box = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 0)) : 0;
    return w95ctl::AnswerBox(b, box, &err) ? 0 : fail(err);
  }
  if (verb == "send" || verb == "post") {
    if (argc < 4) return fail("WINDOW MSG [WPARAM [LPARAM]]");
    HWND h = NeedWindow(argv[2]);
    UINT msg = 0;
    if (!h) return 1;
    if (!w95ctl::ParseMessage(argv[3], &msg)) return fail(std::string("bad message ") + argv[3]);
    WPARAM wp = argc > 4 ? WPARAM(std::strtoull(argv[4], nullptr, 0)) : 0;
    LPARAM lp = argc > 5 ? LPARAM(std::strtoll(argv[5], nullptr, 0)) : 0;
    // A number cannot stand for the data a pointer of the message points at.
    int pointers = w95ctl::PointerParams(msg, wp);
    // A negative count refuses the message whatever its values are. With 1 the lParam is a
    // pointer, with 2 both parameters are; zero still passes, as a null pointer needs no data. So
    // for a count of 1, lParam 5 is refused and lParam 0 is sent.
    if (pointers < 0) return fail(std::string(argv[3]) + " cannot go to another program (its parameters point into the sender)");
    if ((pointers == 1 && lp) || (pointers == 2 && (wp || lp)))
      return fail(std::string(argv[3]) + " takes a pointer to data in " + (pointers == 2 ? "wParam and lParam" : "lParam") +
                  ", which a number cannot stand for");
    // Post ends here without a result to print; only send goes on to wait for the window's
    // program.
    if (verb == "post") return w95ctl::Post(h, msg, wp, lp) ? 0 : fail("the window is gone");
    char name[64];
    std::snprintf(name, sizeof name, "the program of window 0x%x", unsigned(uintptr_t(h)));
    // From here the wait is for the program and no longer for the desktop, so a timeout message
    // must name the program.
    waitedFor = name;
    LRESULT r = 0;
    if (!w95ctl::Send(h, msg, wp, lp, &r)) return fail("cannot send");
    std::printf("%ld\n", long(r));
    return 0;
  }
  if (verb == "log") {
    std::printf("%s", w95ctl::Log(argc > 2 ? argv[2] : "").c_str());
    return 0;
  }
  if (verb == "rules") {
    std::printf("%s", w95ctl::Rules().c_str());
    return 0;
  }
  if (verb == "rule") {
    std::string sub = argc > 2 ? argv[2] : "";
    if (sub == "clear") return w95ctl::ClearRules() ? 0 : fail("cannot clear");
    if (sub != "add") return fail("rule add ... | rule clear");
    // -1 stands for no --buttons given and is handed to AddRule as it is.
    int buttons = -1;
    std::string caption, text;
    int answer = -1;
    // An option counts only with a value after it. A trailing "--caption" falls through to
    // ButtonOf, which gives -1, and the rule is refused below. Among several answer words the last
    // one counts.
    for (int i = 3; i < argc; ++i) {
      std::string a = argv[i];
      if (a == "--buttons" && i + 1 < argc) {
        buttons = ButtonsOf(argv[++i]);
        if (buttons == -2) return fail(std::string("no box type ") + argv[i]);
      } else if (a == "--caption" && i + 1 < argc) {
        caption = argv[++i];
      } else if (a == "--text" && i + 1 < argc) {
        text = argv[++i];
      } else {
        answer = ButtonOf(a);
      }
    }
    if (answer < 0) return fail("which answer?");
    return w95ctl::AddRule(buttons, caption.c_str(), text.c_str(), answer) ? 0 : fail("refused");
  }
  if (verb == "wait") {
    // Timeout() holds the general default even without the option, so timeoutGiven decides whether
    // wait uses its own 10000 ms.
    unsigned timeout = timeoutGiven ? w95ctl::Timeout() : 10000;
    std::vector<std::string> a;
    for (int i = 2; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc)
        timeout = unsigned(std::strtoul(argv[++i], nullptr, 0));
      else
        a.push_back(argv[i]);
    }
    std::string what = a.empty() ? "" : a[0];
    if (what == "box") return w95ctl::WaitForBox(nullptr, timeout) ? 0 : fail("no box appeared");
    if (what == "menu") return w95ctl::WaitForMenu(nullptr, timeout) ? 0 : fail("no menu appeared");
    if (what == "window" && a.size() > 1) {
      // The steady clock keeps the limit right when the system time is changed during the wait.
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
      while (std::chrono::steady_clock::now() < end) {
        // ParseWindow is called directly, since NeedWindow would print an error for each try that
        // finds nothing.
        if (HWND h = w95ctl::ParseWindow(a[1])) {
          std::printf("0x%x\n", unsigned(uintptr_t(h)));
          return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return fail("no such window appeared");
    }
    // Both KIND and TEXT are required, and only one argument is taken as the text, so a text with
    // blanks has to be quoted.
    if (what == "log" && a.size() > 2)
      return w95ctl::WaitForLog(a[1].c_str(), a[2], timeout) ? 0 : fail("not logged");
    return fail("box | menu | window WINDOW | log KIND TEXT");
  }
  // Anything else is a verb of the window's program: click, key, tree,
  // sysmenu, and those other areas register.
  if (argc < 3) return fail("which window?");
  HWND h = NeedWindow(argv[2]);
  if (!h) return 1;
  std::vector<std::string> args;
  // Verb and window are passed separately, so the program gets only what follows them.
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    // Files named for the program (a screenshot) are made absolute here, as
    // the program runs in a directory of its own.
    if (verb == "shot" && i == 3 && !a.empty() && a[0] != '/') {
      char cwd[4096];
      // In /tmp, "a.png" becomes "/tmp/a.png". If the current directory cannot be read, the name
      // is passed on as typed.
      if (::getcwd(cwd, sizeof cwd)) a = std::string(cwd) + "/" + a;
    }
    args.push_back(a);
  }
  std::string out;
  int rc = w95ctl::WindowVerb(h, verb, args, &out);
  if (rc < 0 && w95ctl::TimedOut()) {
    char name[64];
    std::snprintf(name, sizeof name, "the program of window 0x%x", unsigned(uintptr_t(h)));
    waitedFor = name;
    hint = "a box it shows may wait for its answer: w95 ctl boxes";
    // The empty text is never shown: TimedOut holds here, so fail prints the no-answer message
    // with the hint.
    return fail("");
  }
  // The answer is the window's program's: each of its lines is printed by the
  // one escaping rule, so that no control character reaches the terminal.
  std::string shown;
  // Splits at newlines before escaping, so line ends stay real ones. "a\nb" and "a\nb\n" both
  // print two lines, and empty lines in the middle are kept.
  for (size_t i = 0; i < out.size();) {
    size_t j = out.find('\n', i);
    if (j == std::string::npos) j = out.size();
    shown += w95wire::EscapeText(std::string_view(out).substr(i, j - i), false) + "\n";
    i = j + 1;
  }
  // The text of a failed verb goes to stderr, so a script reading stdout gets results only.
  if (!shown.empty()) std::fputs(shown.c_str(), rc ? stderr : stdout);
  return rc == 0 ? 0 : 1;
}

// The constructor registers the verb during static initialization, before main runs; nothing else
// refers to these two objects.
w95cli::Verb g_regDesktop("desktop", "start, stop or show the machine's desktop", &CmdDesktop);
w95cli::Verb g_regCtl("ctl", "look at and act on the desktop: windows, tray, menus, boxes, messages", &CmdCtl);

}  // namespace
