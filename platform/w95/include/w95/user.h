// User interface of the simulated machine: window classes and windows, the
// message queue and message routing between programs, timers, menus, message
// boxes, focus and capture, keyboard and mouse input, resources (strings,
// icons, cursors).
//
// Windows, classes, queues and timers are local to the process and
// single-threaded. Top-level windows are also known to the machine's desktop
// server, which routes messages between programs; without a running desktop
// (`w95 desktop start`) user-interface calls fail as they would without a
// display and FindWindow finds nothing.
//
// Painting (BeginPaint, InvalidateRect, UpdateWindow, GetDC), scroll bars,
// the standard controls and dialogs are in <w95/gdi.h> and <w95/dialogs.h>,
// built on this window model. The control API for tests is <w95/ctl.h>.
//
// Host adaptations on 64-bit Linux:
// - Window handles are issued by the desktop and unique across the machine's
//   programs; they fit in 32 bits.
// - GetWindowLong/SetWindowLong take and return LONG_PTR, so that window longs
//   hold pointers (the system stores object pointers in them). Each 4-byte
//   offset of the extra window bytes (cbWndExtra) is one pointer-wide slot:
//   offsets must be multiples of 4 and below cbWndExtra.
// - SendMessage to another program copies by value what lParam points at for
//   the messages that carry a structure (WM_DEVICECHANGE with a
//   DEV_BROADCAST_* record, WM_SETTEXT, WM_GETTEXT, WM_COPYDATA); other lParam
//   values travel as numbers. PostMessage and BroadcastSystemMessage do the
//   same, and the receiver's copy lives until its next message retrieval after
//   the one that returned it.
#pragma once

#include <w95/types.h>

// Show states (SW_*) are the kernel's, message boxes (MB_*, ID*) msgbox.h's,
// system colours (COLOR_*) the GDI's.
#include <w95/kernel.h>
#include <w95/msgbox.h>
#include <w95/gdi.h>

// ---- Window messages ----
#define WM_NULL 0x0000
// During creation WM_NCCREATE (0x0081) arrives before WM_CREATE although its number is higher. The
// two refuse in opposite ways: WM_NCCREATE stops the creation by returning FALSE, WM_CREATE by
// returning -1, so a handler that answers 0 to both never gets its window.
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
// WM_CLOSE is a request that a window may ignore; the default handling answers it by destroying
// the window. WM_DESTROY then reports that the window is going away, and WM_QUIT belongs to the
// message loop and is not dispatched to a window procedure.
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_ICONERASEBKGND 0x0027
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
// Follows WM_DESTROY and is the last message a window receives, so per-window state is freed here;
// freeing it in WM_DESTROY leaves this message to run on a dangling pointer.
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
// WM_KEYFIRST and WM_KEYLAST bound the keyboard range for the filter arguments of GetMessage and
// PeekMessage. The lower bound has the same value as WM_KEYDOWN, so one switch cannot have a case
// for both.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
// The same scheme for the mouse: the range 0x0200 to 0x0209 starts at WM_MOUSEMOVE and ends at
// WM_MBUTTONDBLCLK, both bounds included.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_DEVICECHANGE 0x0219
#define WM_DROPFILES 0x0233
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
// Numbers from WM_USER up to 0x7FFF are private to a window class, and those from WM_APP up to
// 0xBFFF to a program. The same WM_USER + n can therefore mean different things to two classes and
// must not be broadcast.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE wParam
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_ACTIVATE wParam
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// ---- Window styles ----
#define WS_OVERLAPPED 0x00000000L
// A long is 64 bits on the host, so this literal is positive. A style held in a signed 32-bit
// variable becomes negative with this bit and sign-extends when widened, so test it with & and do
// not compare whole values.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). A window with only a border also
// gives a nonzero style & WS_CAPTION, so compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// Shares its bit with WS_MINIMIZEBOX, as WS_TABSTOP does with WS_MAXIMIZEBOX. The meaning depends
// on the window: group and tab stop apply to controls in a dialog, the boxes to windows with a
// caption.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Works out to 0x00CF0000; WS_OVERLAPPED adds nothing to it.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

// ---- Class styles ----
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// Without this class style a second quick click arrives as another button-down message, and the
// WM_*BUTTONDBLCLK messages are not generated.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The cast yields the smallest int, -2147483648, a value no real coordinate or size needs. It must
// stay an int, because the position and size parameters of CreateWindowExA are ints.
#define CW_USEDEFAULT ((int)0x80000000)

// System colours: COLOR_* of <w95/gdi.h> (a class background is COLOR_x + 1).

// ---- ShowWindow: SW_* of <w95/kernel.h> ----

// ---- SetWindowPos ----
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// Going through intptr_t widens -1 to all 64 bits before it becomes a pointer. The result lies
// outside the 32-bit range of real handles, but passing it through a 32-bit variable would lose
// that and break comparisons.
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define HWND_DESKTOP ((HWND)0)
#define HWND_BROADCAST ((HWND)0xffff)
// The SWP_NO* flags switch parts of the call off. With flags of 0, SetWindowPos applies position,
// size and z-order together, so a caller that only wants to move a window must pass SWP_NOSIZE |
// SWP_NOZORDER or its zero sizes are taken literally.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER

// ---- GetWindow ----
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// ---- Window longs ----
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_HINSTANCE GWL_HINSTANCE
#define GWLP_HWNDPARENT GWL_HWNDPARENT
#define GWLP_ID GWL_ID
#define GWLP_USERDATA GWL_USERDATA
// Class indexes are for GetClassLong only. Several equal a window index with another meaning, such
// as GCL_HCURSOR and GWL_ID (both -12), so a mix-up compiles and quietly reads the wrong field.
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCL_HICONSM (-34)
#define ERROR_INVALID_INDEX 1413L
#ifndef ERROR_NO_SYSTEM_RESOURCES
// The guard lets a definition from a header included earlier stand, even if it is spelled
// differently.
#define ERROR_NO_SYSTEM_RESOURCES 1450L
#endif
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_TIMER_NOT_FOUND 1402L
#define ERROR_NO_WINDOW_DESKTOP 1459L  // no desktop runs: "requires an interactive window station"
// Not an error code: a recipient returns it from its window procedure to refuse a broadcast sent
// with BSF_QUERY.
#define BROADCAST_QUERY_DENY 0x424D5144
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

// ---- PeekMessage ----
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// ---- Mouse and keyboard ----
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. With Alt held, keys arrive as WM_SYSKEYDOWN and WM_SYSKEYUP rather than WM_KEYDOWN
// and WM_KEYUP.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// Letters and the main row's digits have no VK_ name because their codes are the ASCII ones, 'A'
// to 'Z' and '0' to '9'. The keypad digits are separate but consecutive: 0x67 - VK_NUMPAD0 is 7.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91

// ---- Message boxes: MB_* and ID* of <w95/msgbox.h> ----

// ---- Menus ----
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
// Zero, and so the default: DeleteMenu(menu, 2, 0) removes the item whose command id is 2, not the
// third item. Positions need MF_BYPOSITION and count from 0.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
// Zero as well, like MF_UNCHECKED, MF_STRING and MF_UNHILITE. Test for the absence of the opposite
// bits: an item is enabled when state & (MF_GRAYED | MF_DISABLED) is 0.
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
// With this flag the id argument of AppendMenu, InsertMenu and ModifyMenu is the submenu's handle,
// which is why that parameter is a UINT_PTR.
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_SYSMENU 0x00002000L
#define MF_HELP 0x00004000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L
#define MF_END 0x00000080L
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// System commands (WM_SYSCOMMAND wParam; the low four bits are the system's).
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150
#define SC_ICON SC_MINIMIZE
#define SC_ZOOM SC_MAXIMIZE

// ---- Broadcasts ----
#define BSF_QUERY 0x00000001
#define BSF_IGNORECURRENTTASK 0x00000002
#define BSF_FLUSHDISK 0x00000004
#define BSF_NOHANG 0x00000008
#define BSF_POSTMESSAGE 0x00000010
#define BSF_FORCEIFHUNG 0x00000020
#define BSF_NOTIMEOUTIFNOTHUNG 0x00000040
// Zero stands for every kind of recipient; it is not a union of the bits below and cannot be
// tested with &.
#define BSM_ALLCOMPONENTS 0x00000000
#define BSM_VXDS 0x00000001
#define BSM_NETDRIVER 0x00000002
#define BSM_INSTALLABLEDRIVERS 0x00000004
#define BSM_APPLICATIONS 0x00000008

// ---- ExitWindowsEx, WinHelp ----
#define EWX_LOGOFF 0
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L
#define HELP_HELPONHELP 0x0004L
#define HELP_SETINDEX 0x0005L
#define HELP_SETCONTENTS 0x0005L
#define HELP_CONTEXTPOPUP 0x0008L
#define HELP_FORCEFILE 0x0009L
#define HELP_KEY 0x0101L
#define HELP_COMMAND 0x0102L
#define HELP_PARTIALKEY 0x0105L
#define HELP_FINDER 0x000BL

// ---- Standard icons and cursors ----
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_WINLOGO MAKEINTRESOURCE(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZE MAKEINTRESOURCE(32640)
#define IDC_ICON MAKEINTRESOURCE(32641)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)
#define ICON_SMALL 0
#define ICON_BIG 1

// ---- Structures ----
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// hwnd is null for messages that belong to the thread rather than a window, such as WM_QUIT. pt is
// the cursor in screen coordinates when the message was posted, whereas the lParam of client-area
// mouse messages is in client coordinates.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Either a brush handle or a system colour index plus 1. The added 1 keeps colour index 0 from
  // looking like a null brush, which means that the class paints no background of its own.
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;
typedef WNDCLASSA WNDCLASS;
typedef LPWNDCLASSA LPWNDCLASS;

typedef struct tagWNDCLASSEXA {
  // The caller sets this to sizeof(WNDCLASSEXA) before registering; it is the field that tells
  // this structure's layout from others.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;
typedef WNDCLASSEXA WNDCLASSEX;

typedef struct tagCREATESTRUCTA {
  // The last argument of CreateWindowEx, handed through unchanged. WM_NCCREATE and WM_CREATE carry
  // a pointer to this structure in lParam, the usual moment to store an object pointer in
  // GWL_USERDATA; the structure itself must not be kept after the call.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height precedes width and y precedes x, the reverse of CreateWindowEx's parameters, so fill
  // this structure by field name rather than by position.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef CREATESTRUCTA CREATESTRUCT;
typedef LPCREATESTRUCTA LPCREATESTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagCOPYDATASTRUCT {
  // A plain number for the two programs to agree on. Only the cbData bytes at lpData are carried
  // across, so a pointer stored inside that block has no meaning to the receiver.
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// ---- Classes and windows ----
ATOM RegisterClassA(const WNDCLASSA* lpWndClass);
ATOM RegisterClassExA(const WNDCLASSEXA* lpWndClass);
BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
BOOL GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam);
inline HWND CreateWindowA(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                          HINSTANCE hInstance, LPVOID lpParam) {
  return CreateWindowExA(0, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                         hMenu, hInstance, lpParam);
}
BOOL DestroyWindow(HWND hWnd);
LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// For subclassing: the old procedure returned by SetWindowLong with GWL_WNDPROC should be called
// through this function, since the value is not guaranteed to be a directly callable address.
LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL BringWindowToTop(HWND hWnd);
// In screen coordinates, with right and bottom just outside the window: left 10 and right 110 make
// a width of 100. GetClientRect instead reports a rectangle whose left and top are 0.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Takes the wanted client rectangle and grows it outwards to the window rectangle. Starting from
// left and top 0 they usually turn negative, so the window size is right - left and bottom - top,
// not right and bottom.
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
// nMaxCount includes the terminating null, so a buffer of 8 receives at most 7 characters.
// GetWindowTextLength leaves the null out; allocate its result plus 1.
int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
int GetWindowTextLengthA(HWND hWnd);
LONG_PTR GetWindowLongA(HWND hWnd, int nIndex);
// Returns the previous value, so 0 can mean either failure or an old value of 0. To tell them
// apart, clear the last error before the call and read it afterwards.
LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ULONG_PTR GetClassLongA(HWND hWnd, int nIndex);
HWND GetParent(HWND hWnd);
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetTopWindow(HWND hWnd);
HWND GetDesktopWindow();
int GetDlgCtrlID(HWND hWnd);
HWND WindowFromPoint(POINT Point);
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);

// ---- Focus, activation, capture ----
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hWnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hWnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---- Messages ----
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Returns FALSE only for an empty result; WM_QUIT comes back as an ordinary TRUE, so a peeking
// loop has to check for it itself.
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Call it before DispatchMessage: it leaves the key message as it is and queues a WM_CHAR for it,
// so without this call windows see keys but no characters.
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);
BOOL WaitMessage();
// Returns at once; the loop ends later, when GetMessage reaches WM_QUIT, whose wParam holds
// nExitCode.
void PostQuitMessage(int nExitCode);
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT lResult);
LONG GetMessageTime();
// Packs x in the low word and y in the high word. Read both as signed 16-bit values: a low word of
// 0xFFF6 is -10, not 65526.
DWORD GetMessagePos();
long BroadcastSystemMessageA(DWORD dwFlags, LPDWORD lpdwRecipients, UINT uiMessage, WPARAM wParam,
                             LPARAM lParam);
// Programs that register the same string get the same number, in the range 0xC000 to 0xFFFF. It is
// known only at run time, so compare it with if, as it cannot be a case label; 0 means failure.
UINT RegisterWindowMessageA(LPCSTR lpString);

// ---- Timers (on the machine's clock) ----
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- Input state ----
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);
BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int X, int Y);

// ---- Menus ----
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU hMenu);
BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
BOOL ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
// Also destroys a submenu opened by the item. RemoveMenu only detaches it, leaving the submenu's
// handle valid and the caller responsible for destroying it.
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Returns the item's previous check state, or 0xFFFFFFFF when the item does not exist. That
// failure value has every flag bit set, so compare against it before testing for MF_CHECKED.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
int GetMenuItemCount(HMENU hMenu);
UINT GetMenuItemID(HMENU hMenu, int nPos);
int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags);
HMENU GetSubMenu(HMENU hMenu, int nPos);
HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
HMENU GetMenu(HWND hWnd);
BOOL SetMenu(HWND hWnd, HMENU hMenu);
BOOL DrawMenuBar(HWND hWnd);
BOOL IsMenu(HMENU hMenu);
// Modal: shows the menu on the desktop (`w95 ctl menu`) and waits for the pick.
// The pick is posted to hWnd as WM_COMMAND (WM_SYSCOMMAND for a system menu),
// or returned with TPM_RETURNCMD (0 when cancelled).
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                    const RECT* prcRect);

// ---- Message boxes, help, end of session ----
// Modal: shown on the desktop (`w95 ctl boxes`), answered through `w95 ctl
// answer` or by the desktop's rules; every box and answer is logged.
// MessageBoxA itself is the kernel's (<w95/msgbox.h>): with a desktop it
// calls the desktop's handler, installed by this library.
BOOL MessageBeep(UINT uType);
// Recorded on the desktop's log; no help viewer is started.
BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
// Recorded on the desktop's log; the machine is not restarted.
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);

// ---- Resources: strings, icons, cursors (see <w95/resource.h>) ----
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
BOOL DestroyIcon(HICON hIcon);
BOOL DestroyCursor(HCURSOR hCursor);

// ---- Names without the A ----
inline ATOM RegisterClass(const WNDCLASSA* p) { return RegisterClassA(p); }
inline ATOM RegisterClassEx(const WNDCLASSEXA* p) { return RegisterClassExA(p); }
inline BOOL UnregisterClass(LPCSTR c, HINSTANCE h) { return UnregisterClassA(c, h); }
inline BOOL GetClassInfo(HINSTANCE h, LPCSTR c, LPWNDCLASSA p) { return GetClassInfoA(h, c, p); }
inline int GetClassName(HWND h, LPSTR s, int n) { return GetClassNameA(h, s, n); }
inline HWND CreateWindowEx(DWORD ex, LPCSTR c, LPCSTR t, DWORD s, int x, int y, int w, int h,
                           HWND p, HMENU m, HINSTANCE i, LPVOID v) {
  return CreateWindowExA(ex, c, t, s, x, y, w, h, p, m, i, v);
}
// Calls CreateWindowExA directly with an extended style of 0, just as CreateWindowA does, so the
// two give the same result.
inline HWND CreateWindow(LPCSTR c, LPCSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                         HINSTANCE i, LPVOID v) {
  return CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, v);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
  return CallWindowProcA(p, h, m, w, l);
}
inline BOOL SetWindowText(HWND h, LPCSTR s) { return SetWindowTextA(h, s); }
inline int GetWindowText(HWND h, LPSTR s, int n) { return GetWindowTextA(h, s, n); }
inline int GetWindowTextLength(HWND h) { return GetWindowTextLengthA(h); }
// Keep the result in a LONG_PTR: narrowing it to 32 bits cuts off the upper half of a stored
// pointer.
inline LONG_PTR GetWindowLong(HWND h, int i) { return GetWindowLongA(h, i); }
inline LONG_PTR SetWindowLong(HWND h, int i, LONG_PTR v) { return SetWindowLongA(h, i, v); }
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLongPtrA(h, i); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrA(h, i, v); }
inline ULONG_PTR GetClassLong(HWND h, int i) { return GetClassLongA(h, i); }
inline HWND FindWindow(LPCSTR c, LPCSTR t) { return FindWindowA(c, t); }
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageA(m, h, a, b); }
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) { return PeekMessageA(m, h, a, b, r); }
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageA(m); }
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageA(h, m, w, l); }
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageA(h, m, w, l); }
inline long BroadcastSystemMessage(DWORD f, LPDWORD r, UINT m, WPARAM w, LPARAM l) {
  return BroadcastSystemMessageA(f, r, m, w, l);
}
inline UINT RegisterWindowMessage(LPCSTR s) { return RegisterWindowMessageA(s); }
inline BOOL AppendMenu(HMENU h, UINT f, UINT_PTR i, LPCSTR s) { return AppendMenuA(h, f, i, s); }
inline BOOL InsertMenu(HMENU h, UINT p, UINT f, UINT_PTR i, LPCSTR s) {
  return InsertMenuA(h, p, f, i, s);
}
inline BOOL ModifyMenu(HMENU h, UINT p, UINT f, UINT_PTR i, LPCSTR s) {
  return ModifyMenuA(h, p, f, i, s);
}
inline int GetMenuString(HMENU h, UINT i, LPSTR s, int n, UINT f) { return GetMenuStringA(h, i, s, n, f); }
inline BOOL WinHelp(HWND h, LPCSTR f, UINT c, ULONG_PTR d) { return WinHelpA(h, f, c, d); }
// As with window text, n counts the terminating null, and a longer string is cut to fit.
inline int LoadString(HINSTANCE h, UINT id, LPSTR s, int n) { return LoadStringA(h, id, s, n); }
inline HICON LoadIcon(HINSTANCE h, LPCSTR n) { return LoadIconA(h, n); }
inline HCURSOR LoadCursor(HINSTANCE h, LPCSTR n) { return LoadCursorA(h, n); }
