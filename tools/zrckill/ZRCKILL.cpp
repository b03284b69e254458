// The close-task tool's application: one modal dialog, then the end.
#include "ZRCKILL.h"

#include "ZRCKDLG.h"

BEGIN_MESSAGE_MAP(CCloseTaskApp, CWinApp)
  ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// The one application object.
static CCloseTaskApp theApp;

BOOL CCloseTaskApp::InitInstance() {
  Enable3dControls();

  CCloseTaskDialog dlg;
  m_pMainWnd = &dlg;
  if (dlg.DoModal() == IDOK) {
    // WM_DESTROY, not WM_CLOSE: the tray program removes its icon and quits.
    HWND hTray = FindWindowA(kszTrayClass, kszTrayTitle);
    if (hTray) SendMessageA(hTray, WM_DESTROY, 0, 0);
  }
  m_pMainWnd = nullptr;
  // The dialog has closed: end the program without a message loop.
  return FALSE;
}
