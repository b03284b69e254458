// Resource ids of zrckill.exe.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_ZRCKILL_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_CLOSE_TEXT 1000

// The system-menu command of the about box (its low four bits are the
// system's, so only id & 0xFFF0 counts).
#define IDM_ABOUTBOX 0x0010
