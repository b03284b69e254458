// GDI objects behind handles: pens, brushes, fonts and device contexts, the
// stock objects, selection and deletion, colours, modes and metrics.
#include "gdi_internal.h"

#include <w95/assert.h>

#include <cstring>
#include <map>

namespace w95gdi {
namespace {

// Two maps kept in step: objects owns each object under its handle, handles leads from the object
// back to that number. Register and Unregister change both together.
struct Table {
  std::map<uintptr_t, std::unique_ptr<Object>> objects;
  std::map<const Object*, uintptr_t> handles;
  // Grows by 4 with every registration and does not go back, so an old handle cannot come to mean
  // a newer object.
  uintptr_t next = 0x20000;
  int live = 0;  // non-stock objects
};
// Built on first use, so static initialisers elsewhere can create objects whatever order they run
// in.
Table& T() {
  static Table* t = new Table;  // never destroyed: contexts may outlive statics
  return *t;
}

// Plain pointers into the table, which owns the objects. The array positions follow the stock
// constants, counted from WHITE_BRUSH and WHITE_PEN.
struct Stock {
  Brush* brushes[6] = {};
  Pen* pens[3] = {};
  Font* system = nullptr;
  Font* gui = nullptr;
  Font* fixed = nullptr;
  Brush* sysBrushes[25] = {};
};
Stock& S();

Brush* MakeStockBrush(COLORREF c, bool null) {
  auto b = std::make_unique<Brush>();
  // Has to be set before Register, which leaves stock objects out of the live count.
  b->stock = true;
  b->colour = c;
  b->null = null;
  // Taken before the move, after which b is empty. The object itself stays where it is, so the
  // pointer remains valid.
  Brush* p = b.get();
  Register(std::move(b));
  return p;
}
Pen* MakeStockPen(COLORREF c, int style) {
  auto b = std::make_unique<Pen>();
  b->stock = true;
  b->colour = c;
  b->style = style;
  Pen* p = b.get();
  Register(std::move(b));
  return p;
}
Font* MakeStockFont(int height, const char* face, int weight) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  // The structure was zeroed and at most LF_FACESIZE - 1 characters are copied, so a long name is
  // cut and still ends in a null byte.
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  auto f = RealiseFont(lf);
  f->stock = true;
  Font* p = f.get();
  Register(std::move(f));
  return p;
}

// Builds the whole set on the first call. Nothing called from the initialiser may call S() again,
// since re-entering a static's initialisation is undefined.
Stock& S() {
  static Stock* s = [] {
    auto* st = new Stock;
    st->brushes[0] = MakeStockBrush(RGB(255, 255, 255), false);
    st->brushes[1] = MakeStockBrush(RGB(192, 192, 192), false);
    st->brushes[2] = MakeStockBrush(RGB(128, 128, 128), false);
    st->brushes[3] = MakeStockBrush(RGB(64, 64, 64), false);
    st->brushes[4] = MakeStockBrush(RGB(0, 0, 0), false);
    st->brushes[5] = MakeStockBrush(0, true);
    st->pens[0] = MakeStockPen(RGB(255, 255, 255), PS_SOLID);
    // Position 1 is the default pen of a new context, as brush 0 is its default brush.
    st->pens[1] = MakeStockPen(RGB(0, 0, 0), PS_SOLID);
    st->pens[2] = MakeStockPen(0, PS_NULL);
    // Positive heights fix the cell at 16 pixels; the -11 of the next font fixes the character
    // height and lets the leading come on top.
    st->system = MakeStockFont(16, "System", FW_BOLD);
    st->gui = MakeStockFont(-11, "MS Sans Serif", FW_NORMAL);
    st->fixed = MakeStockFont(16, "Courier New", FW_NORMAL);
    // One brush per system colour, at the index GetSysColor uses. Both tables have 25 entries and
    // must grow together.
    for (int i = 0; i < 25; ++i) st->sysBrushes[i] = MakeStockBrush(GetSysColor(i), false);
    return st;
  }();
  return *s;
}

}  // namespace

// Unknown and null handles give null, as no object is registered under 0. The table keeps
// ownership, so the pointer is good until Unregister.
Object* Lookup(const void* handle) {
  auto& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.get();
}

void* Register(std::unique_ptr<Object> o) {
  auto& t = T();
  uintptr_t h = t.next;
  t.next += 4;
  if (!o->stock) ++t.live;
  // The reverse entry comes first because the next line moves the pointer out of o.
  t.handles[o.get()] = h;
  t.objects[h] = std::move(o);
  return reinterpret_cast<void*>(h);
}

void* HandleOf(const Object* o) {
  if (!o) return nullptr;
  auto& t = T();
  auto it = t.handles.find(o);
  return it == t.handles.end() ? nullptr : reinterpret_cast<void*>(it->second);
}

// The reverse entry is erased first, while the object's address can still be read. Erasing from
// objects then destroys the object, and with it every pointer to it goes bad.
void Unregister(void* handle) {
  auto& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return;
  if (!it->second->stock) --t.live;
  t.handles.erase(it->second.get());
  t.objects.erase(it);
}

// Neither this nor StockBrush checks the index; GetStockObject does so before calling.
Pen* StockPen(int index) { return S().pens[index]; }
Brush* StockBrush(int index) { return S().brushes[index]; }
// Any index without a case of its own gets the system font, SYSTEM_FONT included.
Font* StockFont(int index) {
  switch (index) {
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      return S().gui;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return S().fixed;
    default:
      return S().system;
  }
}
Font* SystemFont() { return S().system; }

Dc* NewDc(HDC* out) {
  auto d = std::make_unique<Dc>();
  // The defaults are stock objects, which DeleteObject leaves alone, so a fresh context cannot
  // lose what it points to.
  d->pen = StockPen(1);
  d->brush = StockBrush(0);
  d->font = SystemFont();
  Dc* p = d.get();
  *out = static_cast<HDC>(Register(std::move(d)));
  return p;
}

// The kind is checked first, so the handle of a pen or font passed by mistake is not removed.
// Selection counts are left as they are; FreeDcAndSelections handles those.
void FreeDc(HDC h) {
  if (DcOf(h)) Unregister(h);
}

// Counts are lowered before the context goes, because its pointers are needed for that. Saved
// states hold counts of their own. Afterwards dc points to freed memory.
void FreeDcAndSelections(HDC h, Dc* dc) {
  Unselect(*dc);
  for (auto& s : dc->saved) Unselect(s);
  FreeDc(h);
}

}  // namespace w95gdi

using namespace w95gdi;

HGDIOBJ GetStockObject(int index) {
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return HandleOf(StockBrush(index));
  // Pens follow the brushes in the numbering, so the index is shifted: BLACK_PEN is 7 and
  // WHITE_PEN 6, which gives position 1.
  if (index >= WHITE_PEN && index <= NULL_PEN) return HandleOf(StockPen(index - WHITE_PEN));
  // DEFAULT_PALETTE lies inside the range of the fonts but is not one, so it falls through to
  // null.
  if (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != DEFAULT_PALETTE)
    return HandleOf(StockFont(index));
  return nullptr;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  auto p = std::make_unique<Pen>();
  p->style = style;
  // A width of 0 means the thinnest line, one pixel, and negative widths are treated alike.
  p->width = width < 1 ? 1 : width;
  // Keeps the three colour bytes and drops the flag byte on top: 0x02123456 becomes 0x123456.
  // Brushes and context colours are cut in the same way, so they compare equal to plain RGB
  // values.
  p->colour = colour & 0xFFFFFF;
  return static_cast<HPEN>(Register(std::move(p)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  // The width of a LOGPEN is a POINT of which x alone is used.
  return lp ? CreatePen(lp->lopnStyle, lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto b = std::make_unique<Brush>();
  b->colour = colour & 0xFFFFFF;
  return static_cast<HBRUSH>(Register(std::move(b)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  auto b = std::make_unique<Brush>();
  b->colour = lb->lbColor & 0xFFFFFF;
  // BS_NULL is the one style told apart; others are kept as a solid brush of lbColor.
  b->null = lb->lbStyle == BS_NULL;
  return static_cast<HBRUSH>(Register(std::move(b)));
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) return nullptr;
  auto f = RealiseFont(*lf);
  // Nothing has been registered at this point, so a font that cannot be realised leaves no handle
  // behind.
  if (!f) return nullptr;
  return static_cast<HFONT>(Register(std::move(f)));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// The kind of the object decides which slot of the context it takes. The former occupant's handle
// is returned so that the caller can select it back.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  Dc* dc = DcOf(hdc);
  Object* o = Lookup(obj);
  if (!dc || !o) return nullptr;
  Object* old = nullptr;
  switch (o->kind) {
    case Kind::Pen:
      old = dc->pen;
      dc->pen = static_cast<Pen*>(o);
      break;
    case Kind::Brush:
      old = dc->brush;
      dc->brush = static_cast<Brush*>(o);
      break;
    case Kind::Font:
      old = dc->font;
      dc->font = static_cast<Font*>(o);
      break;
    // A context cannot be selected into another; this leaves before any count has changed.
    default:
      return nullptr;
  }
  // Reselecting the current object leaves its count as it was, for example 1, 2, 1.
  ++o->selectedIn;
  if (old) --old->selectedIn;
  return HandleOf(old);
}

BOOL DeleteObject(HGDIOBJ obj) {
  Object* o = Lookup(obj);
  // Contexts are refused here because they also have selections to release, which
  // FreeDcAndSelections does.
  if (!o || o->kind == Kind::Dc) return FALSE;
  if (o->stock) return TRUE;  // stock objects are never deleted
  // Deleting a selected object would leave a context pointing at nothing;
  // Windows refuses it, and so do we.
  if (o->selectedIn > 0) return FALSE;
  Unregister(obj);
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  Object* o = Lookup(obj);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen:
      return OBJ_PEN;
    case Kind::Brush:
      return OBJ_BRUSH;
    case Kind::Font:
      return OBJ_FONT;
    case Kind::Dc:
      return static_cast<Dc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

// Without a buffer the result is the size needed. With one, at most size bytes are copied and
// their number returned, so a short buffer gets the front of the structure. Contexts give 0.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  Object* o = Lookup(obj);
  if (!o) return 0;
  if (auto* f = dynamic_cast<Font*>(o)) {
    if (!out) return sizeof(LOGFONTA);
    int n = size < static_cast<int>(sizeof(LOGFONTA)) ? size : static_cast<int>(sizeof(LOGFONTA));
    std::memcpy(out, &f->lf, n);
    return n;
  }
  if (auto* p = dynamic_cast<Pen*>(o)) {
    LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->colour};
    if (!out) return sizeof lp;
    int n = size < static_cast<int>(sizeof lp) ? size : static_cast<int>(sizeof lp);
    std::memcpy(out, &lp, n);
    return n;
  }
  if (auto* b = dynamic_cast<Brush*>(o)) {
    LOGBRUSH lb{static_cast<UINT>(b->null ? BS_NULL : BS_SOLID), b->colour, 0};
    if (!out) return sizeof lb;
    int n = size < static_cast<int>(sizeof lb) ? size : static_cast<int>(sizeof lb);
    std::memcpy(out, &lb, n);
    return n;
  }
  return 0;
}

// The result is a handle looked up from the selected object, so it equals the one its creator
// received.
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  Dc* dc = DcOf(hdc);
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN:
      return HandleOf(dc->pen);
    case OBJ_BRUSH:
      return HandleOf(dc->brush);
    case OBJ_FONT:
      return HandleOf(dc->font);
  }
  return nullptr;
}

// Sets a colour of a context: the former one, CLR_INVALID without a context.
static COLORREF SwapColour(HDC hdc, COLORREF Dc::*pColour, COLORREF colour) {
  Dc* dc = DcOf(hdc);
  if (!dc) return CLR_INVALID;
  // pColour is a pointer to a member, so the same code serves the background and the text colour.
  COLORREF old = dc->*pColour;
  dc->*pColour = colour & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) { return SwapColour(hdc, &Dc::bk, colour); }
COLORREF GetBkColor(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->bk : CLR_INVALID;
}
COLORREF SetTextColor(HDC hdc, COLORREF colour) { return SwapColour(hdc, &Dc::text, colour); }
COLORREF GetTextColor(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->text : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
  Dc* dc = DcOf(hdc);
  // 0 can signal failure because neither TRANSPARENT (1) nor OPAQUE (2) has that value. A bad mode
  // leaves the current one in force.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int GetBkMode(HDC hdc) {
  Dc* dc = DcOf(hdc);
  return dc ? dc->bkMode : 0;
}
// The requested alignment is ignored; a valid context reports TA_LEFT as the former setting.
UINT SetTextAlign(HDC hdc, UINT) { return DcOf(hdc) ? TA_LEFT : GDI_ERROR; }

int SaveDC(HDC hdc) {
  Dc* dc = DcOf(hdc);
  if (!dc) return 0;
  // The surface, the origin and the recorded operations are not part of a saved state, so a
  // restore does not take back drawing.
  dc->saved.push_back({dc->pen, dc->brush, dc->font, dc->bk, dc->text, dc->bkMode, dc->cur,
                       dc->clipped, dc->clip});
  // A saved state counts as a selection of its own. Without this, an object selected out after
  // SaveDC could be deleted and RestoreDC would bring back a dangling pointer.
  for (Object* o : {static_cast<Object*>(dc->pen), static_cast<Object*>(dc->brush),
                    static_cast<Object*>(dc->font)})
    ++o->selectedIn;
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  Dc* dc = DcOf(hdc);
  if (!dc || dc->saved.empty()) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Positive levels are absolute, negative ones count from the newest: with three states saved, -1
  // is level 3 and -2 is level 2.
  int level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return FALSE;
  // Pops from the newest down to the wanted level. Of three states, level 2 drops the third,
  // applies the second and keeps the first.
  while (static_cast<int>(dc->saved.size()) >= level) {
    // A copy, since pop_back destroys the element.
    Dc::Saved s = dc->saved.back();
    dc->saved.pop_back();
    if (static_cast<int>(dc->saved.size()) + 1 == level) {
      // The context gives up its current objects and takes over the counts the saved state already
      // held, so nothing is raised here.
      Unselect(*dc);
      dc->pen = s.pen;
      dc->brush = s.brush;
      dc->font = s.font;
      dc->bk = s.bk;
      dc->text = s.text;
      dc->bkMode = s.bkMode;
      dc->cur = s.cur;
      dc->clipped = s.clipped;
      dc->clip = s.clip;
    } else {
      // A skipped state is not applied, but its objects have to be released or they could not be
      // deleted later.
      Unselect(s);
    }
  }
  return TRUE;
}

DWORD GetSysColor(int index) {
  // The standard colours of the system's default scheme.
  static const COLORREF k[25] = {
      RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
      RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
      RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
      RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),
      RGB(255, 255, 225)};
  // Out of range gives 0, which is also black, so the result alone does not show a bad index.
  if (index < 0 || index >= 25) return 0;
  return k[index];
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 25) return nullptr;
  // These are stock brushes: callers get the same handle each time, and deleting it has no effect.
  return static_cast<HBRUSH>(HandleOf(S().sysBrushes[index]));
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return W95_SCREEN_WIDTH;
    case SM_CYSCREEN:
      return W95_SCREEN_HEIGHT;
    case SM_CYFULLSCREEN:
      // The full-screen client area is the screen less a caption of 18 pixels, the same number as
      // SM_CYCAPTION.
      return W95_SCREEN_HEIGHT - 18;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 16;
    case SM_CYCAPTION:
      return 18;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 18;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
  }
  return 0;
}

int GetDeviceCaps(HDC hdc, int index) {
  // A null handle is allowed and answers for the screen; a non-null one that names no context
  // gives 0.
  if (hdc && !DcOf(hdc)) return 0;
  Dc* dc = DcOf(hdc);
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return W95_LOGPIXELS;
    case HORZRES:
      // A memory context reports the size of its own surface; others report the screen's, even if
      // their surface is smaller.
      return dc && dc->memory && dc->surface ? dc->surface->width : W95_SCREEN_WIDTH;
    case VERTRES:
      return dc && dc->memory && dc->surface ? dc->surface->height : W95_SCREEN_HEIGHT;
    case HORZSIZE:
      // Millimetres from pixels at 25.4 to the inch, in whole numbers: 640 pixels at 96 per inch
      // give 640 * 254 / 960 = 169. Multiplying first keeps the precision.
      return W95_SCREEN_WIDTH * 254 / (W95_LOGPIXELS * 10);
    case VERTSIZE:
      return W95_SCREEN_HEIGHT * 254 / (W95_LOGPIXELS * 10);
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // At 24 bits there is no colour table to count, which is reported as -1.
      return -1;
  }
  return 0;
}

// Counts contexts as well as pens, brushes and fonts, so a context left open shows up as a leak
// too.
int W95GdiObjectCount() { return T().live; }

std::string W95GdiFontRealFace(HFONT font) {
  Font* f = FontOf(font);
  return f ? f->realFace : std::string();
}
