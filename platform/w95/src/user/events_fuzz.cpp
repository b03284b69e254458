// Fuzz target: what a program receives from the desktop. The input is the
// byte stream of its link (frames of any type and content: sent and posted
// messages, answers, window verbs), read and handled by the program's own
// code, with a window and the standard controls as receivers. Nothing it
// carries may crash the program or make it write outside its buffers.
//
// The link is a socket pair standing in for the desktop; the program's
// client number is 1, so its windows are 0x100001 (a window whose procedure
// is the default one, not shown: showing asks the desktop), 0x100002 (an edit control), 0x100003 (a list box) and
// 0x100004 (a button). The link ends after each input, so a wait for an
// answer that cannot come ends with it.
#include "user_internal.h"

#include <w95/machine.h>
#include <w95/windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace w95user;

LRESULT CALLBACK FuzzProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcA(hwnd, msg, wp, lp); }

// A fresh link for each input, never blocking the program: what the program
// writes to it is thrown away, and a write that does not fit ends the link.
int OpenLink() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  int cb = 1 << 20;
  ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &cb, sizeof cb);
  ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &cb, sizeof cb);
  ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  ::fcntl(sv[1], F_SETFL, O_NONBLOCK);
  zUserState& s = S();
  s.fd = sv[0];
  s.tOrphaned = false;
  s.u32ClientId = 1;
  s.strIn.clear();
  s.mapReplies.clear();
  s.dqEvents.clear();
  return sv[1];
}

void Discard(int peer) {
  char buf[65536];
  while (::recv(peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// The windows, made again when a message destroyed one of them.
bool MakeWindows() {
  HWND top = HFrom(0x100001), edit = HFrom(0x100002), list = HFrom(0x100003), button = HFrom(0x100004);
  if (WindowFromHandle(top) && WindowFromHandle(edit) && WindowFromHandle(list) && WindowFromHandle(button)) return true;
  W95ResetProcessState();
  return false;
}

void CreateWindows() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &FuzzProc;
  wc.lpszClassName = "Fuzz";
  RegisterClassA(&wc);
  HWND top = CreateWindowExA(0, "Fuzz", "Fuzz", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  CreateWindowExA(0, "edit", "text", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, top, HMENU(1), nullptr, nullptr);
  HWND list = CreateWindowExA(0, "listbox", "", WS_CHILD | WS_VISIBLE | LBS_MULTIPLESEL, 0, 20, 100, 60, top, HMENU(2),
                              nullptr, nullptr);
  CreateWindowExA(0, "button", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 0, 50, 20, top, HMENU(3), nullptr,
                  nullptr);
  SendMessageA(list, LB_ADDSTRING, 0, LPARAM("first"));
  SendMessageA(list, LB_ADDSTRING, 0, LPARAM("second item"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // No machine: nothing here may reach a desktop or files of a real one.
  static bool once = ::setenv("W95_MACHINE", "/dev/null/w95-fuzz", 1) == 0;
  (void)once;
  bool have = MakeWindows();
  int peer = OpenLink();
  if (peer < 0) return 0;
  if (!have) CreateWindows();
  // A verb that writes files is not the receiver's to test here.
  W95UserRegisterCtlVerb("shot", nullptr);
  Discard(peer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += size_t(n);
  }
  // The end of the input ends the link: a wait for an answer ends with it.
  ::shutdown(peer, SHUT_WR);
  LinkDrain();
  ProcessEvents(true);
  MSG m;
  for (int i = 0; i < 64 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT; ++i) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
    Discard(peer);
  }
  Discard(peer);
  ::close(peer);
  LinkDrain();
  return 0;
}
