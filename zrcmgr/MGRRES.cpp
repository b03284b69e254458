// The tray program's resource table: the title string, the program icon, the
// configuration and about dialogs and the version block.
#include <w95/resource.h>

#include <cstdint>

#include "ZRCMGR.h"

namespace {

// Builds the program's resources as constant tables in memory. The dialog templates, the version
// block and the icon are linked by pointer into kManagerResources, which the last line passes to
// W95_RESOURCE_TABLE. The controls' ids tie the templates to the dialog procedures in MGRDLG.cpp,
// and the about labels' texts double as keys into the version strings.
const W95ResString kaStrings[] = {{IDS_MANAGER_TITLE, "Vellicor Manager"}};

// A 32 by 32 picture of a disc in a changer tray.
struct CIconPixels {
  uint32_t au32[32 * 32];
  CIconPixels() {
    for (int y = 0; y < 32; y++) {
      for (int x = 0; x < 32; x++) {
        // Doubled coordinates put the centre between pixels 15 and 16 without fractions: x = 15
        // gives -1 and x = 16 gives 1. The radii below are doubled too, so 27 means 13.5 pixels.
        int dx = 2 * x - 31, dy = 2 * y - 31;
        int r2 = dx * dx + dy * dy;
        uint32_t u32 = 0x00000000;                     // transparent
        // Later tests paint over earlier ones, so their order matters: the disc hides part of the
        // tray, and the hole cuts through the label.
        if (y >= 24 && y < 30) u32 = 0xFF404858;       // the tray
        if (r2 <= 27 * 27) u32 = 0xFFC8CCD8;           // the disc
        if (r2 <= 26 * 26 && r2 > 9 * 9 && (x + y) % 7 == 0) u32 = 0xFFE8ECF8;
        if (r2 <= 9 * 9) u32 = 0xFF2050A0;             // its label
        // Only the four middle pixels pass, with r2 = 2; the next ones out have 9 + 1 = 10.
        if (r2 <= 3 * 3) u32 = 0x00000000;             // the hole
        au32[y * 32 + x] = u32;
      }
    }
  }
};
const CIconPixels kIconPixels;
const W95ResIcon kaIcons[] = {{IDI_MANAGER, 32, 32, kIconPixels.au32}};

// DS_SETFONT goes with the font name and size that both templates give.
const DWORD kdwDlgStyle = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The order here is the tab order. WS_GROUP on the first radio button alone keeps the two in one
// group, so that choosing one clears the other.
const W95DlgItem kaConfigItems[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 166, 8, 50, 14, IDOK, "OK"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 166, 26, 50, 14, IDCANCEL, "Cancel"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 166, 44, 50, 14, IDC_CONFIG_HELP, "Help"},
    {"static", SS_LEFT, 0, 10, 8, 140, 10, -1, "Device Setting:"},
    {"button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 18, 22, 130, 10, IDC_MODE_PER_DEVICE,
     "Drive Letter Per Device"},
    {"button", BS_AUTORADIOBUTTON, 0, 18, 36, 130, 10, IDC_MODE_PER_SLOT, "Drive Letter Per Slot"},
    {"static", SS_LEFT, 0, 10, 62, 206, 34, -1,
     "Please note that some of your CD-ROM applications may not operate correctly without re-installation of "
     "the application when you change modes."},
};
const W95DlgTemplate kConfigDialog = {kdwDlgStyle, 0, 0, 0, 226, 104, "Vellicor Configuration", "MS Sans Serif", 8,
                                      kaConfigItems, sizeof(kaConfigItems) / sizeof(kaConfigItems[0])};

// InitAboutDialog reads the label texts as version string names, so rewording one breaks its
// lookup and leaves the new wording on screen.
const W95DlgItem kaAboutItems[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 174, 8, 50, 14, IDOK, "OK"},
    {"static", SS_ICON, 0, 10, 10, 20, 20, -1, "#5001"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 10, 124, 10, IDC_ABOUT_COMPANY, "CompanyName"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 22, 124, 10, IDC_ABOUT_PRODUCT, "Vellicor Manager"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 34, 124, 10, IDC_ABOUT_VERSION, "FileVersion"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 46, 180, 10, IDC_ABOUT_COPYRIGHT, "LegalCopyright"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 40, 62, 180, 10, IDC_ABOUT_TRADEMARKS, "LegalTrademarks"},
    {"static", SS_BLACKRECT, 0, 40, 58, 184, 1, IDC_ABOUT_RECT, ""},
};
const W95DlgTemplate kAboutDialog = {kdwDlgStyle, 0, 0, 0, 232, 80, "About Vellicor Manager", "MS Sans Serif", 8,
                                     kaAboutItems, sizeof(kaAboutItems) / sizeof(kaAboutItems[0])};

const W95VersionString kaVersionStrings[] = {
    {"CompanyName", "Vellicor Systems"},
    {"FileDescription", "Vellicor Manager"},
    {"FileVersion", "1.0.0.1"},
    {"InternalName", "ZRCMGR"},
    {"LegalCopyright", "Copyright (c) 1996 Vellicor Systems"},
    {"LegalTrademarks", "Vellicor is a trademark of Vellicor Systems"},
    {"OriginalFilename", "zrcmgr.exe"},
    {"ProductName", "Vellicor Changer"},
    {"ProductVersion", "1.0.0.1"},
};
const W95VersionBlock kVersion = {0x00010000, 0x00000001, 0x00010000, 0x00000001, VFT_APP, "040904b0",
                                  kaVersionStrings, sizeof(kaVersionStrings) / sizeof(kaVersionStrings[0])};

const W95ResEntry kaEntries[] = {
    {W95_RT_DIALOG, IDD_CONFIG, nullptr, &kConfigDialog, sizeof(kConfigDialog)},
    {W95_RT_DIALOG, IDD_ABOUT, nullptr, &kAboutDialog, sizeof(kAboutDialog)},
    {W95_RT_VERSION, VS_VERSION_INFO, nullptr, &kVersion, sizeof(kVersion)},
};

// The counts 1, 1 and 3 are written by hand, so adding a string, an icon or an entry means raising
// its count as well.
const W95ResourceTable kManagerResources = {kaStrings, 1, kaIcons, 1, nullptr, 0, kaEntries, 3};

}  // namespace

W95_RESOURCE_TABLE(kManagerResources);
