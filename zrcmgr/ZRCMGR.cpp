// zrcmgr.exe: the changer's tray program. Start-up makes the hidden window
// with its tray icon and the session, rescans the changer and starts the
// slot poll; everything else arrives as window messages.
#include "ZRCMGR.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR /*lpCmdLine*/, int /*nCmdShow*/) {
  if (hPrevInstance == nullptr && RegisterManagerClass(hInstance) == 0) return 0;
  if (!CreateManagerWindow()) return 0;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return (int)msg.wParam;
}
