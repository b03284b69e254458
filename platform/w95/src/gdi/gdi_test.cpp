// GDI on surfaces of their own: objects, fonts and metrics, pixels of lines,
// shapes and text, recordings and PNG output.
#include <w95/windows.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Checks the GDI layer by its visible results: drawing calls go to a small off-screen surface, and
// the tests read back single pixels, colour counts, font metrics or the list of recorded
// operations. Tests that draw build their own Canvas, so no pixels carry over from one to the
// next. Pens, brushes and fonts have to be deselected before they are deleted, which is why tests
// put back the old or a stock object first. The recording tests also turn paints into text and
// back, and the last test reads a saved PNG through cairo.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A 64 x 48 white surface with its context, deleted at the end.
struct Canvas {
  // The tests rely on the state of a new context: a white surface, the stock black pen and white
  // brush, and opaque background mode.
  HDC hdc = W95CreateSurfaceDC(64, 48);
  ~Canvas() { DeleteDC(hdc); }
  COLORREF At(int x, int y) const { return GetPixel(hdc, x, y); }
  // Compares exact colours over the whole surface, so a blended edge pixel counts for neither of
  // its two colours. The count takes in whatever earlier steps of the same test have drawn.
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) n += At(x, y) == c;
    return n;
  }
};

// The caller owns the returned font and must deselect it before deleting it. A positive height
// asks for a cell height, a negative one for a character height.
HFONT Font(int height, const char* face, int weight = FW_NORMAL) {
  return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

TEST(GdiFonts, FacesMapToInstalledFaces) {
  // The last two rows differ only in case: the face name is matched without regard to it.
  struct Case {
    const char* asked;
    const char* real;
  } cases[] = {{"MS Sans Serif", "DejaVu Sans"},
               {"System", "DejaVu Sans"},
               {"", "DejaVu Sans"},
               {"Arial", "Liberation Sans"},
               {"arial", "Liberation Sans"}};
  for (const Case& c : cases) {
    HFONT f = Font(-11, c.asked);
    // An ASSERT leaves the test at once, so a null font never reaches the face lookup below.
    ASSERT_NE(f, nullptr) << c.asked;
    EXPECT_EQ(W95GdiFontRealFace(f), c.real) << c.asked;
    DeleteObject(f);
  }
}

TEST(GdiFonts, HeightsFollowTheSignOfTheRequest) {
  Canvas cv;
  // Positive: the cell height; negative: the character (em) height, the cell
  // then adds the internal leading; 0: the face's default cell.
  struct Case {
    int height;
    const char* face;
    int cell;  // -1: not fixed
    int em;    // -1: not fixed
  } cases[] = {{13, "MS Sans Serif", 13, -1}, {13, "Arial", 13, -1},
               {-11, "MS Sans Serif", -1, 11}, {-11, "Arial", -1, 11},
               {0, "System", 16, -1},           {24, "Arial", 24, -1}};
  for (const Case& c : cases) {
    HFONT f = Font(c.height, c.face);
    HGDIOBJ old = SelectObject(cv.hdc, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(cv.hdc, &tm));
    // A value of -1 in the table skips the check, because the request does not settle that number.
    // For -11 only the em height is known; the cell depends on the face's leading.
    if (c.cell >= 0) {
      EXPECT_EQ(tm.tmHeight, c.cell) << c.height << " " << c.face;
    }
    if (c.em >= 0) {
      // With a height of -11, a cell of 13 would need an internal leading of 2 to pass, since 13 -
      // 2 = 11.
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.em) << c.height << " " << c.face;
    }
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    SIZE sz;
    ASSERT_TRUE(GetTextExtentPoint32A(cv.hdc, "Hello", 5, &sz));
    // The extent's height is that of the font's cell, not of the ink in "Hello".
    EXPECT_EQ(sz.cy, tm.tmHeight);
    SelectObject(cv.hdc, old);
    DeleteObject(f);
  }
}

TEST(GdiFonts, ExtentsAddUpAndGrowWithWeightAndSize) {
  Canvas cv;
  HFONT normal = Font(-11, "Arial"), bold = Font(-11, "Arial", FW_BOLD), big = Font(-22, "Arial");
  // Measures with the given font and puts the old one back before returning, so none of the three
  // fonts is still selected when they are deleted below.
  auto width = [&](HFONT f, const char* s) {
    HGDIOBJ old = SelectObject(cv.hdc, f);
    SIZE sz{};
    GetTextExtentPoint32A(cv.hdc, s, static_cast<int>(std::strlen(s)), &sz);
    SelectObject(cv.hdc, old);
    return sz.cx;
  };
  // Whole-pixel advances: a text is as wide as its parts, so callers that cut
  // a text character by character get the width they measured.
  EXPECT_EQ(width(normal, "Vellicor"), width(normal, "Vell") + width(normal, "icor"));
  EXPECT_EQ(width(normal, ""), 0);
  EXPECT_GT(width(bold, "Vellicor"), width(normal, "Vellicor"));
  // Twice the height should give about twice the width, but advances are rounded to whole pixels,
  // so the test asks only for more than one and a half times. The division rounds down: 45 * 3 / 2
  // is 67.
  EXPECT_GT(width(big, "Vellicor"), width(normal, "Vellicor") * 3 / 2);
  DeleteObject(normal);
  DeleteObject(bold);
  DeleteObject(big);
}

TEST(GdiFonts, ContextDefaultsAndBaseUnits) {
  // A null window asks for the screen's context. It is handed back with ReleaseDC, not DeleteDC.
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), GetSystemMetrics(SM_CYSCREEN));
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(screen, &tm));
  EXPECT_EQ(tm.tmHeight, 16);  // the system font
  // The base units pack two numbers into one value: the average character width in the low word
  // and the height in the high word. The height has to agree with the system font's 16, while the
  // width may vary within a range.
  LONG units = GetDialogBaseUnits();
  EXPECT_EQ(HIWORD(units), 16);
  EXPECT_GE(LOWORD(units), 6);
  EXPECT_LE(LOWORD(units), 10);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GdiObjects, SelectionDeletionAndLeaks) {
  // The count is taken before the inner block and compared after it. By then the Canvas destructor
  // has run as well, so a surface that left objects behind would show up here along with a leaked
  // pen or brush.
  int before = W95GdiObjectCount();
  {
    Canvas cv;
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HBRUSH brush = CreateSolidBrush(kBlue);
    // SelectObject returns the object it replaces. For the first pen and brush put into a new
    // context these are the stock ones.
    HGDIOBJ oldPen = SelectObject(cv.hdc, pen);
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(cv.hdc, brush);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(cv.hdc, OBJ_PEN), pen);
    // A selected object is not deleted; once deselected it is.
    EXPECT_FALSE(DeleteObject(pen));
    // Getting the pen back here shows that the refused deletion left it intact and still selected.
    EXPECT_EQ(SelectObject(cv.hdc, oldPen), pen);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_FALSE(DeleteObject(pen));  // gone
    SelectObject(cv.hdc, oldBrush);
    EXPECT_TRUE(DeleteObject(brush));
    // Stock objects survive DeleteObject.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    // Deleting a stock object reports success but does nothing, so its handle must still name a
    // brush.
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    LOGPEN lp{};
    HPEN dot = CreatePen(PS_DOT, 1, kGreen);
    // GetObjectA returns the number of bytes it copied, so a full LOGPEN means success.
    ASSERT_EQ(GetObjectA(dot, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
    EXPECT_EQ(lp.lopnColor, kGreen);
    DeleteObject(dot);
  }
  EXPECT_EQ(W95GdiObjectCount(), before);
  // Handles that name nothing fail without harm.
  HDC bogus = reinterpret_cast<HDC>(0x1234);
  EXPECT_EQ(SelectObject(bogus, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(LineTo(bogus, 1, 1));
  // Failure needs a value of its own here: zero would be a valid previous colour, namely black.
  EXPECT_EQ(SetBkColor(bogus, kRed), CLR_INVALID);
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x99)));
  EXPECT_EQ(CreatePen(42, 1, 0), nullptr);
}

TEST(GdiObjects, SaveAndRestoreContext) {
  Canvas cv;
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SetTextColor(cv.hdc, kBlue);
  // The level returned is the depth of the saved stack, so the first save gives 1. The pen and
  // both changes below come after it and must be undone by the restore.
  int level = SaveDC(cv.hdc);
  ASSERT_EQ(level, 1);
  SelectObject(cv.hdc, pen);
  SetTextColor(cv.hdc, kGreen);
  SetBkMode(cv.hdc, TRANSPARENT);
  // A negative level counts back from the newest save, so -1 restores the latest one. A positive
  // number, as in the last check of this test, names a level directly.
  ASSERT_TRUE(RestoreDC(cv.hdc, -1));
  EXPECT_EQ(GetTextColor(cv.hdc), kBlue);
  EXPECT_EQ(GetBkMode(cv.hdc), OPAQUE);
  EXPECT_EQ(GetCurrentObject(cv.hdc, OBJ_PEN), GetStockObject(BLACK_PEN));
  // This succeeds only if RestoreDC has really deselected the pen, including whatever keeps track
  // of its use, and not just switched back to the old one.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(RestoreDC(cv.hdc, 1));  // nothing saved any more
}

TEST(GdiDraw, LinesLeaveOutTheirEndPoint) {
  Canvas cv;
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(cv.hdc, red);
  MoveToEx(cv.hdc, 2, 5, nullptr);
  LineTo(cv.hdc, 12, 5);  // pixels 2..11
  EXPECT_EQ(cv.At(2, 5), kRed);
  EXPECT_EQ(cv.At(11, 5), kRed);
  EXPECT_EQ(cv.At(12, 5), kWhite);
  EXPECT_EQ(cv.At(1, 5), kWhite);
  EXPECT_EQ(cv.Count(kRed), 10);
  // The current position moved to the end: the next line goes on from there.
  LineTo(cv.hdc, 12, 10);
  EXPECT_EQ(cv.At(12, 5), kRed);
  EXPECT_EQ(cv.At(12, 9), kRed);
  EXPECT_EQ(cv.At(12, 10), kWhite);
  // A diagonal covers one pixel per step.
  MoveToEx(cv.hdc, 20, 20, nullptr);
  LineTo(cv.hdc, 30, 30);
  EXPECT_EQ(cv.At(25, 25), kRed);
  EXPECT_EQ(cv.At(30, 30), kWhite);
  // The sum is exact because the three lines share no pixel: 10 across, 5 down and 10 on the
  // diagonal.
  EXPECT_EQ(cv.Count(kRed), 10 + 5 + 10);
  SelectObject(cv.hdc, GetStockObject(BLACK_PEN));
  DeleteObject(red);
}

TEST(GdiDraw, DottedPenPaintsEveryOtherPixel) {
  Canvas cv;
  HPEN dot = CreatePen(PS_DOT, 1, kRed);
  SelectObject(cv.hdc, dot);
  SetBkMode(cv.hdc, TRANSPARENT);
  MoveToEx(cv.hdc, 0, 1, nullptr);
  LineTo(cv.hdc, 10, 1);
  // The pattern begins with a painted pixel at the start of the line. As that is x = 0, even
  // columns are red and odd ones keep the white of the surface.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(cv.At(x, 1), x % 2 ? kWhite : kRed) << x;
  // In opaque mode the gaps take the background colour.
  SetBkMode(cv.hdc, OPAQUE);
  SetBkColor(cv.hdc, kBlue);
  MoveToEx(cv.hdc, 0, 3, nullptr);
  LineTo(cv.hdc, 10, 3);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(cv.At(x, 3), x % 2 ? kBlue : kRed) << x;
  SelectObject(cv.hdc, GetStockObject(BLACK_PEN));
  DeleteObject(dot);
}

TEST(GdiDraw, RectangleOutlineInsideAndNullPenShrinks) {
  Canvas cv;
  HBRUSH blue = CreateSolidBrush(kBlue);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(cv.hdc, blue);
  SelectObject(cv.hdc, red);
  Rectangle(cv.hdc, 2, 2, 12, 8);  // pen on x 2..11, y 2..7
  EXPECT_EQ(cv.At(2, 2), kRed);
  EXPECT_EQ(cv.At(11, 7), kRed);
  EXPECT_EQ(cv.At(12, 7), kWhite);
  EXPECT_EQ(cv.At(11, 8), kWhite);
  EXPECT_EQ(cv.At(5, 5), kBlue);
  // The outline box is 10 wide and 6 high. Top and bottom rows give 2 * 10, and the sides add 2 *
  // 4 for y 3..6, so no corner is counted twice. The inside is then 8 * 4, and 28 + 32 makes up
  // all 60 pixels.
  EXPECT_EQ(cv.Count(kRed), 2 * 10 + 2 * 4);
  EXPECT_EQ(cv.Count(kBlue), 8 * 4);
  // Without a pen the filled area is one pixel smaller each way.
  SelectObject(cv.hdc, GetStockObject(NULL_PEN));
  // The fill covers 20..28 in both directions: the right and bottom edges at 29, where a pen would
  // have run, stay white.
  Rectangle(cv.hdc, 20, 20, 30, 30);
  EXPECT_EQ(cv.At(20, 20), kBlue);
  EXPECT_EQ(cv.At(28, 28), kBlue);
  EXPECT_EQ(cv.At(29, 29), kWhite);
  // FillRect covers exactly left..right-1, top..bottom-1.
  RECT r{40, 40, 44, 42};
  FillRect(cv.hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Four columns by two rows. The count works because nothing black was drawn before: the shapes
  // used a red pen or none.
  EXPECT_EQ(cv.Count(kBlack), 8);
  SelectObject(cv.hdc, GetStockObject(BLACK_PEN));
  SelectObject(cv.hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
  DeleteObject(red);
}

TEST(GdiDraw, PolygonAndRoundRect) {
  Canvas cv;
  HBRUSH green = CreateSolidBrush(kGreen);
  SelectObject(cv.hdc, green);
  // A triangle pointing right, as the player's play button draws it.
  POINT tri[3] = {{2, 2}, {20, 11}, {2, 20}};
  // The outline is closed from the last point back to the first, which is what paints the left
  // edge tested at (2, 11).
  Polygon(cv.hdc, tri, 3);
  EXPECT_EQ(cv.At(2, 2), kBlack);    // vertex: outline
  EXPECT_EQ(cv.At(2, 11), kBlack);   // left edge
  EXPECT_EQ(cv.At(8, 11), kGreen);   // inside
  EXPECT_EQ(cv.At(19, 4), kWhite);   // outside
  EXPECT_EQ(cv.At(21, 11), kWhite);
  // A rounded rectangle leaves its corners out but keeps its edges.
  RoundRect(cv.hdc, 30, 10, 60, 40, 20, 20);
  EXPECT_EQ(cv.At(30, 10), kWhite);
  EXPECT_EQ(cv.At(31, 11), kWhite);
  EXPECT_EQ(cv.At(45, 10), kBlack);
  EXPECT_EQ(cv.At(30, 25), kBlack);
  EXPECT_EQ(cv.At(45, 25), kGreen);
  EXPECT_EQ(cv.At(60, 25), kWhite);
  SelectObject(cv.hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(green);
}

TEST(GdiDraw, TextOpaqueClippedAndTransparent) {
  Canvas cv;
  HFONT f = Font(-11, "Arial");
  SelectObject(cv.hdc, f);
  SetTextColor(cv.hdc, kBlack);
  SetBkColor(cv.hdc, kBlue);
  // ETO_OPAQUE fills the rectangle with the background colour; ETO_CLIPPED
  // keeps the text inside it.
  RECT r{0, 0, 20, 14};
  // Eight wide letters need far more than the 20 pixels of the rectangle, so without clipping they
  // would reach the columns checked below.
  ExtTextOutA(cv.hdc, 2, 1, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWWWW", 8, nullptr);
  EXPECT_EQ(cv.At(19, 13), kBlue);
  EXPECT_EQ(cv.At(0, 0), kBlue);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 64; ++x) ASSERT_EQ(cv.At(x, y), kWhite) << x << "," << y;
  int dark = 0;
  // Glyph edges may be blended with the blue background, so near-black pixels are counted instead
  // of exact black. Plain background fails the test on its blue part of 255.
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) dark += GetRValue(cv.At(x, y)) < 64 && GetBValue(cv.At(x, y)) < 64;
  EXPECT_GT(dark, 10);
  // Transparent mode leaves the background of the cell alone.
  int blueBefore = cv.Count(kBlue);
  SetBkMode(cv.hdc, TRANSPARENT);
  TextOutA(cv.hdc, 2, 30, "i", 1);
  EXPECT_EQ(cv.At(2, 30), kWhite);
  EXPECT_EQ(cv.Count(kBlue), blueBefore);
  SetBkMode(cv.hdc, OPAQUE);
  SetBkColor(cv.hdc, kRed);
  // Opaque mode fills the character cell even without ETO_OPAQUE and a rectangle.
  TextOutA(cv.hdc, 30, 30, "i", 1);
  EXPECT_EQ(cv.At(30, 30), kRed);  // the cell's top-left lies above the glyph
  SelectObject(cv.hdc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(GdiDraw, DrawTextLaysOutLines) {
  Canvas cv;
  TEXTMETRICA tm;
  GetTextMetricsA(cv.hdc, &tm);
  RECT calc{0, 0, 1000, 0};
  // DT_CALCRECT only measures: it sets the bottom from the number of lines and pulls the right
  // edge in to the widest one, here "One".
  int h = DrawTextA(cv.hdc, "One\nTwo", -1, &calc, DT_CALCRECT);
  EXPECT_EQ(h, 2 * tm.tmHeight);
  EXPECT_EQ(calc.bottom, 2 * tm.tmHeight);
  SIZE one;
  GetTextExtentPoint32A(cv.hdc, "One", 3, &one);
  EXPECT_EQ(calc.right, one.cx);

  // Empties the recording, so that the next take holds only what the following call draws.
  W95GdiTakeOps(cv.hdc);
  RECT r{0, 0, 60, 40};
  DrawTextA(cv.hdc, "&Ok", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  auto ops = W95GdiTakeOps(cv.hdc);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].text, "Ok");  // the prefix is not drawn
  SIZE ok;
  GetTextExtentPoint32A(cv.hdc, "Ok", 2, &ok);
  // The first point of a text operation is where the text starts. Centring halves the free space:
  // a cell 16 high in 40 starts at y 12.
  EXPECT_EQ(ops[0].pts[0].x, (60 - ok.cx) / 2);
  EXPECT_EQ(ops[0].pts[0].y, (40 - tm.tmHeight) / 2);

  DrawTextA(cv.hdc, "A rather long caption", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
  ops = W95GdiTakeOps(cv.hdc);
  ASSERT_EQ(ops.size(), 1u);
  // Without this check a shorter text would make size() - 3 wrap round to a huge position.
  ASSERT_GE(ops[0].text.size(), 3u);
  EXPECT_EQ(ops[0].text.substr(ops[0].text.size() - 3), "...");
  SIZE cut;
  GetTextExtentPoint32A(cv.hdc, ops[0].text.c_str(), static_cast<int>(ops[0].text.size()), &cut);
  EXPECT_LE(cut.cx, 60);

  RECT wrap{0, 0, 60, 100};
  // DrawTextA returns the height of the whole text, so dividing by the cell height gives the
  // number of lines.
  int lines = DrawTextA(cv.hdc, "Please note that this wraps", -1, &wrap, DT_WORDBREAK) / tm.tmHeight;
  EXPECT_GE(lines, 2);
}

TEST(GdiRecord, OperationsCarryTheContextState) {
  Canvas cv;
  HPEN dot = CreatePen(PS_DOT, 1, RGB(128, 128, 128));
  HBRUSH green = CreateSolidBrush(kGreen);
  HFONT arial = Font(-11, "Arial", FW_BOLD);
  SelectObject(cv.hdc, dot);
  SelectObject(cv.hdc, green);
  SelectObject(cv.hdc, arial);
  SetTextColor(cv.hdc, kRed);
  SetBkColor(cv.hdc, kBlack);
  POINT pts[3] = {{1, 1}, {9, 5}, {1, 9}};
  Polygon(cv.hdc, pts, 3);
  RoundRect(cv.hdc, 10, 10, 30, 20, 6, 4);
  RECT clip{0, 0, 40, 12};
  ExtTextOutA(cv.hdc, 3, 2, ETO_CLIPPED, &clip, "12:34", 5, nullptr);
  auto ops = W95GdiTakeOps(cv.hdc);
  // Only the three drawing calls are recorded. Selecting objects and setting colours leave no
  // entry of their own but show up as state in the operations that follow.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].kind, kW95OpPolygon);
  EXPECT_EQ(ops[0].pts.size(), 3u);
  EXPECT_EQ(ops[0].pts[1].x, 9);
  EXPECT_EQ(ops[0].penStyle, PS_DOT);
  EXPECT_EQ(ops[0].brushColour, kGreen);
  EXPECT_EQ(ops[1].kind, kW95OpRoundRect);
  EXPECT_EQ(ops[1].cx, 6);
  EXPECT_EQ(ops[1].cy, 4);
  EXPECT_EQ(ops[1].rect.right, 30);
  EXPECT_EQ(ops[2].kind, kW95OpText);
  EXPECT_EQ(ops[2].text, "12:34");
  EXPECT_EQ(ops[2].options, static_cast<UINT>(ETO_CLIPPED));
  // Both names are kept: the face the program asked for and the installed one that stands in for
  // it.
  EXPECT_EQ(ops[2].fontFace, "Arial");
  EXPECT_EQ(ops[2].fontRealFace, "Liberation Sans");
  EXPECT_EQ(ops[2].fontWeight, FW_BOLD);
  EXPECT_EQ(ops[2].textColour, kRed);
  EXPECT_EQ(ops[2].bkColour, kBlack);
  EXPECT_TRUE(W95GdiTakeOps(cv.hdc).empty());  // taken out
  SelectObject(cv.hdc, GetStockObject(BLACK_PEN));
  SelectObject(cv.hdc, GetStockObject(WHITE_BRUSH));
  SelectObject(cv.hdc, GetStockObject(SYSTEM_FONT));
  DeleteObject(dot);
  DeleteObject(green);
  DeleteObject(arial);
}

TEST(GdiRecord, TextFormRoundTrips) {
  W95GdiPaint p;
  p.hwnd = reinterpret_cast<HWND>(0x10042);
  p.beginPaint = true;
  p.paintRect = {1, 2, 300, 400};
  // These texts hold the characters the format itself uses. Unescaped, a tab would start a new
  // field and a line break a new line; the last text would even pass for a "pts" field.
  const char* texts[] = {"plain", "tab\there", "line\nbreak\r", "back\\slash", "\x01\x7f\xe9\x85",
                         "", "key=value\tpts=9,9"};
  int i = 0;
  for (const char* t : texts) {
    W95GdiOp op;
    op.kind = i % 2 ? kW95OpText : kW95OpPolygon;
    op.pts = {{i, -i}, {100 + i, 7}};
    op.rect = {-1, -2, 3, 4};
    op.cx = 5;
    op.cy = 6;
    op.text = t;
    op.options = ETO_OPAQUE;
    op.penStyle = PS_DOT;
    op.penWidth = 2;
    op.penColour = RGB(1, 2, 3);
    // The text form writes a null brush as a word without a colour, and parsing gives it colour 0.
    // The input has to use 0 too, or the comparison below would fail.
    op.brushNull = i == 3;
    op.brushColour = i == 3 ? 0 : RGB(9, 8, 7);
    op.fontFace = "MS Sans Serif";
    op.fontRealFace = "DejaVu Sans";
    op.fontHeight = -11;
    op.fontWeight = 700;
    op.textColour = RGB(0, 255, 0);
    op.bkColour = RGB(0, 0, 0);
    op.bkMode = TRANSPARENT;
    op.icon = 77;
    p.ops.push_back(op);
    ++i;
  }
  std::vector<W95GdiPaint> in{p, W95GdiPaint{}};
  // Texts are escaped as every other listing of `w95` escapes them.
  const std::string formatted = W95GdiFormatPaints(in);
  // The tabs around each piece make sure the whole field is matched. Control characters and 0x7f
  // are escaped, while bytes from 0x80 up pass through unchanged.
  for (const char* shown : {"\ttext=tab\\x09here\t", "\ttext=line\\nbreak\\r\t", "\ttext=\\x01\\x7f\xe9\x85\t"})
    EXPECT_NE(formatted.find(shown), std::string::npos) << shown << "\n" << formatted;
  auto out = W95GdiParsePaints(formatted);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].hwnd, p.hwnd);
  EXPECT_TRUE(out[0].beginPaint);
  EXPECT_EQ(out[0].paintRect.right, 300);
  ASSERT_EQ(out[0].ops.size(), p.ops.size());
  for (size_t k = 0; k < p.ops.size(); ++k) {
    const W95GdiOp &a = p.ops[k], &b = out[0].ops[k];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.text, b.text) << k;
    ASSERT_EQ(a.pts.size(), b.pts.size());
    EXPECT_EQ(a.pts[0].y, b.pts[0].y);
    EXPECT_EQ(a.rect.left, b.rect.left);
    EXPECT_EQ(a.cy, b.cy);
    EXPECT_EQ(a.options, b.options);
    EXPECT_EQ(a.penStyle, b.penStyle);
    EXPECT_EQ(a.penWidth, b.penWidth);
    EXPECT_EQ(a.penColour, b.penColour);
    EXPECT_EQ(a.brushNull, b.brushNull);
    EXPECT_EQ(a.brushColour, b.brushColour);
    EXPECT_EQ(a.fontFace, b.fontFace);
    EXPECT_EQ(a.fontRealFace, b.fontRealFace);
    EXPECT_EQ(a.fontHeight, b.fontHeight);
    EXPECT_EQ(a.fontWeight, b.fontWeight);
    EXPECT_EQ(a.textColour, b.textColour);
    EXPECT_EQ(a.bkMode, b.bkMode);
    EXPECT_EQ(a.icon, b.icon);
  }
  EXPECT_TRUE(out[1].ops.empty());
  // Garbage lines are skipped.
  EXPECT_TRUE(W95GdiParsePaints("nonsense\n\n\tpaint\n").empty());
}

TEST(GdiPng, SurfaceSavesAsPng) {
  Canvas cv;
  RECT r{10, 10, 20, 20};
  HBRUSH red = CreateSolidBrush(kRed);
  FillRect(cv.hdc, &r, red);
  // FillRect takes the brush as an argument and does not leave it selected, so it can be deleted
  // right away.
  DeleteObject(red);
  // mkstemp writes the final name over the X's, so this must be a writable array.
  char path[] = "/tmp/w95gdiXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(W95SaveDCAsPng(cv.hdc, path));
  cairo_surface_t* s = cairo_image_surface_create_from_png(path);
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(s), 64);
  EXPECT_EQ(cairo_image_surface_get_height(s), 48);
  const unsigned char* d = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  uint32_t px;
  // Cairo keeps a pixel as a 32-bit number with red in the third byte from the bottom, unlike
  // COLORREF, where red is the lowest. That is why kRed is not used here. The mask drops the top
  // byte, and (15, 15) lies inside the filled square.
  std::memcpy(&px, d + 15 * stride + 15 * 4, 4);
  EXPECT_EQ(px & 0xFFFFFF, 0xFF0000u);
  std::memcpy(&px, d + 5 * stride + 5 * 4, 4);
  EXPECT_EQ(px & 0xFFFFFF, 0xFFFFFFu);
  cairo_surface_destroy(s);
  std::remove(path);
  EXPECT_FALSE(W95SaveDCAsPng(cv.hdc, "/nonexistent-dir/x.png"));
}

}  // namespace
