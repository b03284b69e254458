// The audio player's window toolkit: message and question boxes, help,
// screen metrics, window operations, the wait cursor, stock colours, fonts,
// pens, brushes, lines, polygons and the one-line text drawing that the
// painter and the controls use. Functions taking a 16-bit flag look only at
// its low 16 bits.
#pragma once

#include <w95/windows.h>

#include "ztypes.h"

// ---- Message boxes and help ----
// A system-modal box captioned "Warning": Yes/No with the question icon when
// tQuestion is set, else OK with the exclamation icon. The text is the format
// with its "%s" conversions replaced by the first and second string (the
// format itself when the first string is null); any other character of the
// format is copied as it stands. Answers 1 for Yes, else 0.
i16 MessageBoxFmt(HWND hwndOwner, i16 tQuestion, const char* kszFormat, const char* kszFirst,
                  const char* kszSecond);
// MessageBoxFmt with tQuestion 0; always 0.
i16 WarningBox(HWND hwndOwner, const char* kszFormat, const char* kszFirst = nullptr,
               const char* kszSecond = nullptr);
// MessageBoxFmt with tQuestion 1: 1 for Yes, 0 otherwise.
i16 QuestionBox(HWND hwndOwner, const char* kszFormat, const char* kszFirst = nullptr,
                const char* kszSecond = nullptr);
// WinHelp at a context; warns when the help cannot be opened.
BOOL ShowHelpContext(HWND hwndOwner, const char* kszHelpFile, i32 nContext);

// ---- Screen metrics ----
i32 GetScreenWidth();
i32 GetScreenHeight();
i32 GetScreenTop();
i32 GetBorderWidth();
i32 GetBorderHeight();
i32 GetCaptionHeight();

// ---- Windows ----
void InvalidateControl(HWND hwnd, const RECT* prc, i16 tInvalidate, i16 tUpdate);
BOOL ShowControl(HWND hwnd, int nCmdShow);
BOOL MoveControl(HWND hwnd, i32 x, i32 y, i32 cx, i32 cy, i16 tRepaint);
HWND FocusControl(HWND hwnd);
BOOL GetControlRect(HWND hwnd, RECT* prc, i16 tWindow);
void SetControlText(HWND hwnd, HFONT hfont, const char* kszText);
int GetControlText(HWND hwnd, char* szBuffer, int cbBuffer);
int GetControlTextLength(HWND hwnd);
// With tSet remembers tWait; then shows the hourglass when the remembered
// flag is set, else the arrow. Returns the cursor shown before.
HCURSOR SetWaitCursor(i16 tSet, i16 tWait);

// ---- Colours, fonts, device contexts, drawing objects ----
enum : i16 {
  keColourBlack = 0,
  keColourGrey = 1,
  keColourLightGrey = 2,
  keColourWhite = 3,
  keColourBlue = 4,
  keColourGreen = 5,
  keColourRed = 6,
  kcStockColours = 7,
};
COLORREF GetStockColour(i16 iColour);
HFONT CreateFontFace(i32 nSize, const char* kszFace, i16 tPoints, i16 tBold);
i16 GetFontHeight(HFONT hfont, i16 tDialogUnit, i32* pnScreenHeight);
HDC GetControlDC(HWND hwnd);
void ReleaseControlDC(HWND hwnd, HDC hdc);
HPEN CreateLinePen(COLORREF cr, i16 tDotted);
HBRUSH CreateFillBrush(COLORREF cr);
HGDIOBJ SelectGdiObject(HDC hdc, HGDIOBJ hobj);
inline HGDIOBJ SelectGdiPen(HDC hdc, HGDIOBJ h) { return SelectGdiObject(hdc, h); }
inline HGDIOBJ SelectGdiBrush(HDC hdc, HGDIOBJ h) { return SelectGdiObject(hdc, h); }
inline HGDIOBJ SelectGdiFont(HDC hdc, HGDIOBJ h) { return SelectGdiObject(hdc, h); }
void DeleteGdiObject(HGDIOBJ hobj);
void MoveToPoint(HDC hdc, i32 x, i32 y);
void DrawLineTo(HDC hdc, i32 x, i32 y);
COLORREF GetDcColour(HDC hdc, i16 tBackground);
void SetDcColours(HDC hdc, COLORREF crBackground, COLORREF crText);
i32 GetTextWidth(HDC hdc, const char* kszText, i16 cch);
i32 GetTextHeight(HDC hdc, const char* kszText, i16 cch);
// At most 20 points.
void DrawPolygon(HDC hdc, HBRUSH hbr, HPEN hpen, const POINT* apt, i16 cpt);
void DrawRectangle(HDC hdc, HBRUSH hbr, HPEN hpen, i32 left, i32 top, i32 right, i32 bottom);
void DrawRoundRectangle(HDC hdc, HBRUSH hbr, HPEN hpen, i32 left, i32 top, i32 right, i32 bottom,
                        i32 cxCorner, i32 cyCorner);
// One line of text in a rectangle: centred or left-aligned, vertically
// centred, cut with "..." when tEllipsis and too wide, clipped, with the
// accelerator character underlined and a frame in framePen. Equal background
// and text colours draw no text, only the frame.
void DrawTextInRect(HDC hdc, i32 left, i32 top, i32 right, i32 bottom, HFONT hfont,
                    COLORREF crBackground, COLORREF crText, const char* kszText, i16 tCentre,
                    i16 tEllipsis, HPEN hpenFrame, char chAccel);
// A heap copy cut to fit with "..." (the caller frees it with delete[]), or
// null when the text is left as it is.
char* FitTextWithEllipsis(HDC hdc, i32 nMaxWidth, const char* kszText, i16 tEllipsis, i32* pcch,
                          i32* pnWidth, i32* pnHeight);
void UnderlineAccelerator(HDC hdc, i32 x, i32 y, COLORREF cr, const char* kszText, char ch);
void DrawTextFrame(HDC hdc, HPEN hpen, i32 x1, i32 x2, i32 y1, i32 y2);

// ---- Keys ----
inline bool IsEnterKey(u32 key) { return key == 13; }
inline bool IsEscapeKey(u32 key) { return key == 27; }
inline bool IsTabKey(u32 key) { return key == 9; }
bool IsAcceleratorKey(char chAccel, u32 key);
