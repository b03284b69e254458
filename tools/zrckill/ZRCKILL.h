// ZRCKILL: ends the tray program on the user's request. One modal dialog
// explains what closing the background task means; OK sends WM_DESTROY to
// the tray program's window.
#pragma once

#include <w95/afxwin.h>

// The tray program's window.
#define kszTrayClass "ZRCMGR"
#define kszTrayTitle "Vellicor Manager"

class CCloseTaskApp : public CWinApp {
 public:
  CCloseTaskApp() = default;

  // Runs the main dialog; on OK ends the tray program. Returns FALSE, so
  // the program ends when the dialog closes.
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};
