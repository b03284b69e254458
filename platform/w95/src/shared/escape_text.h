// The one rule for a program's or an outside text (title, label, item,
// program name, a name read from a disc or a settings file) wherever the
// layer writes it in a log line or prints it for a person: control
// characters escaped, so that a text can neither end the line nor forge
// another one; in quotes '"' and '\' too, so that the quotes end where the
// text ends. The areas of the layer, the desktop, the changer and `w95` all
// print through this function.
#pragma once

#include <string>
#include <string_view>

namespace w95text {

// tQuotes false: control characters only, for whole lines whose texts quote
// their own parts (a Windows path keeps its single backslashes). Read back a
// quoted text with UnescapeText.
inline std::string EscapeText(std::string_view s, bool tQuotes = true) {
  static const char kHex[] = "0123456789abcdef";
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\\' && tQuotes) o += "\\\\";
    else if (c == '"' && tQuotes) o += "\\\"";
    else if (u < 32 || u == 127) { o += "\\x"; o += kHex[u >> 4]; o += kHex[u & 15]; }
    else o += c;
  }
  return o;
}

// The text EscapeText made (also \t and upper-case hex digits, as older
// listings wrote them); an escape it does not know stands for its character.
inline std::string UnescapeText(std::string_view s) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string o;
  o.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      o += s[i];
      continue;
    }
    char n = s[++i];
    if (n == 'n') o += '\n';
    else if (n == 'r') o += '\r';
    else if (n == 't') o += '\t';
    else if (n == 'x' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      o += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else o += n;
  }
  return o;
}

}  // namespace w95text
