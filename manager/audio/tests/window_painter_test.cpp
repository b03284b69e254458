// The player's painter, toolkit, controls and row functions on their own:
// drawing read back from the operations recorded on a surface, message boxes
// from the machine's log, the control logic on controls without windows.
#include <gtest/gtest.h>

#include <w95/testing.h>
#include <w95/windows.h>

#include <string>
#include <vector>

#include "CONTROLS.h"
#include "PAINTER.h"
#include "PLAYTOOL.h"
#include "PLAYUI.h"

namespace {

// Every test draws on its own 400 by 200 recording surface with a fresh painter. The painter sits
// in the global g_pPainter, so only one test can use it at a time.
class PlayerWindowUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    m_hdc = W95CreateSurfaceDC(400, 200);
    g_pPainter = new CPainter();
    // Discards whatever was recorded during setup, so the first call of Ops() in a test sees that
    // test's drawing only.
    W95GdiTakeOps(m_hdc);
  }
  void TearDown() override {
    // The pointer is global and outlives the fixture, so it is nulled to leave no dangling painter
    // for the next test.
    delete g_pPainter;
    g_pPainter = nullptr;
    DeleteDC(m_hdc);
  }
  // Taking the operations also empties the record. Call it once per drawing and keep the result in
  // a variable when several checks need it; a second call would count nothing.
  std::vector<W95GdiOp> Ops() { return W95GdiTakeOps(m_hdc); }
  static int Count(const std::vector<W95GdiOp>& ops, int kind) {
    int n = 0;
    for (const auto& op : ops) n += op.kind == kind;
    return n;
  }

  w95test::TempMachine m_machine;
  HDC m_hdc = nullptr;
};

// Each lit segment is one polygon, so the polygon count tells which shape was drawn: 8 lights all
// seven, 1 only two. Values outside 0 to 9, here 10 and -1, draw nothing.
TEST_F(PlayerWindowUnit, SegmentDigitsDrawTheirSegments) {
  struct {
    i16 digit;
    int polygons;
  } const cases[] = {{8, 7}, {1, 2}, {0, 6}, {7, 3}, {4, 4}, {10, 0}, {-1, 0}};
  for (const auto& c : cases) {
    RECT rc = {10, 10, 40, 70};
    DrawSegmentDigit(m_hdc, g_pPainter->GetBrush(keColourGreen), g_pPainter->GetBlackPen(), &rc, c.digit);
    EXPECT_EQ(Count(Ops(), kW95OpPolygon), c.polygons) << "digit " << c.digit;
  }
}

TEST_F(PlayerWindowUnit, NumbersAsTimeOrTwoDigits) {
  // (value, minimum digits, radix) -> segments drawn, colon squares.
  struct {
    // With radix 6 the value is seconds shown as minutes and seconds: 754 = 12 * 60 + 34. The
    // polygons add up digit by digit, 2 + 5 + 5 + 4 = 16 for 1, 2, 3 and 4. With radix 10 the
    // number is padded with zeros to cMin digits, so 7 gives 6 + 3 = 9 segments.
    i32 value;
    i16 cMin, radix;
    int polygons, rects;
  } const cases[] = {
      {754, 4, 6, 2 + 5 + 5 + 4, 2},  // 12:34
      {7, 2, 10, 6 + 3, 0},           // 07
      {0, 2, 10, 6 + 6, 0},           // 00
      {-1, 2, 10, 0, 0},              // nothing
  };
  for (const auto& c : cases) {
    RECT rc = {0, 0, 120, 60};
    g_pPainter->DrawNumber(m_hdc, &rc, nullptr, c.value, g_pPainter->GetBrush(keColourGreen),
                           g_pPainter->GetBlackPen(), c.cMin, c.radix);
    std::vector<W95GdiOp> ops = Ops();
    EXPECT_EQ(Count(ops, kW95OpPolygon), c.polygons) << c.value;
    // The two squares of the colon may be recorded as plain or as rounded rectangles, so both
    // kinds are added.
    EXPECT_EQ(Count(ops, kW95OpRectangle) + Count(ops, kW95OpRoundRect), c.rects) << c.value;
  }
  // The colon stands between the second and the third digit.
  RECT rc = {0, 0, 120, 60};
  g_pPainter->DrawNumber(m_hdc, &rc, nullptr, 754, g_pPainter->GetBrush(keColourGreen), g_pPainter->GetBlackPen(),
                         4, 6);
  std::vector<W95GdiOp> ops = Ops();
  int xColon = -1;
  std::vector<int> lefts;
  for (const auto& op : ops) {
    if (op.kind == kW95OpRoundRect || op.kind == kW95OpRectangle) xColon = op.rect.left;
    if (op.kind == kW95OpPolygon) {
      // Starts above any coordinate of the surface, so the first point always replaces it. The
      // leftmost point then stands for the position of the segment.
      int l = 1 << 30;
      for (const POINT& p : op.pts) l = std::min<int>(l, p.x);
      lefts.push_back(l);
    }
  }
  // Without a colon xColon would still be -1 and all segments would count as standing after it.
  ASSERT_GE(xColon, 0);
  int cBefore = 0, cAfter = 0;
  for (int l : lefts) (l < xColon ? cBefore : cAfter)++;
  EXPECT_EQ(cBefore, 2 + 5);  // "1" and "2"
  EXPECT_EQ(cAfter, 5 + 4);   // "3" and "4"
}

TEST_F(PlayerWindowUnit, StatusCellsTakeTheirColourFromTheKindCharacter) {
  // A row is a run of cells, each closed by a NUL and opened by its kind character; a lone B is an
  // empty cell. The kind letter also ends the \0 escape: a digit right after it would be read as
  // part of the octal number.
  const char kRow0[] = "BMODE:\0CPlay One CD\0BTRACKS:\0BOPER:";
  const char kRow1[] = "BCD:\0CAudio CD\0B\0CStop";
  const char kRow2[] = "BTRACK:\0CTrack 1\0B\0B";
  const char* rows[3] = {kRow0, kRow1, kRow2};
  RECT rc = {0, 0, 1000, 100};
  g_pPainter->DrawStatusPanel(m_hdc, &rc, rows, 0, 123);
  std::vector<W95GdiOp> ops = Ops();
  // Finds a cell by its whole text. A COLORREF is never negative here, so -1 can only mean that no
  // such text was drawn.
  auto colourOf = [&](const std::string& t) -> long {
    for (const auto& op : ops)
      if (op.kind == kW95OpText && op.text == t) return (long)op.textColour;
    return -1;
  };
  EXPECT_EQ(colourOf("MODE:"), (long)RGB(192, 192, 192));
  EXPECT_EQ(colourOf("Play One CD"), (long)RGB(0, 255, 0));
  EXPECT_EQ(colourOf("Stop"), (long)RGB(0, 255, 0));
  // The kind character selects the colour and must not reach the screen as part of the text.
  EXPECT_EQ(colourOf("CPlay One CD"), -1);
  // 123 tracks while stopped show 23: "2" and "3", five segments each.
  EXPECT_EQ(Count(ops, kW95OpPolygon), 10);
}

TEST_F(PlayerWindowUnit, TextIsCutWithAnEllipsisOnlyWhenAsked) {
  HFONT hf = g_pPainter->GetTextFont();
  // Text is measured in the font selected into the surface, so the drawing font has to be selected
  // first. The old one is put back before the drawing call.
  HGDIOBJ hOld = SelectObject(m_hdc, hf);
  const char* kszText = "A rather long title of a track";
  i32 nFull = GetTextWidth(m_hdc, kszText, (i16)strlen(kszText));
  SelectObject(m_hdc, hOld);
  struct {
    // The limit is strict: a text exactly as wide as the rectangle is already cut, and one more
    // pixel lets it through whole. Without tEllipsis even a text that is too wide is passed on
    // unchanged.
    i32 width;
    i16 tEllipsis;
    bool cut;
  } const cases[] = {{nFull - 10, 1, true}, {nFull, 1, true}, {nFull + 1, 1, false}, {nFull - 10, 0, false}};
  for (const auto& c : cases) {
    DrawTextInRect(m_hdc, 0, 0, c.width, 20, hf, RGB(0, 0, 0), RGB(255, 255, 255), kszText, 0, c.tEllipsis, nullptr, 0);
    std::vector<W95GdiOp> ops = Ops();
    std::string drawn;
    for (const auto& op : ops)
      if (op.kind == kW95OpText) drawn = op.text;
    if (c.cut) {
      // Stops the test before the subtraction below, which would wrap round for a shorter string
      // and make substr throw.
      ASSERT_GE(drawn.size(), 3u);
      EXPECT_EQ(drawn.substr(drawn.size() - 3), "...") << c.width;
      SelectObject(m_hdc, hf);
      // What is left of the title must be narrower than the room beside the dots, measured without
      // the three dots and in the same font.
      EXPECT_LT(GetTextWidth(m_hdc, drawn.c_str(), (i16)(drawn.size() - 3)),
                c.width - GetTextWidth(m_hdc, "...", 3));
      SelectObject(m_hdc, hOld);
    } else {
      EXPECT_EQ(drawn, kszText) << c.width;
    }
  }
  // Equal colours: no text, only the frame of a box as high as the rectangle.
  HPEN hpen = CreateLinePen(RGB(128, 128, 128), 1);
  DrawTextInRect(m_hdc, 0, 0, 100, 20, hf, RGB(192, 192, 192), RGB(192, 192, 192), "000", 1, 0, hpen, 0);
  std::vector<W95GdiOp> ops = Ops();
  EXPECT_EQ(Count(ops, kW95OpText), 0);
  EXPECT_EQ(Count(ops, kW95OpLineTo), 4);
  DeleteGdiObject(hpen);
}

TEST_F(PlayerWindowUnit, FontsAreAskedInPointsOrPixels) {
  // Both flags set ask for 10 points in bold: at 96 dots per inch 10 * 96 / 72 = 13.3, which gives
  // a height of 13. Both clear, as below, take 12 as pixels with normal weight. The flags change
  // together, so these cases do not tell one from the other.
  HFONT hf = CreateFontFace(10, "MS Sans Serif", 1, 1);
  LOGFONTA lf = {};
  ASSERT_TRUE(GetObjectA(hf, sizeof(lf), &lf));
  EXPECT_EQ(lf.lfHeight, 13);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  DeleteGdiObject(hf);
  hf = CreateFontFace(12, nullptr, 0, 0);
  ASSERT_TRUE(GetObjectA(hf, sizeof(lf), &lf));
  EXPECT_EQ(lf.lfHeight, 12);
  EXPECT_EQ(lf.lfWeight, 400);
  DeleteGdiObject(hf);
}

TEST_F(PlayerWindowUnit, BoxesSubstituteOnlyTheirStringArguments) {
  struct {
    // With no arguments the format is shown as it stands, %s included. Once there is one, a %s
    // beyond the last argument becomes empty, as the third one in the last case.
    const char* fmt;
    const char* a;
    const char* b;
    const char* shown;
  } const cases[] = {
      {"Delete '%s'?", nullptr, nullptr, "Delete '%s'?"},
      {"Do you want delete '%s'?", "Jazz", nullptr, "Do you want delete 'Jazz'?"},
      {"from '%s' to '%s'?", "a", "b", "from 'a' to 'b'?"},
      // Another conversion is shown as written and reads no argument.
      {"%d%n '%s'", "x", nullptr, "%d%n 'x'"},
      {"'%s' '%s' '%s'", "1", "2", "'1' '2' ''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WarningBox(nullptr, c.fmt, c.a, c.b), 0);
    std::string log = m_machine.ReadLog("messagebox.log");
    // The closing quote makes this a match of the whole text, not just of its start. The wanted
    // texts all differ, so a line logged for one case cannot satisfy another.
    std::string want = std::string("text=\"") + c.shown + "\"";
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_NE(log.find("caption=\"Warning\""), std::string::npos);
  }
  // A question answered with its default button (Yes) gives 1.
  EXPECT_EQ(QuestionBox(nullptr, "Sure?"), 1);
}

// The first ampersand is dropped and the character after it becomes the accelerator, even when
// that is another ampersand: "A&&B" shows "A&B" and answers to '&'. An ampersand at the end is
// dropped and gives no accelerator.
TEST_F(PlayerWindowUnit, AcceleratorsComeFromTheFirstAmpersand) {
  struct {
    const char* caption;
    const char* text;
    char accel;
  } const cases[] = {{"Pa&use", "Pause", 'u'}, {"&Stop", "Stop", 'S'}, {"<<", "<<", 0}, {"A&&B", "A&B", '&'},
                     {"End&", "End", 0}};
  for (const auto& c : cases) {
    char ch = 0;
    EXPECT_STREQ(StripAccelerator(c.caption, &ch), c.text);
    EXPECT_EQ(ch, c.accel) << c.caption;
  }
  // The first argument is a key code, and letter keys have the codes of capitals; the accelerator
  // may be in either case. The code 0x65, the character 'e', belongs to the 5 of the number pad
  // and so must not match.
  EXPECT_TRUE(IsAcceleratorKey('E', 'e'));
  EXPECT_TRUE(IsAcceleratorKey('E', 'E'));
  EXPECT_FALSE(IsAcceleratorKey('e', 'e'));
}

// A push button that counts its commands.
class CCountingButton : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void Command() override { m_c++; }
  int m_c = 0;
};

TEST_F(PlayerWindowUnit, ButtonsAnswerTheirLetterInEitherCaseOnlyWhenEnabled) {
  CCountingButton pause("Pa&use", 0);
  EXPECT_EQ(pause.OnKey('U'), 1);  // the key code of the letter
  EXPECT_EQ(pause.OnKey('u'), 0);  // 0x75 is the code of F6, not a letter
  // Enter presses the button whatever its letter. Together with 'U' this makes the two commands
  // counted below.
  EXPECT_EQ(pause.OnKey(13), 1);
  EXPECT_EQ(pause.OnKey('P'), 0);
  EXPECT_EQ(pause.m_c, 2);
  EXPECT_EQ(pause.IsCurrent(), 1);
  pause.Enable(0);
  // A disabled button drops out of the Tab order and ignores both its letter and the mouse, so the
  // count stays at 2.
  EXPECT_EQ(pause.IsTabStop(), 0);
  EXPECT_EQ(pause.OnKey('U'), 0);
  pause.OnLButtonDown(0, nullptr);
  EXPECT_EQ(pause.m_c, 2);
  CCountingButton plain("<<", 0);
  EXPECT_EQ(plain.OnKey('<'), 0);
}

TEST_F(PlayerWindowUnit, ClicksSelectRowsByTheirKeys) {
  const i16 h = 16;
  // Three pixels into row 7: y = 7 * 16 + 3 = 115, and 115 / 16 = 7.
  POINT pt = {10, 7 * h + 3};
  struct {
    u16 keys;
    i16 anchor;
    // clear tells whether the old selection goes, first to last is the range to select and toggle
    // the single row to flip, with -1 for none. Shift with an anchor of 3 gives 3 to 7 and hands
    // the anchor back; without an anchor the range shrinks to the clicked row. Only the plain
    // click returns 1.
    i16 clear, first, last, toggle, anchorOut, ret;
  } const cases[] = {
      {0, 3, 1, 7, 7, -1, -1, 1},
      {MK_SHIFT, 3, 1, 3, 7, -1, 3, 0},
      {MK_SHIFT, -1, 1, 7, 7, -1, -1, 0},
      {MK_CONTROL, 3, 0, -1, -1, 7, -1, 0},
      {MK_SHIFT | MK_CONTROL, 3, 0, 3, 7, -1, -1, 0},
      {MK_SHIFT | MK_CONTROL, -1, 0, 7, 7, -1, -1, 0},
  };
  for (const auto& c : cases) {
    // 9 is not expected in any case, so an output the function forgets to write shows up as a
    // failure.
    i16 tClear = 9, f = 9, l = 9, t = 9, a = 9;
    i16 r = SelectRowsByClick(c.keys, &pt, &tClear, &f, &l, &t, &a, nullptr, c.anchor, 20, h, nullptr);
    EXPECT_EQ(tClear, c.clear) << c.keys;
    EXPECT_EQ(f, c.first) << c.keys;
    EXPECT_EQ(l, c.last) << c.keys;
    EXPECT_EQ(t, c.toggle) << c.keys;
    EXPECT_EQ(a, c.anchorOut) << c.keys;
    EXPECT_EQ(r, c.ret) << c.keys;
  }
  // Below the last row: no row, nothing to do.
  i16 tClear = 9, f = 9, l = 9, t = 9, a = 9;
  // Twenty rows of 16 pixels end at y = 319, and this point is at 321. The outputs are still set,
  // to values that clear and select nothing.
  POINT below = {10, 20 * h + 1};
  EXPECT_EQ(SelectRowsByClick(0, &below, &tClear, &f, &l, &t, &a, nullptr, 3, 20, h, nullptr), 0);
  EXPECT_EQ(tClear, 0);
  EXPECT_EQ(f, -1);
  EXPECT_EQ(RowFromPoint(&below, nullptr, 20, h, nullptr), -1);
}

// A list of plain rows.
class CPlainList : public CRowList {
 public:
  explicit CPlainList(u16 tMulti, i16 cRows) : CRowList(tMulti), m_n(cRows) {}
  // The rows have no content; the count alone is enough for the selection logic. The tests call
  // Refresh before they click or read rows.
  void Fill() override { m_cRows = m_n; }
  i16 m_n;
};

TEST_F(PlayerWindowUnit, ListSelectionFollowsAnchorRules) {
  CPlainList list(1, 20);
  list.Refresh();
  // Asked from the list instead of fixed, so the clicks below land two pixels inside the intended
  // row whatever the height is.
  i16 h = list.GetRowHeight();
  auto click = [&](i16 row, u16 keys) {
    POINT pt = {5, (LONG)(row * h + 2)};
    list.OnLButtonDown(keys, &pt);
  };
  // Lists the selected rows in ascending order with a space after each, which is why the expected
  // strings end in a space.
  auto selected = [&]() {
    std::string s;
    for (i16 i = 0; i < list.GetRowCount(); i++)
      if (list.GetRowFlags(i) & kfRowSelected) s += std::to_string(i) + " ";
    return s;
  };
  click(3, 0);
  click(7, MK_SHIFT);
  EXPECT_EQ(selected(), "3 4 5 6 7 ");
  // The Shift-click before left the anchor at 3, so the range now runs upwards from there and 4 to
  // 7 are dropped.
  click(1, MK_SHIFT);
  EXPECT_EQ(selected(), "1 2 3 ");
  // With Ctrl added the old rows stay and 3 to 10 join them; this time the anchor moves to the
  // clicked row.
  click(10, MK_SHIFT | MK_CONTROL);
  EXPECT_EQ(selected(), "1 2 3 4 5 6 7 8 9 10 ");
  EXPECT_EQ(list.GetAnchor(), 10);
  click(5, MK_CONTROL);
  EXPECT_EQ(selected(), "1 2 3 4 6 7 8 9 10 ");
  click(25, 0);  // below the rows: nothing changes
  EXPECT_EQ(selected(), "1 2 3 4 6 7 8 9 10 ");

  // A single-select list: a Ctrl-click elsewhere does nothing; on the
  // selected row it deselects; Shift away from the anchor selects nothing.
  CPlainList single(0, 10);
  single.Refresh();
  POINT p2 = {5, (LONG)(2 * h + 2)}, p4 = {5, (LONG)(4 * h + 2)};
  single.OnLButtonDown(0, &p2);
  single.OnLButtonDown(MK_CONTROL, &p4);
  EXPECT_EQ(single.GetRowFlags(4) & kfRowSelected, 0);
  EXPECT_NE(single.GetRowFlags(2) & kfRowSelected, 0);
  // The anchor is row 2, so the Shift-click on row 4 clears the selection there without selecting
  // another row.
  single.OnLButtonDown(MK_SHIFT, &p4);
  for (i16 i = 0; i < 10; i++) EXPECT_EQ(single.GetRowFlags(i) & kfRowSelected, 0) << i;
  // Whole rows plus the frame.
  EXPECT_EQ(list.FitHeight((i16)(6 * h + 4)), 6 * h + 2 * GetBorderHeight() + 3);
}

// A control that is a tab stop or not, and takes one key.
class CStop : public CControl {
 public:
  CStop(i16 tStop, u32 key) : m_tStop(tStop), m_key(key) {}
  i16 IsTabStop() override { return m_tStop; }
  // Returns 1 only for its own key. The controls made with key 0 therefore take none of the keys
  // sent in the test.
  i16 OnKey(u32 k) override { return k == m_key ? 1 : 0; }
  i16 m_tStop;
  u32 m_key;
};

TEST_F(PlayerWindowUnit, TabAndLettersMoveTheFocusInTableOrder) {
  ClearControlTable();
  CStop a(0, 0), b(1, 'B'), c(0, 'C'), d(1, 'D'), e(0, 0);
  CControl* all[] = {&a, &b, &c, &d, &e};
  // The table order is the Tab order. Only b and d are tab stops, so Tab, key code 9, goes from no
  // focus to b, then over c to d, then past e and a back to b.
  for (i16 i = 0; i < 5; i++) SetTableControl(i, all[i]);
  SetFocusControl(nullptr);
  EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 9), 1);
  EXPECT_EQ(GetFocusControl(), &b);
  DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 9);
  EXPECT_EQ(GetFocusControl(), &d);
  DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 9);  // round to the first
  EXPECT_EQ(GetFocusControl(), &b);
  // A letter goes to the first tab stop that takes it; C is no tab stop.
  EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 'D'), 1);
  EXPECT_EQ(GetFocusControl(), &d);
  EXPECT_EQ(DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, 'C'), 0);
  EXPECT_EQ(GetFocusControl(), &d);
  // The controls live on the stack, so the focus and the table must let go of them before the test
  // returns.
  SetFocusControl(nullptr);
  ClearControlTable();
}

TEST_F(PlayerWindowUnit, PlacementInDialogUnitsRelativeToTheParentPanel) {
  // A dialog unit is a quarter of the base width and an eighth of the base height, so 8 and 16
  // make it 2 pixels both ways. The last argument is the width in percent.
  SetPlacementUnits(8, 16, 100);
  CControl bottom, panel, child;
  bottom.PlaceControl(nullptr, 0, 78, 222, 135);
  panel.PlaceControl(&bottom, 105, 146, 114, 65);
  child.PlaceControl(&panel, 132, 164, 84, 30);
  // The rectangle holds left, top, right and bottom. The child is given in the same dialog
  // coordinates as its panel, and the panel's origin is subtracted: 264 - 210 = 54 and 328 - 292 =
  // 36.
  i32* r = child.GetRect();
  EXPECT_EQ(r[0], 132 * 2 - 105 * 2);
  EXPECT_EQ(r[1], 164 * 2 - 146 * 2);
  EXPECT_EQ(r[2] - r[0], 84 * 2);
  EXPECT_EQ(r[3] - r[1], 30 * 2);
  // A screen 500 pixels high or more: 115 % wide, heights unchanged.
  SetPlacementUnits(8, 16, 115);
  CControl status;
  status.PlaceControl(nullptr, 3, 4, 168, 38);
  EXPECT_EQ(status.GetRect()[0], 6);
  // 168 * 2 = 336 pixels, and 115 % of that is 386.4, cut to 386.
  EXPECT_EQ(status.GetRect()[2] - status.GetRect()[0], 386);
  EXPECT_EQ(status.GetRect()[3] - status.GetRect()[1], 76);
  // The units are shared by all controls and outlast the test, so the plain width is put back.
  SetPlacementUnits(8, 16, 100);
}

}  // namespace
