// The GDI's part in the window model: surfaces and invalid regions follow
// windows as they are made, moved, shown and destroyed; the default paint and
// background; the control verbs "shot" and "paints".
#include "window_gdi.h"

#include "../shared/window_model.h"

namespace w95gdi {
namespace {

using w95user::CWindow;
using w95user::WindowFromHandle;

void OnCreated(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  WinGdi* g = GdiOf(hwnd, true);
  bool v = (w->m_dwStyle & WS_VSCROLL) != 0, h = (w->m_dwStyle & WS_HSCROLL) != 0;
  // A window made with a scroll bar shows it with the range 0..100 until the
  // program (or the control's own WM_CREATE) sets another.
  if (v && !g->vscroll.set) g->vscroll = {0, 100, 0, 0, true};
  if (h && !g->hscroll.set) g->hscroll = {0, 100, 0, 0, true};
  v = v && g->vscroll.max > g->vscroll.min;
  h = h && g->hscroll.max > g->hscroll.min;
  if ((v || h) && (w->m_tScrollV != v || w->m_tScrollH != h)) W95UserSetScrollBarsShown(hwnd, v, h);
  if (w->m_dwStyle & WS_VISIBLE) InvalidateWhole(hwnd);
  g->lastRect = w->m_rcWindow;
  g->placed = true;
}

void OnDestroyed(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  if (w->m_hwndParent && (w->m_dwStyle & WS_VISIBLE)) {
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    if (p && !p->m_tDestroying) InvalidateClient(w->m_hwndParent, w->m_rcWindow, true);
  }
  delete static_cast<WinGdi*>(w->m_pGdi);
  w->m_pGdi = nullptr;
}

void OnResized(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  InvalidateWhole(hwnd);
  if (w->m_hwndParent) {
    // The parent paints again where the child was and where it is now.
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    WinGdi* g = GdiOf(hwnd, true);
    if (p && !p->m_tDestroying && (w->m_dwStyle & WS_VISIBLE)) {
      if (g->placed) InvalidateClient(w->m_hwndParent, g->lastRect, true);
      InvalidateClient(w->m_hwndParent, w->m_rcWindow, true);
    }
    g->lastRect = w->m_rcWindow;
    g->placed = true;
  }
}

void OnShown(HWND hwnd, bool visible) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  if (visible) InvalidateWhole(hwnd);
  if (w->m_hwndParent) {
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    if (p && !p->m_tDestroying) InvalidateClient(w->m_hwndParent, w->m_rcWindow, true);
  }
}

void OnDefPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
}

bool OnDefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM, LRESULT* result) {
  switch (msg) {
    case WM_ERASEBKGND: {
      CWindow* w = WindowFromHandle(hwnd);
      HBRUSH br = w && w->m_pClass ? w->m_pClass->m_hbrBackground : nullptr;
      if (!br) {
        *result = 0;
        return true;
      }
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wp), &rc, br);
      *result = 1;
      return true;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR: {
      HDC hdc = reinterpret_cast<HDC>(wp);
      SetBkColor(hdc, GetSysColor(COLOR_3DFACE));
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      *result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC hdc = reinterpret_cast<HDC>(wp);
      SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
      SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
      *result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      return true;
    }
  }
  return false;
}

// shot FILE: the window (with its children) as PNG.
int VerbShot(HWND hwnd, const std::vector<std::string>& args, std::string* out) {
  if (args.empty()) {
    *out = "usage: shot WINDOW FILE.png";
    return 2;
  }
  std::string err;
  if (!SaveWindowPng(hwnd, args[0], &err)) {
    *out = err;
    return 1;
  }
  *out = "saved " + args[0];
  return 0;
}

// paints [clear]: the recorded paints of the window, one line per operation.
int VerbPaints(HWND hwnd, const std::vector<std::string>& args, std::string* out) {
  if (!WindowFromHandle(hwnd)) {
    *out = "no such window in this program";
    return 1;
  }
  *out = W95GdiFormatPaints(W95GdiPaints(hwnd));
  if (!args.empty() && args[0] == "clear") W95GdiClearPaints(hwnd);
  return 0;
}

// update: runs the window's pending paints now.
int VerbUpdate(HWND hwnd, const std::vector<std::string>&, std::string* out) {
  if (!WindowFromHandle(hwnd)) {
    *out = "no such window in this program";
    return 1;
  }
  UpdateWindow(hwnd);
  *out = "updated";
  return 0;
}

struct Registrar {
  Registrar() {
    w95user::zUserHooks h;
    h.pfnCreated = OnCreated;
    h.pfnDestroyed = OnDestroyed;
    h.pfnResized = OnResized;
    h.pfnShown = OnShown;
    h.pfnDefPaint = OnDefPaint;
    h.pfnDefWindowProc = OnDefWindowProc;
    w95user::AddHooks(h);
    W95UserRegisterCtlVerb("shot", VerbShot);
    W95UserRegisterCtlVerb("paints", VerbPaints);
    W95UserRegisterCtlVerb("update", VerbUpdate);
  }
} s_registrar;

}  // namespace
}  // namespace w95gdi
