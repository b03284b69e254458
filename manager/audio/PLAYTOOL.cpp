// The audio player's window toolkit (see PLAYTOOL.h).
#include "PLAYTOOL.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "PLAYUI.h"

namespace {
// The wait flag that mouse moves show again.
i16 g_tWaitCursor = 0;
}  // namespace

i16 MessageBoxFmt(HWND hwndOwner, i16 tQuestion, const char* kszFormat, const char* kszFirst,
                  const char* kszSecond) {
  // A null format becomes an empty string here, because both std::string and strlen below need a
  // real pointer.
  if (kszFormat == nullptr) kszFormat = "";
  UINT uType = tQuestion ? (MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL)
                         : (MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
  std::string text;
  // Without a first string the format is copied whole, so a "%s" in it shows as it stands and
  // kszSecond is ignored.
  if (kszFirst == nullptr) {
    text = kszFormat;
  } else {
    // Only "%s" is a conversion: the strings fill the first and the second
    // one; a third takes nothing. No other character of the format is read
    // as a conversion, so no text can make the formatting read arguments
    // that were never passed.
    const char* apsz[2] = {kszFirst, kszSecond};
    int iArg = 0;
    text.reserve(std::strlen(kszFormat) + std::strlen(kszFirst) +
                 (kszSecond ? std::strlen(kszSecond) : 0) + 1);
    for (const char* p = kszFormat; *p; p++) {
      if (p[0] == '%' && p[1] == 's') {
        // The counter moves on even when the string is null, so that conversion simply vanishes:
        // "a%sb%s" with "X" and null gives "aXb".
        if (iArg < 2 && apsz[iArg] != nullptr) text += apsz[iArg];
        iArg++;
        p++;
      } else {
        text += *p;
      }
    }
  }
  // The box runs its own message loop, so other messages of this thread, WM_DESTROY among them,
  // can be handled before this call returns. State read before it may have changed afterwards.
  int n = MessageBoxA(hwndOwner, text.c_str(), "Warning", uType);
  return n == IDYES ? 1 : 0;
}

// From WM_DESTROY on the player ends without a question: no box opens, and
// a question that was up when it came is answered No, whatever the user
// pressed, so that the answer changes nothing.
i16 WarningBox(HWND hwndOwner, const char* kszFormat, const char* kszFirst, const char* kszSecond) {
  if (IsClosing()) return 0;
  MessageBoxFmt(hwndOwner, 0, kszFormat, kszFirst, kszSecond);
  return 0;
}

i16 QuestionBox(HWND hwndOwner, const char* kszFormat, const char* kszFirst, const char* kszSecond) {
  if (IsClosing()) return 0;
  // The closing flag is tested on both sides of the box, since it can change while the question is
  // up.
  i16 tYes = MessageBoxFmt(hwndOwner, 1, kszFormat, kszFirst, kszSecond);
  return IsClosing() ? 0 : tYes;
}

BOOL ShowHelpContext(HWND hwndOwner, const char* kszHelpFile, i32 nContext) {
  // The cast through u32 keeps a negative context from being sign-extended where ULONG_PTR is 64
  // bits wide: -1 is passed as 0xFFFFFFFF.
  BOOL t = WinHelpA(hwndOwner, kszHelpFile, HELP_CONTEXT, (ULONG_PTR)(u32)nContext);
  if (!t) {
    char ach[16];
    // WarningBox takes strings only, so the number is turned into text first. The longest 32-bit
    // value, "-2147483648", needs 12 bytes with its terminator and fits.
    std::snprintf(ach, sizeof(ach), "%ld", (long)nContext);
    WarningBox(hwndOwner, "Could not open help file!\nFileName='%s'\nHelpId=%s", kszHelpFile, ach);
    return 0;
  }
  return t;
}

i32 GetScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
i32 GetScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }
i32 GetScreenTop() { return 0; }
i32 GetBorderWidth() { return GetSystemMetrics(SM_CXBORDER); }
i32 GetBorderHeight() { return GetSystemMetrics(SM_CYBORDER); }
i32 GetCaptionHeight() { return GetSystemMetrics(SM_CYCAPTION); }

void InvalidateControl(HWND hwnd, const RECT* prc, i16 tInvalidate, i16 tUpdate) {
  if (hwnd == nullptr) return;
  // Invalidating must come before UpdateWindow, which sends WM_PAINT only when something is marked
  // for painting. A null prc marks the whole client area, and FALSE leaves the background
  // unerased.
  if (tInvalidate) InvalidateRect(hwnd, prc, FALSE);
  if (tUpdate) UpdateWindow(hwnd);
}

BOOL ShowControl(HWND hwnd, int nCmdShow) { return ShowWindow(hwnd, nCmdShow); }

BOOL MoveControl(HWND hwnd, i32 x, i32 y, i32 cx, i32 cy, i16 tRepaint) {
  return MoveWindow(hwnd, x, y, cx, cy, tRepaint ? TRUE : FALSE);
}

HWND FocusControl(HWND hwnd) { return SetFocus(hwnd); }

BOOL GetControlRect(HWND hwnd, RECT* prc, i16 tWindow) {
  // The window rectangle is in screen coordinates; the client rectangle starts at 0,0, so its
  // right and bottom are the width and height.
  return tWindow ? GetWindowRect(hwnd, prc) : GetClientRect(hwnd, prc);
}

void SetControlText(HWND hwnd, HFONT hfont, const char* kszText) {
  // The font is set with no redraw requested, and the text change that follows brings the new
  // look. A null font keeps the one in use.
  if (hfont != nullptr) SendMessageA(hwnd, WM_SETFONT, (WPARAM)hfont, 0);
  SetWindowTextA(hwnd, kszText);
}

int GetControlText(HWND hwnd, char* szBuffer, int cbBuffer) {
  return GetWindowTextA(hwnd, szBuffer, cbBuffer);
}

int GetControlTextLength(HWND hwnd) { return GetWindowTextLengthA(hwnd); }

HCURSOR SetWaitCursor(i16 tSet, i16 tWait) {
  // With tSet 0 the flag is left alone and tWait is ignored, which lets a mouse move show the
  // current cursor again without knowing whether a wait is on.
  if (tSet) g_tWaitCursor = tWait ? 1 : 0;
  return SetCursor(LoadCursorA(nullptr, g_tWaitCursor ? IDC_WAIT : IDC_ARROW));
}

COLORREF GetStockColour(i16 iColour) {
  switch (iColour) {
    case keColourGrey: return RGB(128, 128, 128);
    case keColourLightGrey: return RGB(192, 192, 192);
    case keColourWhite: return RGB(255, 255, 255);
    case keColourBlue: return RGB(0, 0, 255);
    case keColourGreen: return RGB(0, 255, 0);
    case keColourRed: return RGB(255, 0, 0);
    // Black has no case of its own and comes from here, as does any index outside the list.
    default: return RGB(0, 0, 0);
  }
}

HFONT CreateFontFace(i32 nSize, const char* kszFace, i16 tPoints, i16 tBold) {
  LOGFONTA lf;
  std::memset(&lf, 0, sizeof(lf));
  if (kszFace != nullptr) {
    // Copying at most LF_FACESIZE - 1 characters into the zeroed structure leaves the last byte 0,
    // so a long face name is cut but still terminated.
    std::strncpy(lf.lfFaceName, kszFace, LF_FACESIZE - 1);
  }
  if (tPoints) {
    HDC hdc = GetDC(nullptr);
    // Points become pixels at 72 points to the inch, multiplying first to keep precision: 10
    // points at 96 pixels per inch give 960 / 72 = 13. A positive height asks for the cell height,
    // not the character height.
    lf.lfHeight = nSize * GetDeviceCaps(hdc, LOGPIXELSY) / 72;
    ReleaseDC(nullptr, hdc);
  } else {
    lf.lfHeight = nSize;
  }
  lf.lfWeight = tBold ? FW_BOLD : FW_NORMAL;
  return CreateFontIndirectA(&lf);
}

// Measures on a screen DC, with a null hfont meaning the DC's default font. With tDialogUnit set
// the answer is instead the horizontal dialog base unit of the system font, whatever hfont is;
// StartPlayerUi asks for both kinds.
i16 GetFontHeight(HFONT hfont, i16 tDialogUnit, i32* pnScreenHeight) {
  if (pnScreenHeight != nullptr) *pnScreenHeight = GetScreenHeight();
  HDC hdc = GetDC(nullptr);
  HGDIOBJ hOld = hfont ? SelectObject(hdc, hfont) : nullptr;
  TEXTMETRICA tm;
  std::memset(&tm, 0, sizeof(tm));
  GetTextMetricsA(hdc, &tm);
  // The old font goes back before the DC is released, so hfont is not left selected and its owner
  // can delete it.
  if (hOld != nullptr) SelectObject(hdc, hOld);
  ReleaseDC(nullptr, hdc);
  if (tDialogUnit) return (i16)LOWORD(GetDialogBaseUnits());
  return (i16)tm.tmHeight;
}

HDC GetControlDC(HWND hwnd) { return GetDC(hwnd); }
void ReleaseControlDC(HWND hwnd, HDC hdc) { ReleaseDC(hwnd, hdc); }

HPEN CreateLinePen(COLORREF cr, i16 tDotted) { return CreatePen(tDotted ? PS_DOT : PS_SOLID, 1, cr); }
HBRUSH CreateFillBrush(COLORREF cr) { return CreateSolidBrush(cr); }
HGDIOBJ SelectGdiObject(HDC hdc, HGDIOBJ hobj) { return SelectObject(hdc, hobj); }
void DeleteGdiObject(HGDIOBJ hobj) {
  // The object must no longer be selected into a DC, or GDI refuses to delete a pen or brush.
  if (hobj != nullptr) DeleteObject(hobj);
}
void MoveToPoint(HDC hdc, i32 x, i32 y) { MoveToEx(hdc, x, y, nullptr); }
void DrawLineTo(HDC hdc, i32 x, i32 y) { LineTo(hdc, x, y); }

COLORREF GetDcColour(HDC hdc, i16 tBackground) {
  return tBackground ? GetBkColor(hdc) : GetTextColor(hdc);
}

void SetDcColours(HDC hdc, COLORREF crBackground, COLORREF crText) {
  SetBkColor(hdc, crBackground);
  SetTextColor(hdc, crText);
}

i32 GetTextWidth(HDC hdc, const char* kszText, i16 cch) {
  SIZE sz = {0, 0};
  GetTextExtentPoint32A(hdc, kszText, cch, &sz);
  return sz.cx;
}

i32 GetTextHeight(HDC hdc, const char* kszText, i16 cch) {
  SIZE sz = {0, 0};
  GetTextExtentPoint32A(hdc, kszText, cch, &sz);
  return sz.cy;
}

void DrawPolygon(HDC hdc, HBRUSH hbr, HPEN hpen, const POINT* apt, i16 cpt) {
  // A count outside 1 to 20 draws nothing at all; the polygon is not cut to 20 points.
  if (cpt <= 0 || cpt > 20) return;
  HGDIOBJ hOldPen = SelectObject(hdc, hpen);
  HGDIOBJ hOldBrush = SelectObject(hdc, hbr);
  Polygon(hdc, apt, cpt);
  // Restoring the earlier objects leaves the caller free to delete its pen and brush.
  SelectObject(hdc, hOldBrush);
  SelectObject(hdc, hOldPen);
}

void DrawRectangle(HDC hdc, HBRUSH hbr, HPEN hpen, i32 left, i32 top, i32 right, i32 bottom) {
  // Corner ellipses of size 0 give square corners, so both shapes share one drawing path.
  DrawRoundRectangle(hdc, hbr, hpen, left, top, right, bottom, 0, 0);
}

void DrawRoundRectangle(HDC hdc, HBRUSH hbr, HPEN hpen, i32 left, i32 top, i32 right, i32 bottom,
                        i32 cxCorner, i32 cyCorner) {
  HGDIOBJ hOldPen = SelectObject(hdc, hpen);
  HGDIOBJ hOldBrush = SelectObject(hdc, hbr);
  RoundRect(hdc, left, top, right, bottom, cxCorner, cyCorner);
  SelectObject(hdc, hOldBrush);
  SelectObject(hdc, hOldPen);
}

// On entry *pcch is the length to measure; on return it, *pnWidth and *pnHeight describe the text
// to be drawn, whether that is kszText or the returned copy.
char* FitTextWithEllipsis(HDC hdc, i32 nMaxWidth, const char* kszText, i16 tEllipsis, i32* pcch,
                          i32* pnWidth, i32* pnHeight) {
  SIZE sz = {0, 0};
  GetTextExtentPoint32A(hdc, kszText, *pcch, &sz);
  *pnWidth = sz.cx;
  *pnHeight = sz.cy;
  // A text exactly nMaxWidth wide counts as too wide and is cut when tEllipsis is set.
  if (!tEllipsis || *pnWidth < nMaxWidth) return nullptr;
  i32 e = GetTextWidth(hdc, "...", 3);
  // Characters are dropped from the end until the rest leaves room for the dots: with 100 pixels
  // and dots 9 wide, until the width is below 91. If nothing fits, the count stops at 0 and only
  // the dots remain.
  while (*pnWidth >= nMaxWidth - e && *pcch > 0) {
    (*pcch)--;
    GetTextExtentPoint32A(hdc, kszText, *pcch, &sz);
    *pnWidth = sz.cx;
  }
  // Four bytes beyond the kept text hold the three dots and the terminator, which the second
  // memcpy brings along.
  char* psz = new char[*pcch + 4];
  std::memcpy(psz, kszText, *pcch);
  std::memcpy(psz + *pcch, "...", 4);
  *pcch += 3;
  // The joined text is measured again so that the caller can centre what is really drawn.
  GetTextExtentPoint32A(hdc, psz, *pcch, &sz);
  *pnWidth = sz.cx;
  return psz;
}

void UnderlineAccelerator(HDC hdc, i32 x, i32 y, COLORREF cr, const char* kszText, char ch) {
  const char* p = std::strchr(kszText, ch);
  // strchr finds the terminator when asked for 0, hence the separate test. The search is
  // case-sensitive and takes the first match.
  if (p == nullptr || ch == 0) return;
  HPEN hpen = CreatePen(PS_SOLID, 1, cr);
  HGDIOBJ hOld = SelectObject(hdc, hpen);
  // Both ends come from prefix widths: for 'a' in "Play" the line runs from the width of "Pl" to
  // the width of "Pla".
  i32 x1 = x + GetTextWidth(hdc, kszText, (i16)(p - kszText));
  i32 x2 = x + GetTextWidth(hdc, kszText, (i16)(p - kszText + 1));
  MoveToEx(hdc, x1, y - 1, nullptr);
  LineTo(hdc, x2, y - 1);
  // A second row just above the first makes the line two pixels thick.
  MoveToEx(hdc, x1, y - 2, nullptr);
  LineTo(hdc, x2, y - 2);
  SelectObject(hdc, hOld);
  DeleteObject(hpen);
}

void DrawTextFrame(HDC hdc, HPEN hpen, i32 x1, i32 x2, i32 y1, i32 y2) {
  HGDIOBJ hOld = SelectObject(hdc, hpen);
  MoveToEx(hdc, x1 - 1, y1 - 1, nullptr);
  LineTo(hdc, x2 + 1, y1 - 1);
  LineTo(hdc, x2 + 1, y2);
  LineTo(hdc, x1 - 1, y2);
  LineTo(hdc, x1 - 1, y1 - 1);
  SelectObject(hdc, hOld);
}

void DrawTextInRect(HDC hdc, i32 left, i32 top, i32 right, i32 bottom, HFONT hfont,
                    COLORREF crBackground, COLORREF crText, const char* kszText, i16 tCentre,
                    i16 tEllipsis, HPEN hpenFrame, char chAccel) {
  if (kszText == nullptr) kszText = "";
  HGDIOBJ hOldFont = hfont ? SelectObject(hdc, hfont) : nullptr;
  COLORREF crOldBk = GetBkColor(hdc);
  COLORREF crOldText = GetTextColor(hdc);
  SetDcColours(hdc, crBackground, crText);
  if (crBackground != crText) {
    i32 cch = (i32)std::strlen(kszText);
    i32 nWidth = 0, nHeight = 0;
    char* pszFit = FitTextWithEllipsis(hdc, right - left, kszText, tEllipsis, &cch, &nWidth, &nHeight);
    // Centring uses the width after any cut. Vertically, a rectangle from 0 to 20 with text 16
    // high gives y = 10 - 8 = 2, and the underline and frame below start from 10 + 8 = 18.
    i32 x = tCentre ? left + (right - left - nWidth) / 2 : left;
    i32 y = (top + bottom) / 2 - nHeight / 2;
    RECT rc = {left, top, right, bottom};
    ExtTextOutA(hdc, x, y, ETO_CLIPPED, &rc, pszFit ? pszFit : kszText, (UINT)cch, nullptr);
    if (chAccel != 0) {
      UnderlineAccelerator(hdc, x, (top + bottom) / 2 + nHeight / 2, crText, kszText, chAccel);
    }
    if (hpenFrame != nullptr) {
      DrawTextFrame(hdc, hpenFrame, x, x + nWidth, y, (top + bottom) / 2 + nHeight / 2);
    }
    // pszFit is null when the text was not cut, and delete[] accepts that.
    delete[] pszFit;
  } else if (hpenFrame != nullptr) {
    i32 w = right - left, h = bottom - top;
    // With no text to surround, the frame is as wide as the rectangle is high and centred in it:
    // 84 by 30 gives left + 27 to left + 57.
    DrawTextFrame(hdc, hpenFrame, left + (w - h) / 2, left + (w + h) / 2, top + 2, bottom - 2);
  }
  // The DC is handed back with the colours and font it came with.
  SetDcColours(hdc, crOldBk, crOldText);
  if (hOldFont != nullptr) SelectObject(hdc, hOldFont);
}

bool IsAcceleratorKey(char chAccel, u32 key) {
  char c = (char)(key & 0xFF);
  // The key is folded to upper case but chAccel is not, so a letter accelerator must be given in
  // upper case: 'p' and 'P' both match 'P'. Only the low byte of the key counts.
  if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  return c == chAccel;
}
