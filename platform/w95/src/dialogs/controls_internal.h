// Inside the standard controls and dialogs: per-window state and helpers
// shared by the control classes, the dialog manager and the control verbs.
#pragma once

#include <w95/dialogs.h>
#include <w95/gdi.h>
#include <w95/resource.h>

#include <string>
#include <vector>

#include "../user/window_internal.h"

namespace w95dlg {

enum class CtlKind { Button, Static, Edit, ListBox };

// What a standard control keeps (CWindow::m_pControl).
struct ControlState {
  explicit ControlState(CtlKind k) : kind(k) {}
  virtual ~ControlState() = default;
  CtlKind kind;
  HFONT font = nullptr;
};

struct ButtonState : ControlState {
  ButtonState() : ControlState(CtlKind::Button) {}
  int check = BST_UNCHECKED;
  bool pushed = false;      // held down by the mouse or BM_SETSTATE
  bool tracking = false;    // mouse button down on it
  bool focus = false;
};

struct StaticState : ControlState {
  StaticState() : ControlState(CtlKind::Static) {}
  HICON icon = nullptr;
};

struct EditState : ControlState {
  EditState() : ControlState(CtlKind::Edit) {}
  int selStart = 0, selEnd = 0;  // selEnd is the caret
  int scrollX = 0;               // pixels scrolled off on the left (ES_AUTOHSCROLL)
  int limit = 30000;
  bool modified = false;
  bool focus = false;
  bool mouseDown = false;
};

struct ListItem {
  std::string text;
  LPARAM data = 0;
  bool selected = false;  // multiple-selection boxes
};

struct ListBoxState : ControlState {
  ListBoxState() : ControlState(CtlKind::ListBox) {}
  std::vector<ListItem> items;
  int cur = -1;   // selection (single) / caret (multiple)
  int top = 0;
  bool focus = false;
  bool wantsBar = false;  // made with WS_VSCROLL (the style goes while the bar is hidden)
};

// What the dialog manager keeps per dialog (CWindow::m_pDialog).
struct DialogState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;      // made from the template, deleted with the dialog
  bool ownFont = false;
  int baseX = 0, baseY = 0;  // dialog base units of its font
  INT_PTR result = 0;
  bool ended = false;
  bool modal = false;
  // The modal loop's own flag and result (on its stack), so that a dialog
  // destroyed while the loop runs ends it without leaving it a freed flag.
  bool* pDone = nullptr;
  INT_PTR* pResult = nullptr;
  int defId = IDOK;
  int inProc = 0;            // depth of calls into proc (guards DefDlgProc called from it)
  UINT inProcMsg = 0;
  HWND focusSaved = nullptr;
  bool isSheet = false;      // a property sheet frame
  bool isPage = false;       // a property page inside a sheet
};

ControlState* ControlOf(HWND hwnd);
// Frees a control's state (at WM_NCDESTROY).
void FreeControlState(HWND hwnd);
template <class T>
T* StateOf(HWND hwnd, CtlKind k) {
  ControlState* s = ControlOf(hwnd);
  return s && s->kind == k ? static_cast<T*>(s) : nullptr;
}
DialogState* DialogOf(HWND hwnd);
std::string ClassNameOf(HWND hwnd);
DWORD StyleOf(HWND hwnd);
int IdOf(HWND hwnd);
std::string TextOf(HWND hwnd);

// WM_COMMAND to the parent with the control's id and a notification code.
void NotifyParent(HWND hwnd, UINT code);
// The parent's colours for a control (WM_CTLCOLOR*), selected into hdc; the
// brush to fill the background with.
HBRUSH ParentColours(HWND hwnd, HDC hdc, UINT msg);
// The control's font (WM_SETFONT), else the system font.
HFONT FontFor(HWND hwnd);

// 3-D pieces.
void FillSolid(HDC hdc, const RECT& r, COLORREF c);
void Bevel(HDC hdc, RECT r, COLORREF tl, COLORREF br);
void SunkenBox(HDC hdc, RECT r);
// WM_PAINT of a control: fnPaint(hdc) between BeginPaint and EndPaint, when
// there is a DC to paint.
template <class Fn>
void PaintControl(HWND hwnd, Fn fnPaint) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc) fnPaint(hdc);
  EndPaint(hwnd, &ps);
}

// The procedures of the control classes.
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);

// Makes a dialog from a template: modal (its procedure's EndDialog ends the
// modal loop), modeless, or a page (a child dialog inside a property sheet).
HWND CreateFromTemplate(HINSTANCE hinst, const W95DlgTemplate* t, HWND parent, DLGPROC proc,
                        LPARAM lp, bool modal, bool page);

// Describes a window's controls with their state, one line each (for
// `w95 ctl controls`); property sheets list their pages' controls.
std::string DescribeControls(HWND hwnd);

// Property sheets (propsheet.cpp) answer the control verbs for their pages.
bool IsPropertySheet(HWND hwnd);
HWND SheetCurrentPage(HWND hwnd);
bool SheetSelectPage(HWND hwnd, const std::string& which, std::string* err);
std::string DescribeSheet(HWND hwnd);

}  // namespace w95dlg
