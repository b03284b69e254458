// The audio player's painter (see PAINTER.h).
#include "PAINTER.h"

#include <cstring>

// Turns GDI pens, brushes and fonts into the player's controls. CPainter owns those objects and
// picks colours; the free functions below it draw plain lines, frames and polygons with whatever
// pen and brush they are handed. Most controls are built in layers: a filled rectangle first, then
// a bevel inside its outline, then text, icon or rules on top, so the order of calls within a
// method matters. Cell rectangles come from separate methods that scale thousandths to pixels. The
// seven-segment number can be painted or merely compared with g_anDigitCache, the one state shared
// outside the painter.
CPainter* g_pPainter = nullptr;

namespace {

// Segments of the digits 0-9: 0x01 upper left, 0x02 lower left, 0x04 top,
// 0x08 middle, 0x10 bottom, 0x20 upper right, 0x40 lower right.
const u8 kau8Segments[10] = {0x77, 0x60, 0x3E, 0x7C, 0x69, 0x5D, 0x5F, 0x64, 0x7F, 0x7D};
const i32 knSegmentDivisor = 10;
const i32 knDigitGap = 1;
const i32 knColonDot = 5;

// Status panel cells in thousandths of the panel.
const i32 kanColumns[4][2] = {{25, 180}, {205, 525}, {550, 790}, {815, 975}};
const i32 kanRows[3][2] = {{80, 300}, {390, 610}, {700, 920}};
// Spans the third column from the top of the second row to the bottom of the third, so the number
// shares its area with two text cells.
const i32 kanReadout[4] = {550, 790, 390, 920};

// Index 0 holds the ones digit, index 3 the leftmost. A place that holds 0 here and is 0 in the
// new value counts as unchanged and is not invalidated.
i16 g_anDigitCache[4] = {0, 0, 0, 0};

RECT Shrunk(const RECT* prc, i32 n) {
  RECT rc = {prc->left + n, prc->top + n, prc->right - n, prc->bottom - n};
  return rc;
}

}  // namespace

void ResetNumberCache() { std::memset(g_anDigitCache, 0, sizeof(g_anDigitCache)); }

// Splits the value exactly as DrawNumber does; the two must stay in step or the wrong digits get
// invalidated. Radix 6 turns seconds into minutes and seconds: 754 gives 4, 3, 2, 1 from index 0
// up, read as 12:34. Radix 10 gives plain decimal digits. Higher places are dropped, so 6000
// seconds becomes 00:00. A negative value leaves the cache as it was.
void SetNumberCache(i32 nValue, i16 nRadix) {
  if (nValue < 0) return;
  i32 r = nRadix;
  g_anDigitCache[0] = (i16)(nValue % 10);
  g_anDigitCache[1] = (i16)(nValue % (r * 10) / 10);
  g_anDigitCache[2] = (i16)(nValue % (r * 100) / (r * 10));
  g_anDigitCache[3] = (i16)(nValue % (r * 1000) / (r * 100));
}

// The status, small and large fonts start as null and are created by the first drawing that needs
// them, since two of them take their size from a rectangle known only then.
CPainter::CPainter()
    : m_hfontText(CreateFontFace(10, "MS Sans Serif", 1, 1)),
      m_hfontSystem(CreateFontFace(0, "System", 0, 1)),
      m_hfontStatus(nullptr),
      m_hfontSmall(nullptr),
      m_hfontLarge(nullptr) {
  // The colours have to be filled in before the pens and brushes, which are made from them.
  for (i16 i = 0; i < kcStockColours; i++) m_acrColour[i] = GetStockColour(i);
  m_hpenBlack = CreateLinePen(m_acrColour[keColourBlack], 0);
  m_hpenGrey = CreateLinePen(m_acrColour[keColourGrey], 0);
  m_hpenLightGrey = CreateLinePen(m_acrColour[keColourLightGrey], 0);
  m_hpenWhite = CreateLinePen(m_acrColour[keColourWhite], 0);
  m_hpenDotted = CreateLinePen(m_acrColour[keColourGrey], 1);
  for (i16 i = 0; i < kcStockColours; i++) m_ahbrColour[i] = CreateFillBrush(m_acrColour[i]);
}

CPainter::~CPainter() {
  // Fonts that no drawing has asked for are still null at this point and are passed on as they
  // are.
  HFONT ahf[5] = {m_hfontText, m_hfontSystem, m_hfontStatus, m_hfontSmall, m_hfontLarge};
  for (HFONT hf : ahf) DeleteGdiObject(hf);
  HPEN ahp[5] = {m_hpenBlack, m_hpenGrey, m_hpenLightGrey, m_hpenWhite, m_hpenDotted};
  for (HPEN hp : ahp) DeleteGdiObject(hp);
  for (HBRUSH hb : m_ahbrColour) DeleteGdiObject(hb);
}

// Bits of uSides: 1 left, 2 top, 4 right, 8 bottom. Right and bottom are exclusive, as in a RECT,
// hence the minus one. Each side ends where the next begins, so all four together form a closed
// path.
void DrawRectSides(HDC hdc, i32 left, i32 right, i32 top, i32 bottom, u16 uSides) {
  i32 r = right - 1, b = bottom - 1;
  if (uSides & 1) {
    MoveToPoint(hdc, left, b);
    DrawLineTo(hdc, left, top);
  }
  if (uSides & 2) {
    MoveToPoint(hdc, left, top);
    DrawLineTo(hdc, r, top);
  }
  if (uSides & 4) {
    MoveToPoint(hdc, r, top);
    DrawLineTo(hdc, r, b);
  }
  if (uSides & 8) {
    MoveToPoint(hdc, r, b);
    DrawLineTo(hdc, left, b);
  }
}

// Kind 2 is a rectangular bevel and kind 3 a triangle pointing right; any other kind draws
// nothing. nWidth and uSides apply to kind 2 only. The previous pen is selected again at the end,
// because the painter's pens must not stay selected in a device context when they are deleted.
void Draw3DFrame(HDC hdc, const RECT* prc, HPEN hpenFirst, HPEN hpenSecond, i16 eKind, i16 nWidth, u16 uSides) {
  HGDIOBJ hOld = SelectGdiPen(hdc, hpenFirst);
  if (eKind == 2) {
    // Rings start one pixel in, leaving the outline already drawn around the rectangle visible.
    // The first pen takes left and top, the second right and bottom, which gives the raised or
    // sunken look.
    for (i32 i = 1; i <= nWidth; i++) {
      DrawRectSides(hdc, prc->left + i, prc->right - i, prc->top + i, prc->bottom - i, uSides & 3);
    }
    SelectGdiPen(hdc, hpenSecond);
    for (i32 i = 1; i <= nWidth; i++) {
      DrawRectSides(hdc, prc->left + i, prc->right - i, prc->top + i, prc->bottom - i, uSides & 12);
    }
  } else if (eKind == 3) {
    MoveToPoint(hdc, prc->left + 1, prc->top + 2);
    DrawLineTo(hdc, prc->left + 1, prc->bottom - 2);
    SelectGdiPen(hdc, hpenSecond);
    // Continues from where the previous line ended, at the lower left corner, up to the tip on the
    // right.
    DrawLineTo(hdc, prc->right - 2, prc->top + (prc->bottom - prc->top) / 2);
  }
  SelectGdiPen(hdc, hOld);
}

void DrawRules(HDC hdc, const RECT* prc, HPEN hpen, i32 nFirst, i32 nEnd, i32 nStep) {
  HGDIOBJ hOld = SelectGdiPen(hdc, hpen);
  i32 y = prc->top + 1;
  for (i32 i = nFirst; i < nEnd && y <= prc->bottom; i++) {
    if (nStep == 0) y = prc->top + i * (prc->bottom - prc->top - 2) / nEnd;
    MoveToPoint(hdc, prc->left, y);
    DrawLineTo(hdc, prc->right - 1, y);
    if (nStep != 0) y += nStep;
  }
  SelectGdiPen(hdc, hOld);
}

void DrawSegmentDigit(HDC hdc, HBRUSH hbr, HPEN hpen, const RECT* prc, i16 nDigit) {
  if (nDigit < 0 || nDigit > 9) return;
  i32 L = prc->left, R = prc->right - 1, T = prc->top, B = prc->bottom - 1;
  i32 M = T + (B - T) / 2;
  // Stroke thickness is a tenth of the height, rounded up when the remainder exceeds 5, plus one
  // so that it never falls to zero. For a digit 28 pixels high, B - T is 27: 2 becomes 3, then 4,
  // and the half thickness h of the middle bar is 2.
  i32 t = (B - T) / knSegmentDivisor;
  if ((B - T) % knSegmentDivisor > 5) t++;
  t++;
  i32 h = (t + 1) / 2;
  u8 u = kau8Segments[nDigit];
  // The segments are polygons with slanted ends that meet at the corners and at mid-height, so
  // neighbours join without overlapping strokes.
  if (u & 0x01) {
    POINT a[] = {{L, T}, {L + t, T + t}, {L + t, M - t}, {L, M}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
  if (u & 0x02) {
    POINT a[] = {{L, M}, {L + t, M + t}, {L + t, B - t}, {L, B}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
  if (u & 0x04) {
    POINT a[] = {{L, T}, {R, T}, {R - t, T + t}, {L + t, T + t}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
  if (u & 0x08) {
    POINT a[] = {{L, M}, {L + t, M - h}, {R - t, M - h}, {R, M}, {R - t, M + h}, {L + t, M + h}};
    DrawPolygon(hdc, hbr, hpen, a, 6);
  }
  if (u & 0x10) {
    POINT a[] = {{L, B}, {R, B}, {R - t, B - t}, {L + t, B - t}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
  if (u & 0x20) {
    POINT a[] = {{R, T}, {R - t, T + t}, {R - t, M - t}, {R, M}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
  if (u & 0x40) {
    POINT a[] = {{R, M}, {R - t, M + t}, {R - t, B - t}, {R, B}};
    DrawPolygon(hdc, hbr, hpen, a, 4);
  }
}

// nDigit matters only for keShapeDigit. keShapeNone and unknown kinds reach the default and draw
// nothing.
void DrawShape(HDC hdc, const RECT* prc, HBRUSH hbr, HPEN hpen, i16 eKind, i16 nDigit) {
  i32 l = prc->left, t = prc->top, r = prc->right, b = prc->bottom;
  i32 mx = l + (r - l) / 2, my = t + (b - t) / 2;
  switch (eKind) {
    case keShapeRoundRect: {
      i32 c = (b - t) * 2 / 3;
      DrawRoundRectangle(hdc, hbr, hpen, l, t, r, b, c, c);
      break;
    }
    case keShapeRect:
      DrawRectangle(hdc, hbr, hpen, l, t, r, b);
      break;
    case keShapeTriangleRight: {
      POINT a[] = {{l, t}, {r, my}, {l, b}};
      DrawPolygon(hdc, hbr, hpen, a, 3);
      break;
    }
    case keShapeTriangleUp: {
      POINT a[] = {{l, b}, {mx, t}, {r, b}};
      DrawPolygon(hdc, hbr, hpen, a, 3);
      break;
    }
    case keShapeTriangleDown: {
      POINT a[] = {{l, t}, {mx, b}, {r, t}};
      DrawPolygon(hdc, hbr, hpen, a, 3);
      break;
    }
    case keShapeDigit:
      DrawSegmentDigit(hdc, hbr, hpen, prc, nDigit);
      break;
    default:
      break;
  }
}

// cBevel is the number of bevel rings; with 0 only the black outline remains.
void CPainter::DrawPanel(HDC hdc, const RECT* prc, u16 cBevel) {
  DrawRectangle(hdc, m_ahbrColour[keColourGrey], m_hpenBlack, prc->left, prc->top, prc->right, prc->bottom);
  Draw3DFrame(hdc, prc, m_hpenLightGrey, m_hpenBlack, 2, (i16)cBevel, 15);
}

void CPainter::DrawLabel(HDC hdc, const RECT* prc, const char* kszText, u16 tHighlight) {
  // The text fills only its own glyph cells: the whole label is erased
  // first, so that a shorter text leaves nothing of the longer one before
  // it, and no part of the label's window stays unpainted.
  DrawRectangle(hdc, m_ahbrColour[keColourGrey], m_hpenGrey, prc->left, prc->top, prc->right, prc->bottom);
  DrawTextInRect(hdc, prc->left, prc->top, prc->right, prc->bottom, m_hfontSystem, m_acrColour[keColourGrey],
                 m_acrColour[tHighlight ? keColourGreen : keColourBlack], kszText, 0, 1, nullptr, 0);
}

void CPainter::DrawTextButton(HDC hdc, const RECT* prc, u16 tNotCurrent, const char* kszCaption, u16 tEnabled,
                              u16 tSmallFont, u16 tLargeFont, u16 tFocus, char chAccel) {
  RECT rc = *prc;
  DrawRectangle(hdc, m_ahbrColour[keColourLightGrey], m_hpenBlack, rc.left, rc.top, rc.right, rc.bottom);
  Draw3DFrame(hdc, &rc, m_hpenWhite, m_hpenGrey, 2, 2, 15);
  HFONT hfont = m_hfontSystem;
  if (tSmallFont) {
    if (m_hfontSmall == nullptr) m_hfontSmall = CreateFontFace(12, nullptr, 1, 0);
    hfont = m_hfontSmall;
  }
  // Tested after the small font, so it wins when both flags are set. The font is created once,
  // sized by the first button that asks for it, and later buttons reuse that size.
  if (tLargeFont) {
    if (m_hfontLarge == nullptr) m_hfontLarge = CreateFontFace(rc.bottom - rc.top - 8, nullptr, 0, 1);
    hfont = m_hfontLarge;
  }
  // The current button is drawn a second time one pixel further in, which doubles its black
  // outline. As rc itself shrinks, the caption area moves in with it.
  if (!tNotCurrent) {
    rc = Shrunk(&rc, 1);
    DrawRectangle(hdc, m_ahbrColour[keColourLightGrey], m_hpenBlack, rc.left, rc.top, rc.right, rc.bottom);
    Draw3DFrame(hdc, &rc, m_hpenWhite, m_hpenGrey, 2, 2, 15);
  }
  RECT rt = Shrunk(&rc, 3);
  DrawTextInRect(hdc, rt.left, rt.top, rt.right, rt.bottom, hfont, m_acrColour[keColourLightGrey],
                 m_acrColour[tEnabled ? keColourBlack : keColourGrey], kszCaption, 1, 0,
                 tFocus ? m_hpenDotted : nullptr, chAccel);
}

void CPainter::DrawIconButton(HDC hdc, const RECT* prc, u16 tNotCurrent, i16 eIconKind, u16 /*tEnabled*/,
                              u16 tFocus) {
  RECT rc = *prc;
  DrawRectangle(hdc, m_ahbrColour[keColourLightGrey], m_hpenBlack, rc.left, rc.top, rc.right, rc.bottom);
  Draw3DFrame(hdc, &rc, m_hpenWhite, m_hpenGrey, 2, 2, 15);
  if (!tNotCurrent) {
    RECT ri = Shrunk(&rc, 1);
    DrawRectangle(hdc, m_ahbrColour[keColourLightGrey], m_hpenBlack, ri.left, ri.top, ri.right, ri.bottom);
    Draw3DFrame(hdc, &ri, m_hpenWhite, m_hpenGrey, 2, 2, 15);
  }
  if (eIconKind >= 2 && eIconKind <= 6) {
    // The icon's margin is 23 percent of the button height, at least 5 pixels. A height of 40
    // gives a margin of 9 and an icon 22 pixels high.
    i32 m = (rc.bottom - rc.top) * 23 / 100;
    if (m < 5) m = 5;
    i32 top = rc.top + m, bottom = rc.bottom - m;
    i32 s = bottom - top;
    i32 cx = rc.left + (rc.right - rc.left) / 2;
    HBRUSH hbr = m_ahbrColour[tNotCurrent ? keColourBlack : keColourGreen];
    // Despite its name this kind does show something here: two upright bars with a gap around the
    // centre. It is handled apart because DrawShape draws nothing for it.
    if (eIconKind == keShapeNone) {
      DrawRectangle(hdc, hbr, m_hpenBlack, cx - s / 2, top, cx - 1, bottom);
      DrawRectangle(hdc, hbr, m_hpenBlack, cx + 1, top, cx + s / 2, bottom);
    } else {
      // Using s - s / 2 on the right keeps the square s pixels wide when s is odd.
      RECT rs = {cx - s / 2, top, cx + s - s / 2, bottom};
      DrawShape(hdc, &rs, hbr, m_hpenBlack, eIconKind, 0);
    }
  }
  if (tFocus) {
    RECT rf = Shrunk(prc, 2);
    // The text has the same colour as its background and so does not show; the call is made for
    // the dotted focus pen.
    DrawTextInRect(hdc, rf.left, rf.top, rf.right, rf.bottom, m_hfontSystem, m_acrColour[keColourLightGrey],
                   m_acrColour[keColourLightGrey], "000", 1, 0, m_hpenDotted, 0);
  }
}

void CPainter::DrawListBackground(HDC hdc, const RECT* prc, i16 cLines, i16 nRowHeight) {
  DrawRectangle(hdc, m_ahbrColour[keColourBlack], m_hpenBlack, prc->left, prc->top, prc->right, prc->bottom);
  RECT rc = {prc->left + 1, prc->top, prc->right - 1, prc->bottom};
  // One line more than there are rows, so that the last row is closed below as well.
  DrawRules(hdc, &rc, m_hpenGrey, 0, cLines + 1, nRowHeight);
}

// Fits the rules of DrawListBackground: with a row height of 16, row 1 has its rule at top + 17,
// and its cell runs from top + 18 to the exclusive bottom top + 33, where the next rule lies. A
// negative column gives the whole row, from the start of the first column to the end of the last.
RECT CPainter::RowCellRect(const RECT* prc, const TRowColumn* aColumns, i16 iLastColumn, i16 iRow, i16 iColumn,
                           i16 nRowHeight) {
  i32 w = prc->right - prc->left + 1;
  RECT rc;
  rc.top = prc->top + nRowHeight * iRow + 2;
  rc.bottom = rc.top + nRowHeight - 1;
  if (iColumn >= 0) {
    rc.left = prc->left + aColumns[iColumn].nStart * w / 1000;
    rc.right = prc->left + aColumns[iColumn].nEnd * w / 1000;
  } else {
    rc.left = prc->left + aColumns[0].nStart * w / 1000;
    rc.right = prc->left + aColumns[iLastColumn].nEnd * w / 1000;
  }
  return rc;
}

// kszTexts holds one null-terminated string per column, packed back to back. An empty column still
// needs its terminator, and fewer than iLastColumn + 1 strings would make the loop read past the
// buffer. Selection takes precedence over unavailability in the colour.
void CPainter::DrawRowTexts(HDC hdc, const RECT* prc, const TRowColumn* aColumns, i16 iLastColumn, i16 iRow,
                            const char* kszTexts, u16 tUnavailable, u16 tSelected, i16 nRowHeight) {
  COLORREF cr = m_acrColour[tSelected ? keColourGreen : (tUnavailable ? keColourGrey : keColourWhite)];
  const char* p = kszTexts;
  for (i16 i = 0; i <= iLastColumn; i++) {
    RECT rc = RowCellRect(prc, aColumns, iLastColumn, iRow, i, nRowHeight);
    DrawTextInRect(hdc, rc.left, rc.top, rc.right, rc.bottom, m_hfontText, m_acrColour[keColourBlack], cr, p, 0,
                   1, nullptr, 0);
    p += std::strlen(p) + 1;
  }
}

// Any row or column outside the 3 by 4 grid selects the read-out area; DrawStatusPanel passes -1
// for both. With a width of 400, the first column runs from 10 to 72 pixels from the left.
RECT CPainter::StatusCellRect(const RECT* prc, i16 iRow, i16 iColumn) {
  i32 w = prc->right - prc->left + 1, h = prc->bottom - prc->top + 1;
  i32 x0, x1, y0, y1;
  if (iRow >= 0 && iColumn >= 0 && iRow < 3 && iColumn < 4) {
    x0 = kanColumns[iColumn][0];
    x1 = kanColumns[iColumn][1];
    y0 = kanRows[iRow][0];
    y1 = kanRows[iRow][1];
  } else {
    x0 = kanReadout[0];
    x1 = kanReadout[1];
    y0 = kanReadout[2];
    y1 = kanReadout[3];
  }
  RECT rc = {prc->left + x0 * w / 1000, prc->top + y0 * h / 1000, prc->left + x1 * w / 1000,
             prc->top + y1 * h / 1000};
  return rc;
}

void CPainter::DrawStatusPanel(HDC hdc, const RECT* prc, const char* const apszRows[3], u16 tTime, i32 nValue) {
  DrawRectangle(hdc, m_ahbrColour[keColourBlack], m_hpenBlack, prc->left, prc->top, prc->right, prc->bottom);
  Draw3DFrame(hdc, prc, m_hpenGrey, m_hpenLightGrey, 2, 1, 15);
  for (i16 row = 0; row < 3; row++) {
    const char* p = apszRows[row];
    for (i16 col = 0; col < 4; col++) {
      RECT rc = StatusCellRect(prc, row, col);
      if (m_hfontStatus == nullptr) m_hfontStatus = CreateFontFace(rc.bottom - rc.top, nullptr, 0, 1);
      // The first character of a text is a colour mark and is not shown: "Cabc" appears as a green
      // "abc", and any other mark gives light grey. An empty string has no mark, so p must not be
      // advanced past its terminator.
      COLORREF cr = m_acrColour[p[0] == 'C' ? keColourGreen : keColourLightGrey];
      const char* kszText = p[0] ? p + 1 : p;
      DrawTextInRect(hdc, rc.left, rc.top, rc.right, rc.bottom, m_hfontStatus, m_acrColour[keColourBlack], cr,
                     kszText, 0, 1, nullptr, 0);
      p = kszText + std::strlen(kszText) + 1;
    }
  }
  RECT rr = StatusCellRect(prc, -1, -1);
  // Drawn after the texts because it lies over two of their cells. Time uses four digits in
  // minutes and seconds, otherwise the last two decimal digits are shown.
  DrawNumber(hdc, &rr, nullptr, tTime ? nValue : nValue % 100, m_ahbrColour[keColourGreen], m_hpenBlack,
             tTime ? 4 : 2, tTime ? 6 : 10);
}

// Painting leaves the digit cache alone, so a full repaint has to be paired with SetNumberCache.
// In invalidate mode prc must be the rectangle used for painting, in hwnd's coordinates, or the
// invalidated areas miss the digits. Negative values do nothing in either mode.
void CPainter::DrawNumber(HDC hdc, const RECT* prc, HWND hwnd, i32 nValue, HBRUSH hbr, HPEN hpen, i16 cMinDigits,
                          i16 nRadix) {
  if (nValue < 0) return;
  i32 r = nRadix;
  i16 ad[4];
  ad[0] = (i16)(nValue % 10);
  ad[1] = (i16)(nValue % (r * 10) / 10);
  ad[2] = (i16)(nValue % (r * 100) / (r * 10));
  ad[3] = (i16)(nValue % (r * 1000) / (r * 100));
  // Counts the digits without leading zeros. Zero counts as no digits, so it shows only if
  // cMinDigits asks for at least one.
  i32 n = ad[3] ? 4 : ad[2] ? 3 : ad[1] ? 2 : ad[0] ? 1 : 0;
  i32 count = n > cMinDigits ? n : cMinDigits;
  if (count > 4) count = 4;
  if (count < 1) return;
  i32 colon = nRadix == 6 ? 2 * knDigitGap + knColonDot : 0;
  // Digits keep a width of at most half their height. A time in 110 by 40 pixels leaves 110 - 3 -
  // 7 = 100 for four digits, 25 each, which the height then limits to 20.
  i32 avail = (prc->right - prc->left) - 3 * knDigitGap - colon;
  i32 h = prc->bottom - prc->top;
  if (avail * 2 / count < h) h = avail * 2 / count;
  i32 w = avail / count;
  if (h / 2 < w) w = h / 2;
  i32 top = prc->top, bottom = top + h;
  i32 left = prc->left;
  for (i32 k = count - 1; k >= 0; k--) {
    RECT rd = {left, top, left + w, bottom};
    if (hdc != nullptr) {
      DrawShape(hdc, &rd, hbr, hpen, keShapeDigit, ad[k]);
    } else if (ad[k] != g_anDigitCache[k]) {
      g_anDigitCache[k] = ad[k];
      InvalidateControl(hwnd, &rd, 1, 1);
    }
    left += knDigitGap + w;
    // Leaves room for the colon after the minutes. With digits 20 wide, the second ends at 41, the
    // dots take 43 to 48 and the third digit starts at 49.
    if (k == 2) left += colon;
  }
  if (hdc != nullptr && nRadix == 6) {
    i32 x = prc->left + 2 * w + 3 * knDigitGap;
    i32 mid = top + (bottom - top) / 2;
    RECT ru = {x, mid - knColonDot / 2 - knColonDot, x + knColonDot, mid - knColonDot / 2};
    RECT rl = {x, mid + knColonDot / 2, x + knColonDot, mid + knColonDot / 2 + knColonDot};
    DrawShape(hdc, &ru, hbr, hpen, keShapeRect, 0);
    DrawShape(hdc, &rl, hbr, hpen, keShapeRect, 0);
  }
}

// Levels run from 0 to 1000, counted from the bottom, so they are inverted for the downward y
// axis. In a meter 105 high, 750 to 0 gives top + 27 to top + 103. The extra pixel at the bottom
// keeps a bar of level 0 one pixel high instead of empty.
RECT CPainter::MeterBarRect(const RECT* prc, i32 nTopPerMille, i32 nBottomPerMille) {
  i32 y0 = prc->top + 2, h = (prc->bottom - prc->top) - 5;
  RECT rc;
  rc.top = y0 + (1000 - nTopPerMille) * h / 1000;
  rc.bottom = y0 + (1000 - nBottomPerMille) * h / 1000 + 1;
  rc.left = prc->left + 5;
  rc.right = prc->right - 5;
  return rc;
}

void CPainter::DrawVolumeMeter(HDC hdc, const RECT* prc, i32 nLevelPerMille, i16 cBands) {
  DrawRectangle(hdc, m_ahbrColour[keColourBlack], m_hpenBlack, prc->left, prc->top, prc->right, prc->bottom);
  Draw3DFrame(hdc, prc, m_hpenGrey, m_hpenLightGrey, 2, 1, 15);
  RECT rb = MeterBarRect(prc, nLevelPerMille, 0);
  DrawRectangle(hdc, m_ahbrColour[keColourGreen], m_hpenBlack, rb.left, rb.top, rb.right, rb.bottom);
  RECT rr = {prc->left + 3, prc->top + 1, prc->right - 3, prc->bottom - 1};
  // Drawn over the bar so that the band lines stay visible on it. Starting at 1 skips the upper
  // edge, which leaves cBands - 1 lines.
  DrawRules(hdc, &rr, m_hpenLightGrey, 1, cBands, 0);
}

void CPainter::DrawFramedShape(HDC hdc, const RECT* prc, u16 tBlack, i16 eKind) {
  DrawShape(hdc, prc, m_ahbrColour[tBlack ? keColourBlack : keColourGreen], m_hpenBlack, eKind, 0);
  // Only these two kinds have a matching frame in Draw3DFrame. The darker pen goes first, which
  // makes the shape look sunken.
  if (eKind == 2 || eKind == 3) Draw3DFrame(hdc, prc, m_hpenGrey, m_hpenLightGrey, eKind, 1, 15);
}
