// REGEDIT4 text: reading with a clear report of the first malformed line, and
// writing so that every stored byte comes back the same.
#include "regfile.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace w95reg {

// A name's place here is the index of its root in Hive::roots, and kShort in RootIndex follows the
// same order, so they must change together.
const char* const kRootNames[kRoots] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                        "HKEY_USERS"};

int RootIndex(std::string_view name) {
  static const char* const kShort[kRoots] = {"HKCR", "HKCU", "HKLM", "HKU"};
  // Copied because strcasecmp needs a terminating NUL, which a string_view does not promise.
  std::string n(name);
  for (int i = 0; i < kRoots; ++i)
    if (!strcasecmp(n.c_str(), kRootNames[i]) || !strcasecmp(n.c_str(), kShort[i])) return i;
  return -1;
}

// Compares byte by byte without regard to case. The casts keep bytes from 0x80 up from reaching
// tolower as negative numbers.
static bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// Each subkey is its own heap object, so the pointer stays good while more subkeys are added,
// until that key or a parent is removed. Parse depends on this for its current key.
Key* Key::Sub(std::string_view n) const {
  for (auto& k : subkeys)
    if (SameName(k->name, n)) return k.get();
  return nullptr;
}

// A name that differs only in case finds the existing key, which keeps its first spelling.
// Repeated [KEY] lines therefore add to one key.
Key* Key::MakeSub(std::string_view n) {
  if (Key* k = Sub(n)) return k;
  subkeys.push_back(std::make_unique<Key>());
  subkeys.back()->name = std::string(n);
  return subkeys.back().get();
}

// Erasing the entry frees the key with everything below it, so pointers into that subtree are dead
// afterwards.
bool Key::RemoveSub(std::string_view n) {
  for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
    if (SameName((*it)->name, n)) {
      subkeys.erase(it);
      return true;
    }
  return false;
}

// The values are stored in the list itself, so unlike Sub's result this pointer is good only until
// a value is added or removed. The empty name is the key's default value.
Value* Key::Val(std::string_view n) {
  for (auto& v : values)
    if (SameName(v.name, n)) return &v;
  return nullptr;
}

bool Key::RemoveVal(std::string_view n) {
  for (auto it = values.begin(); it != values.end(); ++it)
    if (SameName(it->name, n)) {
      values.erase(it);
      return true;
    }
  return false;
}

// An existing value is overwritten in place, keeping its position and spelling; when a file gives
// a name twice under one key, the later line wins.
void Key::SetVal(std::string_view n, unsigned long type, std::string data) {
  if (Value* v = Val(n)) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  values.push_back(Value{std::string(n), type, std::move(data)});
}

// ---- Reading -----------------------------------------------------------------------
namespace {

// A logical line and the number of the file line it began on, for error reports.
struct Line {
  int number;
  std::string text;
};

// Also drops a carriage return at the end, so files with CRLF line ends read like those with LF.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// Returns false so that callers can report and leave in one statement; pErr must not be null.
bool Fail(std::string* pErr, int line, const std::string& what) {
  *pErr = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Reads a quoted text at s[*pos] ('"' there); escapes \\ and \".
bool Quoted(const std::string& s, size_t* pos, std::string* out) {
  // Starts past the opening quote. On success *pos is moved just past the closing one; on failure
  // it stays, though out may hold part of the text.
  size_t i = *pos + 1;
  out->clear();
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      char n = s[i + 1];
      // Only the two escapes that QuoteText writes are known; any other, such as \n, makes the
      // text malformed.
      if (n != '\\' && n != '"') return false;
      *out += n;
      i += 2;
      continue;
    }
    *out += c;
    ++i;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two-digit bytes parted by commas: "01,ff" takes 01, steps over the comma and takes ff.
// "1,ff" fails because the comma is no hex digit.
bool HexBytes(std::string_view s, std::string* out) {
  out->clear();
  std::string t;
  for (char c : s)
    if (c != ' ' && c != '\t') t += c;
  // No digits at all is valid and means a value with zero bytes.
  if (t.empty()) return true;
  size_t i = 0;
  for (;;) {
    if (i + 2 > t.size()) return false;
    int h = HexDigit(t[i]), l = HexDigit(t[i + 1]);
    if (h < 0 || l < 0) return false;
    *out += (char)(h * 16 + l);
    i += 2;
    if (i == t.size()) return true;
    if (t[i] != ',') return false;
    ++i;
    if (i == t.size()) return true;  // a trailing comma is accepted
  }
}

}  // namespace

// Empties the hive, joins continued lines, then reads line by line. On failure pErr names the
// line, and the hive keeps whatever was read before it, so a caller must not take it for the whole
// file.
bool Parse(std::string_view text, Hive* out, std::string* pErr) {
  for (auto& r : out->roots) {
    r.values.clear();
    r.subkeys.clear();
  }
  for (int i = 0; i < kRoots; ++i) out->roots[i].name = kRootNames[i];
  // Lines, with the continuation of a line that ends in "\" joined in.
  std::vector<Line> lines;
  int number = 0;
  size_t pos = 0;
  bool fJoin = false;
  // Equality is let in so that an empty text, or the empty rest after a final newline, still makes
  // one line; the break below ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    ++number;
    for (char c : raw)
      if (c == '\0') return Fail(pErr, number, "the line holds a NUL byte");
    std::string t = Trim(raw);
    if (fJoin) {
      // Joined text keeps the number of the line it began on, so an error in continued hex data is
      // reported there.
      lines.back().text += t;
    } else {
      lines.push_back(Line{number, t});
    }
    // Hex data continues on the next line after a final "\".
    const std::string& l = lines.back().text;
    // Tested on the joined text, so data can run over many lines. A final backslash on a comment
    // or key line joins nothing.
    fJoin = !l.empty() && l.back() == '\\' && (l[0] == '"' || l[0] == '@') && l.find("=hex") != std::string::npos;
    // The backslash must go, since HexBytes would take it for a bad digit.
    if (fJoin) lines.back().text.pop_back();
    if (end == text.size()) break;
    pos = end + 1;
  }
  size_t i = 0;
  while (i < lines.size() && lines[i].text.empty()) ++i;
  if (i == lines.size()) return true;  // an empty file is an empty registry
  if (lines[i].text != "REGEDIT4") return Fail(pErr, lines[i].number, "the file does not begin with REGEDIT4");
  // The key that value lines go to; null until the first key line has been read.
  Key* cur = nullptr;
  for (++i; i < lines.size(); ++i) {
    const std::string& l = lines[i].text;
    int n = lines[i].number;
    if (l.empty() || l[0] == ';') continue;
    if (l[0] == '[') {
      if (l.back() != ']') return Fail(pErr, n, "a key line must end with ']'");
      std::string path = l.substr(1, l.size() - 2);
      if (path.empty()) return Fail(pErr, n, "empty key name");
      if (path[0] == '-') return Fail(pErr, n, "key deletion lines ([-KEY]) are not supported");
      std::vector<std::string> parts;
      std::string part;
      // "HKLM\Software\X" splits into three parts: the root and two nested keys. A doubled or
      // final backslash leaves an empty part, which is refused below.
      for (char c : path) {
        if (c == '\\') {
          parts.push_back(part);
          part.clear();
        } else {
          part += c;
        }
      }
      parts.push_back(part);
      int root = RootIndex(parts[0]);
      if (root < 0) return Fail(pErr, n, "unknown root key '" + parts[0] + "'");
      cur = &out->roots[root];
      for (size_t k = 1; k < parts.size(); ++k) {
        if (parts[k].empty()) return Fail(pErr, n, "empty key name component");
        if (parts[k].size() > 255) return Fail(pErr, n, "key name component longer than 255 characters");
        // Read as unsigned, so bytes from 0x80 up pass and only codes below 0x20 are refused.
        for (unsigned char c : parts[k])
          if (c < 0x20) return Fail(pErr, n, "control character in key name");
        // Limits keys to 64 levels below the root, which also bounds how deep WriteKey recurses
        // for a hive read here.
        if (k > 64) return Fail(pErr, n, "key nested too deep");
        // Missing parents are made on the way, and a key with no value lines still comes to exist.
        cur = cur->MakeSub(parts[k]);
      }
      continue;
    }
    if (l[0] != '"' && l[0] != '@') return Fail(pErr, n, "expected a [KEY] line or a \"name\"=value line");
    if (!cur) return Fail(pErr, n, "a value before the first [KEY] line");
    std::string name;
    size_t p = 0;
    // "@" leaves the name empty, which is how the default value is stored.
    if (l[0] == '@') {
      p = 1;
    } else if (!Quoted(l, &p, &name)) {
      return Fail(pErr, n, "unterminated or badly escaped value name");
    }
    while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
    if (p >= l.size() || l[p] != '=') return Fail(pErr, n, "expected '=' after the value name");
    ++p;
    while (p < l.size() && (l[p] == ' ' || l[p] == '\t')) ++p;
    std::string rest = l.substr(p);
    if (rest.empty()) return Fail(pErr, n, "missing value data");
    if (rest[0] == '"') {
      std::string s;
      size_t q = 0;
      if (!Quoted(rest, &q, &s)) return Fail(pErr, n, "unterminated or badly escaped string");
      if (!Trim(rest.substr(q)).empty()) return Fail(pErr, n, "text after the closing quote");
      // The stored data includes the ending NUL, so "" is one byte; PlainText looks for it and
      // WriteValue leaves it out.
      s += '\0';
      cur->SetVal(name, 1 /* REG_SZ */, s);
    } else if (rest.rfind("dword:", 0) == 0) {
      std::string h = Trim(rest.substr(6));
      // Eight digits at most keep the number within 32 bits.
      if (h.empty() || h.size() > 8) return Fail(pErr, n, "dword: needs 1 to 8 hex digits");
      unsigned long v = 0;
      for (char c : h) {
        int d = HexDigit(c);
        if (d < 0) return Fail(pErr, n, "dword: needs 1 to 8 hex digits");
        v = v * 16 + (unsigned long)d;
      }
      std::string b(4, '\0');
      // Stored lowest byte first: dword:00000102 becomes 02 01 00 00.
      for (int k = 0; k < 4; ++k) b[k] = (char)((v >> (8 * k)) & 0xFF);
      cur->SetVal(name, 4 /* REG_DWORD */, b);
    } else if (rest.rfind("hex", 0) == 0) {
      unsigned long type = 3;  // REG_BINARY
      size_t q = 3;
      if (q < rest.size() && rest[q] == '(') {
        size_t close = rest.find(')', q);
        // The type needs 1 to 8 digits between the brackets: in "hex(2):" q is 3 and close is 5,
        // so there is one.
        if (close == std::string::npos || close == q + 1 || close - q - 1 > 8)
          return Fail(pErr, n, "hex(TYPE): needs a hex type number");
        type = 0;
        for (size_t k = q + 1; k < close; ++k) {
          int d = HexDigit(rest[k]);
          if (d < 0) return Fail(pErr, n, "hex(TYPE): needs a hex type number");
          type = type * 16 + (unsigned long)d;
        }
        q = close + 1;
      }
      if (q >= rest.size() || rest[q] != ':') return Fail(pErr, n, "expected ':' after hex");
      std::string b;
      if (!HexBytes(std::string_view(rest).substr(q + 1), &b))
        return Fail(pErr, n, "hex data must be two-digit hex bytes separated by commas");
      // The type is stored as given and the data is not checked against it, so a hex(4) value may
      // have any length.
      cur->SetVal(name, type, b);
    } else if (rest == "-") {
      return Fail(pErr, n, "value deletion lines (\"name\"=-) are not supported");
    } else {
      return Fail(pErr, n, "unknown value data (expected \"text\", dword:, hex: or hex(TYPE):)");
    }
  }
  return true;
}

// ---- Writing -----------------------------------------------------------------------
namespace {

// The reverse of Quoted: C:\a is written as "C:\\a".
std::string QuoteText(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  q += '"';
  return q;
}

// True only for data with a single NUL, at its end, and no other byte below 0x20. Text without its
// NUL must go as hex, because reading a quoted text adds one; a newline would split the line.
bool PlainText(const std::string& data) {
  if (data.empty() || data.back() != '\0') return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if ((unsigned char)data[i] < 0x20) return false;  // NUL and control characters go as hex
  return true;
}

void HexData(const std::string& head, const std::string& data, std::string* out) {
  std::string line = head;
  char b[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", (unsigned char)data[i]);
    line += b;
    if (i + 1 < data.size()) {
      line += ',';
      // Breaks only after a comma with another byte to come, so the last line has no backslash.
      // Parse trims the two-space indent when it joins the lines. The head counts too, so a long
      // name may leave one byte on the first line.
      if (line.size() > 76) {
        *out += line + "\\\n";
        line = "  ";
      }
    }
  }
  *out += line + "\n";
}

void WriteValue(const Value& v, std::string* out) {
  std::string head = v.name.empty() ? "@=" : QuoteText(v.name) + "=";
  if (v.type == 1 && PlainText(v.data)) {
    *out += head + QuoteText(v.data.substr(0, v.data.size() - 1)) + "\n";
  } else if (v.type == 4 && v.data.size() == 4) {
    // A type 4 value of another size falls through to hex(4), since dword: reads back as exactly
    // four bytes.
    unsigned long x = 0;
    // Goes from the highest byte down: 02 01 00 00 gives 0x102.
    for (int k = 3; k >= 0; --k) x = x * 256 + (unsigned char)v.data[k];
    char b[16];
    std::snprintf(b, sizeof b, "dword:%08lx", x);
    *out += head + b + "\n";
  } else if (v.type == 3) {
    // Plain hex: reads back as type 3, so no type number is needed.
    HexData(head + "hex:", v.data, out);
  } else {
    char b[24];
    // Takes the remaining types and also text that PlainText refused, which goes out as hex(1).
    std::snprintf(b, sizeof b, "hex(%lx):", v.type);
    HexData(head + b, v.data, out);
  }
}

}  // namespace

// Writes the key's line even if it has no values, so that an empty key comes back, then its values
// before its subkeys, because a value line belongs to the key line last read.
void WriteKey(const Key& key, const std::string& fullName, std::string* out) {
  *out += "\n[" + fullName + "]\n";
  for (auto& v : key.values) WriteValue(v, out);
  for (auto& k : key.subkeys) WriteKey(*k, fullName + "\\" + k->name, out);
}

std::string Write(const Hive& hive) {
  std::string out = "REGEDIT4\n";
  for (int i = 0; i < kRoots; ++i) {
    const Key& r = hive.roots[i];
    // A root gets a line of its own only when it holds values; Parse sets up the roots in any
    // case, so an empty one loses nothing.
    if (!r.values.empty()) {
      out += std::string("\n[") + kRootNames[i] + "]\n";
      for (auto& v : r.values) WriteValue(v, &out);
    }
    for (auto& k : r.subkeys) WriteKey(*k, std::string(kRootNames[i]) + "\\" + k->name, &out);
  }
  return out;
}

}  // namespace w95reg
