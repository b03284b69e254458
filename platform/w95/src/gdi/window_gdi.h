// What the GDI keeps per window (CWindow::m_pGdi) and the paint functions
// that the control and dialog code share.
#pragma once

#include "gdi_internal.h"

#include <deque>
#include <string>
#include <vector>

namespace w95gdi {

struct ScrollState {
  int min = 0;
  int max = 0;
  int pos = 0;
  UINT page = 0;
  bool set = false;  // the program set the bar (the default range is not applied)
};

struct WinGdi {
  std::vector<RECT> invalid;  // client coordinates
  bool erase = false;
  bool ncDirty = true;        // the frame must be drawn again
  SurfacePtr surface;         // top-level windows only
  std::deque<W95GdiPaint> paints;
  ScrollState vscroll, hscroll;
  RECT lastRect{};  // where a child window was (its parent's client coordinates)
  bool placed = false;
};

// The window's GDI data, made on first use when create is set; null for a
// window that is not one of this program's.
WinGdi* GdiOf(HWND hwnd, bool create);
SurfacePtr SurfaceOf(HWND hwnd);
RECT WindowRectOnSurface(HWND hwnd);
RECT ClientRectOnSurface(HWND hwnd);
std::vector<RECT> VisibleRegion(HWND hwnd, bool whole);
void Subtract(std::vector<RECT>& region, const RECT& cut);
HDC MakeWindowDc(HWND hwnd, bool whole, const std::vector<RECT>* limit);
void InvalidateClient(HWND hwnd, RECT r, bool erase);
void InvalidateWhole(HWND hwnd);
void DrawNonClient(HWND hwnd);
// Paints whatever is pending in the window and its children, now.
void RefreshTree(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* err);

}  // namespace w95gdi
