// GDI of the simulated machine: device contexts, pens, brushes, fonts, text
// and shapes, drawn on cairo image surfaces (one per top-level window, child
// windows as clipped regions of it), plus the colour and metric queries that
// the programs make.
//
// Host adaptations:
// - Fonts are found through fontconfig at a fixed 96 logical pixels per inch:
//   "MS Sans Serif", "System" and an empty face map to one sans-serif face
//   ("DejaVu Sans"), "Arial" to "Liberation Sans", so that metrics are the
//   same on every machine.
// - Every drawing call is also recorded as an operation (W95GdiOp); a paint
//   (BeginPaint..EndPaint or GetDC..ReleaseDC) is one W95GdiPaint. Tests read
//   them with W95GdiPaints and W95GdiTakeOps.
// - Drawing is aliased, as on the real screen: one-pixel pens cover whole
//   pixels, and LineTo does not paint its end point.
#pragma once

#include <w95/types.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Constants

#ifndef CLR_INVALID
#define CLR_INVALID 0xFFFFFFFF
#endif
#ifndef GDI_ERROR
#define GDI_ERROR 0xFFFFFFFFL
#endif
#ifndef HGDI_ERROR
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)
#endif

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Object kinds (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_MEMDC 10

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

// Brush styles (LOGBRUSH).
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Text alignment (only the default, top-left, is drawn).
#define TA_LEFT 0
#define TA_TOP 0
#define TA_NOUPDATECP 0

// Font weights, character sets, precisions, qualities, pitch and families.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define LF_FACESIZE 32

// GetDeviceCaps indexes.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// System colours (GetSysColor).
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT

// System metrics (GetSystemMetrics).
#ifndef SM_CXSCREEN
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#endif

// The screen of the simulated machine.
#define W95_SCREEN_WIDTH 640
#define W95_SCREEN_HEIGHT 480
#define W95_LOGPIXELS 96

// ---------------------------------------------------------------------------
// Records

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;
typedef LPLOGFONTA LPLOGFONT;

typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;
typedef LPTEXTMETRICA LPTEXTMETRIC;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

#ifndef W95_HAVE_PAINTSTRUCT
#define W95_HAVE_PAINTSTRUCT
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
#endif

// ---------------------------------------------------------------------------
// Functions

// Device contexts. GetDC(NULL) is a context on the screen (no surface of its
// own: metrics and measuring only, drawing is recorded but lands nowhere).
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
int GetDeviceCaps(HDC hdc, int index);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);

// Objects.
HGDIOBJ GetStockObject(int index);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
BOOL DeleteObject(HGDIOBJ obj);
DWORD GetObjectType(HGDIOBJ obj);
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
inline int GetObject(HGDIOBJ obj, int size, LPVOID out) { return GetObjectA(obj, size, out); }
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind);
HPEN CreatePen(int style, int width, COLORREF colour);
HPEN CreatePenIndirect(const LOGPEN* lp);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                        DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                        DWORD pitchAndFamily, LPCSTR face) {
  return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                     charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
}
HFONT CreateFontIndirectA(const LOGFONTA* lf);
inline HFONT CreateFontIndirect(const LOGFONTA* lf) { return CreateFontIndirectA(lf); }

// Colours and modes.
COLORREF SetBkColor(HDC hdc, COLORREF colour);
COLORREF GetBkColor(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF colour);
COLORREF GetTextColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// Text.
BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm);
inline BOOL GetTextMetrics(HDC hdc, LPTEXTMETRICA tm) { return GetTextMetricsA(hdc, tm); }
BOOL GetTextExtentPointA(HDC hdc, LPCSTR text, int count, LPSIZE size);
inline BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  return GetTextExtentPointA(hdc, text, count, size);
}
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
inline BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  return GetTextExtentPoint32A(hdc, text, count, size);
}
int GetTextFaceA(HDC hdc, int count, LPSTR face);
inline int GetTextFace(HDC hdc, int count, LPSTR face) { return GetTextFaceA(hdc, count, face); }
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx);
inline BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                       UINT count, const INT* dx) {
  return ExtTextOutA(hdc, x, y, options, rect, text, count, dx);
}
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
inline BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  return TextOutA(hdc, x, y, text, count);
}
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
inline int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  return DrawTextA(hdc, text, count, rect, format);
}
LONG GetDialogBaseUnits();

// Lines and shapes.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
BOOL Polygon(HDC hdc, const POINT* pts, int count);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
COLORREF GetPixel(HDC hdc, int x, int y);

// Windows' contents.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip);

// Cursors (LoadCursor gives the handles): the shown cursor is remembered for
// `w95 ctl` and tests.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Rectangles.
#ifndef W95_HAVE_RECT_FUNCTIONS
#define W95_HAVE_RECT_FUNCTIONS
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL PtInRect(const RECT* rect, POINT pt);
#endif

// Metrics (MulDiv is the kernel's).
int GetSystemMetrics(int index);

// ---------------------------------------------------------------------------
// Platform extensions: surfaces, recordings, screenshots.

// A device context on a surface of its own, width x height pixels, filled
// white. For tests and off-screen drawing; delete it with DeleteDC.
HDC W95CreateSurfaceDC(int width, int height);
// Saves the surface behind a device context as PNG; TRUE on success.
BOOL W95SaveDCAsPng(HDC hdc, const char* path);
// Saves a window of this program (with its children and frame, after its
// pending paints) as PNG; TRUE on success. `w95 ctl shot` does this in the
// program that owns the window.
BOOL W95SaveWindowAsPng(HWND hwnd, const char* path);

// One recorded drawing operation. Coordinates are those the program passed
// (client coordinates of the window painted).
enum W95GdiOpKind {
  kW95OpMoveTo,
  kW95OpLineTo,
  kW95OpPolyline,
  kW95OpPolygon,
  kW95OpRectangle,
  kW95OpRoundRect,
  kW95OpEllipse,
  kW95OpFillRect,
  kW95OpFrameRect,
  kW95OpText,     // ExtTextOut, TextOut and each line of DrawText
  kW95OpIcon,
  kW95OpPixel,
  kW95OpScroll,   // ScrollWindow: pts[0] = (dx, dy)
  kW95OpFocusRect,
};

struct W95GdiOp {
  int kind = 0;
  std::vector<POINT> pts;   // line end, polygon points, text origin
  RECT rect = {0, 0, 0, 0}; // shapes; text: the ExtTextOut rectangle
  int cx = 0, cy = 0;       // RoundRect corner ellipse
  std::string text;         // text drawn, as the program passed it
  UINT options = 0;         // ETO_* of a text
  int penStyle = PS_SOLID;
  int penWidth = 1;
  COLORREF penColour = 0;
  bool brushNull = false;
  COLORREF brushColour = 0;
  std::string fontFace;     // face asked for ("" for the system's choice)
  std::string fontRealFace; // face drawn with
  int fontHeight = 0;       // lfHeight asked for
  int fontWeight = 0;
  COLORREF textColour = 0;
  COLORREF bkColour = 0;
  int bkMode = OPAQUE;
  UINT_PTR icon = 0;        // icon handle of DrawIcon
};

struct W95GdiPaint {
  HWND hwnd = nullptr;
  bool beginPaint = false;   // BeginPaint..EndPaint (else GetDC..ReleaseDC)
  RECT paintRect = {0, 0, 0, 0};
  std::vector<W95GdiOp> ops;
};

// The operations recorded on a device context so far, taken out of it.
std::vector<W95GdiOp> W95GdiTakeOps(HDC hdc);
// The paints of a window kept so far (newest last; at most the last 256),
// and the whole list cleared.
std::vector<W95GdiPaint> W95GdiPaints(HWND hwnd);
void W95GdiClearPaints(HWND hwnd);
// Text form of recorded paints, one line per operation, and back.
std::string W95GdiFormatPaints(const std::vector<W95GdiPaint>& paints);
std::vector<W95GdiPaint> W95GdiParsePaints(const std::string& text);
const char* W95GdiOpName(int kind);

// Number of GDI objects (pens, brushes, fonts, contexts) alive, stock
// objects excluded: tests use it to find leaks.
int W95GdiObjectCount();
// The face a font handle draws with, and its cell height in pixels.
std::string W95GdiFontRealFace(HFONT font);
