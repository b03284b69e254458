// Messages that the desktop tests send to dskhelp.exe.
#pragma once

#include <w95/user.h>

constexpr UINT kTrayId = 7;
constexpr UINT kTrayMsg = 0x8064;             // the tray icon's callback message
constexpr UINT kCmdSendTo = WM_APP + 10;      // wParam window, lParam message: SendMessage, answer its result
constexpr UINT kCmdBox = WM_APP + 11;         // wParam style: MessageBox, answer the button
constexpr UINT kCmdMenu = WM_APP + 12;        // wParam TPM flags: TrackPopupMenu of the helper's menu
constexpr UINT kCmdTimer = WM_APP + 13;       // wParam id, lParam period
constexpr UINT kCmdKillTimer = WM_APP + 14;   // wParam id
constexpr UINT kCmdBroadcast = WM_APP + 15;   // wParam DBT event, lParam unit mask
constexpr UINT kCmdStream = WM_APP + 16;      // wParam window, lParam count: numbered posts and sends
constexpr UINT kStreamMsg = WM_APP + 17;      // wParam number, lParam sender
constexpr UINT kCmdDie = WM_APP + 18;         // the process ends at once, inside the handler
constexpr UINT kCmdPostQuit = WM_APP + 19;    // wParam exit code
constexpr UINT kCmdLoadString = WM_APP + 20;  // wParam string id
constexpr UINT kCmdHelp = WM_APP + 21;
constexpr UINT kCmdExit = WM_APP + 22;
constexpr UINT kCmdFocus = WM_APP + 23;
constexpr UINT kCmdReplyEarly = WM_APP + 25;  // ReplyMessage(42), then returns 7
constexpr UINT kCmdRelay = WM_APP + 24;     // wParam X, lParam Y: ask X to send Y WM_USER+9
constexpr UINT kCmdBoxOnFocus = WM_APP + 26;  // wParam style: a MessageBox when the focus next comes in
