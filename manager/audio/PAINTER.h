// The audio player's painter: its palette, fonts and the drawing of every
// visual element of the main window (frames, buttons, list rows, the status
// panel with its seven-segment read-out, the volume bar). One painter exists
// per process, g_pPainter, made before the first control and deleted after
// the last one.
#pragma once

#include <w95/windows.h>

#include "PLAYTOOL.h"
#include "ztypes.h"

// A cell of a list row: start and end in thousandths of the row's width.
struct TRowColumn {
  i32 nStart;
  i32 nEnd;
};

// Shape kinds (also the icon kinds of the icon buttons).
enum : i16 {
  keShapeRoundRect = 1,
  keShapeRect = 2,
  keShapeTriangleRight = 3,
  keShapeNone = 4,
  keShapeTriangleUp = 5,
  keShapeTriangleDown = 6,
  keShapeDigit = 7,
};

class CPainter {
 public:
  CPainter();
  virtual ~CPainter();
  CPainter(const CPainter&) = delete;
  CPainter& operator=(const CPainter&) = delete;

  HFONT GetTextFont() const { return m_hfontText; }
  HFONT GetSystemFont() const { return m_hfontSystem; }
  HPEN GetBlackPen() const { return m_hpenBlack; }
  HBRUSH GetBrush(i16 iColour) const { return m_ahbrColour[iColour]; }

  void DrawPanel(HDC hdc, const RECT* prc, u16 cBevel);
  void DrawLabel(HDC hdc, const RECT* prc, const char* kszText, u16 tHighlight);
  void DrawTextButton(HDC hdc, const RECT* prc, u16 tNotCurrent, const char* kszCaption, u16 tEnabled,
                      u16 tSmallFont, u16 tLargeFont, u16 tFocus, char chAccel);
  void DrawIconButton(HDC hdc, const RECT* prc, u16 tNotCurrent, i16 eIconKind, u16 tEnabled, u16 tFocus);
  void DrawListBackground(HDC hdc, const RECT* prc, i16 cLines, i16 nRowHeight);
  RECT RowCellRect(const RECT* prc, const TRowColumn* aColumns, i16 iLastColumn, i16 iRow, i16 iColumn,
                   i16 nRowHeight);
  void DrawRowTexts(HDC hdc, const RECT* prc, const TRowColumn* aColumns, i16 iLastColumn, i16 iRow,
                    const char* kszTexts, u16 tUnavailable, u16 tSelected, i16 nRowHeight);
  RECT StatusCellRect(const RECT* prc, i16 iRow, i16 iColumn);
  void DrawStatusPanel(HDC hdc, const RECT* prc, const char* const apszRows[3], u16 tTime, i32 nValue);
  // With a device context the number is drawn; without one (hdc null) the
  // digits that differ from those last shown are invalidated in hwnd.
  void DrawNumber(HDC hdc, const RECT* prc, HWND hwnd, i32 nValue, HBRUSH hbr, HPEN hpen, i16 cMinDigits,
                  i16 nRadix);
  RECT MeterBarRect(const RECT* prc, i32 nTopPerMille, i32 nBottomPerMille);
  void DrawVolumeMeter(HDC hdc, const RECT* prc, i32 nLevelPerMille, i16 cBands);
  void DrawFramedShape(HDC hdc, const RECT* prc, u16 tBlack, i16 eKind);

 private:
  HFONT m_hfontText;
  HFONT m_hfontSystem;
  HFONT m_hfontStatus;
  HFONT m_hfontSmall;
  HFONT m_hfontLarge;
  COLORREF m_acrColour[kcStockColours];
  HPEN m_hpenBlack;
  HPEN m_hpenGrey;
  HPEN m_hpenLightGrey;
  HPEN m_hpenWhite;
  HPEN m_hpenDotted;
  HBRUSH m_ahbrColour[kcStockColours];
};

extern CPainter* g_pPainter;

// The digits of the read-out as they stand on the screen: set by DrawNumber
// in invalidate mode for the digits it invalidates (shared by the process);
// tests reset it.
void ResetNumberCache();
// The read-out is repainted whole with this value: the cache takes its
// digits, so that the next update invalidates exactly those that change.
void SetNumberCache(i32 nValue, i16 nRadix);

void DrawShape(HDC hdc, const RECT* prc, HBRUSH hbr, HPEN hpen, i16 eKind, i16 nDigit);
void DrawSegmentDigit(HDC hdc, HBRUSH hbr, HPEN hpen, const RECT* prc, i16 nDigit);
void Draw3DFrame(HDC hdc, const RECT* prc, HPEN hpenFirst, HPEN hpenSecond, i16 eKind, i16 nWidth, u16 uSides);
void DrawRectSides(HDC hdc, i32 left, i32 right, i32 top, i32 bottom, u16 uSides);
void DrawRules(HDC hdc, const RECT* prc, HPEN hpen, i32 nFirst, i32 nEnd, i32 nStep);
