// Fonts: the system's faces found through fontconfig, realised with cairo at
// 96 logical pixels per inch, their metrics and text extents.
#include "gdi_internal.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace w95gdi {
namespace {

std::string Lower(std::string s) {
  // The cast matters for bytes above 0x7F: std::tolower is undefined for negative values other
  // than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One face found by fontconfig, kept for the life of the process.
struct Face {
  cairo_font_face_t* face = nullptr;
  std::string family;
  // These defaults stand when the font reports no positive ascent or descent, which keeps the
  // divisor in RealiseFont above zero.
  double ascent = 0.9, descent = 0.25;  // per em
};

// Looks a face up once for each family, bold and italic combination. References into a std::map
// survive later insertions, so the one returned stays valid while other faces are added.
const Face& FindFace(const std::string& family, bool bold, bool italic) {
  static std::map<std::tuple<std::string, bool, bool>, Face> cache;
  auto key = std::make_tuple(family, bold, italic);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Face f;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Fontconfig expects both substitutions before a match: the first applies the configured
  // aliases, the second fills in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  if (match) {
    FcChar8* fam = nullptr;
    // The match may be another family than the one asked for; its real name is kept here and ends
    // up in Font::realFace.
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch && fam)
      f.family = reinterpret_cast<const char*>(fam);
    f.face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  } else {
    // With no match at all, cairo's own font selection takes over under the requested name.
    f.face = cairo_toy_font_face_create(family.c_str(), italic ? CAIRO_FONT_SLANT_ITALIC
                                                                : CAIRO_FONT_SLANT_NORMAL,
                                        bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    f.family = family;
  }
  // Ascent and descent per em, measured unhinted at a large size.
  cairo_matrix_t m, id;
  // At 1000 pixels per em, dividing the extents by 1000 gives per-em values with little rounding:
  // an ascent of 928 becomes 0.928.
  cairo_matrix_init_scale(&m, 1000, 1000);
  cairo_matrix_init_identity(&id);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_scaled_font_t* sf = cairo_scaled_font_create(f.face, &m, &id, fo);
  cairo_font_extents_t fe;
  cairo_scaled_font_extents(sf, &fe);
  if (fe.ascent > 0) f.ascent = fe.ascent / 1000;
  if (fe.descent > 0) f.descent = fe.descent / 1000;
  cairo_scaled_font_destroy(sf);
  cairo_font_options_destroy(fo);
  return cache.emplace(key, f).first->second;
}

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2.
int RoundInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Code points of Windows-1252 0x80..0x9F.
const unsigned short kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// The comparison ignores case. A name not listed is returned as it came and left to fontconfig to
// match.
std::string MapFace(const std::string& face) {
  std::string f = Lower(face);
  if (f.empty() || f == "ms sans serif" || f == "system" || f == "ms shell dlg" || f == "helv" ||
      f == "small fonts")
    return "DejaVu Sans";
  if (f == "arial" || f == "helvetica") return "Liberation Sans";
  if (f == "times new roman" || f == "ms serif" || f == "times" || f == "tms rmn")
    return "Liberation Serif";
  if (f == "courier new" || f == "courier" || f == "fixedsys" || f == "terminal")
    return "Liberation Mono";
  return face;
}

Font::~Font() {
  if (scaled) cairo_scaled_font_destroy(scaled);
}

std::unique_ptr<Font> RealiseFont(const LOGFONTA& lfIn) {
  auto font = std::make_unique<Font>();
  font->lf = lfIn;
  // The caller's name may fill the whole array, so it is terminated before a string is built from
  // it.
  font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  const LOGFONTA& lf = font->lf;
  std::string asked = lf.lfFaceName;
  bool bold = lf.lfWeight >= 600;
  const Face& face = FindFace(MapFace(asked), bold, lf.lfItalic != 0);
  font->realFace = face.family;
  double cellPerEm = face.ascent + face.descent;
  int cell;
  // A negative height is the em size, a positive one the full cell. With 0.9 and 0.25 per em, -12
  // gives an em of 12 and a cell of 14 (13.8 rounded), while 16 gives a cell of 16 and an em of
  // about 13.9.
  if (lf.lfHeight < 0) {
    font->emPx = -static_cast<double>(lf.lfHeight);
    cell = std::max(1, RoundInt(font->emPx * cellPerEm));
  } else {
    // 0 asks for the face's default size: a 16-pixel cell for the system
    // font, the 8-point cell of the dialog face for the others.
    cell = lf.lfHeight;
    if (cell == 0) cell = Lower(asked) == "ms sans serif" ? 13 : 16;
    font->emPx = cell / cellPerEm;
  }
  TEXTMETRICA& tm = font->tm;
  tm.tmHeight = cell;
  tm.tmAscent = std::min(cell, RoundInt(cell * face.ascent / cellPerEm));
  // Taken as the remainder so that ascent and descent add up to the cell exactly: 16 splits into
  // 13 and 3 with the same ratios.
  tm.tmDescent = cell - tm.tmAscent;
  tm.tmInternalLeading = std::max(0, cell - RoundInt(font->emPx));
  tm.tmExternalLeading = 0;
  tm.tmWeight = lf.lfWeight == 0 ? FW_NORMAL : lf.lfWeight;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = W95_LOGPIXELS;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x80;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  tm.tmPitchAndFamily = VARIABLE_PITCH | FF_SWISS | 0x04 /* TrueType */;
  tm.tmCharSet = lf.lfCharSet;

  double sx = font->emPx;
  if (lf.lfWidth > 0) {
    // A given average width stretches the face horizontally.
    sx = font->emPx;  // measured below, then scaled
  }
  cairo_matrix_t m, id;
  cairo_matrix_init_scale(&m, sx, font->emPx);
  cairo_matrix_init_identity(&id);
  cairo_font_options_t* fo = cairo_font_options_create();
  // Hinted metrics bring advances to whole pixels, which suits the pixel-based layout built on
  // TextWidth.
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  font->scaled = cairo_scaled_font_create(face.face, &m, &id, fo);
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Half the divisor is added first, so the average of the 52 letters is rounded instead of cut
  // off.
  int avg = (TextWidth(font.get(), kAlphabet, 52) + 26) / 52;
  if (lf.lfWidth > 0 && avg > 0) {
    cairo_scaled_font_destroy(font->scaled);
    // Scales by the ratio of the wanted to the measured average: an em of 12 with average 6 and
    // lfWidth 9 gives sx = 18. The font is then rebuilt and measured again, since hinting can
    // shift the result.
    sx = font->emPx * lf.lfWidth / avg;
    cairo_matrix_init_scale(&m, sx, font->emPx);
    font->scaled = cairo_scaled_font_create(face.face, &m, &id, fo);
    avg = (TextWidth(font.get(), kAlphabet, 52) + 26) / 52;
  }
  cairo_font_options_destroy(fo);
  tm.tmAveCharWidth = std::max(1, avg);
  int maxw = 0;
  // The widest character is sought among printable ASCII only.
  for (int c = 0x20; c < 0x7F; ++c) {
    char ch = static_cast<char>(c);
    maxw = std::max(maxw, TextWidth(font.get(), &ch, 1));
  }
  tm.tmMaxCharWidth = maxw;
  return font;
}

// Reads bytes as Windows-1252. Those from 0xA0 up are their own code points, so 0xE9 becomes C3
// A9; 0x80 to 0x9F go through the table.
std::string ToUtf8(const char* text, int count) {
  std::string out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 && c < 0xA0) c = kCp1252High[c - 0x80];
    // Callers pass the result on as a C string, which a zero byte would cut short.
    if (c == 0) c = ' ';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Returns the advance, not the inked width, so trailing spaces count. The sum is rounded once for
// the whole run. A missing font or a count of zero or less gives 0.
int TextWidth(Font* f, const char* text, int count) {
  if (!f || !f->scaled || count <= 0) return 0;
  std::string u = ToUtf8(text, count);
  cairo_text_extents_t te;
  cairo_scaled_font_text_extents(f->scaled, u.c_str(), &te);
  return RoundInt(te.x_advance);
}

}  // namespace w95gdi

using namespace w95gdi;

namespace {
Font* FontOfDc(HDC hdc) {
  // A null handle means the system font, so text can be measured without a context. A handle that
  // is not known gives nullptr, and the callers then fail.
  if (!hdc) return SystemFont();
  Dc* dc = DcOf(hdc);
  return dc ? dc->font : nullptr;
}
}  // namespace

BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA tm) {
  Font* f = FontOfDc(hdc);
  if (!f || !tm) return FALSE;
  *tm = f->tm;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  Font* f = FontOfDc(hdc);
  // A count of zero is valid, even with null text: the width is 0 and the height still that of the
  // font.
  if (!f || !size || count < 0 || (count > 0 && !text)) return FALSE;
  size->cx = TextWidth(f, text, count);
  size->cy = f->tm.tmHeight;
  return TRUE;
}

BOOL GetTextExtentPointA(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  return GetTextExtentPoint32A(hdc, text, count, size);
}

// Reports the name the font was asked for, not the face that was found. Without a buffer it
// returns the size needed with the terminator; with one it returns the characters copied without
// it. "Arial" gives 6 and 5, or 3 with a count of 4.
int GetTextFaceA(HDC hdc, int count, LPSTR face) {
  Font* f = FontOfDc(hdc);
  if (!f) return 0;
  std::string name = f->lf.lfFaceName;
  if (!face) return static_cast<int>(name.size()) + 1;
  if (count <= 0) return 0;
  int n = std::min(count - 1, static_cast<int>(name.size()));
  std::memcpy(face, name.data(), n);
  face[n] = 0;
  return n;
}

LONG GetDialogBaseUnits() {
  // The system font's average character width and height.
  Font* f = SystemFont();
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Dividing by 26 gives twice the average width; adding 1 before halving rounds it. A total of
  // 364 gives 14, then 15 / 2 = 7.
  int x = (TextWidth(f, kAlphabet, 52) / 26 + 1) / 2;
  return MAKELONG(x, f->tm.tmHeight);
}

// Fontconfig keeps what it parsed from its configuration for the life of the
// process and never frees it: leak checkers of the programs built with them
// are told so.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
