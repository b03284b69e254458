// Menus and their tracking, resources, and message boxes inside one program.
#include "fixture.h"
#include "window_internal.h"

#include <w95/resource.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// These static tables are the program's resources: kTable gathers them, and the loaders below read
// them back by id or name. The first string is 16 characters long. String 7 is present but empty,
// so the length LoadStringA returns is 0 both for it and for a missing id.
const W95ResString kStrings[] = {{1, "Vellicor Manager"}, {7, ""}};
const W95ResIcon kIcons[] = {{5001, 32, 32, nullptr}};
// A menu is stored flat. MF_POPUP opens a submenu, and the entries after it belong to that submenu
// up to the one carrying MF_END. Inner and Gray are therefore children of More, and the six
// entries load as four top-level items and two nested ones.
const W95ResMenuItem kMenuItems[] = {
    {MF_STRING, 10, "&Open"},
    {MF_POPUP, 0, "&More"},
    {MF_STRING, 20, "&Inner"},
    {MF_STRING | MF_GRAYED | MF_END, 21, "&Gray"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 30, "E&xit"},
};
const W95ResMenu kMenus[] = {{200, kMenuItems, 6}};
const int kCustom = 42;
// One entry is keyed by number and the other by name, so both lookup paths are covered.
const W95ResEntry kEntries[] = {{W95_RT_DIALOG, 100, nullptr, &kCustom, sizeof kCustom},
                                {W95_RT_VERSION, 0, "VS_VERSION_INFO", &kCustom, 0}};
// The counts are written by hand and must change together with the arrays.
const W95ResourceTable kTable = {kStrings, 2, kIcons, 1, kMenus, 1, kEntries, 2};
W95_RESOURCE_TABLE(kTable);

TEST(Resources, StringsIconsMenusAndOtherKindsComeFromTheProgramsTable) {
  char buf[64];
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 16);
  EXPECT_STREQ(buf, "Vellicor Manager");
  // A size of 9 leaves room for 8 characters and the terminator.
  EXPECT_EQ(LoadStringA(W95ResourceModuleOf(&kTable), 1, buf, 9), 8);  // truncated to the buffer
  EXPECT_STREQ(buf, "Vellicor");
  // The buffer still holds the previous text here, so the next check shows that a miss also
  // empties it.
  EXPECT_EQ(LoadStringA(nullptr, 99, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(LoadStringA(nullptr, 7, buf, sizeof buf), 0);  // an empty string
  HICON a = LoadIconA(W95ResourceModuleOf(&kTable), MAKEINTRESOURCE(5001));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(LoadIconA(W95ResourceModuleOf(&kTable), MAKEINTRESOURCE(5001)), a);  // shared
  EXPECT_EQ(W95IconResource(a), &kIcons[0]);
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_EQ(W95IconResource(a), &kIcons[0]);  // a shared icon outlives DestroyIcon
  EXPECT_EQ(LoadIconA(W95ResourceModuleOf(&kTable), MAKEINTRESOURCE(5002)), nullptr);
  HICON std = LoadIconA(nullptr, IDI_APPLICATION);
  EXPECT_EQ(W95IconStandardId(std), 32512);
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  EXPECT_TRUE(W95IsCursor(arrow));
  EXPECT_NE(LoadCursorA(nullptr, IDC_WAIT), arrow);
  const W95ResEntry* d = W95FindResource(nullptr, W95_RT_DIALOG, MAKEINTRESOURCE(100));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*static_cast<const int*>(d->pvData), 42);
  // The name is found although its case differs from the table's.
  EXPECT_NE(W95FindResource(nullptr, W95_RT_VERSION, "vs_version_info"), nullptr);
  EXPECT_EQ(W95FindResource(nullptr, W95_RT_DIALOG, MAKEINTRESOURCE(101)), nullptr);
  HMENU m = LoadMenuA(nullptr, MAKEINTRESOURCE(200));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetMenuItemCount(m), 4);
  HMENU sub = GetSubMenu(m, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemCount(sub), 2);
  // Item 21 sits in the submenu; a search by command from the top menu descends to it.
  EXPECT_EQ(GetMenuState(m, 21, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
  // Positions count the popup and the separator as one item each, which puts Exit at 3.
  EXPECT_EQ(GetMenuItemID(m, 3), 30u);
  DestroyMenu(m);
}

TEST(Menus, ItemsAreAddedChangedCheckedAndRemovedByPositionOrCommand) {
  HMENU m = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(m, MF_STRING, 1, "&1  (Empty)"));
  ASSERT_TRUE(AppendMenuA(m, MF_STRING, 2, "&2  (Empty)"));
  ASSERT_TRUE(AppendMenuA(m, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(m, MF_STRING, 1407, "&Scan"));
  // Changed in place by command: flags and text together.
  ASSERT_TRUE(ModifyMenuA(m, 2, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 2, "&2  Jazz"));
  ASSERT_TRUE(ModifyMenuA(m, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, 1, "&1  (Empty)"));
  char buf[32];
  GetMenuStringA(m, 2, buf, sizeof buf, MF_BYCOMMAND);
  EXPECT_STREQ(buf, "&2  Jazz");
  EXPECT_EQ(GetMenuState(m, 2, MF_BYCOMMAND), UINT(MF_CHECKED));
  EXPECT_EQ(GetMenuState(m, 1, MF_BYCOMMAND), UINT(MF_GRAYED));
  EXPECT_EQ(GetMenuState(m, 2, MF_BYPOSITION), UINT(MF_SEPARATOR));
  // The return value is the state before the call, so repeating the same call gives MF_UNCHECKED.
  EXPECT_EQ(CheckMenuItem(m, 2, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(m, 2, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(m, 99, MF_BYCOMMAND), DWORD(-1));
  EXPECT_EQ(EnableMenuItem(m, 1, MF_BYCOMMAND | MF_ENABLED), BOOL(MF_GRAYED));
  // Inserting by command places the new item before 1407, at position 3. Scan moves to 4, and the
  // item inserted at position -1 is appended at 5.
  ASSERT_TRUE(InsertMenuA(m, 1407, MF_BYCOMMAND | MF_STRING, 1402, "&Configuration"));
  ASSERT_TRUE(InsertMenuA(m, UINT(-1), MF_BYPOSITION | MF_STRING, 1400, "&Help"));
  EXPECT_EQ(GetMenuItemID(m, 3), 1402u);
  EXPECT_EQ(GetMenuItemID(m, 5), 1400u);
  HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 77, "Deep");
  ASSERT_TRUE(AppendMenuA(m, MF_POPUP, UINT_PTR(sub), "More"));
  EXPECT_EQ(CheckMenuItem(m, 77, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));  // found in the submenu
  EXPECT_TRUE(DeleteMenu(m, 1402, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(m, 1402, MF_BYCOMMAND));
  // Removing 1402 moved the popup from position 6 to 5, so this index depends on the deletion
  // above.
  EXPECT_TRUE(DeleteMenu(m, 5, MF_BYPOSITION));  // the submenu goes with its item
  EXPECT_FALSE(IsMenu(sub));
  EXPECT_EQ(GetMenuItemCount(m), 5);
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(IsMenu(m));
  EXPECT_FALSE(AppendMenuA(m, MF_STRING, 1, "x"));
}

std::vector<UINT> g_cmds;
// Both command kinds go into one list by wParam alone. Returning 0 keeps system commands away from
// DefWindowProcA.
LRESULT CALLBACK Owner(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND || m == WM_SYSCOMMAND) {
    g_cmds.push_back(UINT(wp));
    return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Acts on the desktop from inside the program's own modal loop.
int g_pick = 0;
// Killing the timer first makes it fire once. g_pick selects the action: a positive value picks
// that command, 0 cancels the menu, -1 answers RETRY, and another negative value passes 0 to
// AnswerBox, which takes the default button.
void CALLBACK PickLater(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::vector<w95ctl::zMenu> menus;
  w95ctl::ListMenus(&menus);
  if (g_pick >= 0)
    w95ctl::PickMenu(UINT(g_pick));
  else
    w95ctl::AnswerBox(g_pick == -1 ? IDRETRY : 0);
}

class DesktopMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_desk.Ok()) << m_desk.Error();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Owner;
    wc.lpszClassName = "MenuOwner";
    RegisterClassA(&wc);
    m_hwnd = CreateWindowExA(0, "MenuOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(m_hwnd);
    // The list is global, so entries from an earlier test must be dropped.
    g_cmds.clear();
  }
  dtest::DesktopMachine m_desk{kW95ClockAuto};
  HWND m_hwnd = nullptr;
};

TEST_F(DesktopMenus, TrackPopupMenuPostsThePickOrReturnsItAndTheSystemMenuGivesSysCommands) {
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, 5, "Five");
  AppendMenuA(m, MF_STRING, 6, "Six");
  g_pick = 6;
  // The timer has to be set before the call, because TrackPopupMenu does not return until the menu
  // is answered.
  SetTimer(nullptr, 0, 10, &PickLater);
  EXPECT_TRUE(TrackPopupMenu(m, TPM_RIGHTALIGN, 100, 100, 0, m_hwnd, nullptr));
  EXPECT_TRUE(g_cmds.empty());  // posted, not yet dispatched
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(g_cmds, (std::vector<UINT>{6}));
  g_pick = 0;  // cancel
  SetTimer(nullptr, 0, 10, &PickLater);
  // With TPM_RETURNCMD the result is the command id itself, and 0 means cancelled.
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, m_hwnd, nullptr), 0);
  g_pick = 5;
  SetTimer(nullptr, 0, 10, &PickLater);
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 0, 0, 0, m_hwnd, nullptr), 5);
  // The system menu: standard items by style, the program's own additions,
  // and the picks as WM_SYSCOMMAND.
  HMENU sys = GetSystemMenu(m_hwnd, FALSE);
  ASSERT_NE(sys, nullptr);
  // Repeated calls return the same menu, so items appended to it are still there when it is
  // tracked.
  EXPECT_EQ(GetSystemMenu(m_hwnd, FALSE), sys);
  EXPECT_NE(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND), UINT(-1));
  EXPECT_NE(GetMenuState(sys, SC_SIZE, MF_BYCOMMAND), UINT(-1));
  AppendMenuA(sys, MF_SEPARATOR, 0, nullptr);
  // The low four bits of a WM_SYSCOMMAND wParam are reserved by Windows, so a custom id keeps them
  // zero, as 0x10 does.
  AppendMenuA(sys, MF_STRING, 0x10, "&About zrckill...");
  g_pick = 0x10;
  SetTimer(nullptr, 0, 10, &PickLater);
  EXPECT_TRUE(TrackPopupMenu(sys, 0, 0, 0, 0, m_hwnd, nullptr));
  // The pick is still queued at this point, so clearing removes only the earlier 6.
  g_cmds.clear();
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_EQ(g_cmds, (std::vector<UINT>{0x10}));
  // Passing TRUE resets the system menu and returns null. The old handle is dead afterwards.
  EXPECT_EQ(GetSystemMenu(m_hwnd, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(sys));
  EXPECT_NE(w95ctl::Log("menu").find("(system menu)"), std::string::npos);
}

TEST_F(DesktopMenus, MessageBoxesAreModalAnsweredThroughTheDesktopOrByRule) {
  g_pick = -1;  // the timer answers RETRY
  SetTimer(nullptr, 0, 10, &PickLater);
  EXPECT_EQ(MessageBoxA(m_hwnd, "Disc missing", "Vellicor Manager", MB_RETRYCANCEL | MB_SETFOREGROUND), IDRETRY);
  EXPECT_TRUE(IsWindowEnabled(m_hwnd));  // the owner is enabled again
  // The rule matches part of the caption regardless of case, and MB_SETFOREGROUND on the box does
  // not prevent the match. No timer is needed for the next box.
  ASSERT_TRUE(w95ctl::AddRule(MB_OK, "vellicor", "", 0));
  EXPECT_EQ(MessageBoxA(nullptr, "Get device record error!!", "Vellicor Manager", MB_SETFOREGROUND), IDOK);
  // Another type is not matched by that rule; answered with its default button.
  g_pick = -2;
  SetTimer(nullptr, 0, 10, &PickLater);
  // MB_DEFBUTTON2 makes No the default button, so the 0 passed by PickLater comes back as IDNO.
  EXPECT_EQ(MessageBox(nullptr, "Other", "Warning", MB_YESNO | MB_SYSTEMMODAL | MB_DEFBUTTON2), IDNO);
  std::string log = w95ctl::Log("box");
  EXPECT_NE(log.find("answered RETRY"), std::string::npos);
  EXPECT_NE(log.find("caption \"Vellicor Manager\" text \"Get device record error!!\" answered OK by rule 1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("answered NO"), std::string::npos);
}

}  // namespace
