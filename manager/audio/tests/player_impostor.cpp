// A program of another maker whose window bears the player's title under a
// class of its own: the player must not take it for a running player.
#include <w95/windows.h>

namespace {
LRESULT CALLBACK ImpostorProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, uMsg, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ImpostorProc;
  wc.hInstance = hInstance;
  wc.lpszClassName = "NotThePlayer";
  if (!RegisterClassA(&wc)) return 1;
  HWND hwnd = CreateWindowExA(0, "NotThePlayer", "Vellicor Audio Player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20,
                              200, 100, nullptr, nullptr, hInstance, nullptr);
  if (hwnd == nullptr) return 2;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
