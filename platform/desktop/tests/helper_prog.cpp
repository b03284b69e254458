// dskhelp.exe: a program of the machine for the desktop's tests. It shows one
// top-level window (class "DskHelp", title from its command line or string
// 1), puts an icon in the tray, and does what the test asks through
// messages: send to another window, show a message box or a menu, set a
// timer, broadcast a device change, stream messages, die. What its window
// receives is recorded and read back with the window verb "trace".
//
// Command line: [NAME] [hidden] [notray] [say]   (say: prints "NAME started")
#include <w95/dbt.h>
#include <w95/resource.h>
#include <w95/shellapi.h>
#include <w95/windows.h>

#include "window_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "helper_msgs.h"

namespace {

const W95ResString kStrings[] = {{1, "Desktop Helper"}, {2, "Second string"}};
const W95ResIcon kIcons[] = {{100, 32, 32, nullptr}};
// The 2 and the 1 are the entry counts of kStrings and kIcons and must change with them.
const W95ResourceTable kResources = {kStrings, 2, kIcons, 1};
W95_RESOURCE_TABLE(kResources);

std::vector<std::string> g_trace;
HWND g_hwnd = nullptr;
HMENU g_menu = nullptr;
std::map<unsigned, unsigned> g_lastSeq;  // stream: last number per sender and kind
// Both run from the start of the program; clearing the trace leaves them alone.
unsigned g_streamCount = 0, g_streamErrors = 0;
UINT g_uBoxOnFocus = 0;  // style of the box the next WM_SETFOCUS shows, 0 none

void Trace(const std::string& s) { g_trace.push_back(s); }

std::string Hex(unsigned long v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%lx", v);
  return b;
}

// The lines are copied out before the clear, so a call with "clear" still returns what it removes.
int VerbTrace(HWND, const std::vector<std::string>& args, std::string* out) {
  for (auto& l : g_trace) *out += l + "\n";
  if (!args.empty() && args[0] == "clear") g_trace.clear();
  return 0;
}

int VerbStats(HWND, const std::vector<std::string>&, std::string* out) {
  *out = "count " + std::to_string(g_streamCount) + " errors " + std::to_string(g_streamErrors);
  return 0;
}

// Runs the test's commands and records what arrives. A sent command answers only when its case
// returns, so tests post kCmdBox or kCmdMenu when they must go on to answer the box or menu. Those
// calls, and SendMessageA to another program, let further messages in while they wait, so this
// procedure is re-entered and must keep its globals consistent before such a call.
LRESULT CALLBACK HelperProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: Trace("WM_CREATE"); return 0;
    case WM_DESTROY:
      Trace("WM_DESTROY");
      // The 3 travels through WM_QUIT and WinMain's return to become the exit code, distinct from
      // the start failures 1, 2 and 4 and from the 7 of kCmdDie.
      PostQuitMessage(3);
      return 0;
    case WM_TIMER: Trace("WM_TIMER " + std::to_string(wp)); return 0;
    case WM_COMMAND: Trace("WM_COMMAND " + std::to_string(LOWORD(wp))); return 0;
    case WM_SYSCOMMAND:
      Trace("WM_SYSCOMMAND " + Hex(wp));
      return DefWindowProcA(hwnd, msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
      // The casts to short keep the sign, so a coordinate word of 0xFFFF reads as -1. The last
      // number holds the button and key flags: left button 1 plus shift 4 gives "mk 0x5".
      Trace(std::string(msg == WM_LBUTTONDOWN ? "WM_LBUTTONDOWN" : msg == WM_LBUTTONUP ? "WM_LBUTTONUP"
                        : msg == WM_RBUTTONDOWN ? "WM_RBUTTONDOWN" : msg == WM_RBUTTONUP ? "WM_RBUTTONUP"
                                                                    : "WM_LBUTTONDBLCLK") +
            " " + std::to_string(short(LOWORD(lp))) + "," + std::to_string(short(HIWORD(lp))) + " mk " + Hex(wp));
      return 0;
    case WM_KEYDOWN: Trace("WM_KEYDOWN " + Hex(wp)); return 0;
    case WM_CHAR: Trace("WM_CHAR " + std::string(1, char(wp))); return 0;
    case WM_SETFOCUS:
      Trace("WM_SETFOCUS");
      if (g_uBoxOnFocus) {
        UINT style = g_uBoxOnFocus;
        // Cleared before the box opens, because the focus can come back while the box is up or as
        // it closes, and would then bring up a second box.
        g_uBoxOnFocus = 0;
        Trace("FOCUSBOX " + std::to_string(MessageBoxA(hwnd, "Helper focus question", "Helper", style)));
      }
      return 0;
    case WM_KILLFOCUS: Trace("WM_KILLFOCUS"); return 0;
    case WM_DEVICECHANGE: {
      std::string s = "WM_DEVICECHANGE " + Hex(wp);
      // An event without data has lp 0 and gives a line with the event code alone.
      if (lp) {
        const DEV_BROADCAST_VOLUME* v = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lp);
        s += " size " + std::to_string(v->dbcv_size) + " type " + std::to_string(v->dbcv_devicetype) + " mask " +
             Hex(v->dbcv_unitmask) + " flags " + std::to_string(v->dbcv_flags);
      }
      Trace(s);
      return TRUE;
    }
    case kTrayMsg:
      Trace("TRAY " + std::to_string(wp) + " " + Hex(unsigned(lp)));
      if (lp == WM_RBUTTONUP) {
        // As the tray program does: the menu at the cursor, the pick as WM_COMMAND.
        POINT pt{};
        GetCursorPos(&pt);
        // On Windows, a menu tracked for a window that is not in the foreground does not close
        // when the user clicks elsewhere.
        SetForegroundWindow(hwnd);
        TrackPopupMenu(g_menu, TPM_RIGHTALIGN, pt.x, pt.y, 0, hwnd, nullptr);
      }
      return 0;
    case kCmdSendTo: {
      Trace("SENDTO " + std::to_string(wp) + " " + Hex(unsigned(lp)));
      // Messages that other programs send here during this wait are handled inside it, so their
      // trace lines fall between the two SENDTO lines. A receiver that dies gives the result 0.
      LRESULT r = SendMessageA(reinterpret_cast<HWND>(wp), UINT(lp), 0, 0);
      Trace("SENDTO result " + std::to_string(long(r)));
      return r;
    }
    case kCmdBox: {
      int r = MessageBoxA(hwnd, "Helper question", "Helper", UINT(wp));
      Trace("BOX " + std::to_string(r));
      return r;
    }
    case kCmdMenu: {
      RECT rc;
      GetWindowRect(hwnd, &rc);
      // With TPM_RETURNCMD in wParam the result is the picked id, such as 1407, and no WM_COMMAND
      // follows; a cancelled menu gives 0.
      BOOL r = TrackPopupMenu(g_menu, UINT(wp), rc.left, rc.top, 0, hwnd, nullptr);
      Trace("MENU " + std::to_string(r));
      return r;
    }
    case kCmdTimer:
      SetTimer(hwnd, wp, UINT(lp), nullptr);
      return 1;
    case kCmdKillTimer: return KillTimer(hwnd, wp);
    case kCmdBroadcast: {
      DEV_BROADCAST_VOLUME v{};
      v.dbcv_size = sizeof v;
      v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
      v.dbcv_unitmask = DWORD(lp);
      v.dbcv_flags = DBTF_MEDIA;
      DWORD rec = BSM_APPLICATIONS;
      // The message is posted while v is a local, so this relies on the broadcast copying the
      // structure before it returns.
      return BroadcastSystemMessageA(BSF_IGNORECURRENTTASK | BSF_POSTMESSAGE, &rec, WM_DEVICECHANGE, wp,
                                     LPARAM(&v));
    }
    case kCmdStream: {
      // wParam: target; lParam: count. Alternates posts and sends, each
      // numbered, from this sender.
      HWND to = reinterpret_cast<HWND>(wp);
      unsigned me = unsigned(uintptr_t(hwnd));
      // Counting starts at 1, so odd numbers are posted and even ones sent: a count of 3000 makes
      // 1500 of each. The receiver relies on this parity.
      for (long i = 1; i <= long(lp); ++i) {
        if (i % 2)
          PostMessageA(to, kStreamMsg, WPARAM(i), LPARAM(me));
        else
          SendMessageA(to, kStreamMsg, WPARAM(i), LPARAM(me));
      }
      return 1;
    }
    case kStreamMsg: {
      // Posts (odd numbers) keep their order among themselves and sends (even)
      // among themselves; a sent message may overtake a posted one, since sent
      // messages are handled before the queue is read, as on Windows.
      unsigned from = unsigned(lp), seq = unsigned(wp);
      // The low bit separates posts from sends of one sender: sender 5 uses key 11 for odd numbers
      // and 10 for even ones.
      unsigned key = from * 2 + (seq % 2);
      // A first post must be 1 and a first send 2; after that each kind advances by 2, so 3 is
      // followed by 5.
      unsigned expect = g_lastSeq.count(key) ? g_lastSeq[key] + 2 : (seq % 2 ? 1 : 2);
      ++g_streamCount;
      if (seq != expect) ++g_streamErrors;
      // Stored even after a mismatch, so one gap counts once: 1, 5, 7 is an error at 5 only.
      g_lastSeq[key] = seq;
      return 1;
    }
    // The process ends without returning an answer, and its trace is lost with it; a waiting
    // sender gets 0.
    case kCmdDie:
      Trace("DIE");
      ::_exit(7);
    case kCmdPostQuit:
      PostQuitMessage(int(wp));
      return 0;
    case kCmdLoadString: {
      char buf[64];
      // The length leaves out the terminating null: string 2 gives 13.
      int n = LoadStringA(GetModuleHandleA(nullptr), UINT(wp), buf, sizeof buf);
      Trace("STRING " + std::to_string(n) + " " + buf);
      return n;
    }
    case kCmdHelp:
      return WinHelpA(hwnd, "mgr95.hlp", HELP_CONTEXT, 0x9002);
    case kCmdExit:
      // The desktop only logs this request, so the helper keeps running.
      return ExitWindowsEx(EWX_REBOOT, 0);
    case kCmdReplyEarly: {
      // When another program sent the message both values are 1, the sender receives 42 and the 7
      // below is dropped. When it was posted both are 0, as no sender is waiting.
      BOOL in = InSendMessage();
      BOOL replied = ReplyMessage(42);
      Trace("INSEND " + std::to_string(in) + " REPLIED " + std::to_string(replied));
      return 7;
    }
    case kCmdRelay:
      // If lParam is this very window, WM_USER+9 arrives here while this call still waits, and its
      // 1009 passes back through both sends.
      return SendMessageA(reinterpret_cast<HWND>(wp), kCmdSendTo, WPARAM(lp), LPARAM(WM_USER + 9));
    case kCmdBoxOnFocus:
      g_uBoxOnFocus = UINT(wp);
      return 1;
    case kCmdFocus: {
      HWND f = GetFocus();
      return LRESULT(uintptr_t(f));
    }
    default:
      // The answer shows which message was handled: WM_USER+5 returns 1005. The range stops below
      // WM_APP, where the command messages begin.
      if (msg >= WM_USER && msg < WM_APP) {
        Trace("WM_USER+" + std::to_string(msg - WM_USER) + " " + std::to_string(wp) + " " + std::to_string(long(lp)));
        return LRESULT(msg - WM_USER + 1000);
      }
      return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int) {
  std::string name;
  bool hidden = false, notray = false, say = false;
  {
    std::string cmd = lpCmdLine ? lpCmdLine : "";
    size_t i = 0;
    // Options count in any position, and the first other word becomes the name; later ones are
    // ignored. Each round leaves i on the space after the word, which the next round skips, so
    // repeated or trailing spaces do no harm.
    while (i < cmd.size()) {
      while (i < cmd.size() && cmd[i] == ' ') ++i;
      size_t j = cmd.find(' ', i);
      std::string word = cmd.substr(i, j == std::string::npos ? std::string::npos : j - i);
      i = j == std::string::npos ? cmd.size() : j;
      if (word.empty()) continue;
      if (word == "hidden") hidden = true;
      else if (word == "notray") notray = true;
      else if (word == "say") say = true;
      else if (name.empty()) name = word;
    }
  }
  if (name.empty()) {
    char buf[64];
    LoadStringA(hInstance, 1, buf, sizeof buf);
    name = buf;
  }
  // Registered before the window exists, so a test that finds the window can use the verbs.
  W95UserRegisterCtlVerb("trace", &VerbTrace);
  W95UserRegisterCtlVerb("stats", &VerbStats);
  WNDCLASSA wc{};
  // Without this style a double click would arrive as a second WM_LBUTTONDOWN instead of
  // WM_LBUTTONDBLCLK.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &HelperProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCE(100));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "DskHelp";
  if (!RegisterClassA(&wc)) return 1;
  g_hwnd = CreateWindowExA(0, "DskHelp", name.c_str(), WS_OVERLAPPEDWINDOW | (hidden ? 0 : WS_VISIBLE), 10, 10,
                           300, 200, nullptr, nullptr, hInstance, nullptr);
  if (!g_hwnd) return 2;
  // Built before the icon is added, since a right click on the icon opens it. The items give the
  // tests a plain, a checked and a grayed entry and a separator.
  g_menu = CreatePopupMenu();
  AppendMenuA(g_menu, MF_STRING, 1, "&1  First");
  AppendMenuA(g_menu, MF_STRING | MF_CHECKED, 2, "&2  Second");
  AppendMenuA(g_menu, MF_STRING | MF_GRAYED, 3, "&3  (Empty)");
  AppendMenuA(g_menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(g_menu, MF_STRING, 1407, "&Scan");
  if (!notray) {
    NOTIFYICONDATAA nid{};
    nid.cbSize = W95_NOTIFYICONDATA_SIZE32;
    nid.hWnd = g_hwnd;
    nid.uID = kTrayId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMsg;
    nid.hIcon = wc.hIcon;
    std::snprintf(nid.szTip, sizeof nid.szTip, "%s", name.c_str());
    if (!Shell_NotifyIconA(NIM_ADD, &nid)) return 4;
  }
  if (say) {
    std::printf("%s started\n", name.c_str());
    // Output to a file or pipe is buffered, so without the flush the line would not show in the
    // machine's log while the program runs.
    std::fflush(stdout);
  }
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    // Turns key presses into the WM_CHAR messages that the trace records.
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return int(m.wParam);
}
