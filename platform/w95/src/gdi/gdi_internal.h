// Inside the GDI: objects behind the handles, device contexts, surfaces.
#pragma once

#include <w95/gdi.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace w95gdi {

enum class Kind { Pen, Brush, Font, Dc };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;
  int selectedIn = 0;  // number of contexts that have it selected
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  bool null = false;
  COLORREF colour = 0;
};

// A font realised at the screen's resolution.
struct Font : Object {
  Font() : Object(Kind::Font) {}
  ~Font() override;
  LOGFONTA lf{};
  std::string realFace;
  cairo_scaled_font_t* scaled = nullptr;
  double emPx = 0;
  TEXTMETRICA tm{};
};

// A drawing surface shared by every context that draws on it.
struct Surface {
  ~Surface();
  cairo_surface_t* image = nullptr;
  int width = 0;
  int height = 0;
};
using SurfacePtr = std::shared_ptr<Surface>;
SurfacePtr NewSurface(int width, int height, COLORREF fill);

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  SurfacePtr surface;        // null: screen context (measure and record only)
  HWND hwnd = nullptr;
  bool paint = false;        // made by BeginPaint
  bool memory = false;       // made by CreateCompatibleDC / W95CreateSurfaceDC
  POINT origin{0, 0};        // logical (0, 0) on the surface
  bool clipped = false;      // false: the whole surface
  std::vector<RECT> clip;    // surface coordinates; drawing only inside these
  Pen* pen = nullptr;
  Brush* brush = nullptr;
  Font* font = nullptr;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = 0;
  int bkMode = OPAQUE;
  POINT cur{0, 0};
  std::vector<W95GdiOp> ops;
  struct Saved {
    Pen* pen;
    Brush* brush;
    Font* font;
    COLORREF bk, text;
    int bkMode;
    POINT cur;
    bool clipped;
    std::vector<RECT> clip;
  };
  std::vector<Saved> saved;
};

// Handles.
Object* Lookup(const void* handle);
template <class T>
T* As(const void* handle, Kind k) {
  Object* o = Lookup(handle);
  return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
inline Dc* DcOf(HDC h) { return As<Dc>(h, Kind::Dc); }
inline Pen* PenOf(HGDIOBJ h) { return As<Pen>(h, Kind::Pen); }
inline Brush* BrushOf(HGDIOBJ h) { return As<Brush>(h, Kind::Brush); }
inline Font* FontOf(HGDIOBJ h) { return As<Font>(h, Kind::Font); }
void* Register(std::unique_ptr<Object> o);
void* HandleOf(const Object* o);
void Unregister(void* handle);

Pen* StockPen(int index);
Brush* StockBrush(int index);
Font* StockFont(int index);
Font* SystemFont();  // the context default: "System", 16-pixel cell

// A new context with the defaults (black pen, white brush, system font).
Dc* NewDc(HDC* out);
void FreeDc(HDC h);
// The pen, brush and font of a context, or of one of its saved states, are no
// longer selected there.
template <class State>
void Unselect(const State& s) {
  --s.pen->selectedIn;
  --s.brush->selectedIn;
  --s.font->selectedIn;
}
// Unselects the objects of a context and of all its saved states, then frees it.
void FreeDcAndSelections(HDC h, Dc* dc);

// Fonts.
std::unique_ptr<Font> RealiseFont(const LOGFONTA& lf);
std::string MapFace(const std::string& face);
int TextWidth(Font* f, const char* text, int count);
// Windows-1252 bytes as UTF-8.
std::string ToUtf8(const char* text, int count);

// Drawing primitives in surface coordinates, under the context's clip.
void FillSurfaceRect(Dc* dc, int l, int t, int r, int b, COLORREF c);
cairo_t* Begin(Dc* dc);  // cairo context clipped for dc, or null when no surface
void End(cairo_t* cr);
inline void SetColour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Recording.
W95GdiOp MakeOp(Dc* dc, int kind);
void Record(Dc* dc, W95GdiOp op);

}  // namespace w95gdi
