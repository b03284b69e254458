// ZRCSHELL's resource table: the "Volume Setting" page's dialog template and
// the icon shown on it.
#include <w95/dialogs.h>
#include <w95/resource.h>

#include <cstdint>

#include "ZRCSHELL.h"

namespace {

// A 32 by 32 picture of a CD with a name tag.
struct CIconPixels {
  // Row after row, 32 pixels each: x 3, y 22 lies at index 22 * 32 + 3 = 707. The top byte of a
  // pixel is its opacity.
  uint32_t au32[32 * 32];
  CIconPixels() {
    for (int y = 0; y < 32; y++) {
      for (int x = 0; x < 32; x++) {
        // Distances are doubled to stay in whole numbers, as the centre lies between pixels 15 and
        // 16: x 0 gives -31, x 15 gives -1, x 16 gives 1. The limit of 30 below is thus a radius
        // of 15 pixels.
        int dx = 2 * x - 31, dy = 2 * y - 31;
        int r2 = dx * dx + dy * dy;
        uint32_t u32 = 0x00000000;                          // transparent
        // Later tests overwrite earlier ones, so the circles must run from the largest to the
        // smallest. A corner has r2 = 961 + 961 = 1922, beyond 900, and stays transparent.
        if (r2 <= 30 * 30) u32 = 0xFF808890;                // the rim
        if (r2 <= 28 * 28) u32 = 0xFFD0D4E0;                // the disc
        if (r2 <= 24 * 24 && r2 > 12 * 12 && dx > 0 && dy < 0) u32 = 0xFFF0F4FF;
        if (r2 <= 8 * 8) u32 = 0xFF606870;                  // the hub
        if (r2 <= 3 * 3) u32 = 0x00000000;                  // the hole
        // Drawn after the circles, so it covers them and also stays opaque where it reaches past
        // the rim.
        if (y >= 22 && y < 29 && x >= 3 && x < 17) u32 = 0xFFF8E070;  // the tag
        if (y >= 24 && y < 26 && x >= 5 && x < 15) u32 = 0xFF303030;
        au32[y * 32 + x] = u32;
      }
    }
  }
};
const CIconPixels kIconPixels;
const W95ResIcon kaIcons[] = {{IDI_VOLUME_PAGE, 32, 32, kIconPixels.au32}};

// "#102" names the icon by its number, IDI_VOLUME_PAGE, and must change with it. The check boxes
// are only 8 and 10 units wide, so the static texts beside them carry the visible labels.
const W95DlgItem kaPageItems[] = {
    {"static", SS_ICON, 0, 32, 26, 18, 20, -1, "#102"},
    {"static", SS_LEFT, 0, 77, 28, 99, 19, -1, "Vellicor Systems\nVellicor Manager"},
    {"static", SS_LEFT, 0, 16, 73, 79, 8, -1, "Original CD Name:"},
    {"listbox", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, 16, 86, 160,
     13, IDC_ORIGINAL_NAME, ""},
    {"static", SS_LEFT, 0, 16, 106, 88, 8, -1, "New CD Name:"},
    {"edit", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 15, 117, 157, 14, IDC_NEW_NAME, ""},
    {"button", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 16, 137, 8, 10, IDC_AUTO_START, "Auto Start"},
    {"static", SS_LEFT, 0, 29, 137, 35, 8, -1, "Auto Start"},
    {"button", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 74, 137, 10, 10, IDC_USE_PLAYER, "Check2"},
    {"static", SS_LEFT, 0, 87, 138, 94, 8, -1, "Use Vellicor Audio Player"},
    {"static", SS_LEFT, 0, 17, 154, 149, 55, -1,
     "You can change the name of this CD-ROM to a more useable one. Please note that if, after changing its "
     "name, you find that applications on this CD-ROM do not operate correctly, simply revert back to its "
     "original name."},
};

// A child window, since a property sheet hosts it as a page. The item count is computed from the
// array, so a new control needs no second edit.
const W95DlgTemplate kVolumePage = {WS_CHILD | WS_VISIBLE | WS_BORDER | DS_SETFONT,
                                    0,
                                    0,
                                    0,
                                    220,
                                    220,
                                    nullptr,
                                    "MS Sans Serif",
                                    8,
                                    kaPageItems,
                                    sizeof(kaPageItems) / sizeof(kaPageItems[0])};

const W95ResEntry kaEntries[] = {{W95_RT_DIALOG, IDD_VOLUME_PAGE, nullptr, &kVolumePage, sizeof(kVolumePage)}};

// The two counts of 1 are written by hand and must grow with kaIcons and kaEntries.
const W95ResourceTable kShellResources = {nullptr, 0, kaIcons, 1, nullptr, 0, kaEntries, 1};

// The shell unloads the library once it may: its table goes with it.
struct CShellResources {
  CShellResources() { W95RegisterResources(&kShellResources, &kShellResources); }
  ~CShellResources() { W95UnregisterResources(&kShellResources); }
};
// Defined last because statics in one file are built in order: the pixels are painted before the
// table is registered.
CShellResources s_shellResources;

}  // namespace
