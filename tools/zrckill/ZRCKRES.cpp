// Resources of zrckill.exe: the strings, the icon, both dialog templates and
// the version block.
#include "resource.h"

#include <w95/dialogs.h>
#include <w95/resource.h>
#include <w95/version.h>
#include <w95/windows.h>

#include <array>
#include <cstdint>

namespace {

// The icon: a grey disc with a red bar across it, 32 by 32.
constexpr std::array<uint32_t, 32 * 32> MakeIcon() {
  // The braces zero every pixel; before C++20 a constexpr function may not leave a local
  // uninitialised.
  std::array<uint32_t, 32 * 32> px{};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // The centre falls between pixels 15 and 16, so doubling keeps the sums in whole numbers: x
      // = 15 gives -1 and x = 16 gives 1. The radii below are doubled too, so 30 means 15 pixels.
      int dx = 2 * x - 31, dy = 2 * y - 31;  // twice the distance from the centre
      int d2 = dx * dx + dy * dy;
      // Later tests overwrite earlier ones, so their order is the drawing order.
      uint32_t c = 0x00000000;                                // transparent
      if (d2 <= 30 * 30) c = 0xFFC0C0C0;                      // the disc
      // At x = 1, y = 15 the sum is 841 + 1 = 842, between 729 and 900, so the pixel is rim.
      if (d2 <= 30 * 30 && d2 >= 27 * 27) c = 0xFF404040;     // its rim
      if (d2 <= 6 * 6) c = 0xFFFFFFFF;                        // the hole
      // The disc test clips the bar's ends to the round edge; rows 13 to 18 lie evenly about the
      // centre at 15.5.
      if (d2 <= 30 * 30 && y >= 13 && y <= 18) c = 0xFFE00000;  // the bar
      px[size_t(y * 32 + x)] = c;
    }
  return px;
}
// Static storage keeps the pixels alive for the pointer that s_icons holds.
constexpr std::array<uint32_t, 32 * 32> kIconPixels = MakeIcon();

// OnInitDialog adds the system menu item only when this text is not empty.
const W95ResString s_strings[] = {
    {IDS_ABOUTBOX, "&About zrckill..."},
};

const W95ResIcon s_icons[] = {
    {IDR_MAINFRAME, 32, 32, kIconPixels.data()},
};

// The IDOK button's result is what makes InitInstance send WM_DESTROY; Cancel ends the tool
// without it. The buttons span 53 to 103 and 127 to 177, leaving 53 units on either side of the
// 230-wide dialog.
const W95DlgItem s_mainItems[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 53, 70, 50, 14, IDOK, "OK"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 127, 70, 50, 14, IDCANCEL, "Cancel"},
    {"static", SS_LEFT, 0, 10, 8, 210, 54, IDC_CLOSE_TEXT,
     "Press the OK button to close the Vellicor Manager background task. Please note that in drive letter "
     "per device mode, you will be unable to mount other CD-ROMs. You can launch Vellicor Manager whenever "
     "you wish to mount a CD-ROM."},
};

const W95DlgTemplate s_mainDialog = {
    DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
    0, 0, 0, 230, 92, "Vellicor Manager Close Task", "MS Sans Serif", 8,
    s_mainItems, sizeof s_mainItems / sizeof s_mainItems[0]};

const W95DlgItem s_aboutItems[] = {
    {"static", SS_ICON, 0, 11, 17, 20, 20, -1, "#128"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 10, 119, 8, -1, "zrckill Version 1.0"},
    {"static", SS_LEFT, 0, 40, 25, 119, 8, -1, "Copyright (C) 1996"},
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 178, 7, 32, 14, IDOK, "OK"},
};

const W95DlgTemplate s_aboutDialog = {
    DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
    0, 0, 0, 217, 55, "About zrckill", "MS Sans Serif", 8,
    s_aboutItems, sizeof s_aboutItems / sizeof s_aboutItems[0]};

const W95VersionString s_versionStrings[] = {
    {"FileDescription", "zrckill"},
    {"FileVersion", "1, 0, 0, 1"},
    {"InternalName", "zrckill"},
    {"OriginalFilename", "zrckill.exe"},
    {"ProductVersion", "1, 0, 0, 1"},
};

// The number pairs hold 1.0 and 0.1 as high and low words, matching the "1, 0, 0, 1" strings;
// change both together.
const W95VersionBlock s_version = {
    0x00010000, 0x00000001, 0x00010000, 0x00000001, VFT_APP, "040904b0",
    s_versionStrings, sizeof s_versionStrings / sizeof s_versionStrings[0]};

// Each size covers the descriptor alone; a dialog's items are reached through its pointer and
// count.
const W95ResEntry s_entries[] = {
    {W95_RT_DIALOG, IDD_ZRCKILL_DIALOG, nullptr, &s_mainDialog, sizeof s_mainDialog},
    {W95_RT_DIALOG, IDD_ABOUTBOX, nullptr, &s_aboutDialog, sizeof s_aboutDialog},
    {W95_RT_VERSION, VS_VERSION_INFO, nullptr, &s_version, sizeof s_version},
};

const W95ResourceTable s_res = {
    s_strings, sizeof s_strings / sizeof s_strings[0],
    s_icons, sizeof s_icons / sizeof s_icons[0],
    nullptr, 0,
    s_entries, sizeof s_entries / sizeof s_entries[0]};

}  // namespace

W95_RESOURCE_TABLE(s_res);
