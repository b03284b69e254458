// zrcmgr.exe: the changer's tray program. Start-up makes the hidden window
// with its tray icon and the session, rescans the changer and starts the
// slot poll; everything else arrives as window messages.
#include "ZRCMGR.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR /*lpCmdLine*/, int /*nCmdShow*/) {
  if (hPrevInstance == nullptr && RegisterManagerClass(hInstance) == 0) return 0;
  int nResult = 0;
  if (CreateManagerWindow()) {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    nResult = (int)msg.wParam;
  }
  // The session lives to the end of the process; on the way out it closes
  // the catalogue and the changer's driver in order.
  DestroyMgrSession();
  return nResult;
}
