// The tray program's window as other programs reach it: its class and title,
// and the commands it takes as WM_USER with the command in wParam (lParam 0
// unless said otherwise). The shell extension sends the first two with
// SendMessage around its menu and page; the tray program posts or sends
// itself the third.
#pragma once

#include <w95/windows.h>

inline constexpr char kszManagerClass[] = "ZRCMGR";
inline constexpr char kszManagerTitle[] = "Vellicor Manager";

enum : WPARAM {
  MGRCMD_SUSPEND_POLL = 1,     // stop the slot poll
  MGRCMD_RESUME_POLL = 2,      // start it again
  MGRCMD_BROADCAST_MEDIA = 3,  // wait three seconds, then broadcast the changer's media removal
};
