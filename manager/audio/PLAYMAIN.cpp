// The audio player's entry: single-instance start, the install directory as
// current directory, the window classes, the main window and its message loop.
#include "CONTROLS.h"
#include "INSTDIR.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int) {
  // A running player is a window of the player's class with its title; a
  // window of another program that only bears the title is not one.
  HWND hwndRunning = FindWindowA(kszPlayerWindowClass, kszPlayerWindowTitle);
  if (hwndRunning != nullptr) {
    ShowWindow(hwndRunning, SW_RESTORE);
    SetForegroundWindow(hwndRunning);
    return 0;
  }
  char achDir[256] = {};
  u32 cb = sizeof(achDir);
  if (!ReadInstallDir(achDir, &cb) || !SetCurrentDirectoryA(achDir)) return 0;
  if (hPrevInstance == nullptr) {
    RegisterPlayerClass(PlayerWndProc, hInstance, kszPlayerWindowClass, 0, 0, LoadIconA(hInstance, MAKEINTRESOURCE(1000)));
  }
  HWND hwnd = CreateWindowExA(0, kszPlayerWindowClass, kszPlayerWindowCaption,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (hwnd == nullptr) return 1;
  g_hinstPlayer = hInstance;
  const char* kszList = RegisterPlayerClass(ControlWndProc, hInstance, "PlayList", 0, 1, nullptr);
  const char* kszItem = RegisterPlayerClass(ControlWndProc, hInstance, "PlayItem", 0, 0, nullptr);
  const char* kszEdit = RegisterPlayerClass(nullptr, hInstance, "PlayEdit", 1, 0, nullptr);
  {
    // A WM_DESTROY sent while the start-up shows a box waits for it.
    CHandlerScope scope;
    if (!CreateControls(hwnd, lpCmdLine ? lpCmdLine : "", hInstance, kszEdit, kszItem, kszList)) return 1;
  }
  UpdateWindow(hwnd);
  SetTimer(hwnd, IDT_STATUS, 250, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}
