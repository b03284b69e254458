// The control API for dialogs, property sheets, drawing and screenshots:
// the same verbs as `w95 ctl controls|settext|check|radio|press|select|page|
// shot|paints`, run by the program that owns the window (in another process
// or in this one). Each acts as the user would.
#pragma once

#include <w95/gdi.h>
#include <w95/user.h>

#include <string>
#include <vector>

namespace w95ctl {

struct zControl {
  int depth = 0;            // 0: a control of the window; 1: of a page or child dialog inside it
  int id = 0;
  std::string className;
  std::string kind;         // push defpush checkbox autocheckbox radio autoradio groupbox
                            // text icon blackrect ... edit listbox window
  std::string text;
  bool visible = false, enabled = false, focus = false, dialog = false;
  RECT rect{};              // relative to its parent's client area
  int checked = -1;         // buttons
  int selStart = -1, selEnd = -1;  // edits
  bool modified = false;
  int count = -1, cursel = -1, top = -1;  // list boxes
  std::vector<std::string> items;
};

struct zPage {
  int index = 0;
  std::string title;
  bool current = false;
};

struct zDialog {
  std::vector<zPage> pages;  // a property sheet's pages (empty for a dialog)
  std::vector<zControl> controls;
  // The first control with the id (at any depth), or null.
  const zControl* Find(int id) const;
  const zControl* FindText(const std::string& text) const;
};

bool Controls(HWND hwnd, zDialog* out, std::string* err = nullptr);
// CONTROL is an id or a control's text ("OK", "&Apply" or "Apply").
bool SetText(HWND hwnd, const std::string& control, const std::string& text, std::string* err = nullptr);
bool Check(HWND hwnd, const std::string& control, bool on = true, std::string* err = nullptr);
bool Radio(HWND hwnd, const std::string& control, std::string* err = nullptr);
bool Press(HWND hwnd, const std::string& control, std::string* err = nullptr);
// ITEM is an index or an item's text.
bool Select(HWND hwnd, const std::string& control, const std::string& item, std::string* err = nullptr);
bool ChoosePage(HWND hwnd, const std::string& page, std::string* err = nullptr);
// Works the window's vertical scroll bar as the user would: REQUEST is up,
// down, pageup, pagedown, top, bottom or thumb (dragged to pos and let go).
bool VScroll(HWND hwnd, const std::string& request, int pos = 0, std::string* err = nullptr);
// Saves the window with its children as PNG (an absolute path).
bool Shot(HWND hwnd, const std::string& path, std::string* err = nullptr);
// The window's recorded paints (newest last); clear empties the record.
bool Paints(HWND hwnd, std::vector<W95GdiPaint>* out, bool clear = false, std::string* err = nullptr);
// Runs the window's pending paints now.
bool Update(HWND hwnd, std::string* err = nullptr);

// Parses the text of the "controls" verb.
zDialog ParseControls(const std::string& text);

}  // namespace w95ctl
