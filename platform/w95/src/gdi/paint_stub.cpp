// Window paints while the window model is not part of the build: only the
// screen context exists; window calls fail as they do for a window that does
// not exist.
#include "gdi_internal.h"

using namespace w95gdi;

HDC GetDC(HWND hwnd) {
  if (hwnd) return nullptr;
  HDC h;
  NewDc(&h);
  return h;
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }
int ReleaseDC(HWND, HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc || dc->memory) return 0;
  --dc->pen->selectedIn;
  --dc->brush->selectedIn;
  --dc->font->selectedIn;
  FreeDc(hdc);
  return 1;
}
HDC BeginPaint(HWND, LPPAINTSTRUCT) { return nullptr; }
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return FALSE; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return FALSE; }
BOOL ValidateRect(HWND, const RECT*) { return FALSE; }
BOOL GetUpdateRect(HWND, LPRECT, BOOL) { return FALSE; }
BOOL UpdateWindow(HWND) { return FALSE; }
BOOL ScrollWindow(HWND, int, int, const RECT*, const RECT*) { return FALSE; }
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  Dc* dc = DcOf(hdc);
  if (!dc || !icon) return FALSE;
  W95GdiOp op = MakeOp(dc, kW95OpIcon);
  op.pts = {{x, y}};
  op.rect = {x, y, x + 32, y + 32};
  op.icon = reinterpret_cast<UINT_PTR>(icon);
  Record(dc, std::move(op));
  return TRUE;
}
std::vector<W95GdiPaint> W95GdiPaints(HWND) { return {}; }
void W95GdiClearPaints(HWND) {}
BOOL W95SaveWindowAsPng(HWND, const char*) { return FALSE; }
