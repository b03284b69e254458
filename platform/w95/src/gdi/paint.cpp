// Paints of windows: a surface per top-level window, child windows as clipped
// regions of it, invalid regions, WM_PAINT and WM_ERASEBKGND, window device
// contexts, the non-client frame, scrolling, and screenshots.
#include "gdi_internal.h"
#include "window_gdi.h"

#include <w95/assert.h>
#include <w95/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../shared/window_model.h"

// GetSystemMetrics answers with the window model's numbers.
static_assert(W95_SCREEN_WIDTH == w95user::kScreenCx && W95_SCREEN_HEIGHT == w95user::kScreenCy);
// The frame is drawn with GetSystemMetrics while the space for it comes from the window model's
// insets, so differing numbers would put captions and scroll bars beside the room set aside for
// them.
static_assert(w95user::kCyCaption == 18 && w95user::kCxVScroll == 16 && w95user::kCyHScroll == 16);
static_assert(w95user::kCxBorder == 1 && w95user::kCxDlgFrame == 3 && w95user::kCxFrame == 4);

namespace w95gdi {
namespace {

using w95user::CWindow;
using w95user::WindowFromHandle;

// Rectangles are half-open, so ones that merely touch do not overlap: {0,0,10,10} and {10,0,20,10}
// give left 10 and right 10, which is returned as the zero rectangle.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 0, 0};
  return r;
}
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Offset(RECT r, int dx, int dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

}  // namespace

// Replaces each rectangle that meets the cut by up to four pieces: full-width bands above and
// below it, then the parts left and right at its height. {0,0,10,10} less {3,3,6,6} becomes
// {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}. The pieces never overlap one another, so a
// disjoint region stays disjoint.
void Subtract(std::vector<RECT>& region, const RECT& cut) {
  if (Empty(cut)) return;
  std::vector<RECT> out;
  for (const RECT& r : region) {
    RECT i = Intersect(r, cut);
    if (Empty(i)) {
      out.push_back(r);
      continue;
    }
    if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
    if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
    if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
    if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
  }
  region.swap(out);
}

// The drawing state hangs on the window and is made on first use. With create set, null means that
// the handle names no window; without it, null can also mean that nothing has needed the state
// yet.
WinGdi* GdiOf(HWND hwnd, bool create) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  if (!w->m_pGdi && create) w->m_pGdi = new WinGdi;
  return static_cast<WinGdi*>(w->m_pGdi);
}

// Top-left of the top-level window on the screen.
static POINT TopOrigin(HWND hwnd) {
  CWindow* top = WindowFromHandle(w95user::TopLevelOf(hwnd));
  if (!top) return {0, 0};
  return {top->m_rcWindow.left, top->m_rcWindow.top};
}

// A child's m_rcWindow counts from its parent's client area, a top-level window's from the screen.
// Both are brought to the screen first and then made relative to the top-level window. With that
// window at (100,50) and the parent's client origin at (104,72), a child at (10,5) lands at
// (14,27) on the surface.
RECT WindowRectOnSurface(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return {0, 0, 0, 0};
  POINT to = TopOrigin(hwnd);
  RECT r = w->m_rcWindow;
  if (w->m_hwndParent) {
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    if (p) {
      POINT po = w95user::ClientOriginOnScreen(*p);
      r = Offset(r, po.x, po.y);
    }
  }
  return Offset(r, -to.x, -to.y);
}

RECT ClientRectOnSurface(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return {0, 0, 0, 0};
  RECT wr = WindowRectOnSurface(hwnd);
  RECT in = w95user::NonClientInsets(*w);
  RECT r{wr.left + in.left, wr.top + in.top, wr.right - in.right, wr.bottom - in.bottom};
  // Insets larger than the window would turn the rectangle inside out; it collapses to zero width
  // or height instead, so callers can take differences as sizes.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Answers in surface coordinates with disjoint rectangles. Starts from the window's own area, cuts
// it to its ancestors, then takes away children and siblings as the clip styles ask.
std::vector<RECT> VisibleRegion(HWND hwnd, bool whole) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return {};
  // A hidden ancestor hides the window too, whatever the window's own style says.
  for (CWindow* x = w; x; x = x->m_hwndParent ? WindowFromHandle(x->m_hwndParent) : nullptr)
    if (!(x->m_dwStyle & WS_VISIBLE)) return {};
  RECT r = whole ? WindowRectOnSurface(hwnd) : ClientRectOnSurface(hwnd);
  // Each ancestor's client area limits the window, not just the parent's, since the parent may
  // itself stick out of its own parent.
  for (CWindow* p = w->m_hwndParent ? WindowFromHandle(w->m_hwndParent) : nullptr; p;
       p = p->m_hwndParent ? WindowFromHandle(p->m_hwndParent) : nullptr)
    r = Intersect(r, ClientRectOnSurface(p->m_hwnd));
  std::vector<RECT> region;
  if (!Empty(r)) region.push_back(r);
  if (w->m_dwStyle & WS_CLIPCHILDREN)
    for (HWND c : w->m_ahwndChildren) {
      CWindow* cw = WindowFromHandle(c);
      if (cw && (cw->m_dwStyle & WS_VISIBLE)) Subtract(region, WindowRectOnSurface(c));
    }
  // The walk goes on up the tree, because a sibling lying above an ancestor also covers this
  // window. The style is tested at each level on the window whose siblings are being looked at.
  for (CWindow* x = w; x && x->m_hwndParent;) {
    CWindow* p = WindowFromHandle(x->m_hwndParent);
    if (!p) break;
    if (x->m_dwStyle & WS_CLIPSIBLINGS) {
      for (HWND s : p->m_ahwndChildren) {
        if (s == x->m_hwnd) break;  // siblings before it are above it
        CWindow* sw = WindowFromHandle(s);
        if (sw && (sw->m_dwStyle & WS_VISIBLE)) Subtract(region, WindowRectOnSurface(s));
      }
    }
    x = p;
  }
  return region;
}

// Child windows share the surface of their top-level window. It is made on first use and replaced
// when the window's size changes, so callers should ask again rather than keep the result across a
// resize.
SurfacePtr SurfaceOf(HWND hwnd) {
  HWND top = w95user::TopLevelOf(hwnd);
  CWindow* t = WindowFromHandle(top);
  if (!t) return nullptr;
  WinGdi* g = GdiOf(top, true);
  // Both sides are kept within 1 to 4096, so an empty window still has a surface and a huge one is
  // cut at the right and bottom.
  int w = std::max(1, static_cast<int>(t->m_rcWindow.right - t->m_rcWindow.left));
  int h = std::max(1, static_cast<int>(t->m_rcWindow.bottom - t->m_rcWindow.top));
  w = std::min(w, 4096);
  h = std::min(h, 4096);
  if (!g->surface || g->surface->width != w || g->surface->height != h) {
    SurfacePtr s = NewSurface(w, h, GetSysColor(COLOR_3DFACE));
    // The old picture is carried over at the top left, so a resize does not lose what was drawn;
    // newly gained space shows the face colour until it is painted.
    if (g->surface) {
      cairo_t* cr = cairo_create(s->image);
      cairo_set_source_surface(cr, g->surface->image, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
    }
    g->surface = s;
  }
  return g->surface;
}

// A context on the window: its client area (or the whole window), clipped to
// the visible region and, when given, to client-area rectangles.
HDC MakeWindowDc(HWND hwnd, bool whole, const std::vector<RECT>* limit) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  HDC h;
  Dc* dc = NewDc(&h);
  dc->hwnd = hwnd;
  dc->surface = SurfaceOf(hwnd);
  RECT base = whole ? WindowRectOnSurface(hwnd) : ClientRectOnSurface(hwnd);
  // Drawing coordinates start at the base rectangle's corner, while the clip below is kept in
  // surface coordinates.
  dc->origin = {base.left, base.top};
  dc->clipped = true;
  dc->clip = VisibleRegion(hwnd, whole);
  // Each visible piece is cut with each limit rectangle, after shifting the latter from client to
  // surface coordinates. An empty list therefore leaves an empty clip, whereas a null pointer
  // leaves the visible region as it is.
  if (limit) {
    std::vector<RECT> out;
    for (const RECT& c : dc->clip)
      for (const RECT& l : *limit) {
        RECT i = Intersect(c, Offset(l, base.left, base.top));
        if (!Empty(i)) out.push_back(i);
      }
    dc->clip = out;
  }
  return h;
}

// Keeps the newest 256 paints of a window and drops the oldest, so a window that repaints for a
// long time does not grow its log without end.
static void StorePaint(HWND hwnd, W95GdiPaint p) {
  WinGdi* g = GdiOf(hwnd, true);
  if (!g) return;
  g->paints.push_back(std::move(p));
  while (g->paints.size() > 256) g->paints.pop_front();
}

// Gives back what a context holds and stores its operations as a paint.
static void FinishDc(HWND hwnd, HDC hdc, bool beginPaint, const RECT& rc) {
  Dc* dc = DcOf(hdc);
  if (!dc) return;
  // A BeginPaint context is logged even when nothing was drawn, as the paint itself is of
  // interest. Other contexts leave an entry only if they recorded operations.
  if (beginPaint || !dc->ops.empty()) {
    W95GdiPaint p;
    p.hwnd = hwnd;
    p.beginPaint = beginPaint;
    p.paintRect = rc;
    p.ops.swap(dc->ops);
    if (hwnd) StorePaint(hwnd, std::move(p));
  }
  FreeDcAndSelections(hdc, dc);
}

// Takes client coordinates. The request is cut to the client area, and an empty remainder or a
// window being destroyed changes nothing, so no paint is left pending for it.
void InvalidateClient(HWND hwnd, RECT r, bool erase) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w || w->m_tDestroying) return;
  RECT cr = ClientRectOnSurface(hwnd);
  RECT client{0, 0, cr.right - cr.left, cr.bottom - cr.top};
  r = Intersect(r, client);
  if (Empty(r)) return;
  WinGdi* g = GdiOf(hwnd, true);
  g->invalid.push_back(r);
  // A long list is folded into its bounding box, which may repaint more than was asked but never
  // less.
  if (g->invalid.size() > 32) {
    RECT b = g->invalid[0];
    for (const RECT& x : g->invalid) UnionRect(&b, &b, &x);
    g->invalid = {b};
  }
  // One request with erase is enough: the flag stays set through later requests without it, until
  // BeginPaint takes it or the region is validated completely.
  g->erase = g->erase || erase;
  W95UserSetPaintPending(hwnd, true);
  if (!(w->m_dwStyle & WS_CLIPCHILDREN)) {
    // The parent's paint covers its children: they paint again afterwards.
    for (HWND c : w->m_ahwndChildren) {
      CWindow* cw = WindowFromHandle(c);
      if (!cw || !(cw->m_dwStyle & WS_VISIBLE)) continue;
      RECT in = w95user::NonClientInsets(*cw);
      RECT cwr = cw->m_rcWindow;
      RECT i = Intersect(r, cwr);
      if (Empty(i)) continue;
      if (WinGdi* cg = GdiOf(c, true)) cg->ncDirty = true;
      // The overlap is moved from the parent's client area to the child's. For a child at
      // {20,20,120,60} with insets of 2 and a parent area {0,0,50,50}, the overlap {20,20,50,50}
      // becomes {-2,-2,28,28}, which the call cuts to {0,0,28,28}. Grandchildren follow by the
      // same recursion.
      InvalidateClient(c, Offset(i, -(cwr.left + in.left), -(cwr.top + in.top)), true);
    }
  }
}

// The oversized rectangle stands for the whole client area, as InvalidateClient cuts it down. The
// frame is marked separately, so it is redrawn even if the client area is empty.
void InvalidateWhole(HWND hwnd) {
  if (WinGdi* g = GdiOf(hwnd, true)) g->ncDirty = true;
  InvalidateClient(hwnd, {-100000, -100000, 100000, 100000}, true);
}

// ---------------------------------------------------------------------------
// The non-client frame: borders, caption, client edge and scroll bars.

namespace {

void Fill(cairo_t* cr, RECT r, COLORREF c) {
  if (Empty(r)) return;
  SetColour(cr, c);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
}

// A bevel: tl colour on the top and left lines, br on the bottom and right.
void Bevel(cairo_t* cr, RECT r, COLORREF tl, COLORREF br) {
  // The bottom and right lines are drawn last, so the top right and bottom left corner pixels take
  // the br colour.
  Fill(cr, {r.left, r.top, r.right, r.top + 1}, tl);
  Fill(cr, {r.left, r.top, r.left + 1, r.bottom}, tl);
  Fill(cr, {r.left, r.bottom - 1, r.right, r.bottom}, br);
  Fill(cr, {r.right - 1, r.top, r.right, r.bottom}, br);
}

void Arrow(cairo_t* cr, RECT r, int dir, bool enabled) {
  // dir 0 up, 1 down, 2 left, 3 right.
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  SetColour(cr, enabled ? RGB(0, 0, 0) : RGB(128, 128, 128));
  for (int i = 0; i < 4; ++i) {
    int len = 2 * i + 1;
    switch (dir) {
      case 0:
        cairo_rectangle(cr, cx - i, cy - 2 + i, len, 1);
        break;
      case 1:
        cairo_rectangle(cr, cx - i, cy + 1 - i, len, 1);
        break;
      case 2:
        cairo_rectangle(cr, cx - 2 + i, cy - i, 1, len);
        break;
      default:
        cairo_rectangle(cr, cx + 1 - i, cy - i, 1, len);
        break;
    }
  }
  cairo_fill(cr);
}

void Button3D(cairo_t* cr, RECT r) {
  Fill(cr, r, GetSysColor(COLOR_3DFACE));
  Bevel(cr, r, GetSysColor(COLOR_3DLIGHT), RGB(0, 0, 0));
  Bevel(cr, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, RGB(255, 255, 255),
        RGB(128, 128, 128));
}

void ScrollBarPicture(cairo_t* cr, RECT r, bool vertical, const ScrollState& s) {
  Fill(cr, r, RGB(224, 224, 224));
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  // On a short bar the two buttons share the length: 20 pixels give two of 10 and no track.
  int btn = std::min(16, len / 2);
  RECT a = r, b = r;
  if (vertical) {
    a.bottom = r.top + btn;
    b.top = r.bottom - btn;
  } else {
    a.right = r.left + btn;
    b.left = r.right - btn;
  }
  Button3D(cr, a);
  Button3D(cr, b);
  bool enabled = s.max > s.min;
  Arrow(cr, a, vertical ? 0 : 2, enabled);
  Arrow(cr, b, vertical ? 1 : 3, enabled);
  int track = len - 2 * btn;
  if (enabled && track > 8) {
    int range = s.max - s.min;
    int thumb = 16;
    // The thumb takes the page's share of the track, at least 8 pixels. With a track of 100, a
    // range of 0 to 99 and a page of 25 it is 100 * 25 / 100 = 25.
    if (s.page > 0) thumb = std::max(8, track * static_cast<int>(s.page) / (range + 1));
    thumb = std::min(thumb, track);
    // The last position that still shows a full page is max - page + 1, so that one must put the
    // thumb at the end. In the same example position 75 gives 75 * 75 / (99 - 24) = 75, and 75 +
    // 25 fills the track.
    int pos = (track - thumb) * (s.pos - s.min) / std::max(1, range - (s.page > 0 ? static_cast<int>(s.page) - 1 : 0));
    // A stored position outside the range would push the thumb over the buttons.
    pos = std::clamp(pos, 0, track - thumb);
    RECT t = r;
    if (vertical) {
      t.top = r.top + btn + pos;
      t.bottom = t.top + thumb;
    } else {
      t.left = r.left + btn + pos;
      t.right = t.left + thumb;
    }
    Button3D(cr, t);
  }
}

}  // namespace

void DrawNonClient(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  WinGdi* g = GdiOf(hwnd, true);
  // Cleared before the early returns, so a window without a frame, or one completely covered, does
  // not stay marked.
  g->ncDirty = false;
  RECT in = w95user::NonClientInsets(*w);
  if (in.left == 0 && in.top == 0 && in.right == 0 && in.bottom == 0) return;
  SurfacePtr s = SurfaceOf(hwnd);
  if (!s) return;
  std::vector<RECT> vis = VisibleRegion(hwnd, true);
  RECT wr = WindowRectOnSurface(hwnd);
  RECT client = ClientRectOnSurface(hwnd);
  // Taking the client area out of the clip lets the code below fill freely without touching what
  // the program has drawn.
  Subtract(vis, client);
  if (vis.empty()) return;
  cairo_t* cr = cairo_create(s->image);
  for (const RECT& r : vis) cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);

  DWORD st = w->m_dwStyle, ex = w->m_dwExStyle;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a plain
  // border would otherwise count as a caption.
  bool caption = (st & WS_CAPTION) == WS_CAPTION;
  bool dlgFrame = (st & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME);
  bool thick = (st & WS_THICKFRAME) != 0;
  // The client area leaves out the scroll bars; inner adds them back, because the client edge runs
  // around both.
  RECT inner = client;
  if (w->m_tScrollV) inner.right += GetSystemMetrics(SM_CXVSCROLL);
  if (w->m_tScrollH) inner.bottom += GetSystemMetrics(SM_CYHSCROLL);
  // Scroll bars.
  if (w->m_tScrollV)
    ScrollBarPicture(cr, {client.right, client.top, inner.right, client.bottom}, true, g->vscroll);
  if (w->m_tScrollH)
    ScrollBarPicture(cr, {client.left, client.bottom, client.right, inner.bottom}, false, g->hscroll);
  if (w->m_tScrollV && w->m_tScrollH)
    Fill(cr, {client.right, client.bottom, inner.right, inner.bottom}, GetSysColor(COLOR_3DFACE));
  RECT edge = inner;
  if (ex & WS_EX_CLIENTEDGE) {
    edge = {inner.left - 2, inner.top - 2, inner.right + 2, inner.bottom + 2};
    Bevel(cr, edge, RGB(128, 128, 128), RGB(255, 255, 255));
    Bevel(cr, {edge.left + 1, edge.top + 1, edge.right - 1, edge.bottom - 1}, RGB(0, 0, 0),
          GetSysColor(COLOR_3DLIGHT));
  } else if (ex & WS_EX_STATICEDGE) {
    edge = {inner.left - 1, inner.top - 1, inner.right + 1, inner.bottom + 1};
    Bevel(cr, edge, RGB(128, 128, 128), RGB(255, 255, 255));
  }
  if (caption || dlgFrame || thick) {
    // Frame and caption area in the face colour, then the raised frame.
    std::vector<RECT> frame{wr};
    // Scroll bars and client edge are already drawn, so the face colour goes only outside the edge
    // rectangle.
    Subtract(frame, edge);
    for (const RECT& r : frame) Fill(cr, r, GetSysColor(COLOR_3DFACE));
    Bevel(cr, wr, GetSysColor(COLOR_3DLIGHT), RGB(0, 0, 0));
    Bevel(cr, {wr.left + 1, wr.top + 1, wr.right - 1, wr.bottom - 1}, RGB(255, 255, 255),
          RGB(128, 128, 128));
    if (caption) {
      int cy = GetSystemMetrics(SM_CYCAPTION);
      // The caption is placed upwards from the edge, leaving room for a menu. With edge.top at 22,
      // a caption height of 18 and no menu, the bar runs from 4 to 21, which leaves one line of
      // face colour beneath it.
      int top = edge.top - cy - (w->m_hmenu ? GetSystemMetrics(SM_CYMENU) : 0);
      RECT bar{edge.left, top, edge.right, top + cy - 1};
      Fill(cr, bar, GetSysColor(COLOR_ACTIVECAPTION));
      // The caption font lives as long as the process, like a stock font.
      static Font* f = [] {
        LOGFONTA lf{};
        lf.lfHeight = -11;
        lf.lfWeight = FW_BOLD;
        std::strcpy(lf.lfFaceName, "MS Sans Serif");
        std::unique_ptr<Font> font = RealiseFont(lf);
        font->stock = true;
        // The pointer is taken before the move, as font is empty once Register has been given it.
        Font* p = font.get();
        Register(std::move(font));
        return p;
      }();
      int x = bar.left + 4;
      if (st & WS_SYSMENU) {
        RECT close{bar.right - 18, bar.top + 2, bar.right - 2, bar.bottom - 2};
        Button3D(cr, close);
        SetColour(cr, RGB(0, 0, 0));
        // Two diagonals that cross: the left offset runs from 4 to 9 while the right one runs from
        // 9 to 4.
        for (int i = 0; i < 6; ++i) {
          cairo_rectangle(cr, close.left + 4 + i, close.top + 3 + i, 2, 1);
          cairo_rectangle(cr, close.left + 9 - i, close.top + 3 + i, 2, 1);
        }
        cairo_fill(cr);
        // The title is clipped to the bar, so shortening it here keeps long text off the button.
        bar.right = close.left - 2;
      }
      if (f) {
        cairo_save(cr);
        cairo_rectangle(cr, bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top);
        cairo_clip(cr);
        SetColour(cr, GetSysColor(COLOR_CAPTIONTEXT));
        cairo_set_scaled_font(cr, f->scaled);
        std::string u = ToUtf8(w->m_strText.data(), static_cast<int>(w->m_strText.size()));
        // Centres the character cell and goes down to the baseline, where cairo places text. A bar
        // 17 high with tmHeight 13 and tmAscent 11 gives 2 + 11 = 13 below its top.
        int y = bar.top + (bar.bottom - bar.top - f->tm.tmHeight) / 2 + f->tm.tmAscent;
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, u.c_str());
        cairo_restore(cr);
      }
    }
  } else if (st & WS_BORDER) {
    Bevel(cr, {edge.left - 1, edge.top - 1, edge.right + 1, edge.bottom + 1}, RGB(0, 0, 0),
          RGB(0, 0, 0));
  }
  cairo_destroy(cr);
}

// Paints a window before its children, as the parent's drawing may run over them. WM_PAINT is sent
// directly, so the pending paints have been handled when this returns.
void RefreshTree(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w || !(w->m_dwStyle & WS_VISIBLE)) return;
  WinGdi* g = GdiOf(hwnd, true);
  if (!g->invalid.empty()) SendMessageA(hwnd, WM_PAINT, 0, 0);
  // The WM_PAINT handler may have destroyed the window, so neither w nor g may be used until
  // looked up again. BeginPaint may also have drawn the frame already, which the flag tells.
  w = WindowFromHandle(hwnd);
  if (!w) return;
  g = GdiOf(hwnd, true);
  if (g->ncDirty) DrawNonClient(hwnd);
  // Works on a copy, since handlers may create or destroy children. The front of the list is
  // topmost, so going backwards draws upper siblings last.
  std::vector<HWND> children = w->m_ahwndChildren;
  for (auto it = children.rbegin(); it != children.rend(); ++it) RefreshTree(*it);
}

// Brings the whole top-level window up to date, then cuts the wanted window out of the shared
// surface. The picture therefore shows whatever lies over the window as well. On failure err
// receives the reason and must not be null.
bool SaveWindowPng(HWND hwnd, const std::string& path, std::string* err) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) {
    *err = "no such window in this program";
    return false;
  }
  HWND top = w95user::TopLevelOf(hwnd);
  RefreshTree(top);
  // The frames again: a window drawn since may have covered them.
  std::vector<HWND> stack{top};
  while (!stack.empty()) {
    HWND x = stack.back();
    stack.pop_back();
    CWindow* xw = WindowFromHandle(x);
    if (!xw || !(xw->m_dwStyle & WS_VISIBLE)) continue;
    DrawNonClient(x);
    for (HWND c : xw->m_ahwndChildren) stack.push_back(c);
  }
  SurfacePtr s = SurfaceOf(top);
  if (!s) {
    *err = "window has no surface";
    return false;
  }
  // A child may reach beyond its top-level window, and a surface is limited in size, so just the
  // part that has pixels is saved.
  RECT r = Intersect(WindowRectOnSurface(hwnd), {0, 0, s->width, s->height});
  if (Empty(r)) {
    *err = "window is empty";
    return false;
  }
  cairo_surface_flush(s->image);
  cairo_surface_t* sub = cairo_image_surface_create(CAIRO_FORMAT_RGB24, r.right - r.left, r.bottom - r.top);
  cairo_t* cr = cairo_create(sub);
  // The negative offset brings the window's corner to the origin of the smaller image.
  cairo_set_source_surface(cr, s->image, -r.left, -r.top);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(sub, path.c_str());
  cairo_surface_destroy(sub);
  if (st != CAIRO_STATUS_SUCCESS) {
    *err = std::string("cannot write ") + path + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

}  // namespace w95gdi

using namespace w95gdi;
using w95user::CWindow;
using w95user::WindowFromHandle;

// ---------------------------------------------------------------------------

HDC GetDC(HWND hwnd) {
  if (!hwnd) {
    HDC h;
    NewDc(&h);
    return h;
  }
  return MakeWindowDc(hwnd, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return GetDC(nullptr);
  return MakeWindowDc(hwnd, true, nullptr);
}

// Refuses memory contexts and those from BeginPaint, which belong to EndPaint. The window noted in
// the context wins over the argument when the operations are stored.
int ReleaseDC(HWND hwnd, HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc || dc->memory || dc->paint) return 0;
  FinishDc(dc->hwnd ? dc->hwnd : hwnd, hdc, false, {0, 0, 0, 0});
  return 1;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  std::memset(ps, 0, sizeof *ps);
  WinGdi* g = GdiOf(hwnd, true);
  if (!g) return nullptr;
  std::vector<RECT> inval;
  // Region and erase flag are taken before any message is sent. An InvalidateRect made while
  // painting thus starts a new region and asks for another paint, instead of being lost.
  inval.swap(g->invalid);
  bool erase = g->erase;
  g->erase = false;
  W95UserSetPaintPending(hwnd, false);
  RECT box{0, 0, 0, 0};
  for (const RECT& r : inval) UnionRect(&box, &box, &r);
  if (g->ncDirty) DrawNonClient(hwnd);
  HDC hdc = MakeWindowDc(hwnd, false, &inval);
  Dc* dc = DcOf(hdc);
  // Marked before WM_ERASEBKGND goes out, so the handler cannot give the context back through
  // ReleaseDC.
  dc->paint = true;
  ps->hdc = hdc;
  ps->rcPaint = box;
  ps->fErase = FALSE;
  // A handler that returns 0 has not erased the background, and fErase passes that task on to the
  // program.
  if (erase && !inval.empty()) ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, (WPARAM)hdc, 0) == 0;
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  Dc* dc = DcOf(ps->hdc);
  if (!dc || !dc->paint) return FALSE;
  FinishDc(hwnd, ps->hdc, true, ps->rcPaint);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    // Without a window, every local top-level window is invalidated with frame and background,
    // whatever erase says.
    for (HWND t : w95user::LocalTopLevelWindows()) InvalidateWhole(t);
    return TRUE;
  }
  if (!WindowFromHandle(hwnd)) return FALSE;
  if (!rect) {
    InvalidateClient(hwnd, {-100000, -100000, 100000, 100000}, erase != FALSE);
  } else {
    InvalidateClient(hwnd, *rect, erase != FALSE);
  }
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  WinGdi* g = GdiOf(hwnd, true);
  if (!g) return FALSE;
  if (!rect) {
    g->invalid.clear();
  } else {
    Subtract(g->invalid, *rect);
  }
  // A partly validated window keeps its pending paint and its erase flag; they go once no invalid
  // rectangle is left.
  if (g->invalid.empty()) {
    g->erase = false;
    W95UserSetPaintPending(hwnd, false);
  }
  return TRUE;
}

// Reports the bounding box of the invalid rectangles, which may include valid parts between them.
// The region itself is left unchanged, so the paint stays pending.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  WinGdi* g = GdiOf(hwnd, true);
  if (!g) return FALSE;
  RECT box{0, 0, 0, 0};
  for (const RECT& r : g->invalid) UnionRect(&box, &box, &r);
  if (rect) *rect = box;
  return !Empty(box);
}

BOOL UpdateWindow(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return FALSE;
  RefreshTree(hwnd);
  return TRUE;
}

// Moves the pixels on the surface, shifts child windows if no rectangle was given, and invalidates
// the strip left behind. The operation is logged first, so it appears even when nothing can move.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return FALSE;
  RECT cr = ClientRectOnSurface(hwnd);
  RECT client{0, 0, cr.right - cr.left, cr.bottom - cr.top};
  RECT area = rect ? Intersect(*rect, client) : client;
  RECT lim = clip ? Intersect(*clip, client) : client;
  {
    W95GdiPaint p;
    p.hwnd = hwnd;
    W95GdiOp op;
    op.kind = kW95OpScroll;
    op.pts = {{dx, dy}};
    op.rect = area;
    p.ops.push_back(op);
    StorePaint(hwnd, std::move(p));
  }
  if (Empty(area) || (dx == 0 && dy == 0)) return TRUE;
  SurfacePtr s = SurfaceOf(hwnd);
  std::vector<RECT> vis = VisibleRegion(hwnd, false);
  if (s && !vis.empty()) {
    RECT src = Offset(area, cr.left, cr.top);
    // The target stays inside both the scrolled area and the clip. An area {0,0,100,100} moved by
    // dy = -10 lands on {0,-10,100,90}, of which {0,0,100,90} is drawn.
    RECT dst = Intersect(Offset(src, dx, dy), Offset(Intersect(area, lim), cr.left, cr.top));
    cairo_surface_flush(s->image);
    // Source and target usually overlap on the same surface, so the pixels go through a separate
    // image.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_RGB24, src.right - src.left,
                                                       src.bottom - src.top);
    cairo_t* c1 = cairo_create(copy);
    cairo_set_source_surface(c1, s->image, -src.left, -src.top);
    cairo_paint(c1);
    cairo_destroy(c1);
    cairo_t* c2 = cairo_create(s->image);
    for (const RECT& v : vis) cairo_rectangle(c2, v.left, v.top, v.right - v.left, v.bottom - v.top);
    cairo_clip(c2);
    if (!Empty(dst)) {
      cairo_rectangle(c2, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top);
      cairo_clip(c2);
      cairo_set_source_surface(c2, copy, src.left + dx, src.top + dy);
      cairo_paint(c2);
    }
    cairo_destroy(c2);
    cairo_surface_destroy(copy);
  }
  // Without a rectangle the child windows move with the contents.
  if (!rect) {
    // The list is copied because moving a window can run program code that changes it. Child
    // positions are relative to the client area, so the distances are simply added.
    std::vector<HWND> children = w->m_ahwndChildren;
    for (HWND c : children) {
      CWindow* cw = WindowFromHandle(c);
      if (!cw) continue;
      SetWindowPos(c, nullptr, cw->m_rcWindow.left + dx, cw->m_rcWindow.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // What the move uncovered is painted again.
  std::vector<RECT> uncovered{Intersect(area, lim)};
  // In the example above this leaves {0,90,100,100}.
  Subtract(uncovered, Intersect(Offset(area, dx, dy), lim));
  for (const RECT& u : uncovered) InvalidateClient(hwnd, u, true);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  Dc* dc = DcOf(hdc);
  if (!dc || !icon) return FALSE;
  const W95ResIcon* res = W95IconResource(icon);
  int cx = res && res->cx > 0 ? res->cx : 32, cy = res && res->cy > 0 ? res->cy : 32;
  W95GdiOp op = MakeOp(dc, kW95OpIcon);
  op.pts = {{x, y}};
  op.rect = {x, y, x + cx, y + cy};
  op.icon = reinterpret_cast<UINT_PTR>(icon);
  // Recorded before drawing starts, so the log holds the icon even if there is nothing to draw on;
  // that case still counts as success.
  Record(dc, std::move(op));
  cairo_t* cr = Begin(dc);
  if (!cr) return TRUE;
  if (res && res->pu32Argb && cx <= 256 && cy <= 256) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx, cy);
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int row = 0; row < cy; ++row)
      for (int col = 0; col < cx; ++col) {
        uint32_t p = res->pu32Argb[row * cx + col];
        uint32_t a = p >> 24;
        // Premultiplied, as cairo keeps it.
        uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255,
                 b = (p & 0xFF) * a / 255;
        // A pixel 0x80FF0000 has alpha 128, its red becomes 255 * 128 / 255 = 128, and 0x80800000
        // is stored.
        uint32_t q = (a << 24) | (r << 16) | (g << 8) | b;
        // Rows are addressed by cairo's stride, which may be larger than cx * 4.
        std::memcpy(data + row * stride + col * 4, &q, 4);
      }
    cairo_surface_mark_dirty(img);
    cairo_set_source_surface(cr, img, x, y);
    cairo_paint(cr);
    cairo_surface_destroy(img);
  } else {
    // The layer's own picture: a disc in a frame, its hue from the icon's
    // number, so that different icons can be told apart on a screenshot.
    uintptr_t h = res ? res->uId : static_cast<uintptr_t>(W95IconStandardId(icon));
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    // The half-pixel offset puts the one-pixel outline on whole pixels, so it stays sharp under
    // antialiasing.
    cairo_rectangle(cr, x + 2.5, y + 2.5, cx - 5, cy - 5);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The remainders keep red and green below 200 and blue from 55 to 254, so the white dot stands
    // out. Number 1 gives 37, 91 and 108.
    cairo_set_source_rgb(cr, ((h * 37) % 200) / 255.0, ((h * 91) % 200) / 255.0,
                         ((h * 53) % 200 + 55) / 255.0);
    cairo_arc(cr, x + cx / 2.0, y + cy / 2.0, cx * 0.35, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, x + cx / 2.0, y + cy / 2.0, cx * 0.1, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  End(cr);
  return TRUE;
}

// Returns a copy, oldest paint first, and does not create drawing state for a window that has
// none.
std::vector<W95GdiPaint> W95GdiPaints(HWND hwnd) {
  WinGdi* g = GdiOf(hwnd, false);
  if (!g) return {};
  return {g->paints.begin(), g->paints.end()};
}

void W95GdiClearPaints(HWND hwnd) {
  if (WinGdi* g = GdiOf(hwnd, false)) g->paints.clear();
}

// The reason for a failure is dropped here; the caller learns just that it failed, which includes
// a null path.
BOOL W95SaveWindowAsPng(HWND hwnd, const char* path) {
  std::string err;
  return path && SaveWindowPng(hwnd, path, &err);
}
