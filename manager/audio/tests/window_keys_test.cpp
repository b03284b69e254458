// The player's key rules and the lifetime of its controls, on controls of
// the test's own making: which keys press buttons, what Tab and the
// accelerators do once the window is going, which controls the shutdown
// frees, and the keyboard scrolling and navigation of the lists.
#include <gtest/gtest.h>

#include <w95/ctl.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <string>
#include <vector>

#include "CONTROLS.h"
#include "PAINTER.h"
#include "PLAYMODEL.h"
#include "PLAYTOOL.h"
#include "PLAYUI.h"

namespace {

class PlayerKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearControlTable();
    g_pPainter = new CPainter();
  }
  void TearDown() override {
    SetFocusControl(nullptr);
    ClearControlTable();
    delete g_pPainter;
    g_pPainter = nullptr;
  }
  w95test::TempMachine m_machine;
};

// A push button that counts its commands.
class CCounted : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void Command() override { m_c++; }
  int m_c = 0;
};

TEST_F(PlayerKeys, OnlyLetterAndDigitKeysPressButtons) {
  // The player's buttons whose letters the codes of other keys resemble.
  CCounted play("&Play", 0), stop("&Stop", 0), del("Dele&te", 0), add("&Add", 0), mode("&Mode", 0),
      pause("Pa&use", 0), down("Volume&-", 0), up("Volume&+", 0), help("&Help", 0);
  CCounted* all[] = {&play, &stop, &del, &add, &mode, &pause, &down, &up, &help};
  for (i16 i = 0; i < 9; i++) SetTableControl(i, all[i]);
  // Key code -> the button it must not press (its low byte upper-cased is
  // that button's letter, or its code is the letter's character).
  struct {
    u32 key;
    const char* name;
  } const others[] = {
      {VK_F1, "F1"},         {VK_F4, "F4"},           {VK_F5, "F5"},         {VK_F6, "F6"},
      {VK_NUMPAD1, "num 1"}, {VK_SUBTRACT, "num -"}, {VK_INSERT, "Insert"}, {0x2B, "Execute"},
      {0x68, "num 8"},
  };
  for (const auto& k : others) {
    EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, k.key), 0) << k.name;
    // Offered to a button directly (the focus control's path) it does nothing either.
    for (CCounted* b : all) EXPECT_EQ(b->OnKey(k.key), 0) << k.name << " on " << b->GetCaption();
  }
  for (CCounted* b : all) EXPECT_EQ(b->m_c, 0) << b->GetCaption();
  // The letter keys still press their buttons, and give them the focus.
  struct {
    u32 key;
    CCounted* button;
  } const letters[] = {{'P', &play}, {'S', &stop}, {'T', &del}, {'A', &add}, {'M', &mode}, {'U', &pause}, {'H', &help}};
  for (const auto& l : letters) {
    EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, l.key), 1) << (char)l.key;
    EXPECT_EQ(l.button->m_c, 1) << (char)l.key;
    EXPECT_EQ(GetFocusControl(), l.button) << (char)l.key;
  }
}

TEST_F(PlayerKeys, NothingIsDispatchedOnceTheWindowIsGoing) {
  CCounted play("&Play", 0), stop("&Stop", 0);
  SetTableControl(0, &play);
  SetTableControl(1, &stop);
  ASSERT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 'P'), 1);
  ASSERT_EQ(play.m_c, 1);
  {
    // WM_DESTROY inside a handler (a box's modal loop): the controls stay
    // until the handler returns, but take no more events.
    CHandlerScope scope;
    RequestShutdown();
    EXPECT_EQ(IsClosing(), 1);
    EXPECT_EQ(ControlAt(0), &play);
    EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 'P'), 0);
    EXPECT_EQ(DispatchControlEvent(keEventButtonDown, &stop, nullptr, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(play.m_c, 1);
    EXPECT_EQ(stop.m_c, 0);
    // The table is not freed here: the test's controls live on the stack.
    SetTableControl(0, nullptr);
    SetTableControl(1, nullptr);
  }
  // The handler returned: the shutdown ran (the painter is gone with it).
  EXPECT_EQ(g_pPainter, nullptr);
  // A Tab queued behind the shutdown finds no table and shows nothing.
  std::string before = m_machine.ReadLog("messagebox.log");
  EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 9), 0);
  EXPECT_EQ(m_machine.ReadLog("messagebox.log"), before);
  EXPECT_EQ(m_machine.ReadLog("messagebox.log").find("tab-return-false"), std::string::npos);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(PlayerKeys, ShutdownFreesEveryControlWithTheWindowlessOnes) {
  i32 cBefore = CountLiveControls();
  for (short i = 0; NewControl(i) != nullptr; i++) {
  }
  WireControls(nullptr, kxNoWindowPos, 0);
  ASSERT_NE(GetDeviceList(), nullptr);
  ASSERT_NE(GetOkButton(), nullptr);
  ASSERT_NE(GetDeviceLabel(), nullptr);
  EXPECT_EQ(CountLiveControls() - cBefore, kcControls + 3);
  DestroyControls();
  EXPECT_EQ(CountLiveControls(), cBefore);
  EXPECT_EQ(GetDeviceList(), nullptr);
  EXPECT_EQ(GetOkButton(), nullptr);
  EXPECT_EQ(GetDeviceLabel(), nullptr);
  for (i16 i = 0; i < kcControls; i++) EXPECT_EQ(ControlAt(i), nullptr) << i;
}

// A list window of the desktop with 20 rows of 10 pixels, 5 of them visible.
class PlayerListKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == WM_COMMAND) s_aCommands.push_back((int)w);
      // Keys typed into the list go to the navigation, with the state of
      // Shift and Ctrl as they were typed.
      if (m == WM_KEYDOWN && w != VK_SHIFT && w != VK_CONTROL) {
        static const TRowKeyCommands kCmds = {101, 102, 103, 104, 105, 106, 107};
        s_tUsed = KeyNavigateRows((u32)w, h, kcRows, kh, &s_iCurrent, &s_tClear, &s_iFirst, &s_iLast, &kCmds);
      }
      return DefWindowProcA(h, m, w, l);
    };
    wc.lpszClassName = "KeyList";
    RegisterClassA(&wc);
    m_hwndTop = CreateWindowExA(0, "KeyList", "Keys", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(m_hwndTop, nullptr);
    m_hwnd = CreateWindowExA(0, "KeyList", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 100, 50, m_hwndTop,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(m_hwnd, nullptr);
    ASSERT_EQ(CountVisibleRows(m_hwnd, kh), 5);
    UpdateScrollRange(m_hwnd, kcRows, kh, nullptr, nullptr);
    ASSERT_EQ(GetScrollMax(m_hwnd), kcRows - 5);
  }
  void TearDown() override {
    if (m_hwndTop) DestroyWindow(m_hwndTop);
    w95ctl::DesktopStop();
  }
  static constexpr i16 kh = 10, kcRows = 20;
  static inline std::vector<int> s_aCommands;
  static inline i16 s_iCurrent = 0, s_tClear = 0, s_iFirst = 0, s_iLast = 0, s_tUsed = 0;
  w95test::TempMachine m_machine;
  HWND m_hwndTop = nullptr, m_hwnd = nullptr;
};

TEST_F(PlayerListKeys, ScrollKeysMoveTheFirstVisibleRow) {
  // (top before, key) -> moved, top after.
  struct {
    i16 top;
    u32 key;
    i16 moved, after;
  } const cases[] = {
      {0, VK_DOWN, 1, 1},  {6, VK_UP, 1, 5},    {0, VK_UP, 0, 0},     {6, VK_NEXT, 1, 11}, {13, VK_NEXT, 1, 15},
      {15, VK_NEXT, 0, 15}, {8, VK_PRIOR, 1, 3}, {3, VK_PRIOR, 1, 0},  {4, VK_END, 1, 15}, {9, VK_HOME, 1, 0},
      {15, VK_DOWN, 0, 15}, {4, 'A', 0, 4},      {4, VK_RETURN, 0, 4},
  };
  for (const auto& c : cases) {
    SetScrollTop(m_hwnd, c.top, 0);
    EXPECT_EQ(KeyScrollRows(c.key, m_hwnd, kcRows, kh), c.moved) << c.top << " key " << c.key;
    EXPECT_EQ(GetScrollTop(m_hwnd), c.after) << c.top << " key " << c.key;
  }
}

TEST_F(PlayerListKeys, NavigationKeysMoveTheCurrentRowAndItsSelection) {
  const TRowKeyCommands cmds = {101, 102, 103, 104, 105, 106, 107};
  // (top, current, key) -> used, current, clear, first, last, top after.
  struct {
    i16 top, current;
    u32 key;
    i16 used, now, clear, first, last, topAfter;
  } const cases[] = {
      {0, 2, VK_DOWN, 1, 3, 1, 3, 3, 0},      // within view
      {0, 4, VK_DOWN, 1, 5, 1, 5, 5, 1},      // past the bottom: the list follows
      {5, 5, VK_UP, 1, 4, 1, 4, 4, 4},        // past the top
      {0, 0, VK_UP, 1, 0, 1, 0, 0, 0},        // stays at the first row
      {0, 1, VK_NEXT, 1, 6, 1, 6, 6, 2},      // a page of five rows
      {10, 17, VK_NEXT, 1, 19, 1, 19, 19, 15},
      {0, 3, VK_PRIOR, 1, 0, 1, 0, 0, 0},
      {0, 3, VK_END, 1, 19, 1, 19, 19, 15},
      {15, 16, VK_HOME, 1, 0, 1, 0, 0, 0},
      {0, 3, 'Q', 0, 3, 0, -1, -1, 0},
  };
  for (const auto& c : cases) {
    SetScrollTop(m_hwnd, c.top, 0);
    i16 cur = c.current, clear = 9, first = 9, last = 9;
    EXPECT_EQ(KeyNavigateRows(c.key, m_hwnd, kcRows, kh, &cur, &clear, &first, &last, &cmds), c.used) << c.key;
    EXPECT_EQ(cur, c.now) << c.current << " key " << c.key;
    EXPECT_EQ(clear, c.clear) << c.current << " key " << c.key;
    EXPECT_EQ(first, c.first) << c.current << " key " << c.key;
    EXPECT_EQ(last, c.last) << c.current << " key " << c.key;
    EXPECT_EQ(GetScrollTop(m_hwnd), c.topAfter) << c.current << " key " << c.key;
  }
  // Delete asks the list for its clear command and moves nothing.
  s_aCommands.clear();
  SetScrollTop(m_hwnd, 2, 0);
  i16 c2 = 4, cl2 = 9, f2 = 9, l2 = 9;
  EXPECT_EQ(KeyNavigateRows(VK_DELETE, m_hwnd, kcRows, kh, &c2, &cl2, &f2, &l2, &cmds), 1);
  EXPECT_EQ(s_aCommands, std::vector<int>{104});
  EXPECT_EQ(c2, 4);
  EXPECT_EQ(f2, -1);
  EXPECT_EQ(GetScrollTop(m_hwnd), 2);
  // No rows: the movement keys do nothing.
  i16 cur = -1, clear = 9, first = 9, last = 9;
  EXPECT_EQ(KeyNavigateRows(VK_DOWN, m_hwnd, 0, kh, &cur, &clear, &first, &last, &cmds), 0);
  EXPECT_EQ(cur, -1);
}

TEST_F(PlayerListKeys, ShiftExtendsAndCtrlSendsTheCommands) {
  SetFocus(m_hwnd);
  // (current, keys) -> used, current, first, last, command sent to the list.
  struct {
    i16 current;
    const char* keys;
    i16 used, now, first, last;
    int command;
  } const cases[] = {
      {3, "{SHIFT+END}", 1, 19, 3, 19, 0},   {7, "{SHIFT+HOME}", 1, 0, 0, 7, 0},
      {7, "{CTRL+HOME}", 1, 0, 0, 0, 0},     {7, "{SHIFT+DOWN}", 0, 7, -1, -1, 0},
      {7, "{CTRL+PGDN}", 0, 7, -1, -1, 0},   {7, "{CTRL+INSERT}", 1, 7, -1, -1, 101},
      {7, "{SHIFT+INSERT}", 1, 7, -1, -1, 102}, {7, "{SHIFT+DELETE}", 1, 7, -1, -1, 103},
      {7, "{CTRL+c}", 1, 7, -1, -1, 101},    {7, "{CTRL+v}", 1, 7, -1, -1, 102},
      {7, "{CTRL+x}", 1, 7, -1, -1, 103},    {7, "{CTRL+s}", 1, 7, -1, -1, 0},
      {7, "{CTRL+n}", 1, 7, -1, -1, 0},      {7, "{CTRL+o}", 1, 7, -1, -1, 0},
  };
  for (const auto& c : cases) {
    s_aCommands.clear();
    s_iCurrent = c.current;
    s_tUsed = 9;
    SetScrollTop(m_hwnd, 0, 0);
    std::string err;
    ASSERT_TRUE(w95ctl::Keys(m_hwnd, c.keys, &err)) << err;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(s_tUsed, c.used) << c.keys;
    EXPECT_EQ(s_iCurrent, c.now) << c.keys;
    EXPECT_EQ(s_iFirst, c.first) << c.keys;
    EXPECT_EQ(s_iLast, c.last) << c.keys;
    // Ctrl with N, O or S goes to no window: the list gets nothing.
    EXPECT_EQ(s_aCommands, c.command ? std::vector<int>{c.command} : std::vector<int>{}) << c.keys;
  }
}

// The list grown and shrunk: the range follows the row count, and a top row
// beyond the new range is pulled back to its end.
TEST_F(PlayerListKeys, TheScrollRangeFollowsTheRowsAndPullsTheTopBack) {
  struct {
    i16 top, cRows;                   // before: the top row; the new row count
    i16 max, after, toggled, clamped;  // the new range's end, the top, the reports
    i16 ret;
  } const cases[] = {
      {12, 8, 3, 3, 0, 1, 1},   // 5 visible of 8: the top comes back to 3
      {2, 8, 3, 2, 0, 0, 1},    // within the range: it stays
      {3, 5, 0, 0, 1, 1, 0},    // all rows visible: no scroll bar, top 0
      {0, 20, 15, 0, 1, 0, 1},  // the bar comes back
      {15, 20, 15, 15, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cRows);
    UpdateScrollRange(m_hwnd, kcRows, kh, nullptr, nullptr);
    SetScrollTop(m_hwnd, c.top, 0);
    if (c.toggled && c.max > 0) UpdateScrollRange(m_hwnd, 5, kh, nullptr, nullptr);
    i16 tToggled = 9, tClamped = 9;
    EXPECT_EQ(UpdateScrollRange(m_hwnd, c.cRows, kh, &tToggled, &tClamped), c.ret);
    EXPECT_EQ(GetScrollMax(m_hwnd), c.max);
    EXPECT_EQ(GetScrollTop(m_hwnd), c.after);
    EXPECT_EQ(tToggled, c.toggled);
    EXPECT_EQ(tClamped, c.clamped);
  }
}

// A list whose edit (a rename) can end or refuse to.
class CEditingList : public CRowList {
 public:
  CEditingList() : CRowList(0) {}
  void Fill() override { m_cRows = 20; }
  i16 EndEdit(i16 tCommit) override {
    m_aEnds.push_back(tCommit);
    return m_tEnds;
  }
  std::vector<i16> m_aEnds;
  i16 m_tEnds = 1;
};

// Scrolling a list first ends its edit without keeping it; an edit that
// does not end keeps the list where it is.
TEST_F(PlayerListKeys, ScrollingEndsTheEditFirst) {
  CEditingList list;
  list.SetWindow(m_hwnd);
  UpdateScrollRange(m_hwnd, kcRows, kh, nullptr, nullptr);
  SetScrollTop(m_hwnd, 0, 0);
  list.OnVScroll(m_hwnd, SB_LINEDOWN, 0);
  EXPECT_EQ(list.m_aEnds, (std::vector<i16>{0}));
  EXPECT_EQ(GetScrollTop(m_hwnd), 1);
  list.m_tEnds = 0;
  list.OnVScroll(m_hwnd, SB_LINEDOWN, 0);
  EXPECT_EQ(list.m_aEnds, (std::vector<i16>{0, 0}));
  EXPECT_EQ(GetScrollTop(m_hwnd), 1);
  list.SetWindow(nullptr);
}

// The name field's changed flag: set once its text differs from what was
// last set or read, kept until cleared, and cleared by a new text.
TEST_F(PlayerListKeys, TheEditFieldTellsAChangeUntilItIsCleared) {
  CEditField field;
  HWND hwndEdit = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE, 0, 60, 100, 20, m_hwndTop, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(hwndEdit, nullptr);
  field.SetWindow(hwndEdit);
  i16 tChanged = 9;
  EXPECT_EQ(field.GetText(&tChanged), nullptr) << "no text";
  field.SetText("Mix");
  ASSERT_NE(field.GetText(&tChanged), nullptr);
  EXPECT_STREQ(field.GetText(&tChanged), "Mix");
  EXPECT_EQ(tChanged, 0);
  // Typed by the user.
  SetWindowTextA(hwndEdit, "Max");
  EXPECT_STREQ(field.GetText(&tChanged), "Max");
  EXPECT_EQ(tChanged, 1);
  EXPECT_STREQ(field.GetText(&tChanged), "Max");
  EXPECT_EQ(tChanged, 1) << "kept until cleared";
  field.ClearChanged();
  field.GetText(&tChanged);
  EXPECT_EQ(tChanged, 0);
  SetWindowTextA(hwndEdit, "Mux");
  field.GetText(&tChanged);
  EXPECT_EQ(tChanged, 1);
  field.SetText("New");
  field.GetText(&tChanged);
  EXPECT_EQ(tChanged, 0);
  field.SetWindow(nullptr);
  DestroyWindow(hwndEdit);
}

}  // namespace
