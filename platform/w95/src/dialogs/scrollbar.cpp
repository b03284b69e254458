// Scroll bars of windows (WS_VSCROLL, WS_HSCROLL): range, position and page.
// A range whose ends are equal hides the bar and the client area grows back.
#include "controls_internal.h"

#include "../gdi/window_gdi.h"

#include <algorithm>

namespace {

using w95gdi::ScrollState;
using w95user::CWindow;
using w95user::WindowFromHandle;

// Finds the state of one window bar; codes other than SB_VERT and SB_HORZ give null. Setters mark
// the bar as set, while getters pass touch as false so that reading leaves no trace.
ScrollState* Bar(HWND hwnd, int bar, bool touch = true) {
  w95gdi::WinGdi* g = w95gdi::GdiOf(hwnd, true);
  if (!g) return nullptr;
  ScrollState* s = bar == SB_VERT ? &g->vscroll : bar == SB_HORZ ? &g->hscroll : nullptr;
  if (s && touch) s->set = true;
  return s;
}

// Highest position at which a full page still fits: range 0 to 99 with page 10 gives 90. It is
// never below min, which std::clamp needs for its bounds.
int MaxPos(const ScrollState& s) {
  int page = s.page > 0 ? static_cast<int>(s.page) - 1 : 0;
  return std::max(s.min, s.max - page);
}

void Show(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  w95gdi::WinGdi* g = w95gdi::GdiOf(hwnd, true);
  if (!w || !g) return;
  // Any range shows the bar (the window gets it even without the style).
  bool v = g->vscroll.max > g->vscroll.min;
  bool h = g->hscroll.max > g->hscroll.min;
  // Called only when a bar really appears or disappears, so updates that leave visibility alone
  // skip this work.
  if (v != w->m_tScrollV || h != w->m_tScrollH) W95UserSetScrollBarsShown(hwnd, v, h);
}

void Redraw(HWND hwnd, BOOL redraw) {
  w95gdi::WinGdi* g = w95gdi::GdiOf(hwnd, true);
  if (!g) return;
  // The mark is set even when the caller asks for no redraw; only the drawing is optional.
  g->ncDirty = true;
  if (redraw) w95gdi::DrawNonClient(hwnd);
}

}  // namespace

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  ScrollState* s = Bar(hwnd, bar);
  if (!s) return FALSE;
  // A reversed range collapses to its lower end: 5 to 2 becomes 5 to 5, which hides the bar.
  if (maxPos < minPos) maxPos = minPos;
  s->min = minPos;
  s->max = maxPos;
  s->pos = std::clamp(s->pos, s->min, MaxPos(*s));
  Show(hwnd);
  Redraw(hwnd, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  ScrollState* s = Bar(hwnd, bar, false);
  if (!s) return FALSE;
  if (minPos) *minPos = s->min;
  if (maxPos) *maxPos = s->max;
  return TRUE;
}

// Returns the previous position, or 0 without a bar. The range is unchanged, so visibility need
// not be checked.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  ScrollState* s = Bar(hwnd, bar);
  if (!s) return 0;
  int old = s->pos;
  s->pos = std::clamp(pos, s->min, MaxPos(*s));
  Redraw(hwnd, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  ScrollState* s = Bar(hwnd, bar, false);
  return s ? s->pos : 0;
}

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL redraw) {
  ScrollState* s = Bar(hwnd, bar);
  if (!s || !si) return 0;
  if (si->fMask & SIF_RANGE) {
    s->min = si->nMin;
    s->max = std::max(si->nMin, si->nMax);
  }
  // The range is stored first because it limits the page: on 0 to 99 a page of 500 becomes 100,
  // and the clamp below then forces the position to 0.
  if (si->fMask & SIF_PAGE) s->page = std::min<UINT>(si->nPage, static_cast<UINT>(s->max - s->min + 1));
  if (si->fMask & SIF_POS) s->pos = si->nPos;
  s->pos = std::clamp(s->pos, s->min, MaxPos(*s));
  Show(hwnd);
  Redraw(hwnd, redraw);
  // This is the position after clamping, which can differ from the one requested.
  return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si) {
  ScrollState* s = Bar(hwnd, bar, false);
  if (!s || !si) return FALSE;
  if (si->fMask & SIF_RANGE) {
    si->nMin = s->min;
    si->nMax = s->max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = s->page;
  if (si->fMask & SIF_POS) si->nPos = s->pos;
  // The tracking position is reported as the current position.
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->pos;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return FALSE;
  // Starts from the present flags so that the bar not named keeps its state. The range is not
  // touched, so the next SetScrollRange or SetScrollInfo decides visibility from it again.
  bool v = w->m_tScrollV, h = w->m_tScrollH;
  if (bar == SB_VERT || bar == SB_BOTH) v = show != FALSE;
  if (bar == SB_HORZ || bar == SB_BOTH) h = show != FALSE;
  W95UserSetScrollBarsShown(hwnd, v, h);
  Redraw(hwnd, TRUE);
  return TRUE;
}
