// Drawing on a device context: lines, shapes, text and icons on the cairo
// surface behind it, each call also recorded as an operation.
#include "gdi_internal.h"

#include <w95/assert.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace w95gdi {

// Surface owns its cairo image, so the image goes when the last shared pointer to the Surface
// does.
Surface::~Surface() {
  if (image) cairo_surface_destroy(image);
}

// Sizes below 1 are raised to 1, so the image has at least one pixel. RGB24 stores four bytes a
// pixel, the layout GetPixel reads back.
SurfacePtr NewSurface(int width, int height, COLORREF fill) {
  auto s = std::make_shared<Surface>();
  s->width = std::max(1, width);
  s->height = std::max(1, height);
  s->image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, s->width, s->height);
  cairo_t* cr = cairo_create(s->image);
  SetColour(cr, fill);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

// Gives a fresh cairo context for one drawing call, or nullptr when there is no surface to draw
// on. The caller must hand the result to End. The clip is set before the translation because
// dc->clip holds surface coordinates, while callers draw in coordinates relative to the origin.
cairo_t* Begin(Dc* dc) {
  if (!dc || !dc->surface) return nullptr;
  cairo_t* cr = cairo_create(dc->surface->image);
  if (dc->clipped) {
    cairo_new_path(cr);
    // With clipped set, an empty list means that nothing is visible. The zero-area rectangle makes
    // cairo_clip shut out all drawing.
    if (dc->clip.empty()) cairo_rectangle(cr, 0, 0, 0, 0);
    for (const RECT& r : dc->clip)
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Under the winding rule overlapping rectangles simply add up; even-odd would leave holes
    // where two of them overlap.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
  }
  cairo_translate(cr, dc->origin.x, dc->origin.y);
  // Lines and fills then cover whole pixels. Text is not affected: its smoothing comes from the
  // options of the scaled font.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

// Flushes before releasing the context so that code reading the image's bytes finds the drawing
// there. Accepts the nullptr that Begin may return.
void End(cairo_t* cr) {
  if (!cr) return;
  cairo_surface_flush(cairo_get_target(cr));
  cairo_destroy(cr);
}

// Paints without recording an operation. The rectangle is relative to the context's origin, and an
// empty or reversed one paints nothing.
void FillSurfaceRect(Dc* dc, int l, int t, int r, int b, COLORREF c) {
  cairo_t* cr = Begin(dc);
  if (!cr) return;
  if (r > l && b > t) {
    SetColour(cr, c);
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_fill(cr);
  }
  End(cr);
}

// Takes a snapshot of the drawing state at the time of the call. Callers then add the geometry,
// and some overwrite the pen or brush fields with the colour they really used. Fields of an object
// that is not selected keep their defaults.
W95GdiOp MakeOp(Dc* dc, int kind) {
  W95GdiOp op;
  op.kind = kind;
  if (dc->pen) {
    op.penStyle = dc->pen->style;
    op.penWidth = dc->pen->width;
    op.penColour = dc->pen->colour;
  }
  if (dc->brush) {
    op.brushNull = dc->brush->null;
    op.brushColour = dc->brush->colour;
  }
  if (dc->font) {
    op.fontFace = dc->font->lf.lfFaceName;
    op.fontRealFace = dc->font->realFace;
    op.fontHeight = dc->font->lf.lfHeight;
    op.fontWeight = dc->font->lf.lfWeight;
  }
  op.textColour = dc->text;
  op.bkColour = dc->bk;
  op.bkMode = dc->bkMode;
  return op;
}

// Dropping 10000 entries at a time keeps the costly erase at the front rare: at 20000 the older
// half goes, and 10000 more calls fit before the next cut. The oldest operations are the ones
// lost.
void Record(Dc* dc, W95GdiOp op) {
  // A context that is never released must not grow without bound.
  if (dc->ops.size() >= 20000) dc->ops.erase(dc->ops.begin(), dc->ops.begin() + 10000);
  dc->ops.push_back(std::move(op));
}

}  // namespace w95gdi

using namespace w95gdi;

namespace {

// Only adds to the current path. The caller sets the colour and calls cairo_fill once for the
// whole batch.
void FillPixels(cairo_t* cr, int x, int y, int w, int h) { cairo_rectangle(cr, x, y, w, h); }

// A one-pixel line as the screen draws it: Bresenham's pixels from (x0, y0)
// to (x1, y1), the end point left out unless asked for. Dotted pens paint
// every other pixel; the gaps take the background colour in opaque mode.
void PixelLine(cairo_t* cr, Dc* dc, int x0, int y0, int x1, int y1, bool withEnd, int* phase) {
  Pen* pen = dc->pen;
  bool dotted = pen->style == PS_DOT || pen->style == PS_DASH || pen->style == PS_DASHDOT ||
                pen->style == PS_DASHDOTDOT;
  // Wide solid pens are left to cairo, with half-pixel offsets to run through pixel centres. The
  // round caps cover both ends, so withEnd has no effect here. Dotted styles take the pixel path
  // below and come out one pixel wide whatever their width.
  if (pen->width > 1 && !dotted) {
    SetColour(cr, pen->colour);
    cairo_set_line_width(cr, pen->width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    return;
  }
  // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1) err starts at
  // 3 - 1 = 2, and the pixels are (0,0), (1,0) and (2,1), with (3,1) added only when withEnd is
  // set.
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  std::vector<POINT> on, off;
  for (;;) {
    bool last = x == x1 && y == y1;
    // Leaving before the phase advances lets the next segment, which starts on this very pixel,
    // carry on the pattern without a skip. A line whose ends are equal paints nothing unless
    // withEnd is set.
    if (last && !withEnd) break;
    bool paint = true;
    if (dotted) {
      if (pen->style == PS_DOT) {
        paint = (*phase % 2) == 0;
      } else {
        // The dash styles share one pattern of eight pixels: phases 0 to 5 are painted, 6 and 7
        // are gaps.
        paint = (*phase % 8) < 6;
      }
      ++*phase;
    }
    (paint ? on : off).push_back({x, y});
    if (last) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  // Painted pixels and gaps were gathered apart because each group needs its own colour; each is
  // then filled in one go.
  if (!on.empty()) {
    SetColour(cr, pen->colour);
    for (const POINT& p : on) FillPixels(cr, p.x, p.y, 1, 1);
    cairo_fill(cr);
  }
  if (!off.empty() && dc->bkMode == OPAQUE) {
    SetColour(cr, dc->bk);
    for (const POINT& p : off) FillPixels(cr, p.x, p.y, 1, 1);
    cairo_fill(cr);
  }
}

// The outline of a closed figure through points, with the current pen.
void Outline(cairo_t* cr, Dc* dc, const POINT* pts, int count) {
  // Each edge omits its end pixel, which the next edge paints as its start, so the edges share no
  // corner pixel. The one phase counter carries a dotted pattern round the corners. A single point
  // is an edge from itself to itself, and so needs its end drawn.
  if (dc->pen->style == PS_NULL) return;
  int phase = 0;
  for (int i = 0; i < count; ++i) {
    const POINT& a = pts[i];
    const POINT& b = pts[(i + 1) % count];
    PixelLine(cr, dc, a.x, a.y, b.x, b.y, count == 1, &phase);
  }
}

// Rectangle outline of the current pen, its pixels inside (l, t, r, b).
void RectOutline(cairo_t* cr, Dc* dc, int l, int t, int r, int b) {
  if (dc->pen->style == PS_NULL || r <= l || b <= t) return;
  if (dc->pen->width > 1) {
    // The bands grow inwards and are capped at half the side, rounded up. A pen of 10 on a
    // rectangle 5 wide gives w = 3: the two side bands overlap in the middle and never reach
    // outside the bounds.
    int w = std::min({dc->pen->width, (r - l + 1) / 2, (b - t + 1) / 2});
    SetColour(cr, dc->pen->colour);
    cairo_rectangle(cr, l, t, r - l, w);
    cairo_rectangle(cr, l, b - w, r - l, w);
    cairo_rectangle(cr, l, t, w, b - t);
    cairo_rectangle(cr, r - w, t, w, b - t);
    cairo_fill(cr);
    return;
  }
  // Right and bottom are exclusive, so the last pixels lie at r - 1 and b - 1.
  POINT pts[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
  // A rectangle one pixel thick is drawn as a single line with both ends. Going round it would run
  // back over the same pixels, and at 1 by 1 all four edges would have equal ends and paint
  // nothing.
  if (r - l == 1 || b - t == 1) {
    int phase = 0;
    PixelLine(cr, dc, l, t, r - 1, b - 1, true, &phase);
    return;
  }
  Outline(cr, dc, pts, 4);
}

// Builds the path only; the caller fills or strokes it. A radius of zero or less on either axis
// gives square corners.
void RoundPath(cairo_t* cr, double l, double t, double r, double b, double rx, double ry) {
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  // Capping the radii at half the sides keeps opposite corners from overlapping.
  rx = std::min(rx, (r - l) / 2);
  ry = std::min(ry, (b - t) / 2);
  // Each corner is a quarter of a unit circle stretched to rx by ry. The restore drops the stretch
  // but keeps the path, so a later stroke has an even width. cairo_arc joins each arc to the one
  // before with a straight line, which forms the sides.
  auto corner = [&](double cx, double cy, double a0, double a1) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, a0, a1);
    cairo_restore(cr);
  };
  corner(r - rx, t + ry, -M_PI / 2, 0);
  corner(r - rx, b - ry, 0, M_PI / 2);
  corner(l + rx, b - ry, M_PI / 2, M_PI);
  corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Filled rounded rectangle (corner ellipse cx by cy) or ellipse.
void RoundShape(Dc* dc, int l, int t, int r, int b, int cx, int cy) {
  cairo_t* cr = Begin(dc);
  if (!cr) return;
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  bool pen = dc->pen->style != PS_NULL;
  // Without a pen the figure loses its last column and row, as in Rectangle.
  if (!pen) {
    --r;
    --b;
  }
  double rx = cx / 2.0, ry = cy / 2.0;
  if (!dc->brush->null) {
    SetColour(cr, dc->brush->colour);
    RoundPath(cr, l, t, r, b, rx, ry);
    cairo_fill(cr);
  }
  if (pen) {
    SetColour(cr, dc->pen->colour);
    cairo_set_line_width(cr, dc->pen->width);
    if (dc->pen->style == PS_DOT) {
      double dash[2] = {1, 1};
      cairo_set_dash(cr, dash, 2, 0);
    }
    // A stroke spreads half its width to either side of its path, so the path moves in by that
    // much to stay within the bounds. A pen of 1 on 0..10 follows 0.5..9.5 and covers 0..10. The
    // radii shrink by the same amount to keep the outer curve in place.
    double inset = dc->pen->width / 2.0;
    RoundPath(cr, l + inset, t + inset, r - inset, b - inset, std::max(0.0, rx - inset),
              std::max(0.0, ry - inset));
    cairo_stroke(cr);
  }
  End(cr);
}

void DrawTextRun(Dc* dc, int x, int y, UINT options, const RECT* rect, const char* text, int count,
                 const INT* dx) {
  Font* f = dc->font;
  cairo_t* cr = Begin(dc);
  if (!cr) return;
  // The width of the run serves the background box, the underline and the strikeout. With dx it is
  // the sum of the given advances, not the measured text.
  int width = 0;
  if (dx) {
    for (int i = 0; i < count; ++i) width += dx[i];
  } else {
    width = TextWidth(f, text, count);
  }
  int height = f->tm.tmHeight;
  if ((options & ETO_OPAQUE) && rect) {
    SetColour(cr, dc->bk);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
  }
  // The clip needs no undoing, since it ends with this call's cairo context. It also bounds the
  // background box, the glyphs and the lines drawn below.
  if ((options & ETO_CLIPPED) && rect) {
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_clip(cr);
  }
  if (dc->bkMode == OPAQUE && count > 0) {
    SetColour(cr, dc->bk);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
  }
  if (count > 0) {
    SetColour(cr, dc->text);
    // The scaled font was made for an identity transform; this fits because Begin only translates.
    cairo_set_scaled_font(cr, f->scaled);
    if (!dx) {
      std::string u = ToUtf8(text, count);
      // y is the top of the character cell, while cairo places text by its baseline, one ascent
      // lower.
      cairo_move_to(cr, x, y + f->tm.tmAscent);
      cairo_show_text(cr, u.c_str());
    } else {
      // Each character is placed on its own, so the caller's spacing replaces the font's: with x =
      // 10 and dx = {7, 9} the first two stand at 10 and 17, and a third would start at 26.
      int px = x;
      for (int i = 0; i < count; ++i) {
        std::string u = ToUtf8(text + i, 1);
        cairo_move_to(cr, px, y + f->tm.tmAscent);
        cairo_show_text(cr, u.c_str());
        px += dx[i];
      }
    }
    // One pixel up to a height of 27, two from 28 on.
    int thick = std::max(1, f->tm.tmHeight / 14);
    if (f->lf.lfUnderline) {
      cairo_rectangle(cr, x, y + f->tm.tmAscent + 1, width, thick);
      cairo_fill(cr);
    }
    if (f->lf.lfStrikeOut) {
      cairo_rectangle(cr, x, y + f->tm.tmAscent - f->tm.tmAscent / 3, width, thick);
      cairo_fill(cr);
    }
  }
  End(cr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Contexts without windows

HDC W95CreateSurfaceDC(int width, int height) {
  // Sizes outside 1..8192 are refused with a null handle instead of being clamped.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  HDC h;
  Dc* dc = NewDc(&h);
  dc->memory = true;
  dc->surface = NewSurface(width, height, RGB(255, 255, 255));
  return h;
}

// The argument is ignored: the result is a new context on a white surface of one pixel.
HDC CreateCompatibleDC(HDC) { return W95CreateSurfaceDC(1, 1); }

// Meant for contexts marked as memory; the assertion catches a window's context passed here by
// mistake.
BOOL DeleteDC(HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  zAssertText(dc->memory, "DeleteDC of a window's context (use ReleaseDC)");
  FreeDcAndSelections(hdc, dc);
  return TRUE;
}

BOOL W95SaveDCAsPng(HDC hdc, const char* path) {
  Dc* dc = DcOf(hdc);
  if (!dc || !dc->surface || !path) return FALSE;
  cairo_surface_flush(dc->surface->image);
  return cairo_surface_write_to_png(dc->surface->image, path) == CAIRO_STATUS_SUCCESS;
}

// Swapping empties the context's list, so an operation is handed out once and the next call
// returns only what was recorded since.
std::vector<W95GdiOp> W95GdiTakeOps(HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc) return {};
  std::vector<W95GdiOp> out;
  out.swap(dc->ops);
  return out;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = DcOf(hdc);
  if (!dc) return 0;
  RECT r{left + dc->origin.x, top + dc->origin.y, right + dc->origin.x, bottom + dc->origin.y};
  std::vector<RECT> next;
  // A context not yet clipped starts from its whole surface, or from the screen size when it has
  // none.
  if (!dc->clipped) {
    int w = dc->surface ? dc->surface->width : W95_SCREEN_WIDTH;
    int h = dc->surface ? dc->surface->height : W95_SCREEN_HEIGHT;
    dc->clip = {RECT{0, 0, w, h}};
  }
  for (const RECT& c : dc->clip) {
    RECT i{std::max(c.left, r.left), std::max(c.top, r.top), std::min(c.right, r.right),
           std::min(c.bottom, r.bottom)};
    if (i.left < i.right && i.top < i.bottom) next.push_back(i);
  }
  dc->clip = next;
  // Set even when the list is empty; otherwise Begin would treat the context as unclipped and draw
  // everywhere.
  dc->clipped = true;
  return next.empty() ? 1 /* NULLREGION */ : (next.size() == 1 ? 2 : 3);
}

// ---------------------------------------------------------------------------
// Lines and shapes

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->cur;
  dc->cur = {x, y};
  W95GdiOp op = MakeOp(dc, kW95OpMoveTo);
  op.pts = {{x, y}};
  Record(dc, std::move(op));
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  // The operation keeps both ends, so it must be built before dc->cur moves to the new point.
  W95GdiOp op = MakeOp(dc, kW95OpLineTo);
  op.pts = {dc->cur, {x, y}};
  Record(dc, std::move(op));
  if (cairo_t* cr = Begin(dc)) {
    if (dc->pen->style != PS_NULL) {
      int phase = 0;
      PixelLine(cr, dc, dc->cur.x, dc->cur.y, x, y, false, &phase);
    }
    End(cr);
  }
  // The position moves even with a null pen or no surface, so a following LineTo starts from the
  // right place.
  dc->cur = {x, y};
  return TRUE;
}

// The context of a shape through points, the shape recorded; NULL (nothing
// recorded) without a context or with fewer than two points.
static Dc* RecordPoints(HDC hdc, int kind, const POINT* pts, int count) {
  Dc* dc = DcOf(hdc);
  if (!dc || !pts || count < 2) return nullptr;
  W95GdiOp op = MakeOp(dc, kind);
  op.pts.assign(pts, pts + count);
  Record(dc, std::move(op));
  return dc;
}

// One phase counter runs through all the segments, so a dotted pattern continues over the joints.
// The very last point is left unpainted, and the current position is neither used nor changed.
BOOL Polyline(HDC hdc, const POINT* pts, int count) {
  Dc* dc = RecordPoints(hdc, kW95OpPolyline, pts, count);
  if (!dc) return FALSE;
  if (cairo_t* cr = Begin(dc)) {
    int phase = 0;
    if (dc->pen->style != PS_NULL)
      for (int i = 0; i + 1 < count; ++i)
        PixelLine(cr, dc, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, false, &phase);
    End(cr);
  }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) {
  Dc* dc = RecordPoints(hdc, kW95OpPolygon, pts, count);
  if (!dc) return FALSE;
  if (cairo_t* cr = Begin(dc)) {
    // The inside is filled first so that the outline covers its ragged edge.
    if (!dc->brush->null) {
      SetColour(cr, dc->brush->colour);
      cairo_new_path(cr);
      cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
      for (int i = 1; i < count; ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
      cairo_close_path(cr);
      // Areas enclosed an even number of times stay empty, such as the centre of a five-pointed
      // star drawn in one stroke.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr);
    }
    Outline(cr, dc, pts, count);
    End(cr);
  }
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  W95GdiOp op = MakeOp(dc, kW95OpRectangle);
  // Recorded as given, before reversed sides are put in order for drawing.
  op.rect = {left, top, right, bottom};
  Record(dc, std::move(op));
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (cairo_t* cr = Begin(dc)) {
    bool pen = dc->pen->style != PS_NULL;
    // With a pen the fill spans the full box and the outline then covers its border. Without one
    // the last column and row are left out: 0..10 fills the pixels 0 to 8.
    int r = pen ? right : right - 1, b = pen ? bottom : bottom - 1;
    if (!dc->brush->null && r > left && b > top) {
      SetColour(cr, dc->brush->colour);
      cairo_rectangle(cr, left, top, r - left, b - top);
      cairo_fill(cr);
    }
    RectOutline(cr, dc, left, top, right, bottom);
    End(cr);
  }
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  W95GdiOp op = MakeOp(dc, kW95OpRoundRect);
  op.rect = {left, top, right, bottom};
  op.cx = width;
  op.cy = height;
  Record(dc, std::move(op));
  if (width < 2 || height < 2) {
    // Corners too small to round: a plain rectangle, drawn without recording twice.
    std::vector<W95GdiOp> keep;
    // The list is parked in keep while Rectangle records into an empty one. The second swap puts
    // it back, and the extra operation goes away with keep.
    keep.swap(dc->ops);
    Rectangle(hdc, left, top, right, bottom);
    keep.swap(dc->ops);
    return TRUE;
  }
  RoundShape(dc, left, top, right, bottom, width, height);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  Dc* dc = DcOf(hdc);
  if (!dc) return FALSE;
  W95GdiOp op = MakeOp(dc, kW95OpEllipse);
  op.rect = {left, top, right, bottom};
  Record(dc, std::move(op));
  // Corner sizes equal to the whole box make each radius half a side, so the four arcs meet with
  // no straight part between them: a box 20 wide gives rx = 10.
  RoundShape(dc, left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
  Dc* dc = DcOf(hdc);
  Brush* brush = BrushOf(hbrush);
  // Small values stand for a system colour index plus one instead of a real handle: 6 selects
  // index 5. The offset leaves 0 free to mean no brush. A real brush is looked up first.
  if (!brush && reinterpret_cast<uintptr_t>(hbrush) >= 1 &&
      reinterpret_cast<uintptr_t>(hbrush) <= 25)
    brush = BrushOf(GetSysColorBrush(static_cast<int>(reinterpret_cast<uintptr_t>(hbrush)) - 1));
  if (!dc || !rect || !brush) return 0;
  W95GdiOp op = MakeOp(dc, kW95OpFillRect);
  op.rect = *rect;
  // MakeOp stored the selected brush, but this call paints with the one passed in.
  op.brushNull = brush->null;
  op.brushColour = brush->colour;
  Record(dc, std::move(op));
  if (!brush->null) {
    if (cairo_t* cr = Begin(dc)) {
      if (rect->right > rect->left && rect->bottom > rect->top) {
        SetColour(cr, brush->colour);
        cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left,
                        rect->bottom - rect->top);
        cairo_fill(cr);
      }
      End(cr);
    }
  }
  return 1;
}

// Draws a border one pixel thick inside the rectangle with the brush's colour; the selected pen
// plays no part. An empty rectangle or a null brush is still recorded and returns 1, though
// nothing is painted.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
  Dc* dc = DcOf(hdc);
  Brush* brush = BrushOf(hbrush);
  if (!dc || !rect || !brush) return 0;
  W95GdiOp op = MakeOp(dc, kW95OpFrameRect);
  op.rect = *rect;
  op.brushNull = brush->null;
  op.brushColour = brush->colour;
  Record(dc, std::move(op));
  if (cairo_t* cr = Begin(dc)) {
    int l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    if (r > l && b > t && !brush->null) {
      SetColour(cr, brush->colour);
      cairo_rectangle(cr, l, t, r - l, 1);
      cairo_rectangle(cr, l, b - 1, r - l, 1);
      cairo_rectangle(cr, l, t, 1, b - t);
      cairo_rectangle(cr, r - 1, t, 1, b - t);
      cairo_fill(cr);
    }
    End(cr);
  }
  return 1;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  Dc* dc = DcOf(hdc);
  if (!dc || !rect) return FALSE;
  W95GdiOp op = MakeOp(dc, kW95OpFocusRect);
  op.rect = *rect;
  Record(dc, std::move(op));
  if (cairo_t* cr = Begin(dc)) {
    // A dotted box in the inverse of what is under it.
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    // The difference with white turns each channel v into 255 - v. Drawing the same rectangle a
    // second time therefore restores the pixels, which is how a focus box is removed.
    cairo_set_source_rgb(cr, 1, 1, 1);
    int l = rect->left, t = rect->top, r = rect->right - 1, b = rect->bottom - 1;
    for (int x = l; x <= r; x += 2) {
      cairo_rectangle(cr, x, t, 1, 1);
      if (b != t) cairo_rectangle(cr, x, b, 1, 1);
    }
    // The rows above already hold the corners, so the sides start two pixels down to keep the
    // spacing. For (0,0,5,5) the dots lie at x = 0, 2, 4 on the top and bottom rows and at y = 2
    // on the sides.
    for (int y = t + 2; y < b; y += 2) {
      cairo_rectangle(cr, l, y, 1, 1);
      if (r != l) cairo_rectangle(cr, r, y, 1, 1);
    }
    cairo_fill(cr);
    End(cr);
  }
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  Dc* dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  W95GdiOp op = MakeOp(dc, kW95OpPixel);
  op.pts = {{x, y}};
  // The pen is not used here; its field carries the pixel's own colour.
  op.penColour = colour & 0xFFFFFF;
  Record(dc, std::move(op));
  if (cairo_t* cr = Begin(dc)) {
    SetColour(cr, colour);
    cairo_rectangle(cr, x, y, 1, 1);
    cairo_fill(cr);
    End(cr);
  }
  return colour & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = DcOf(hdc);
  if (!dc || !dc->surface) return CLR_INVALID;
  // The bounds are checked after the origin is added, on surface coordinates. The clip is not
  // consulted.
  int sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (sx < 0 || sy < 0 || sx >= dc->surface->width || sy >= dc->surface->height)
    return CLR_INVALID;
  // Cairo asks for a flush before the image's bytes are read directly.
  cairo_surface_flush(dc->surface->image);
  const unsigned char* data = cairo_image_surface_get_data(dc->surface->image);
  int stride = cairo_image_surface_get_stride(dc->surface->image);
  uint32_t px;
  std::memcpy(&px, data + sy * stride + sx * 4, 4);
  // The pixel holds red in its high colour byte, a COLORREF in its lowest: 0x00FF8000 becomes
  // RGB(255, 128, 0), which is 0x000080FF.
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// ---------------------------------------------------------------------------
// Text

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
  Dc* dc = DcOf(hdc);
  if (!dc || (count > 0 && !text)) return FALSE;
  // The cap comes before the text is copied, so the record and the drawing hold the same
  // characters.
  if (count > 8192) count = 8192;
  W95GdiOp op = MakeOp(dc, kW95OpText);
  op.pts = {{x, y}};
  if (rect) op.rect = *rect;
  op.options = options;
  op.text.assign(text ? text : "", count);
  Record(dc, std::move(op));
  DrawTextRun(dc, x, y, options, rect, text, static_cast<int>(count), dx);
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // A negative count must be stopped here, as the cast to UINT would turn it into a huge one.
  if (count < 0) return FALSE;
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

namespace {

struct Line {
  std::string text;
  int accel = -1;  // index of the underlined character
};

// Splits text into lines as DrawText lays them out: "&x" marks x as the
// accelerator (unless DT_NOPREFIX), "&&" is one "&".
std::vector<Line> LayOut(Font* f, const std::string& in, UINT format, int width) {
  // Starting with one line means that empty text still yields one line of height.
  std::vector<Line> lines(1);
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 < in.size() && in[i + 1] == '&') {
        lines.back().text += '&';
        ++i;
      } else if (i + 1 < in.size()) {
        // The marked character has not been added yet, so the current length is its index: "A&bc"
        // gives "Abc" with accel 1. A later mark on the same line replaces an earlier one, and a
        // lone "&" at the end is dropped.
        lines.back().accel = static_cast<int>(lines.back().text.size());
      }
      continue;
    }
    if ((c == '\n' || c == '\r') && !(format & DT_SINGLELINE)) {
      // A CR and LF pair counts as one break.
      if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      lines.emplace_back();
      continue;
    }
    if (c == '\t' && (format & DT_EXPANDTABS)) {
      lines.back().text += "        ";
      continue;
    }
    // Only reached for line breaks under DT_SINGLELINE, where they become spaces.
    if (c == '\r' || c == '\n') c = ' ';
    lines.back().text += c;
  }
  if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || width <= 0) return lines;
  std::vector<Line> wrapped;
  for (Line& l : lines) {
    std::string rest = l.text;
    int accel = l.accel;
    // Empty lines are kept, since the loop below adds nothing for them.
    if (rest.empty()) wrapped.push_back(l);
    while (!rest.empty()) {
      if (TextWidth(f, rest.data(), static_cast<int>(rest.size())) <= width) {
        wrapped.push_back({rest, accel});
        break;
      }
      // The longest run of whole words that fits; a word longer than the
      // line is cut where it overflows.
      size_t cut = 0;
      for (size_t j = 1; j <= rest.size(); ++j) {
        if (j == rest.size() || rest[j] == ' ') {
          if (TextWidth(f, rest.data(), static_cast<int>(j)) <= width)
            cut = j;
          else
            break;
        }
      }
      if (cut == 0) {
        // At least one character is taken even when it is wider than the line; otherwise rest
        // would never shrink and the loop would not end.
        cut = 1;
        while (cut < rest.size() && TextWidth(f, rest.data(), static_cast<int>(cut + 1)) <= width)
          ++cut;
      }
      Line piece{rest.substr(0, cut), accel >= 0 && accel < static_cast<int>(cut) ? accel : -1};
      wrapped.push_back(piece);
      // The index is rebased to what remains. For "file open" with accel 6 and a cut at 4 it
      // becomes 2, and skipping the space makes it 1, still the "p".
      accel = accel >= static_cast<int>(cut) ? accel - static_cast<int>(cut) : -1;
      size_t skip = cut;
      while (skip < rest.size() && rest[skip] == ' ') {
        ++skip;
        if (accel >= 0) --accel;
      }
      rest = rest.substr(skip);
    }
  }
  return wrapped;
}

}  // namespace

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  Dc* dc = DcOf(hdc);
  if (!dc || !text || !rect) return 0;
  std::string in = count < 0 ? std::string(text) : std::string(text, count);
  Font* f = dc->font;
  int width = rect->right - rect->left;
  std::vector<Line> lines = LayOut(f, in, format, width);
  int lh = f->tm.tmHeight;
  int total = lh * static_cast<int>(lines.size());
  // Measuring only: nothing is drawn or recorded. Lines were already wrapped to the incoming
  // width, and the rectangle then takes the width of the longest line and the height of them all.
  if (format & DT_CALCRECT) {
    int w = 0;
    for (auto& l : lines) w = std::max(w, TextWidth(f, l.text.data(), static_cast<int>(l.text.size())));
    rect->right = rect->left + w;
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  // Vertical placement applies to single-line text only; other text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lh) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lh;
  }
  for (Line& l : lines) {
    if ((format & DT_END_ELLIPSIS) &&
        TextWidth(f, l.text.data(), static_cast<int>(l.text.size())) > width) {
      // Characters are dropped from the end until the text and its dots fit. If even the dots are
      // too wide, they remain alone.
      while (!l.text.empty() &&
             TextWidth(f, (l.text + "...").data(), static_cast<int>(l.text.size() + 3)) > width)
        l.text.pop_back();
      l.text += "...";
      // A mark that now falls on the dots or beyond is dropped.
      if (l.accel >= static_cast<int>(l.text.size()) - 3) l.accel = -1;
    }
    int w = TextWidth(f, l.text.data(), static_cast<int>(l.text.size()));
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    UINT opts = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    ExtTextOutA(hdc, x, y, opts, rect, l.text.data(), static_cast<UINT>(l.text.size()), nullptr);
    if (l.accel >= 0 && l.accel < static_cast<int>(l.text.size())) {
      // The underline spans the difference between the text's width up to the marked character and
      // its width including it. It is drawn directly, so only the text of the line is recorded.
      int x1 = x + TextWidth(f, l.text.data(), l.accel);
      int x2 = x + TextWidth(f, l.text.data(), l.accel + 1);
      if (cairo_t* cr = Begin(dc)) {
        SetColour(cr, dc->text);
        cairo_rectangle(cr, x1, y + f->tm.tmAscent + 1, x2 - x1, 1);
        cairo_fill(cr);
        End(cr);
      }
    }
    y += lh;
  }
  return total;
}

