// A stand-in for the audio player's window in tests of the engine's mount: a
// top-level window with the player's caption that writes every player notice
// and device-change notice it receives to a log file, one line each:
//
//   user WPARAM CHANGERLOGLINES     (the changer's log length at that moment)
//   devicechange WPARAM UNITMASK FLAGS SIZE TYPE
//   destroy                         (WM_DESTROY: the window ends)
//
// Usage: engine_player_window LOGFILE READYFILE [CLASS [TITLE]]
// The window's class is the player's, "Quillvane", and its title the player's,
// unless others are named (a foreign window that only borrows a peer's title:
// the tests of the engine, the tray program and the shell extension).
#include <w95/dbt.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_strLog;

long ChangerLogLines() {
  const char* kszMachine = std::getenv("W95_MACHINE");
  if (kszMachine == nullptr) return -1;
  // The changer's log: log/changer.log of the machine (changer/log before).
  std::ifstream f(std::string(kszMachine) + "/log/changer.log");
  if (!f) f.open(std::string(kszMachine) + "/changer/log");
  long c = 0;
  std::string line;
  while (std::getline(f, line)) c++;
  return c;
}

void Log(const std::string& line) {
  std::ofstream f(g_strLog, std::ios::app);
  f << line << "\n";
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  char ach[160];
  switch (uMsg) {
    case WM_USER:
      std::snprintf(ach, sizeof(ach), "user %lu %ld", (unsigned long)wParam, ChangerLogLines());
      Log(ach);
      return 1;
    case WM_DEVICECHANGE: {
      auto* p = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
      if (p == nullptr) {
        std::snprintf(ach, sizeof(ach), "devicechange %lx none", (unsigned long)wParam);
      } else {
        std::snprintf(ach, sizeof(ach), "devicechange %lx %lx %x %lu %lu", (unsigned long)wParam,
                      (unsigned long)p->dbcv_unitmask, (unsigned)p->dbcv_flags, (unsigned long)p->dbcv_size,
                      (unsigned long)p->dbcv_devicetype);
      }
      Log(ach);
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      Log("destroy");
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_strLog = argv[1];
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WndProc;
  const char* kszClass = argc > 3 ? argv[3] : "Quillvane";
  wc.lpszClassName = kszClass;
  if (!RegisterClassA(&wc)) return 3;
  const char* kszTitle = argc > 4 ? argv[4] : "VELLICOR Audio Player";
  HWND hwnd = CreateWindowExA(0, kszClass, kszTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200,
                              100, nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return 4;
  { std::ofstream(argv[2]) << "ready\n"; }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
