// The notification area of the desktop (tray icons).
//
// Host adaptation: on this 64-bit host NOTIFYICONDATA is 104 bytes (handles
// are pointer-sized); Shell_NotifyIcon accepts cbSize 88 (the record's size
// on the 32-bit system, which the system's code passes) as well as
// sizeof(NOTIFYICONDATA).
#pragma once

#include <w95/types.h>

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

typedef struct _NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[64];
} NOTIFYICONDATAA, *PNOTIFYICONDATAA;
typedef NOTIFYICONDATAA NOTIFYICONDATA;
typedef PNOTIFYICONDATAA PNOTIFYICONDATA;

#define W95_NOTIFYICONDATA_SIZE32 88

// NIM_ADD fails for an icon (window, id) that exists, NIM_MODIFY and
// NIM_DELETE for one that does not. A click on the icon (`w95 ctl tray-click`)
// posts uCallbackMessage to hWnd with wParam uID and lParam the mouse message
// (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, ...). The
// icons of a window go when the window or its program does.
BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA lpData);
inline BOOL Shell_NotifyIcon(DWORD m, PNOTIFYICONDATAA p) { return Shell_NotifyIconA(m, p); }
