// Recorded paints as text, one line per paint header and per operation, so
// that a paint made in one program can be read by a test in another.
#include "gdi_internal.h"
#include "../shared/escape_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Writes recorded paints as lines of tab-separated fields and reads them back. A "paint" line
// opens a paint and the "op" lines after it belong to it, so the order of lines carries the
// structure. Apart from the leading word and the operation's name, fields have the form key=value
// and are looked up by key, so the writer and the reader must agree on keys and number bases. Free
// text is escaped on the way out and unescaped only after splitting, which keeps tabs and line
// breaks inside it from being taken for separators.
const char* const kNames[] = {"moveto",    "lineto", "polyline", "polygon", "rectangle",
                              "roundrect", "ellipse", "fillrect", "framerect", "text",
                              "icon",      "pixel",  "scroll",   "focusrect"};
// An operation's kind is the index into the table, so the order of the names must match the kW95Op
// values.
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

// Texts in the tab-separated fields: the layer's escaping rule for a text.
std::string Escape(const std::string& s) { return w95text::EscapeText(s); }
std::string Unescape(const std::string& s) { return w95text::UnescapeText(s); }

std::string Rect(const RECT& r) {
  char b[64];
  std::snprintf(b, sizeof b, "%d,%d,%d,%d", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
  return b;
}

// All four numbers or nothing: "1,2,3" gives an empty rectangle at the origin, not a partly filled
// one.
RECT ParseRect(const std::string& s) {
  RECT r{0, 0, 0, 0};
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(s.c_str(), "%d,%d,%d,%d", &a, &b, &c, &d) == 4) r = {a, b, c, d};
  return r;
}

// Pads to at least six digits. COLORREF has red in the lowest byte, so RGB(1, 2, 3) is written as
// 030201.
std::string Hex(unsigned long v) {
  char b[24];
  std::snprintf(b, sizeof b, "%06lX", v);
  return b;
}

// Keeps empty fields: a line with n tabs gives n + 1 fields, and an empty line gives one empty
// field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    f.push_back(line.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return f;
}

}  // namespace

// A kind outside the table is written as "?". The parser finds no such name and leaves the kind at
// -1, which is written as "?" again.
const char* W95GdiOpName(int kind) {
  return kind >= 0 && kind < kNameCount ? kNames[kind] : "?";
}

std::string W95GdiFormatPaints(const std::vector<W95GdiPaint>& paints) {
  std::ostringstream o;
  for (const W95GdiPaint& p : paints) {
    o << "paint\thwnd=" << reinterpret_cast<uintptr_t>(p.hwnd) << "\tbegin=" << (p.beginPaint ? 1 : 0)
      << "\trect=" << Rect(p.paintRect) << "\n";
    for (const W95GdiOp& op : p.ops) {
      o << "op\t" << W95GdiOpName(op.kind) << "\tpts=";
      // The separator goes before every point but the first, as in "1,1;9,5;1,9".
      for (size_t i = 0; i < op.pts.size(); ++i)
        o << (i ? ";" : "") << op.pts[i].x << "," << op.pts[i].y;
      o << "\trect=" << Rect(op.rect) << "\tcorner=" << op.cx << "," << op.cy
        << "\ttext=" << Escape(op.text) << "\topt=" << op.options << "\tpen=" << op.penStyle << ","
        << op.penWidth << "," << Hex(op.penColour) << "\tbrush=" << (op.brushNull ? "null" : Hex(op.brushColour))
        << "\tface=" << Escape(op.fontFace) << "\treal=" << Escape(op.fontRealFace)
        << "\theight=" << op.fontHeight << "\tweight=" << op.fontWeight
        << "\tfg=" << Hex(op.textColour) << "\tbg=" << Hex(op.bkColour) << "\tbkmode=" << op.bkMode
        << "\ticon=" << op.icon << "\n";
    }
  }
  return o.str();
}

std::vector<W95GdiPaint> W95GdiParsePaints(const std::string& text) {
  std::vector<W95GdiPaint> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Split(line);
    if (f.empty()) continue;
    // Returns what follows "key=" in the first field that starts with it. The length check comes
    // first so that s[n] exists, and later '=' signs stay part of the value. A missing key gives
    // an empty string, which the number conversions below turn into 0.
    auto value = [&](const char* key) -> std::string {
      size_t n = std::strlen(key);
      for (const std::string& s : f)
        if (s.size() > n && s.compare(0, n, key) == 0 && s[n] == '=') return s.substr(n + 1);
      return {};
    };
    if (f[0] == "paint") {
      W95GdiPaint p;
      p.hwnd = reinterpret_cast<HWND>(std::strtoull(value("hwnd").c_str(), nullptr, 10));
      p.beginPaint = value("begin") == "1";
      p.paintRect = ParseRect(value("rect"));
      out.push_back(p);
    } else if (f[0] == "op" && f.size() > 1) {
      // An operation without a header before it gets a default paint, so out.back() below always
      // has an element.
      if (out.empty()) out.emplace_back();
      W95GdiOp op;
      op.kind = -1;
      for (int k = 0; k < kNameCount; ++k)
        if (f[1] == kNames[k]) op.kind = k;
      std::string pts = value("pts");
      std::istringstream ps(pts);
      std::string pt;
      while (std::getline(ps, pt, ';')) {
        int x = 0, y = 0;
        // A point that does not give two numbers is dropped, and the others are kept.
        if (std::sscanf(pt.c_str(), "%d,%d", &x, &y) == 2) op.pts.push_back({x, y});
      }
      op.rect = ParseRect(value("rect"));
      std::sscanf(value("corner").c_str(), "%d,%d", &op.cx, &op.cy);
      op.text = Unescape(value("text"));
      op.options = static_cast<UINT>(std::strtoul(value("opt").c_str(), nullptr, 10));
      // The %lx conversion needs an unsigned long, so the colour is read into a local first and
      // then narrowed. It stays 0 when the field is missing or cut short.
      unsigned long pc = 0;
      std::sscanf(value("pen").c_str(), "%d,%d,%lx", &op.penStyle, &op.penWidth, &pc);
      op.penColour = static_cast<COLORREF>(pc);
      std::string b = value("brush");
      op.brushNull = b == "null";
      op.brushColour = op.brushNull ? 0 : static_cast<COLORREF>(std::strtoul(b.c_str(), nullptr, 16));
      op.fontFace = Unescape(value("face"));
      op.fontRealFace = Unescape(value("real"));
      op.fontHeight = std::atoi(value("height").c_str());
      op.fontWeight = std::atoi(value("weight").c_str());
      op.textColour = static_cast<COLORREF>(std::strtoul(value("fg").c_str(), nullptr, 16));
      op.bkColour = static_cast<COLORREF>(std::strtoul(value("bg").c_str(), nullptr, 16));
      op.bkMode = std::atoi(value("bkmode").c_str());
      op.icon = static_cast<UINT_PTR>(std::strtoull(value("icon").c_str(), nullptr, 10));
      out.back().ops.push_back(std::move(op));
    }
  }
  return out;
}
