// The control API for dialogs and drawing over the desktop's window verbs.
#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <strings.h>

#include "../shared/escape_text.h"

namespace w95ctl {
namespace {

// Gives callers typed functions over the text verbs that a window's own program answers. Run sends
// one verb with its arguments through WindowVerb and turns the numeric result into true or false
// plus an error text; the functions after it choose the verb name and arguments. Controls and
// Paints also parse the answer. ParseControls rebuilds a zDialog from the lines that DescribeOne
// writes in ctl_verbs.cpp, with Fields cutting each line into pairs, so a change to the format has
// to be made on both sides.
bool Run(HWND hwnd, const char* verb, const std::vector<std::string>& args, std::string* out,
         std::string* err) {
  std::string answer;
  int r = WindowVerb(hwnd, verb, args, &answer);
  if (r != 0) {
    if (err) *err = r < 0 ? "the window or its program is gone" : answer;
    return false;
  }
  if (out) *out = answer;
  return true;
}

// key=value pairs of a line; a value in quotes may hold blanks and the
// escapes of EscapeText.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> f;
  size_t i = 0, n = line.size();
  while (i < n) {
    while (i < n && line[i] == ' ') ++i;
    size_t k = i;
    while (i < n && line[i] != '=' && line[i] != ' ') ++i;
    std::string key = line.substr(k, i - k);
    std::string val;
    if (i < n && line[i] == '=') {
      ++i;
      if (i < n && line[i] == '"') {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value. The slice between the quotes is still escaped and is decoded only once its end is
        // known.
        size_t v = ++i;
        while (i < n && line[i] != '"') i += line[i] == '\\' && i + 1 < n ? 2 : 1;
        val = w95text::UnescapeText(std::string_view(line).substr(v, i - v));
        ++i;
      } else {
        size_t v = i;
        while (i < n && line[i] != ' ') ++i;
        val = line.substr(v, i - v);
      }
    }
    // A bare word becomes a key with an empty value: "page 2 title=x" gives page, 2 and title, and
    // only title has a value.
    if (!key.empty()) f.emplace_back(key, val);
  }
  return f;
}

}  // namespace

// The first control in listing order wins when ids repeat. The pointer goes into the controls
// vector, so it lasts only until that vector changes or the dialog is destroyed.
const zControl* zDialog::Find(int id) const {
  for (const zControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const zControl* zDialog::FindText(const std::string& text) const {
  for (const zControl& c : controls) {
    std::string plain;
    for (char ch : c.text)
      if (ch != '&') plain += ch;
    // Both forms match, without regard to case: a button stored as "&Apply" is found by "apply"
    // and by "&Apply".
    if (!strcasecmp(plain.c_str(), text.c_str()) || !strcasecmp(c.text.c_str(), text.c_str())) return &c;
  }
  return nullptr;
}

zDialog ParseControls(const std::string& text) {
  zDialog d;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    auto f = Fields(line);
    if (f.empty()) continue;
    // The index of a page line is a bare word, so it arrives as the key of the second pair and not
    // as a value.
    if (f[0].first == "page" && f.size() > 1) {
      zPage p;
      p.index = std::atoi(f[1].first.c_str());
      for (auto& [k, v] : f) {
        if (k == "title") p.title = v;
        if (k == "current") p.current = v == "1";
      }
      d.pages.push_back(p);
      continue;
    }
    zControl c;
    // The writer indents two blanks a level, so four leading blanks mean depth 2.
    c.depth = static_cast<int>(indent / 2);
    for (auto& [k, v] : f) {
      // Keys not named here are ignored, and a field whose key is absent keeps the default
      // zControl gives it.
      if (k == "id") c.id = std::atoi(v.c_str());
      else if (k == "class") c.className = v;
      else if (k == "kind") c.kind = v;
      else if (k == "text") c.text = v;
      else if (k == "visible") c.visible = v == "1";
      else if (k == "enabled") c.enabled = v == "1";
      else if (k == "focus") c.focus = v == "1";
      else if (k == "dialog") c.dialog = v == "1";
      else if (k == "checked") c.checked = std::atoi(v.c_str());
      else if (k == "modified") c.modified = v == "1";
      else if (k == "count") c.count = std::atoi(v.c_str());
      else if (k == "cursel") c.cursel = std::atoi(v.c_str());
      else if (k == "top") c.top = std::atoi(v.c_str());
      else if (k == "rect") {
        int a = 0, b = 0, e = 0, g = 0;
        std::sscanf(v.c_str(), "%d,%d,%d,%d", &a, &b, &e, &g);
        c.rect = {a, b, e, g};
      } else if (k == "sel") {
        std::sscanf(v.c_str(), "%d,%d", &c.selStart, &c.selEnd);
      } else if (k == "items") {
        std::string item;
        // The list texts come joined by bars: "Red|Blue" gives two items, and an empty value gives
        // none.
        std::istringstream is(v);
        while (std::getline(is, item, '|')) c.items.push_back(item);
      }
    }
    d.controls.push_back(c);
  }
  return d;
}

bool Controls(HWND hwnd, zDialog* out, std::string* err) {
  std::string text;
  // On failure the caller's zDialog is left as it was.
  if (!Run(hwnd, "controls", {}, &text, err)) return false;
  if (out) *out = ParseControls(text);
  return true;
}

bool SetText(HWND hwnd, const std::string& control, const std::string& text, std::string* err) {
  return Run(hwnd, "settext", {control, text}, nullptr, err);
}
// True means the verb ran, not that the box took the state: the program may decide otherwise, and
// Controls shows what came of it.
bool Check(HWND hwnd, const std::string& control, bool on, std::string* err) {
  return Run(hwnd, "check", {control, on ? "1" : "0"}, nullptr, err);
}
bool Radio(HWND hwnd, const std::string& control, std::string* err) {
  return Run(hwnd, "radio", {control}, nullptr, err);
}
bool Press(HWND hwnd, const std::string& control, std::string* err) {
  return Run(hwnd, "press", {control}, nullptr, err);
}
bool Select(HWND hwnd, const std::string& control, const std::string& item, std::string* err) {
  return Run(hwnd, "select", {control, item}, nullptr, err);
}
bool ChoosePage(HWND hwnd, const std::string& page, std::string* err) {
  return Run(hwnd, "page", {page}, nullptr, err);
}
// The position is always sent, but the verb uses it only for a thumb request.
bool VScroll(HWND hwnd, const std::string& request, int pos, std::string* err) {
  return Run(hwnd, "vscroll", {request, std::to_string(pos)}, nullptr, err);
}
bool Shot(HWND hwnd, const std::string& path, std::string* err) {
  return Run(hwnd, "shot", {path}, nullptr, err);
}
bool Paints(HWND hwnd, std::vector<W95GdiPaint>* out, bool clear, std::string* err) {
  std::string text;
  std::vector<std::string> args;
  if (clear) args.push_back("clear");
  if (!Run(hwnd, "paints", args, &text, err)) return false;
  if (out) *out = W95GdiParsePaints(text);
  return true;
}
bool Update(HWND hwnd, std::string* err) { return Run(hwnd, "update", {}, nullptr, err); }

}  // namespace w95ctl
