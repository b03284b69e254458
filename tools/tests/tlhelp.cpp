// A program of the machine for the tools' tests, with the debug log as its
// record:
//   (no argument)   records its start (its path, show state, current
//                   directory) and ends: stands in for the tray program
//                   that the updater starts.
//   tray            a hidden window of class "ZRCMGR" titled "Vellicor
//                   Manager" with a tray icon; records WM_DESTROY and
//                   WM_CLOSE, and quits on WM_DESTROY as the tray program.
//   hold FILE       holds FILE open (shared) until it is killed.
#include <w95/shellapi.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Record(const std::string& line) { OutputDebugStringA(("tlhelp: " + line).c_str()); }

LRESULT CALLBACK TrayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY: {
      Record("tray got WM_DESTROY");
      NOTIFYICONDATAA nid{};
      nid.cbSize = sizeof nid;
      nid.hWnd = hwnd;
      nid.uID = 1;
      Shell_NotifyIconA(NIM_DELETE, &nid);
      PostQuitMessage(0);
      return 0;
    }
    case WM_CLOSE:
      Record("tray got WM_CLOSE");
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

int RunTray(HINSTANCE hInstance) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &TrayProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = "ZRCMGR";
  if (!RegisterClassA(&wc)) return 2;
  HWND hwnd = CreateWindowA("ZRCMGR", "Vellicor Manager", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                            hInstance, nullptr);
  if (!hwnd) return 3;
  NOTIFYICONDATAA nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd;
  nid.uID = 1;
  nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  nid.uCallbackMessage = WM_USER + 1;
  nid.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  std::snprintf(nid.szTip, sizeof nid.szTip, "%s", "Vellicor Manager");
  Shell_NotifyIconA(NIM_ADD, &nid);
  Record("tray ready");
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  Record("tray ended");
  return 0;
}

int Hold(const char* kszFile) {
  HANDLE h = CreateFileA(kszFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Record(std::string("cannot hold ") + kszFile);
    return 2;
  }
  Record(std::string("holding ") + kszFile);
  for (;;) pause();  // a real wait: the machine clock may be virtual
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  std::string args = lpCmdLine ? lpCmdLine : "";
  if (args == "tray") return RunTray(hInstance);
  if (args.rfind("hold ", 0) == 0) return Hold(args.c_str() + 5);
  char szModule[MAX_PATH] = "", szDir[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, szModule, sizeof szModule);
  GetCurrentDirectoryA(sizeof szDir, szDir);
  Record(std::string("started ") + szModule + " show=" + std::to_string(nCmdShow) + " cwd=" + szDir);
  return 0;
}
