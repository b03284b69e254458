// Rectangles and the shown cursor.
#include <w95/gdi.h>

#include <algorithm>

namespace {
HCURSOR g_hcursor = nullptr;
}

// Returns the former cursor so that a caller can put it back later. Null is stored like any other
// value.
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_hcursor;
  g_hcursor = cursor;
  return old;
}
HCURSOR GetCursor() { return g_hcursor; }

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Both sides move, so the width changes by 2 * dx: {10, 10, 20, 20} with 2, 2 becomes {8, 8, 22,
// 22}. Negative amounts shrink.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
// A null pointer, equal edges and reversed edges all count as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local, so dst may be a or b. Rectangles that merely touch, such as x 0..10 and
  // 10..20, give left 10 and right 10, which is empty.
  RECT i{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&i)) {
    *dst = {0, 0, 0, 0};
    return FALSE;
  }
  *dst = i;
  return TRUE;
}
// An empty rectangle adds nothing, wherever it lies.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  if (IsRectEmpty(a)) {
    *dst = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *dst = *a;
  } else {
    *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(dst);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
// Right and bottom are outside, so a point on a shared edge belongs to one of two neighbours.
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
