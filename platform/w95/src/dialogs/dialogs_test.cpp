// Dialogs, standard controls, scroll bars, window paints, property sheets and
// version information inside one program, on a temporary machine with its
// desktop.
#include <w95/commctrl.h>
#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/resource.h>
#include <w95/testing.h>
#include <w95/version.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The program's resources ----

const W95DlgItem kConfigItems[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 150, 8, 50, 14, IDOK, "OK"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 150, 26, 50, 14, IDCANCEL, "Cancel"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 150, 44, 50, 14, 1000, "Help"},
    {"static", SS_LEFT, 0, 8, 8, 100, 8, -1, "Device Setting:"},
    {"button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 12, 20, 120, 10, 1035, "Drive Letter Per Device"},
    {"button", BS_AUTORADIOBUTTON, 0, 12, 32, 120, 10, 1036, "Drive Letter Per Slot"},
    {"button", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 12, 46, 120, 10, 1040, "Check"},
    {"edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 12, 60, 100, 12, 1050, ""},
    {"edit", WS_BORDER | WS_TABSTOP, 0, 12, 76, 30, 12, 1051, ""},
    {"listbox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 120, 64, 80, 28, 1060, ""},
    {"static", SS_ICON, 0, 210, 8, 0, 0, 1070, "#5001"},
    {"static", SS_BLACKRECT, 0, 210, 40, 20, 2, 501, ""},
};
// The size 240 x 100 is in dialog units, which the first test turns into pixels through the font's
// base units. Item order is also the Tab order and the extent of the radio group, so moving a line
// here changes what the keyboard test must expect.
const W95DlgTemplate kConfig = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                0, 10, 10, 240, 100, "Vellicor Configuration", "MS Sans Serif", 8,
                                kConfigItems, sizeof kConfigItems / sizeof kConfigItems[0]};

// The page procedures look controls up by these ids: PageProc adds a string to list box 1007, and
// OrderPageProc subclasses edit 1000. The edit must therefore keep id 1000 in the hidden page's
// items as well.
const W95DlgItem kPageItems[] = {
    {"static", SS_LEFT, 0, 16, 73, 79, 8, -1, "Original CD Name:"},
    {"listbox", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 16, 86, 160, 13, 1007, ""},
    {"edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 15, 117, 157, 14, 1000, ""},
    {"button", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 16, 137, 8, 10, 1001, "Auto Start"},
};
const W95DlgTemplate kPage = {WS_CHILD | WS_VISIBLE | WS_BORDER | DS_SETFONT, 0, 0, 0, 220, 220, "",
                              "MS Sans Serif", 8, kPageItems, sizeof kPageItems / sizeof kPageItems[0]};
// The same page made hidden, as sheets of other programs make theirs: its
// controls are made (and marked for painting) before the page is shown.
const W95DlgItem kHiddenPageItems[] = {
    {"edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 15, 117, 157, 14, 1000, ""},
    {"static", SS_LEFT, 0, 16, 73, 79, 8, -1, "Original CD Name:"},
};
// WS_VISIBLE is left out on purpose: this template serves as the second page of the paint-order
// test, where the page must come into view only after its controls exist.
const W95DlgTemplate kHiddenPage = {WS_CHILD | DS_SETFONT, 0, 0, 0, 220, 220, "", "MS Sans Serif", 8,
                                    kHiddenPageItems, sizeof kHiddenPageItems / sizeof kHiddenPageItems[0]};

// The version test reads these values back by name. The count 3 in kVersion is written by hand and
// must follow any change to this list.
const W95VersionString kStrings[] = {{"CompanyName", "Vellicor"},
                                     {"FileVersion", "1.0.0.1"},
                                     {"LegalCopyright", "(c) 1996"}};
// Each version is a pair of doublewords holding four 16-bit parts: 0x00010000 and 0x00000001 read
// as 1, 0, 0, 1, the same as the FileVersion string. The key "040904b0" is language 0409 followed
// by code page 04b0.
const W95VersionBlock kVersion = {0x00010000, 0x00000001, 0x00010000, 0x00000001, VFT_APP,
                                  "040904b0", kStrings, 3};

// The numbers here are what the tests pass to MAKEINTRESOURCE: 103 for the configuration dialog,
// 101 and 102 for the two pages. Numbers such as 555 and 999 must stay free, because tests expect
// them to be missing.
const W95ResEntry kEntries[] = {{W95_RT_DIALOG, 103, nullptr, &kConfig, sizeof kConfig},
                                {W95_RT_DIALOG, 101, nullptr, &kPage, sizeof kPage},
                                {W95_RT_DIALOG, 102, nullptr, &kHiddenPage, sizeof kHiddenPage},
                                {W95_RT_VERSION, VS_VERSION_INFO, nullptr, &kVersion, sizeof kVersion}};
// A 4 x 2 icon: opaque red, half-transparent blue, fully transparent, green.
const uint32_t kPixels[8] = {0xFFFF0000, 0x800000FF, 0x00000000, 0xFF00FF00,
                             0xFFFF0000, 0x800000FF, 0x00000000, 0xFF00FF00};
// Icon 5001 has a size but no pixels, while 5002 takes its eight pixels row by row from kPixels.
// The icon test needs one of each kind.
const W95ResIcon kIcons[] = {{5001, 32, 32, nullptr}, {5002, 4, 2, kPixels}};
// The counts 2 and 4 are the lengths of kIcons and kEntries, written by hand, so they have to
// change together with those tables.
const W95ResourceTable kRes = {nullptr, 0, kIcons, 2, nullptr, 0, kEntries, 4};
W95_RESOURCE_TABLE(kRes);

// ---- A machine with its desktop for the whole binary ----

class DesktopEnv : public ::testing::Environment {
 public:
  // The machine has to exist before the desktop is started on it. A fatal failure here makes
  // googletest skip the tests, so they do not run without a desktop.
  void SetUp() override {
    machine = std::make_unique<w95test::TempMachine>();
    std::string err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  }
  // Undone in the reverse order of SetUp: the desktop stops while its machine still exists.
  void TearDown() override {
    w95ctl::DesktopStop();
    machine.reset();
  }
  // Created in SetUp and not with the object itself, because the environment object is built
  // during static initialisation, before main runs.
  std::unique_ptr<w95test::TempMachine> machine;
};
// The initialiser of this variable is what registers the environment before the tests run.
// Googletest takes ownership of the object, so nothing here deletes it.
DesktopEnv* g_env = static_cast<DesktopEnv*>(::testing::AddGlobalTestEnvironment(new DesktopEnv));

// Messages a window procedure saw, for the tests to read.
struct Log {
  // Each entry holds the message and its wParam. LOWORD of the wParam is the control's id and
  // HIWORD is the notice code, which is what Count compares.
  std::vector<std::pair<UINT, WPARAM>> commands;  // WM_COMMAND (id/code, lParam kind)
  int paints = 0;
  // The rcPaint of the latest WM_PAINT that PainterProc handled, in client coordinates.
  RECT lastPaint{};
};
// Global because a window procedure gets no pointer to its test. Tests assign an empty Log once
// their windows are set up, so that messages from creation and first paints are not counted.
Log g_log;

// Records the command and still passes it on, so the window otherwise behaves like a plain one.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_log.commands.push_back({m, w});
  return DefWindowProcA(h, m, w, l);
}

// A top-level window of a class whose WM_COMMAND the test records.
HWND MakeParent(int cx = 300, int cy = 200) {
  // A class name can be registered only once per process, and several tests call this function.
  // The flag stays false if registration fails, so the next call tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "DlgTestParent";
    // A system colour may stand in for a class brush when 1 is added to its index, which keeps
    // index 0 distinct from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    registered = RegisterClassA(&wc) != 0;
  }
  return CreateWindowExA(0, "DlgTestParent", "Parent", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10,
                         cx, cy, nullptr, nullptr, nullptr, nullptr);
}

// Adds 1 for each logged command with this notice code, whichever control sent it, since g_log was
// last reset.
int Count(UINT code) {
  int n = 0;
  for (auto& c : g_log.commands) n += HIWORD(c.second) == code;
  return n;
}

// ---- Dialogs from templates ----

INT_PTR CALLBACK NothingProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG; }

// Checks the whole layout against arithmetic from the base units, so the test holds for whatever
// size the font really has. A control at x 150 with a base width of 6 must start at 150 * 6 / 4 =
// 225 pixels.
TEST(Dialogs, TemplateBecomesControlsInDialogUnitsOfItsFont) {
  // Taken before the dialog exists and compared after it is destroyed, so a font, brush or context
  // left behind by creation or painting shows up as a difference.
  int objects = W95GdiObjectCount();
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(103), nullptr, NothingProc, 0);
  ASSERT_NE(dlg, nullptr);
  char title[64];
  GetWindowTextA(dlg, title, sizeof title);
  EXPECT_STREQ(title, "Vellicor Configuration");
  // Base units of the template's font, as MapDialogRect uses them.
  RECT unit{0, 0, 4, 8};
  // One base unit is 4 dialog units wide and 8 high, so mapping a 4 x 8 rectangle gives the base
  // units themselves in right and bottom.
  ASSERT_TRUE(MapDialogRect(dlg, &unit));
  int bx = unit.right, by = unit.bottom;
  // Ranges and not exact numbers, because the base units are measured from the font that is really
  // used.
  EXPECT_GE(bx, 5);
  EXPECT_LE(bx, 8);
  EXPECT_GE(by, 12);
  EXPECT_LE(by, 15);
  RECT client;
  GetClientRect(dlg, &client);
  // The template's size is the client area, without caption and frame. MulDiv rounds to the
  // nearest: with a base height of 13, 100 * 13 / 8 = 162.5 becomes 163.
  EXPECT_EQ(client.right, MulDiv(240, bx, 4));
  EXPECT_EQ(client.bottom, MulDiv(100, by, 8));
  struct Case {
    int id, x, y, cx, cy;
    const char* cls;
  } cases[] = {{IDOK, 150, 8, 50, 14, "button"}, {1036, 12, 32, 120, 10, "button"},
               {1050, 12, 60, 100, 12, "edit"}, {1060, 120, 64, 80, 28, "listbox"}};
  HFONT dlgFont = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
  ASSERT_NE(dlgFont, nullptr);
  // The template asks for "MS Sans Serif"; the expected face is the one that stands in for it
  // here, and the base units above depend on it.
  EXPECT_EQ(W95GdiFontRealFace(dlgFont), "DejaVu Sans");
  for (const Case& c : cases) {
    HWND h = GetDlgItem(dlg, c.id);
    ASSERT_NE(h, nullptr) << c.id;
    RECT r;
    GetWindowRect(h, &r);
    // GetWindowRect answers in screen coordinates, so the dialog's client origin is subtracted to
    // compare with the template's positions.
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    EXPECT_EQ(r.left - o.x, MulDiv(c.x, bx, 4)) << c.id;
    EXPECT_EQ(r.top - o.y, MulDiv(c.y, by, 8)) << c.id;
    EXPECT_EQ(r.right - r.left, MulDiv(c.cx, bx, 4)) << c.id;
    EXPECT_EQ(r.bottom - r.top, MulDiv(c.cy, by, 8)) << c.id;
    char cls[32];
    GetClassNameA(h, cls, sizeof cls);
    EXPECT_STREQ(cls, c.cls);
    // The same handle is expected in every tested control: the controls borrow the dialog's font
    // and do not own copies of it.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), dlgFont) << c.id;
  }
  // The icon static loaded its icon and took the icon's size.
  HWND icon = GetDlgItem(dlg, 1070);
  // The template gives this static a size of 0 x 0 and the text "#5001", which names the icon by
  // its resource number.
  EXPECT_NE(SendMessageA(icon, STM_GETICON, 0, 0), 0);
  RECT ir;
  GetClientRect(icon, &ir);
  EXPECT_EQ(ir.right, 32);
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCE(999), nullptr, NothingProc, 0), nullptr);
  // The dialog is shown and painted before it is destroyed so that the object count below also
  // covers what painting creates.
  ShowWindow(dlg, SW_SHOW);
  UpdateWindow(dlg);  // every control paints once
  DestroyWindow(dlg);
  EXPECT_EQ(W95GdiObjectCount(), objects);  // the dialog's font went with it; paints left nothing
}

// Lives outside the dialog so that the test can read the last choice after the dialog is gone.
int g_choice = 0;
// The creation parameter picks the scenario: 7 ends the dialog during its start, 8 destroys it
// from its own loop, and any other value plays a user who picks the second radio button and
// presses OK.
INT_PTR CALLBACK ConfigProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Arrives by PostMessage from the start code for parameter 8, so the destruction happens inside
  // the modal loop and not during WM_INITDIALOG.
  if (m == WM_USER + 9) {
    DestroyWindow(h);
    return TRUE;
  }
  switch (m) {
    case WM_INITDIALOG:
      if (l == 7) {  // the failure at start: the dialog ends before it is shown
        EndDialog(h, 1);
        return TRUE;
      }
      if (l == 8) {  // destroyed instead of ended, while its loop runs
        PostMessageA(h, WM_USER + 9, 0, 0);
        return TRUE;
      }
      g_choice = 1035;
      // Checking a button this way sends no click notice, which is why g_choice is set by hand on
      // the line before.
      CheckRadioButton(h, 1035, 1036, g_choice);
      // The user chooses per slot, then presses OK.
      PostMessageA(GetDlgItem(h, 1036), BM_CLICK, 0, 0);
      // Both clicks are posted, so they wait until WM_INITDIALOG has returned and then run in this
      // order: the radio button first, OK second. Sending them would end the dialog while it is
      // still starting.
      PostMessageA(GetDlgItem(h, IDOK), BM_CLICK, 0, 0);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case 1035:
        case 1036:
          g_choice = LOWORD(w);
          break;
        case IDOK:
          // The comparison adds 1 when button 1036 is checked at the moment OK arrives, so the
          // result is 101 after the posted choice and would be 100 without it.
          EndDialog(h, 100 + (IsDlgButtonChecked(h, 1036) == BST_CHECKED));
          break;
        case IDCANCEL:
          EndDialog(h, 0);
          break;
      }
      return TRUE;
  }
  return FALSE;
}

// Runs the same dialog along four paths and tells them apart by result: 101 for choice and OK, 1
// for ending at the start, 0 for destruction without EndDialog, and -1 for a template that does
// not exist.
TEST(Dialogs, ModalDialogRunsUntilEndDialog) {
  HWND owner = MakeParent();
  g_choice = 0;
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(103), owner, ConfigProc, 0), 101);
  EXPECT_EQ(g_choice, 1036);
  // A modal dialog disables its owner while it runs, so an owner left disabled here would mean the
  // loop ended without cleaning up.
  EXPECT_TRUE(IsWindowEnabled(owner));  // given back after the loop
  // EndDialog during WM_INITDIALOG ends it at once with its result.
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(103), owner, ConfigProc, 7), 1);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(103), owner, ConfigProc, 8), 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCE(555), owner, ConfigProc, 0), -1);
  DestroyWindow(owner);
}

// A dialog procedure's return value mostly says only whether it handled the message; the result
// for the sender goes into DWL_MSGRESULT. Each user message here exercises one side of that rule.
INT_PTR CALLBACK ResultProc(HWND h, UINT m, WPARAM w, LPARAM) {
  if (m == WM_INITDIALOG) return TRUE;
  if (m == WM_USER + 1) {  // answers through DWL_MSGRESULT
    SetWindowLongA(h, DWL_MSGRESULT, 42);
    return TRUE;
  }
  if (m == WM_USER + 2) {  // sets a result but says "not handled"
    SetWindowLongA(h, DWL_MSGRESULT, 42);
    return FALSE;
  }
  if (m == WM_CTLCOLORSTATIC) return reinterpret_cast<INT_PTR>(GetStockObject(GRAY_BRUSH));
  // The default procedure is entered while the dialog procedure is still running. It must not call
  // back for the same message, or the two would call each other without end.
  if (m == WM_USER + 3) return DefDlgProcA(h, m, w, 5);  // calls back into the manager
  return FALSE;
}

TEST(Dialogs, ResultsComeFromDwlMsgResult) {
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(103), nullptr, ResultProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 1, 0, 0), 42);
  // The procedure stores 42 again but returns FALSE, and the sender must get 0. The stored value
  // counts only when the procedure says it handled the message.
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 2, 0, 0), 0);
  // The colour messages answer with the procedure's own return value.
  EXPECT_EQ(SendMessageA(dlg, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(GRAY_BRUSH)));
  // DefDlgProc called from the procedure does its default work, no recursion.
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 3, 0, 0), 0);
  EXPECT_EQ(GetWindowLongA(dlg, DWL_DLGPROC), reinterpret_cast<LONG_PTR>(ResultProc));
  DestroyWindow(dlg);
}

std::vector<WPARAM> g_dlgCommands;
// Edits and list boxes also report focus and changes through WM_COMMAND, so only button clicks are
// kept, with id and code packed in the wParam.
INT_PTR CALLBACK CommandProc(HWND, UINT m, WPARAM w, LPARAM) {
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) g_dlgCommands.push_back(w);
  return m == WM_INITDIALOG || m == WM_COMMAND;
}

TEST(Dialogs, KeyboardMovesThroughTabStopsGroupsAndButtons) {
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(103), nullptr, CommandProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  SetDlgItemTextA(dlg, 1050, "Name");
  g_dlgCommands.clear();
  // Builds the message a queue would deliver to the focused window and hands it to the dialog
  // manager. The result is TRUE when the manager used the key itself and FALSE when it belongs to
  // the control.
  auto key = [&](WPARAM vk) {
    MSG m{GetFocus(), WM_KEYDOWN, vk, 0, 0, {0, 0}};
    return IsDialogMessageA(dlg, &m);
  };
  auto focusId = [] { return GetDlgCtrlID(GetFocus()); };
  SetFocus(GetDlgItem(dlg, IDOK));
  // Tab order is the template's order of WS_TABSTOP controls, wrapping round.
  int order[] = {IDCANCEL, 1000, 1035, 1040, 1050, 1051, 1060, IDOK};
  // Starting from OK, eight Tabs visit the eight tab stops and come back to OK. Button 1036 is
  // missing from the list because it has no WS_TABSTOP and is reached by arrows only.
  for (int id : order) {
    ASSERT_TRUE(key(VK_TAB));
    EXPECT_EQ(focusId(), id);
    if (id == 1050) {  // an edit tabbed into has its whole text selected
      // Both start at 9 so that the expected 0 and 4 can only come from the control. "Name" has
      // four characters, so the selection runs from 0 to 4.
      DWORD a = 9, b = 9;
      SendDlgItemMessageA(dlg, 1050, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      EXPECT_EQ(a, 0u);
      EXPECT_EQ(b, 4u);
    }
  }
  // Arrows move inside a group; an automatic radio button is chosen on the way.
  SetFocus(GetDlgItem(dlg, 1035));
  // The group starts at 1035, which has WS_GROUP, and ends before 1040, the next control with that
  // style. That leaves just 1035 and 1036 for the arrows.
  ASSERT_TRUE(key(VK_DOWN));
  EXPECT_EQ(focusId(), 1036);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1036), BST_CHECKED);
  ASSERT_TRUE(key(VK_DOWN));  // wraps inside the group, not into the check box
  EXPECT_EQ(focusId(), 1035);
  // Enter presses the default button (or the focused push button); Escape is Cancel.
  g_dlgCommands.clear();
  // An edit is not a push button, so Enter falls to the default button OK. With the focus on
  // button 1000, Enter presses that button instead.
  SetFocus(GetDlgItem(dlg, 1050));
  ASSERT_TRUE(key(VK_RETURN));
  SetFocus(GetDlgItem(dlg, 1000));
  ASSERT_TRUE(key(VK_RETURN));
  ASSERT_TRUE(key(VK_ESCAPE));
  // Three keys, three clicks, in the order pressed: Enter in the edit, Enter on button 1000, then
  // Escape, which needs no particular focus.
  std::vector<WPARAM> want{MAKEWPARAM(IDOK, BN_CLICKED), MAKEWPARAM(1000, BN_CLICKED),
                           MAKEWPARAM(IDCANCEL, BN_CLICKED)};
  EXPECT_EQ(g_dlgCommands, want);
  // Keys a control wants stay with it; messages for other windows are not the dialog's.
  SetFocus(GetDlgItem(dlg, 1050));
  // An edit asks for the arrow keys itself, so the dialog manager must leave this one alone and
  // not move the focus.
  EXPECT_FALSE(key(VK_LEFT));
  MSG other{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageA(dlg, &other));
  DestroyWindow(dlg);
}

// ---- Controls ----

TEST(Controls, RadioGroupsCheckBoxesAndTheirNotices) {
  HWND parent = MakeParent();
  g_log = {};
  // For a child window the menu parameter carries the control's id, hence the cast. Creation order
  // matters to callers, since radio groups are built from sibling order and WS_GROUP.
  auto make = [&](const char* text, DWORD style, int id, int y) {
    return CreateWindowExA(0, "button", text, WS_CHILD | WS_VISIBLE | style, 5, y, 120, 16, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  // Buttons 11 to 13 form one group, because only the first has WS_GROUP and the next one with it
  // is 14, which starts a group of its own.
  HWND r1 = make("One", BS_AUTORADIOBUTTON | WS_GROUP, 11, 0);
  HWND r2 = make("Two", BS_AUTORADIOBUTTON, 12, 20);
  HWND r3 = make("Three", BS_AUTORADIOBUTTON, 13, 40);
  HWND other = make("Other group", BS_AUTORADIOBUTTON | WS_GROUP, 14, 60);
  HWND box = make("Box", BS_AUTOCHECKBOX | WS_GROUP, 15, 80);
  HWND manual = make("Manual", BS_CHECKBOX, 16, 100);
  // Checked before the click in the first group, so that the later check proves the click cleared
  // only its own group.
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  CheckRadioButton(parent, 11, 13, 11);
  EXPECT_EQ(IsDlgButtonChecked(parent, 11), BST_CHECKED);
  SendMessageA(r3, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), BST_CHECKED);  // another group
  SendMessageA(box, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent, 15), BST_CHECKED);
  SendMessageA(box, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent, 15), BST_UNCHECKED);
  // A plain check box leaves its state to the program.
  SendMessageA(manual, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(parent, 16), BST_UNCHECKED);
  // Only the four clicks are logged: 13, 15 twice and 16. Setting a state with BM_SETCHECK or
  // CheckRadioButton sends no notice, so it adds nothing here.
  ASSERT_EQ(g_log.commands.size(), 4u);
  UINT ids[] = {13, 15, 15, 16};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(LOWORD(g_log.commands[i].second), ids[i]);
    EXPECT_EQ(HIWORD(g_log.commands[i].second), BN_CLICKED);
  }
  // A disabled button is not clicked.
  EnableWindow(box, FALSE);
  SendMessageA(box, BM_CLICK, 0, 0);
  EXPECT_EQ(g_log.commands.size(), 4u);
  DestroyWindow(parent);
}

TEST(Controls, EditSelectionReplaceAndChangeNotices) {
  HWND parent = MakeParent();
  // The two edits have the same size and differ in ES_AUTOHSCROLL, which decides below how much
  // text each accepts.
  HWND scroll = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 60, 20,
                                parent, reinterpret_cast<HMENU>(21), nullptr, nullptr);
  HWND fixed = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 30, 60, 20, parent,
                               reinterpret_cast<HMENU>(22), nullptr, nullptr);
  g_log = {};
  // Selecting all and replacing it: the page's way of filling its edit.
  SetWindowTextA(scroll, "Old name");
  int changesAfterSet = Count(EN_CHANGE);
  EXPECT_EQ(changesAfterSet, 1);
  // The pair 0 and -1 means the whole text. "Old name" has eight characters, so EM_GETSEL must
  // report 0 and 8, not the -1 that was passed.
  SendMessageA(scroll, EM_SETSEL, 0, -1);
  DWORD a = 0, b = 0;
  SendMessageA(scroll, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 8u);
  SendMessageA(scroll, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("New"));
  char buf[128];
  GetWindowTextA(scroll, buf, sizeof buf);
  EXPECT_STREQ(buf, "New");
  EXPECT_EQ(Count(EN_CHANGE), 2);
  EXPECT_TRUE(SendMessageA(scroll, EM_GETMODIFY, 0, 0));
  // Typing goes in at the caret; backspace takes the character before it.
  SendMessageA(scroll, EM_SETSEL, 1, 1);
  SendMessageA(scroll, WM_CHAR, 'x', 0);
  SendMessageA(scroll, WM_CHAR, VK_BACK, 0);
  SendMessageA(scroll, WM_CHAR, VK_BACK, 0);
  GetWindowTextA(scroll, buf, sizeof buf);
  EXPECT_STREQ(buf, "ew");
  // With ES_AUTOHSCROLL a text far wider than the control is taken whole; a
  // control without it takes only what it can show.
  std::string wide(40, 'W');
  SendMessageA(scroll, EM_SETSEL, 0, -1);
  SendMessageA(scroll, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  EXPECT_EQ(GetWindowTextLengthA(scroll), 40);
  SendMessageA(fixed, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  // How many letters fit depends on the font's widths, so the test asks only for some but not all
  // of the 40.
  int shown = GetWindowTextLengthA(fixed);
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 40);
  // The limit holds against typing and replacing.
  SendMessageA(scroll, EM_LIMITTEXT, 5, 0);
  SetWindowTextA(scroll, "");
  SendMessageA(scroll, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("1234567"));
  GetWindowTextA(scroll, buf, sizeof buf);
  EXPECT_STREQ(buf, "12345");
  SendMessageA(scroll, WM_CHAR, '6', 0);
  EXPECT_EQ(GetWindowTextLengthA(scroll), 5);
  EXPECT_GE(Count(EN_MAXTEXT), 1);
  DestroyWindow(parent);
}

TEST(Controls, ListBoxStringsSelectionAndScrollBar) {
  HWND parent = MakeParent();
  HWND lb = CreateWindowExA(0, "listbox", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY,
                            5, 5, 120, 64, parent, reinterpret_cast<HMENU>(31), nullptr, nullptr);
  // The client width while the list is empty. It is compared later with the width when all items
  // fit, when they do not, and after the list is emptied again.
  RECT before;
  GetClientRect(lb, &before);
  const char* names[] = {"delta", "Alpha", "charlie", "bravo"};
  for (const char* n : names) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 4);
  const char* sorted[] = {"Alpha", "bravo", "charlie", "delta"};
  char buf[64];
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf)), static_cast<LRESULT>(std::strlen(sorted[i])));
    EXPECT_STREQ(buf, sorted[i]);
  }
  // An index past the end is reported as LB_ERR, like asking for the selection before there is
  // one.
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(buf)), LB_ERR);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 2, 0), 2);
  // The search starts at the top because of -1, matches the beginning of an item and ignores case,
  // so "BR" finds "bravo" at index 1.
  EXPECT_EQ(SendMessageA(lb, LB_FINDSTRING, -1, reinterpret_cast<LPARAM>("BR")), 1);
  // Deleting before the selection moves it; deleting it clears it.
  EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 1, 0), 2);
  EXPECT_EQ(SendMessageA(lb, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(lb, LB_SETCURSEL, 7, 0), LB_ERR);
  // The scroll bar appears once the items do not fit, and the client area
  // narrows; emptying the list hides it again.
  RECT mid;
  GetClientRect(lb, &mid);
  EXPECT_EQ(mid.right, before.right);
  // Twenty more items join the two that are left, which gives the 22 used in the range check
  // below.
  for (int i = 0; i < 20; ++i) SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("item"));
  RECT full;
  GetClientRect(lb, &full);
  EXPECT_EQ(full.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  int lo = -1, hi = -1;
  GetScrollRange(lb, SB_VERT, &lo, &hi);
  int itemH = static_cast<int>(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0));
  // The range ends at the last index that can be the top row with a full page below it. If four
  // whole rows fitted, it would be 22 - 4 = 18.
  EXPECT_EQ(hi, 22 - full.bottom / itemH);
  // One page down from the top moves by the number of whole rows that fit, and the bar's position
  // must agree with the list's top index.
  SendMessageA(lb, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), full.bottom / itemH);
  EXPECT_EQ(GetScrollPos(lb, SB_VERT), full.bottom / itemH);
  SendMessageA(lb, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), hi);
  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  RECT after;
  GetClientRect(lb, &after);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(SendMessageA(lb, LB_GETTOPINDEX, 0, 0), 0);
  DestroyWindow(parent);
}

TEST(ScrollBars, RangeShowsAndHidesTheBar) {
  HWND parent = MakeParent();
  HWND w = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 100, parent,
                           nullptr, nullptr, nullptr);
  RECT rc;
  GetClientRect(w, &rc);
  EXPECT_EQ(rc.right, 100 - GetSystemMetrics(SM_CXVSCROLL));  // shown from the start, 0..100
  // A position outside the range is held at its nearest end: 40 in 0..12 becomes 12 and -3 becomes
  // 0. A range with equal ends hides the bar and pins the position, so 9 in 3..3 gives 3.
  struct Case {
    int lo, hi, pos;
    int shownPos;
    bool shown;
  } cases[] = {{0, 12, 5, 5, true}, {0, 12, 40, 12, true}, {0, 12, -3, 0, true}, {0, 0, 5, 0, false},
               {3, 3, 9, 3, false}, {0, 1, 1, 1, true}};
  // The same window goes through all the cases in turn, so the last one also shows that a bar
  // hidden by an empty range comes back.
  for (const Case& c : cases) {
    SetScrollRange(w, SB_VERT, c.lo, c.hi, TRUE);
    SetScrollPos(w, SB_VERT, c.pos, TRUE);
    EXPECT_EQ(GetScrollPos(w, SB_VERT), c.shownPos) << c.lo << ".." << c.hi;
    GetClientRect(w, &rc);
    EXPECT_EQ(rc.right, c.shown ? 100 - GetSystemMetrics(SM_CXVSCROLL) : 100) << c.lo << ".." << c.hi;
  }
  DestroyWindow(parent);
}

// ---- Paints ----

LRESULT CALLBACK PainterProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint clips the context to the invalid area and marks that area valid. Without it the
    // window would stay invalid and keep asking to be painted.
    HDC hdc = BeginPaint(h, &ps);
    ++g_log.paints;
    g_log.lastPaint = ps.rcPaint;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Larger than any of the test windows, so the shape of the red that appears is decided by
    // clipping and not by this rectangle.
    RECT all{0, 0, 1000, 1000};
    FillRect(hdc, &all, red);  // clipped to the invalid area
    DeleteObject(red);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Separate from MakePainter because one test creates a window of this class with its own styles
// and position.
void RegisterPainter() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PainterProc;
    wc.lpszClassName = "DlgTestPainter";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    registered = RegisterClassA(&wc) != 0;
  }
}

// A popup without border or caption, so its client area is the full 100 x 80 and the tests can use
// those numbers directly.
HWND MakePainter() {
  RegisterPainter();
  return CreateWindowExA(0, "DlgTestPainter", "Painter", WS_POPUP | WS_VISIBLE, 50, 50, 100, 80, nullptr,
                         nullptr, nullptr, nullptr);
}

// Coordinates are relative to the client area of the given window. Tests also read a child's
// pixels through its parent this way, and the context is released before returning, as each GetDC
// requires.
COLORREF PixelOf(HWND h, int x, int y) {
  HDC hdc = GetDC(h);
  COLORREF c = GetPixel(hdc, x, y);
  ReleaseDC(h, hdc);
  return c;
}

TEST(Paints, InvalidRegionIsTheClipAndUpdateWindowPaintsAtOnce) {
  HWND w = MakePainter();
  // Gets the first full paint over with, so that the log can be reset and counts only what the
  // test itself causes.
  UpdateWindow(w);
  g_log = {};
  // Paint white over everything through a window context, then invalidate a part.
  HDC hdc = GetDC(w);
  RECT all{0, 0, 100, 80};
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(w, hdc);
  RECT part{10, 10, 30, 20};
  // FALSE asks for no background erase. Invalidating only marks the area, so the paint count must
  // still be 0 until UpdateWindow runs.
  InvalidateRect(w, &part, FALSE);
  EXPECT_EQ(g_log.paints, 0);
  UpdateWindow(w);
  EXPECT_EQ(g_log.paints, 1);
  EXPECT_TRUE(EqualRect(&g_log.lastPaint, &part));
  EXPECT_EQ(PixelOf(w, 15, 15), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(w, 35, 15), RGB(255, 255, 255));  // outside the invalid area
  EXPECT_EQ(PixelOf(w, 9, 9), RGB(255, 255, 255));
  // Nothing invalid: no paint. A validated area is not painted either.
  UpdateWindow(w);
  EXPECT_EQ(g_log.paints, 1);
  InvalidateRect(w, nullptr, FALSE);
  ValidateRect(w, nullptr);
  UpdateWindow(w);
  EXPECT_EQ(g_log.paints, 1);
  // The paint was recorded with its rectangle.
  auto paints = W95GdiPaints(w);
  ASSERT_FALSE(paints.empty());
  // The loop keeps the last record that came from BeginPaint, because earlier paints may be
  // recorded too. The pointer refers into the local vector, which has to stay alive and unchanged
  // while it is used.
  const W95GdiPaint* begin = nullptr;
  for (auto& p : paints)
    if (p.beginPaint) begin = &p;
  ASSERT_NE(begin, nullptr);
  EXPECT_TRUE(EqualRect(&begin->paintRect, &part));
  ASSERT_FALSE(begin->ops.empty());
  EXPECT_EQ(begin->ops.back().kind, kW95OpFillRect);
  EXPECT_EQ(begin->ops.back().brushColour, RGB(255, 0, 0));
  DestroyWindow(w);
}

// Scrolling by -16 takes the black line from y 20 to y 4 and uncovers the lowest 16 rows, 64 to
// 80. Only that strip is repainted in red; y 60 keeps the white that moved up with the rest.
TEST(Paints, ScrollWindowMovesPixelsAndInvalidatesTheUncovered) {
  HWND w = MakePainter();
  UpdateWindow(w);
  HDC hdc = GetDC(w);
  RECT all{0, 0, 100, 80};
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT mark{0, 20, 100, 21};
  FillRect(hdc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(w, hdc);
  g_log = {};
  ScrollWindow(w, 0, -16, nullptr, nullptr);
  EXPECT_EQ(PixelOf(w, 50, 4), RGB(0, 0, 0));         // the line moved up
  EXPECT_EQ(PixelOf(w, 50, 20), RGB(255, 255, 255));  // and left its place
  RECT upd;
  // FALSE reads the update rectangle without erasing anything, so the strip is still waiting when
  // UpdateWindow paints it.
  ASSERT_TRUE(GetUpdateRect(w, &upd, FALSE));
  RECT want{0, 64, 100, 80};
  EXPECT_TRUE(EqualRect(&upd, &want));
  UpdateWindow(w);
  EXPECT_EQ(PixelOf(w, 50, 70), RGB(255, 0, 0));
  EXPECT_EQ(PixelOf(w, 50, 60), RGB(255, 255, 255));
  DestroyWindow(w);
}

TEST(Paints, ChildWindowsAreClippedRegionsOfTheParentSurface) {
  RegisterPainter();
  HWND parent = CreateWindowExA(0, "DlgTestPainter", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 80,
                                nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 10, 10, 20, 20, parent,
                               nullptr, nullptr, nullptr);
  // Its border is the black pixel checked at (50, 10) and its white inside is checked at (55, 15).
  // The handle is not kept, because the parent destroys its children with itself.
  CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE | WS_BORDER | SS_WHITERECT, 50, 10, 20, 20,
                                parent, nullptr, nullptr, nullptr);
  UpdateWindow(parent);
  EXPECT_EQ(PixelOf(parent, 5, 5), RGB(255, 0, 0));   // the parent's own paint
  EXPECT_EQ(PixelOf(parent, 15, 15), RGB(0, 0, 0));   // the child on top of it
  EXPECT_EQ(PixelOf(parent, 50, 10), RGB(0, 0, 0));   // the child's border
  EXPECT_EQ(PixelOf(parent, 55, 15), RGB(255, 255, 255));
  // The parent's context leaves its children alone (WS_CLIPCHILDREN) ...
  HDC hdc = GetDC(parent);
  RECT all{0, 0, 100, 80};
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(parent, hdc);
  EXPECT_EQ(PixelOf(parent, 15, 15), RGB(0, 0, 0));
  EXPECT_EQ(PixelOf(parent, 5, 5), RGB(255, 255, 255));
  // ... and a child's context reaches only the child: its (0, 0) is the
  // child's client corner.
  hdc = GetDC(child);
  // The fill is 100 x 80 but must stay inside the 20 x 20 child. Point (0, 0) of the child is (10,
  // 10) of the parent, and (9, 9) and (30, 30) lie just outside it.
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(GetPixel(hdc, 0, 0), RGB(128, 128, 128));
  ReleaseDC(child, hdc);
  EXPECT_EQ(PixelOf(parent, 10, 10), RGB(128, 128, 128));
  EXPECT_EQ(PixelOf(parent, 9, 9), RGB(255, 255, 255));
  EXPECT_EQ(PixelOf(parent, 30, 30), RGB(255, 255, 255));
  // Without WS_CLIPCHILDREN the parent draws over them.
  SetWindowLongA(parent, GWL_STYLE, GetWindowLongA(parent, GWL_STYLE) & ~WS_CLIPCHILDREN);
  hdc = GetDC(parent);
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(parent, hdc);
  EXPECT_EQ(PixelOf(parent, 15, 15), RGB(255, 255, 255));
  // A hidden child is not painted, and its place is the parent's again.
  ShowWindow(child, SW_HIDE);
  UpdateWindow(parent);
  EXPECT_EQ(PixelOf(parent, 15, 15), RGB(255, 0, 0));
  DestroyWindow(parent);
}

TEST(Paints, IconsDrawTheirPixelsOverWhatIsThere) {
  HDC hdc = W95CreateSurfaceDC(40, 40);
  RECT all{0, 0, 40, 40};
  // Black underneath makes the results easy to work out: the half-transparent blue has alpha 0x80,
  // so 255 * 128 / 255 gives about 128, and the transparent pixel simply stays black.
  FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HICON icon = LoadIconA(W95ProgramInstance(), MAKEINTRESOURCE(5002));
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(DrawIcon(hdc, 10, 10, icon));
  EXPECT_EQ(GetPixel(hdc, 10, 10), RGB(255, 0, 0));
  COLORREF half = GetPixel(hdc, 11, 11);
  EXPECT_EQ(GetRValue(half), 0);
  EXPECT_NEAR(GetBValue(half), 128, 2);  // blended with the black below
  EXPECT_EQ(GetPixel(hdc, 12, 10), RGB(0, 0, 0));  // transparent
  EXPECT_EQ(GetPixel(hdc, 13, 11), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(hdc, 14, 10), RGB(0, 0, 0));  // right of the icon
  auto ops = W95GdiTakeOps(hdc);
  // Two operations are expected, the black fill and the icon. The icon's right edge is 10 + 4 =
  // 14, so it was drawn at its own width and not stretched to a standard size.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].kind, kW95OpIcon);
  EXPECT_EQ(ops[1].rect.right, 14);
  EXPECT_EQ(ops[1].icon, reinterpret_cast<UINT_PTR>(icon));
  // An icon without pixels gets the layer's picture of its size.
  HICON plain = LoadIconA(W95ProgramInstance(), MAKEINTRESOURCE(5001));
  ASSERT_TRUE(DrawIcon(hdc, 0, 0, plain));
  // The 32 x 32 icon drawn at (0, 0) covers this point, which was black before, so some other
  // colour shows that a picture was drawn.
  EXPECT_NE(GetPixel(hdc, 16, 16), RGB(0, 0, 0));
  EXPECT_FALSE(DrawIcon(hdc, 0, 0, nullptr));
  DeleteDC(hdc);
}

TEST(Paints, ScrollWindowTakesTheChildrenAlongUnlessGivenARectangle) {
  HWND w = MakePainter();
  HWND c = CreateWindowExA(0, "static", "", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 10, 40, 10, 10, w, nullptr,
                           nullptr, nullptr);
  UpdateWindow(w);
  // With no rectangle the child moves along with the pixels, from y 40 to y 24.
  ScrollWindow(w, 0, -16, nullptr, nullptr);
  RECT r;
  GetWindowRect(c, &r);
  POINT o{0, 0};
  ClientToScreen(w, &o);
  EXPECT_EQ(r.top - o.y, 24);
  // This rectangle covers the whole client area, so the second scroll differs from the first only
  // in having a rectangle at all. The pixels move again but the child stays at 24.
  RECT part{0, 0, 100, 80};
  ScrollWindow(w, 0, -16, &part, nullptr);
  GetWindowRect(c, &r);
  EXPECT_EQ(r.top - o.y, 24);
  UpdateWindow(w);
  EXPECT_EQ(PixelOf(w, 12, 26), RGB(0, 0, 0));  // painted at its new place
  DestroyWindow(w);
}

// ---- Subclassing an edit ----

WNDPROC g_oldEdit = nullptr;
int g_seenKeys = 0;
// Counts each key press and swallows Enter. Characters arrive separately as WM_CHAR and are passed
// on uncounted.
LRESULT CALLBACK EatEnter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN) {
    ++g_seenKeys;
    if (w == VK_RETURN) return 0;  // consumed
  }
  // The saved procedure must go through CallWindowProc. It does the real editing, so a message
  // that stops short of it has no effect on the text.
  return CallWindowProcA(g_oldEdit, h, m, w, l);
}

TEST(Controls, SubclassedEditSeesKeysFirst) {
  HWND parent = MakeParent();
  HWND e = CreateWindowExA(0, "edit", "abc", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 5, 5, 80, 20,
                           parent, reinterpret_cast<HMENU>(41), nullptr, nullptr);
  // SetWindowLong returns the procedure it replaces, and EatEnter needs that value before the
  // first message it forwards.
  g_oldEdit = reinterpret_cast<WNDPROC>(SetWindowLongA(e, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(EatEnter)));
  ASSERT_NE(g_oldEdit, nullptr);
  g_seenKeys = 0;
  // The caret starts behind "abc", moves left to 2, and 'Z' goes in there, giving "abZc". The key
  // count is 2, for Left and Return.
  SendMessageA(e, EM_SETSEL, 3, 3);
  SendMessageA(e, WM_KEYDOWN, VK_LEFT, 0);  // passed on: the caret moves
  SendMessageA(e, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageA(e, WM_CHAR, 'Z', 0);
  char buf[16];
  GetWindowTextA(e, buf, sizeof buf);
  EXPECT_STREQ(buf, "abZc");
  EXPECT_EQ(g_seenKeys, 2);
  DestroyWindow(parent);
}

// ---- Property sheets ----

struct PageLog {
  // What the page saw, in order. The tests compare the whole list, so an extra or missing
  // notification fails them too.
  std::vector<std::string> events;
  // Zero lets the page be left; a nonzero value keeps it active.
  LRESULT killActive = 0;     // DWL_MSGRESULT for PSN_KILLACTIVE
  LRESULT apply = PSNRET_NOERROR;
  BOOL queryCancel = FALSE;   // TRUE: refuse the cancel
  std::vector<std::pair<UINT, WPARAM>> script;  // posted to the sheet at WM_INITDIALOG
};
// Reassigned for each case before the page is made, since PageProc reads its script and answers
// from here.
PageLog g_page;

const char* NameOf(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_QUERYCANCEL: return "querycancel";
  }
  return "other";
}

// Logs every notification under its name and gives the answers set in g_page through
// DWL_MSGRESULT, returning TRUE so that they count.
INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG: {
      // At creation the lParam points to the page's own structure, whose lParam holds the
      // program's value. MakePage sets it to 77, hence "init 77" in the expected lists.
      auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(l);
      g_page.events.push_back("init " + std::to_string(psp->lParam));
      SendDlgItemMessageA(h, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("VOLUME_01"));
      // Posted to the page's parent, which is the sheet, so the commands run one after another
      // once the sheet is up and running.
      for (auto& [msg, wp] : g_page.script) PostMessageA(GetParent(h), msg, wp, 0);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(l);
      g_page.events.push_back(NameOf(n->code));
      if (n->code == PSN_KILLACTIVE) SetWindowLongA(h, DWL_MSGRESULT, g_page.killActive);
      if (n->code == PSN_APPLY) SetWindowLongA(h, DWL_MSGRESULT, g_page.apply);
      if (n->code == PSN_QUERYCANCEL) {
        SetWindowLongA(h, DWL_MSGRESULT, g_page.queryCancel);
        return g_page.queryCancel;
      }
      return TRUE;
    }
    case WM_DESTROY:
      g_page.events.push_back("destroy");
      return TRUE;
  }
  return FALSE;
}

// With PSP_USEREFPARENT, creating the page adds 1 to the caller's counter and destroying it takes
// 1 away, so the counter must outlive the page. The size parameter lets a test pass either the
// older, shorter structure size or the full one.
HPROPSHEETPAGE MakePage(UINT* ref, DWORD size = PROPSHEETPAGE_V1_SIZE) {
  PROPSHEETPAGEA psp{};
  psp.dwSize = size;
  psp.dwFlags = PSP_USETITLE | PSP_USEREFPARENT;
  psp.pszTemplate = MAKEINTRESOURCE(101);
  psp.pszTitle = "Volume Setting";
  psp.pfnDlgProc = PageProc;
  psp.lParam = 77;
  psp.pcRefParent = ref;
  return CreatePropertySheetPageA(&psp);
}

// Does not return until the sheet closes, so pointing at the local handle is fine. The sheet
// destroys the page it was given, and the caller must not destroy it again.
INT_PTR RunSheet(HPROPSHEETPAGE page) {
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.pszCaption = "F:";
  h.dwFlags = PSH_PROPTITLE;
  h.nPages = 1;
  h.phpage = &page;
  return PropertySheetA(&h);
}

// The counter starts at 3 to show that it is changed and not set: 5 after two pages, 4 and 3 as
// they go. Destroying the first page twice must not take it down twice, and a structure of size 12
// is refused.
TEST(PropertySheets, ReferenceParentCountsTheLivingPages) {
  UINT ref = 3;
  HPROPSHEETPAGE a = MakePage(&ref);
  HPROPSHEETPAGE b = MakePage(&ref, sizeof(PROPSHEETPAGEA));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ref, 5u);
  EXPECT_TRUE(DestroyPropertySheetPage(a));
  EXPECT_EQ(ref, 4u);
  EXPECT_FALSE(DestroyPropertySheetPage(a));  // once only
  EXPECT_EQ(ref, 4u);
  EXPECT_TRUE(DestroyPropertySheetPage(b));
  EXPECT_EQ(ref, 3u);
  PROPSHEETPAGEA bad{};
  bad.dwSize = 12;
  EXPECT_EQ(CreatePropertySheetPageA(&bad), nullptr);
}

// Each case posts its commands from the page's start code and compares both the sheet's result and
// the page's events. When a step is refused the sheet stays open, so those cases carry a second
// command that closes it and lets PropertySheetA return.
TEST(PropertySheets, ButtonsSendTheNotificationsInOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> script;
    LRESULT killActive, apply;
    BOOL queryCancel;
    // OK gives 1 and a plain cancel 0. After an Apply that went through, even a cancel gives 1,
    // because changes have already been made.
    INT_PTR result;
    std::vector<std::string> events;
  } cases[] = {
      {"ok", {{WM_COMMAND, IDOK}}, 0, PSNRET_NOERROR, FALSE, 1,
       {"init 77", "setactive", "killactive", "apply", "destroy"}},
      {"cancel", {{WM_COMMAND, IDCANCEL}}, 0, PSNRET_NOERROR, FALSE, 0,
       {"init 77", "setactive", "querycancel", "reset", "destroy"}},
      {"apply then cancel", {{PSM_CHANGED, 0}, {WM_COMMAND, IDAPPLY}, {WM_COMMAND, IDCANCEL}}, 0,
       PSNRET_NOERROR, FALSE, 1,
       {"init 77", "setactive", "killactive", "apply", "querycancel", "reset", "destroy"}},
      {"invalid page keeps the sheet open", {{WM_COMMAND, IDOK}, {WM_COMMAND, IDCANCEL}}, 1,
       PSNRET_NOERROR, FALSE, 0, {"init 77", "setactive", "killactive", "querycancel", "reset", "destroy"}},
      {"refused apply keeps it open", {{WM_COMMAND, IDOK}, {WM_COMMAND, IDCANCEL}}, 0,
       PSNRET_INVALID_NOCHANGEPAGE, FALSE, 0,
       {"init 77", "setactive", "killactive", "apply", "querycancel", "reset", "destroy"}},
      {"refused cancel", {{WM_COMMAND, IDCANCEL}, {WM_COMMAND, IDOK}}, 0, PSNRET_NOERROR, TRUE, 1,
       {"init 77", "setactive", "querycancel", "killactive", "apply", "destroy"}},
  };
  for (const Case& c : cases) {
    g_page = {};
    g_page.script = c.script;
    g_page.killActive = c.killActive;
    g_page.apply = c.apply;
    g_page.queryCancel = c.queryCancel;
    UINT ref = 0;
    HPROPSHEETPAGE page = MakePage(&ref);
    EXPECT_EQ(ref, 1u);
    EXPECT_EQ(RunSheet(page), c.result) << c.name;
    EXPECT_EQ(g_page.events, c.events) << c.name;
    EXPECT_EQ(ref, 0u) << c.name;  // the sheet destroyed its page
  }
  // Counts the pages still alive after all the cases, so a page left behind by any of them is
  // found here.
  EXPECT_EQ(W95PropertySheetPageCount(), 0);
}

// Two pages, told apart by their lParam (kept in DWL_USER).
std::vector<std::string> g_twoEvents;
LRESULT g_refuseLeave = 0;  // PSN_KILLACTIVE answer of page 1
// Serves both pages. Each keeps its number in DWL_USER, because WM_NOTIFY brings a notification
// header and not the page's structure.
INT_PTR CALLBACK TwoPageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    LPARAM which = reinterpret_cast<PROPSHEETPAGEA*>(l)->lParam;
    SetWindowLongA(h, DWL_USER, which);
    g_twoEvents.push_back("init " + std::to_string(which));
    if (which == 1) {
      // Selects the second page by its zero-based index and then closes the sheet. If page 1
      // refuses to be left it would refuse OK as well, so that case closes with Cancel, which does
      // not ask PSN_KILLACTIVE.
      PostMessageA(GetParent(h), PSM_SETCURSEL, 1, 0);
      PostMessageA(GetParent(h), WM_COMMAND, g_refuseLeave ? IDCANCEL : IDOK, 0);
    }
    return TRUE;
  }
  if (m == WM_NOTIFY) {
    auto* n = reinterpret_cast<NMHDR*>(l);
    LONG_PTR which = GetWindowLongA(h, DWL_USER);
    g_twoEvents.push_back(std::string(NameOf(n->code)) + " " + std::to_string(which));
    // Set for every notification, so the answer is 0 except when page 1 is asked to give way. A
    // zero lets activation, apply and cancel go ahead.
    SetWindowLongA(h, DWL_MSGRESULT, n->code == PSN_KILLACTIVE && which == 1 ? g_refuseLeave : 0);
    return TRUE;
  }
  return FALSE;
}

// A page is made only on its first visit, so "init 2" comes after page 1 agreed to be left. OK
// then asks only the visible page whether it may go, but sends apply to both pages in order.
TEST(PropertySheets, SwitchingPagesAsksThePageThatIsLeft) {
  struct Case {
    LRESULT refuse;
    INT_PTR result;
    std::vector<std::string> events;
  } cases[] = {
      {0, 1, {"init 1", "setactive 1", "killactive 1", "init 2", "setactive 2", "killactive 2", "apply 1", "apply 2"}},
      // Page 1 keeps the sheet on it: page 2 is never made.
      {1, 0, {"init 1", "setactive 1", "killactive 1", "querycancel 1", "reset 1"}},
  };
  for (const Case& c : cases) {
    g_twoEvents.clear();
    g_refuseLeave = c.refuse;
    PROPSHEETPAGEA psp[2]{};
    for (int i = 0; i < 2; ++i) {
      psp[i].dwSize = sizeof(PROPSHEETPAGEA);
      psp[i].dwFlags = PSP_USETITLE;
      psp[i].pszTemplate = MAKEINTRESOURCE(101);
      psp[i].pszTitle = i ? "Second" : "First";
      psp[i].pfnDlgProc = TwoPageProc;
      psp[i].lParam = i + 1;
    }
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    // PSH_PROPSHEETPAGE makes the sheet read an array of page structures through ppsp instead of
    // ready-made handles.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.pszCaption = "Two";
    h.nPages = 2;
    h.ppsp = psp;
    EXPECT_EQ(PropertySheetA(&h), c.result);
    EXPECT_EQ(g_twoEvents, c.events) << c.refuse;
  }
  EXPECT_EQ(W95PropertySheetPageCount(), 0);
  PROPSHEETHEADERA none{};
  EXPECT_EQ(PropertySheetA(&none), -1);
}

// A page shown for the first time after a tab switch: its background must be
// erased before its controls paint, or the page shows empty.
struct PaintOrder {
  std::vector<std::string> events;  // "erase N" (the page), "edit N" (its edit's WM_PAINT)
  HWND sheet = nullptr;
  // Indexed by the page's lParam, 1 or 2, so that the number logged for an edit is its page's
  // number.
  HWND edits[3]{};
  // One saved procedure is enough for both edits, since they are of the same class.
  WNDPROC editProc = nullptr;
  // CLR_INVALID stands for a pixel that was not read, so a check that never ran cannot pass for a
  // real colour.
  COLORREF editPixel = CLR_INVALID, pagePixel = CLR_INVALID;
};
PaintOrder g_order;

LRESULT CALLBACK OrderEditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The paint is logged before it is passed on, so the entry marks the moment painting of that
  // edit begins.
  if (m == WM_PAINT)
    for (int i = 1; i <= 2; ++i)
      if (g_order.edits[i] == h) g_order.events.push_back("edit " + std::to_string(i));
  return CallWindowProcA(g_order.editProc, h, m, w, l);
}

// Runs once every paint of the switch is done (timers come after paints).
void CALLBACK OrderCheck(HWND sheet, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed. Stopping it first makes the check and the closing command
  // run once.
  KillTimer(sheet, id);
  g_order.editPixel = PixelOf(g_order.edits[2], 3, 3);
  // The edit's parent is the page itself, and (2, 2) lies near its corner, away from the controls,
  // so this reads the erased background.
  g_order.pagePixel = PixelOf(GetParent(g_order.edits[2]), 2, 2);
  PostMessageA(sheet, WM_COMMAND, IDOK, 0);
}

INT_PTR CALLBACK OrderPageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    LPARAM which = reinterpret_cast<PROPSHEETPAGEA*>(l)->lParam;
    SetWindowLongA(h, DWL_USER, which);
    HWND edit = GetDlgItem(h, 1000);
    g_order.edits[which] = edit;
    // Done while the page is being created, before its first paint, so that no WM_PAINT of the
    // edit escapes the log.
    g_order.editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongA(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(OrderEditProc)));
    if (which == 1) {
      g_order.sheet = GetParent(h);
      PostMessageA(g_order.sheet, PSM_SETCURSEL, 1, 0);
      // The switch to page 2 is posted first and the timer set on the sheet, which outlives the
      // change of page. OrderCheck then reads the pixels and closes the sheet.
      SetTimer(g_order.sheet, 7, 50, OrderCheck);
    }
    return TRUE;
  }
  // Only logs. The procedure still returns FALSE below, so the default handling goes on to erase
  // the background.
  if (m == WM_ERASEBKGND) g_order.events.push_back("erase " + std::to_string(GetWindowLongA(h, DWL_USER)));
  return FALSE;
}

TEST(PropertySheets, FirstVisitOfAPageErasesItBeforeItsControlsPaint) {
  g_order = {};
  PROPSHEETPAGEA psp[2]{};
  for (int i = 0; i < 2; ++i) {
    psp[i].dwSize = sizeof(PROPSHEETPAGEA);
    psp[i].dwFlags = PSP_USETITLE;
    // The first page comes from the visible template and the second from the hidden one, which is
    // the case under test.
    psp[i].pszTemplate = MAKEINTRESOURCE(i ? 102 : 101);
    psp[i].pszTitle = i ? "Volume Setting" : "General";
    psp[i].pfnDlgProc = OrderPageProc;
    psp[i].lParam = i + 1;
  }
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.pszCaption = "E:";
  h.nPages = 2;
  h.ppsp = psp;
  EXPECT_EQ(PropertySheetA(&h), 1);
  // Gives the position of an event's first occurrence, or the length of the list if it is missing,
  // which is why the two assertions compare it with n.
  auto first = [](const std::string& e) {
    auto it = std::find(g_order.events.begin(), g_order.events.end(), e);
    return it - g_order.events.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(g_order.events.size());
  std::string all;
  for (auto& e : g_order.events) all += e + "; ";
  ASSERT_LT(first("erase 2"), n) << all;
  ASSERT_LT(first("edit 2"), n) << all;
  EXPECT_LT(first("erase 2"), first("edit 2")) << all;
  // No erase of the page after its edit has painted: the edit stays drawn.
  auto lastErase = std::find(g_order.events.rbegin(), g_order.events.rend(), "erase 2");
  auto lastEdit = std::find(g_order.events.rbegin(), g_order.events.rend(), "edit 2");
  EXPECT_GT(lastErase - g_order.events.rbegin(), lastEdit - g_order.events.rbegin()) << all;
  EXPECT_EQ(g_order.editPixel, GetSysColor(COLOR_WINDOW)) << all;
  EXPECT_EQ(g_order.pagePixel, GetSysColor(COLOR_3DFACE));
}

// The controls list of a sheet escapes its pages' titles as every text.
std::string g_sheetControls;

// Runs from a timer while the sheet is open, because PropertySheetA does not return to the test
// until the sheet is closed. It saves the listing and then cancels the sheet.
void CALLBACK ListSheet(HWND sheet, UINT, UINT_PTR id, DWORD) {
  KillTimer(sheet, id);
  w95ctl::WindowVerb(sheet, "controls", {}, &g_sheetControls);
  PostMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
}

INT_PTR CALLBACK ListedPageProc(HWND h, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) SetTimer(GetParent(h), 8, 10, ListSheet);
  return m == WM_INITDIALOG;
}

TEST(PropertySheets, TheControlsListEscapesThePagesTitles) {
  g_sheetControls.clear();
  PROPSHEETPAGEA psp{};
  psp.dwSize = sizeof(PROPSHEETPAGEA);
  psp.dwFlags = PSP_USETITLE;
  psp.pszTemplate = MAKEINTRESOURCE(101);
  // Holds an escape character, a bell, quotes and a backslash, the kinds of character that could
  // upset a terminal or the quoting of the list.
  psp.pszTitle = "Vol\x1b[2J\x07 \"x\" \\";
  psp.pfnDlgProc = ListedPageProc;
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
  h.pszCaption = "E:";
  h.nPages = 1;
  h.ppsp = &psp;
  PropertySheetA(&h);
  // After the C++ escapes are taken away, the expected line holds the control characters as \x1b
  // and \x07 and puts a backslash before each quote and backslash. Parsing it must give back the
  // original title.
  EXPECT_NE(g_sheetControls.find("page 0 title=\"Vol\\x1b[2J\\x07 \\\"x\\\" \\\\\" current=1\n"), std::string::npos)
      << g_sheetControls;
  w95ctl::zDialog d = w95ctl::ParseControls(g_sheetControls);
  ASSERT_EQ(d.pages.size(), 1u) << g_sheetControls;
  EXPECT_EQ(d.pages[0].title, psp.pszTitle);
}

// ---- Version information ----

TEST(Version, BlockOfTheProgramAndItsQueries) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSizeA(self, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<char> block(size);
  EXPECT_FALSE(GetFileVersionInfoA(self, 0, size - 1, block.data()));  // too small: refused
  ASSERT_TRUE(GetFileVersionInfoA(self, 0, size, block.data()));
  // Keys are matched without regard to case, as "040904B0" and "fileversion" show. An unknown
  // name, an empty name, another language and a path that stops at a node all count as not found.
  struct Case {
    const char* key;
    const char* value;  // null: not found
  } cases[] = {{"\\StringFileInfo\\040904b0\\CompanyName", "Vellicor"},
               {"\\StringFileInfo\\040904B0\\fileversion", "1.0.0.1"},
               {"\\StringFileInfo\\040904b0\\LegalCopyright", "(c) 1996"},
               {"\\StringFileInfo\\040904b0\\Vellicor Manager", nullptr},
               {"\\StringFileInfo\\040904b0\\", nullptr},
               {"\\StringFileInfo\\04070000\\CompanyName", nullptr},
               {"\\StringFileInfo", nullptr}};
  for (const Case& c : cases) {
    LPVOID p = nullptr;
    UINT len = 0;
    BOOL ok = VerQueryValueA(block.data(), c.key, &p, &len);
    if (c.value) {
      ASSERT_TRUE(ok) << c.key;
      EXPECT_STREQ(static_cast<const char*>(p), c.value);
      // The length includes the terminating zero, so "Vellicor" gives 9.
      EXPECT_EQ(len, std::strlen(c.value) + 1);
    } else {
      EXPECT_FALSE(ok) << c.key;
      EXPECT_EQ(p, nullptr);
    }
  }
  LPVOID p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));
  auto* ffi = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(ffi->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
  EXPECT_EQ(ffi->dwFileVersionMS, 0x00010000u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len));
  // Read as a doubleword, the language 0409 is in the low word and the code page 04b0 in the high
  // word, the reverse of the order in the string key.
  EXPECT_EQ(*static_cast<DWORD*>(p), 0x04b00409u);
  // A file that is no module of this program has no block to read.
  EXPECT_EQ(GetFileVersionInfoSizeA("c:\\nowhere\\other.exe", &handle), 0u);
  // Garbage is no block.
  char junk[64] = "not a version block";
  EXPECT_FALSE(VerQueryValueA(junk, "\\", &p, &len));
}

// ---- The control verbs in this program ----

TEST(ControlVerbs, DescribeAndDriveADialog) {
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(103), nullptr, NothingProc, 0);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  // "Track 2" is added first, but the list box sorts, so it ends up at index 1. The selection
  // check below relies on that.
  SendDlgItemMessageA(dlg, 1060, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Track 2"));
  SendDlgItemMessageA(dlg, 1060, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Track 1"));
  std::string err;
  ASSERT_TRUE(w95ctl::SetText(dlg, "1050", "Hello \"world\"", &err)) << err;
  ASSERT_TRUE(w95ctl::Check(dlg, "1040", true, &err)) << err;
  // Controls can be named by their label as well as by id, as this call and the numeric ones
  // around it show.
  ASSERT_TRUE(w95ctl::Radio(dlg, "Drive Letter Per Slot", &err)) << err;
  ASSERT_TRUE(w95ctl::Select(dlg, "1060", "Track 2", &err)) << err;
  // No control has this id, so the call must report failure and not press something else.
  EXPECT_FALSE(w95ctl::Press(dlg, "4711", &err));
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(dlg, &d, &err)) << err;
  ASSERT_NE(d.Find(1050), nullptr);
  EXPECT_EQ(d.Find(1050)->text, "Hello \"world\"");
  EXPECT_EQ(d.Find(1050)->kind, "edit");
  EXPECT_EQ(d.Find(1040)->checked, 1);
  EXPECT_EQ(d.Find(1036)->checked, 1);
  EXPECT_EQ(d.Find(1035)->checked, 0);
  EXPECT_EQ(d.Find(1060)->cursel, 1);
  EXPECT_EQ(d.Find(1060)->items, (std::vector<std::string>{"Track 1", "Track 2"}));
  EXPECT_EQ(d.Find(IDOK)->kind, "defpush");
  EXPECT_EQ(d.Find(1070)->kind, "icon");
  ASSERT_NE(d.FindText("Device Setting:"), nullptr);
  // The label has the id -1 and shares it with no lookup above, so it is found by its text.
  EXPECT_EQ(d.FindText("Device Setting:")->id, -1);
  // The window tree shows that id as the controls list does.
  std::string tree;
  ASSERT_EQ(w95ctl::WindowVerb(dlg, "tree", {}, &tree), 0) << tree;
  EXPECT_NE(tree.find(" id=-1 style="), std::string::npos) << tree;
  EXPECT_NE(tree.find(" id=1040 style="), std::string::npos) << tree;
  DestroyWindow(dlg);
}

// Every listing of a control's text escapes it by one rule, so that a text
// (a catalogue name, a program's label) can neither move the terminal's
// cursor nor end its line or its quotes; the control list reads back whole.
TEST(ControlVerbs, ListingsEscapeTheTextsOfControlsAndReadThemBack) {
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCE(103), nullptr, NothingProc, 0);
  ASSERT_NE(dlg, nullptr);
  // The bell case is written as two joined literals because a hexadecimal escape takes every hex
  // digit that follows, and the b and e of "bell" would be read as part of it.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"\x1b[2J\x07" "bell", "\\x1b[2J\\x07bell"},
      {"del\x7f", "del\\x7f"},
      {"two\r\nlines", "two\\r\\nlines"},
      {"tab\there", "tab\\x09here"},
      {"say \"hi\" to C:\\", "say \\\"hi\\\" to C:\\\\"},
      {"\\x1b is no escape", "\\\\x1b is no escape"},
  };
  // Accepts line feeds, which end the listing's own lines, and rejects other control characters
  // and 127. The cast keeps bytes above 127 from counting as negative and so as below 32.
  auto printable = [](const std::string& out) {
    for (char ch : out)
      if (ch != '\n' && (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) == 127)) return false;
    return true;
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string quoted = std::string("\"") + c.shown + "\"";
    std::string out;
    // The same text goes into a control's label and, below, into a list item, so both ways of
    // listing a text are checked. The list box is emptied each time and holds just this one item.
    ASSERT_EQ(w95ctl::WindowVerb(dlg, "settext", {"1040", c.text}, &out), 0) << out;
    EXPECT_EQ(out, "text of 1040 is " + quoted);
    SendDlgItemMessageA(dlg, 1060, LB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(dlg, 1060, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.text));
    for (const char* verb : {"controls", "tree"}) {
      ASSERT_EQ(w95ctl::WindowVerb(dlg, verb, {}, &out), 0) << out;
      EXPECT_NE(out.find("text=" + quoted), std::string::npos) << verb << "\n" << out;
      EXPECT_TRUE(printable(out)) << verb << "\n" << out;
    }
    w95ctl::zDialog d;
    std::string err;
    ASSERT_TRUE(w95ctl::Controls(dlg, &d, &err)) << err;
    ASSERT_NE(d.Find(1040), nullptr);
    // The round trip must return the exact bytes. This is why a real backslash is doubled: the
    // text \x1b typed as four characters must not come back as one escape character.
    EXPECT_EQ(d.Find(1040)->text, c.text);
    ASSERT_NE(d.Find(1060), nullptr);
    EXPECT_EQ(d.Find(1060)->items, std::vector<std::string>{c.text});
    // A control the loop does not touch, to show that odd text in its neighbours has not disturbed
    // how the rest of the list is read.
    EXPECT_EQ(d.Find(IDOK)->text, "OK");
  }
  DestroyWindow(dlg);
}

}  // namespace
