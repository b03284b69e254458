// Property sheets: pages (with the reference count of their parent), and a
// modal sheet of tabs with OK, Cancel and Apply that tells its pages what
// happens through WM_NOTIFY and honours their DWL_MSGRESULT answers.
#include <w95/commctrl.h>

#include "controls_internal.h"
#include "../shared/escape_text.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>
#include <map>
#include <set>

namespace w95dlg {

using w95user::CWindow;
using w95user::WindowFromHandle;

namespace {

// The psp copy here is what the page's dialog procedure and callback are handed, so its address
// must stay fixed while the page lives. The handle given to callers is simply this object's
// address.
struct Page {
  PROPSHEETPAGEA psp{};
  std::string title;
  // Null until the page is first shown; code that walks the pages uses this to tell visited pages
  // from unvisited ones.
  HWND hwnd = nullptr;
  // Records that creation raised *pcRefParent, so destruction lowers it only for pages that raised
  // it.
  bool refCounted = false;
};

// Holds each page from its creation to its destruction. The set is allocated once and not deleted,
// so it stays usable while other static objects are torn down.
std::set<Page*>& Pages() {
  static std::set<Page*>* p = new std::set<Page*>;
  return *p;
}

// Looks the pointer up before anything dereferences it, so a null, foreign or already destroyed
// handle yields null.
Page* PageOf(HPROPSHEETPAGE h) {
  Page* p = reinterpret_cast<Page*>(h);
  return Pages().count(p) ? p : nullptr;
}

struct Sheet {
  HWND hwnd = nullptr;
  std::vector<Page*> pages;
  std::vector<bool> ownPage;  // made here from PSH_PROPSHEETPAGE
  // Index into pages, or -1 while no page is active.
  int cur = -1;
  UINT start = 0;
  // Set once an Apply has gone through on all made pages; a later Cancel then still reports a
  // change to the caller.
  bool applied = false;
  bool noApply = false;
  // Client pixels of the sheet. It must be set before the first SwitchTo, because MakePage sizes
  // page windows from it.
  RECT pageRect{};
  // One rectangle per entry of pages, in the same order, so a tab index is also a page index.
  std::vector<RECT> tabs;
  std::string caption;
};

std::map<HWND, Sheet*>& Sheets() {
  static std::map<HWND, Sheet*>* m = new std::map<HWND, Sheet*>;
  return *m;
}

Sheet* SheetOf(HWND h) {
  auto it = Sheets().find(h);
  return it == Sheets().end() ? nullptr : it->second;
}

// Sends synchronously and returns the page's answer. A page without a window gives 0, which
// callers take as consent: refusing to be left or cancelled needs a nonzero answer, and refusing
// to apply needs a PSNRET_INVALID code.
LRESULT Notify(Sheet* s, Page* p, UINT code, LPARAM lp = 0) {
  if (!p || !p->hwnd || !IsWindow(p->hwnd)) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s->hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lp;
  return SendMessageA(p->hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// With PSP_DLGINDIRECT the template is the one in pResource; otherwise it is looked up by name in
// the page's module. Null means not found, and MakePage then fails.
const W95DlgTemplate* TemplateOf(const Page* p) {
  if (p->psp.dwFlags & PSP_DLGINDIRECT) return p->psp.pResource;
  const W95ResEntry* e = W95FindResource(p->psp.hInstance, W95_RT_DIALOG, p->psp.pszTemplate);
  return e ? static_cast<const W95DlgTemplate*>(e->pvData) : nullptr;
}

// Makes the page window on first use and leaves it hidden; later calls find it and return at once,
// so a page keeps its control contents while other tabs are shown.
bool MakePage(Sheet* s, Page* p) {
  if (p->hwnd && IsWindow(p->hwnd)) return true;
  const W95DlgTemplate* t = TemplateOf(p);
  if (!t) return false;
  p->hwnd = CreateFromTemplate(p->psp.hInstance, t, s->hwnd, p->psp.pfnDlgProc,
                               reinterpret_cast<LPARAM>(&p->psp), false, true);
  if (!p->hwnd) return false;
  SetWindowPos(p->hwnd, nullptr, s->pageRect.left, s->pageRect.top,
               s->pageRect.right - s->pageRect.left, s->pageRect.bottom - s->pageRect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(p->hwnd, SW_HIDE);
  return true;
}

bool SwitchTo(Sheet* s, int i) {
  // Choosing the current page succeeds without any notification. With three pages and cur 1, index
  // 1 gives true and index 3 gives false.
  if (i < 0 || i >= static_cast<int>(s->pages.size()) || i == s->cur) return i == s->cur;
  if (s->cur >= 0 && Notify(s, s->pages[s->cur], PSN_KILLACTIVE)) return false;  // page not valid
  Page* p = s->pages[i];
  // The new window is made before the old one is hidden, so a failure leaves the old page visible
  // and cur unchanged.
  if (!MakePage(s, p)) return false;
  if (s->cur >= 0 && s->pages[s->cur]->hwnd) ShowWindow(s->pages[s->cur]->hwnd, SW_HIDE);
  // Updated before PSN_SETACTIVE, so a page that asks for the current page while handling it gets
  // itself. It is shown only afterwards and can fill its controls unseen.
  s->cur = i;
  Notify(s, p, PSN_SETACTIVE);
  ShowWindow(p->hwnd, SW_SHOW);
  // The raised tab is painted by the sheet, not by a child window, so the sheet must be redrawn.
  InvalidateRect(s->hwnd, nullptr, TRUE);
  return true;
}

void EnableApply(Sheet* s, bool on) {
  // A sheet opened with PSH_NOAPPLYNOW has no such button, hence the test.
  if (HWND b = GetDlgItem(s->hwnd, IDAPPLY)) EnableWindow(b, on);
}

// Apply now (OK or the Apply button): the current page must accept being
// left, then every page made so far applies; one that refuses stops it.
bool Apply(Sheet* s, bool closing) {
  // Here PSN_KILLACTIVE only asks the page to validate its contents; nothing is hidden, and a
  // refusal ends the attempt before any page applies.
  if (s->cur >= 0 && Notify(s, s->pages[s->cur], PSN_KILLACTIVE)) return false;
  for (size_t i = 0; i < s->pages.size(); ++i) {
    Page* p = s->pages[i];
    // A page that was never opened has no edits to apply.
    if (!p->hwnd) continue;
    // lParam is 1 when OK is closing the sheet and 0 for Apply.
    LRESULT r = Notify(s, p, PSN_APPLY, closing);
    if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
      // PSNRET_INVALID brings the refusing page forward; PSNRET_INVALID_NOCHANGEPAGE leaves the
      // current tab alone.
      if (r == PSNRET_INVALID) {
        int was = s->cur;
        // It also matters when the refusing page is the current one: with cur still equal to i,
        // SwitchTo would return at once and the page would get no PSN_SETACTIVE.
        s->cur = -1;  // the current page was already left
        if (!SwitchTo(s, static_cast<int>(i))) s->cur = was;
      }
      return false;
    }
  }
  // Reached only when no page refused. If page 2 refuses, pages 0 and 1 have already applied, but
  // applied keeps its earlier value.
  s->applied = true;
  EnableApply(s, false);
  return true;
}

// Ends the dialog unless the current page answers PSN_QUERYCANCEL with nonzero. All made pages get
// PSN_RESET while their windows still exist.
void Cancel(Sheet* s) {
  if (s->cur >= 0 && Notify(s, s->pages[s->cur], PSN_QUERYCANCEL)) return;  // the page says no
  for (Page* p : s->pages)
    if (p->hwnd) Notify(s, p, PSN_RESET);
  // The result is 1 if an earlier Apply succeeded, since those changes stand despite the Cancel.
  EndDialog(s->hwnd, s->applied ? 1 : 0);
}

// Measures each title in the dialog's own font and sets the tabs side by side. With the page at
// left 10, top 32 and titles 40 and 30 pixels wide, the tabs span 10 to 62 and 62 to 104, from 12
// down to 30.
void Layout(Sheet* s) {
  HDC hdc = GetDC(s->hwnd);
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(s->hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(hdc, f ? f : GetStockObject(DEFAULT_GUI_FONT));
  // Dialog units, the same origin that WM_INITDIALOG uses for pageRect; change both together or
  // the tabs drift away from the page.
  RECT page{7, 20, 0, 0};
  MapDialogRect(s->hwnd, &page);
  s->tabs.clear();
  int x = page.left;
  for (Page* p : s->pages) {
    SIZE sz{};
    GetTextExtentPoint32A(hdc, p->title.c_str(), static_cast<int>(p->title.size()), &sz);
    RECT t{x, page.top - 2 - 18, x + sz.cx + 12, page.top - 2};
    s->tabs.push_back(t);
    x = t.right;
  }
  // The font must be deselected before the context is given back.
  SelectObject(hdc, old);
  ReleaseDC(s->hwnd, hdc);
}

void PaintSheet(Sheet* s, HDC hdc) {
  HFONT f = reinterpret_cast<HFONT>(SendMessageA(s->hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(hdc, f ? f : GetStockObject(DEFAULT_GUI_FONT));
  RECT frame = s->pageRect;
  // Puts the two-pixel bevel outside the page window, which would otherwise cover it.
  InflateRect(&frame, 2, 2);
  Bevel(hdc, frame, GetSysColor(COLOR_3DHILIGHT), RGB(0, 0, 0));
  Bevel(hdc, {frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1},
        GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DSHADOW));
  SetBkMode(hdc, TRANSPARENT);
  for (size_t i = 0; i < s->tabs.size(); ++i) {
    RECT t = s->tabs[i];
    bool cur = static_cast<int>(i) == s->cur;
    // The current tab reaches two pixels further down and wipes out the bevel beneath it, so it
    // looks joined to the page. With pageRect.top at 32 it ends at 32 and the others at 30.
    t.bottom = frame.top + (cur ? 2 : 0);
    if (cur) {
      InflateRect(&t, 2, 0);
      t.top -= 2;
    }
    FillSolid(hdc, t, GetSysColor(COLOR_3DFACE));
    // The left edge starts two pixels down and the top edge two pixels in; a single pixel between
    // them cuts the corner.
    FillSolid(hdc, {t.left, t.top + 2, t.left + 1, t.bottom}, GetSysColor(COLOR_3DHILIGHT));
    FillSolid(hdc, {t.left + 2, t.top, t.right - 2, t.top + 1}, GetSysColor(COLOR_3DHILIGHT));
    FillSolid(hdc, {t.left + 1, t.top + 1, t.left + 2, t.top + 2}, GetSysColor(COLOR_3DHILIGHT));
    FillSolid(hdc, {t.right - 1, t.top + 2, t.right, t.bottom}, RGB(0, 0, 0));
    FillSolid(hdc, {t.right - 2, t.top + 1, t.right - 1, t.bottom}, GetSysColor(COLOR_3DSHADOW));
    RECT tr = s->tabs[i];
    // Two pixels less height moves the centred text of the other tabs one pixel lower than that of
    // the current one.
    tr.top += cur ? 0 : 2;
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    DrawTextA(hdc, s->pages[i]->title.c_str(), -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(hdc, old);
}

// s is null until WM_INITDIALOG has registered the sheet, so the handlers test it. Answers to PSM_
// messages go through DWL_MSGRESULT, because the return value only says whether the message was
// handled.
INT_PTR CALLBACK SheetProc(HWND hDlg, UINT msg, WPARAM wp, LPARAM lp) {
  Sheet* s = SheetOf(hDlg);
  switch (msg) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<Sheet*>(lp);
      s->hwnd = hDlg;
      // Registered before any page is made, so that messages a page sends to the sheet during its
      // own creation find it.
      Sheets()[hDlg] = s;
      if (DialogState* d = DialogOf(hDlg)) d->isSheet = true;
      RECT pr{7, 20, 0, 0};
      MapDialogRect(hDlg, &pr);
      RECT cr;
      GetClientRect(hDlg, &cr);
      // Button height plus a margin above and below, matching the frame built in PropertySheetA.
      // For a 188-unit page the frame is 236 high; less 28 that is 208, so the page runs from 20
      // to 208.
      RECT bottom{0, 0, 0, 7 + 14 + 7};
      MapDialogRect(hDlg, &bottom);
      s->pageRect = {pr.left, pr.top, cr.right - pr.left, cr.bottom - bottom.bottom};
      Layout(s);
      EnableApply(s, false);
      // Clamps the start page: 9 with three pages becomes 2. PropertySheetA refuses an empty
      // sheet, so size() - 1 cannot wrap.
      int start = static_cast<int>(std::min<size_t>(s->start, s->pages.size() - 1));
      // If the wanted page cannot be made, the first one is tried instead.
      if (!SwitchTo(s, start) && start != 0) SwitchTo(s, 0);
      if (s->cur >= 0) {
        HWND first = GetNextDlgTabItem(s->pages[s->cur]->hwnd, nullptr, FALSE);
        if (first) SetFocus(first);
      }
      // FALSE keeps the dialog manager from moving the focus that was just set inside the page.
      return FALSE;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hDlg, &ps);
      if (hdc && s) PaintSheet(s, hdc);
      EndPaint(hDlg, &ps);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      if (s) {
        // The casts through short keep the sign of coordinates left of or above the client area.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        // Neighbouring tabs share an edge, but PtInRect leaves out the right one, so a click hits
        // at most one tab.
        for (size_t i = 0; i < s->tabs.size(); ++i)
          if (PtInRect(&s->tabs[i], p)) SwitchTo(s, static_cast<int>(i));
      }
      return TRUE;
    case WM_COMMAND:
      if (!s) return FALSE;
      switch (LOWORD(wp)) {
        case IDOK:
          if (Apply(s, true)) EndDialog(hDlg, 1);
          return TRUE;
        case IDCANCEL:
          Cancel(s);
          return TRUE;
        case IDAPPLY:
          Apply(s, false);
          return TRUE;
      }
      return FALSE;
    case PSM_CHANGED:
      if (s) EnableApply(s, true);
      return TRUE;
    case PSM_UNCHANGED:
      if (s) EnableApply(s, false);
      return TRUE;
    case PSM_SETCURSEL:
      if (s) {
        int i = static_cast<int>(wp);
        // A page handle in lParam wins over the index in wParam; an unknown handle falls back to
        // the index.
        if (lp)
          for (size_t k = 0; k < s->pages.size(); ++k)
            if (reinterpret_cast<LPARAM>(s->pages[k]) == lp) i = static_cast<int>(k);
        SetWindowLongA(hDlg, DWL_MSGRESULT, SwitchTo(s, i));
      }
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongA(hDlg, DWL_MSGRESULT,
                     reinterpret_cast<LONG_PTR>(s && s->cur >= 0 ? s->pages[s->cur]->hwnd : nullptr));
      return TRUE;
    case PSM_APPLY:
      SetWindowLongA(hDlg, DWL_MSGRESULT, s && Apply(s, false));
      return TRUE;
    case PSM_PRESSBUTTON:
      if (s) {
        int id = wp == PSBTN_OK ? IDOK : wp == PSBTN_CANCEL ? IDCANCEL : wp == PSBTN_APPLYNOW ? IDAPPLY : 0;
        // Posted rather than sent, so the page that asked finishes its own handler before the
        // sheet acts or closes.
        if (id) PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      }
      return TRUE;
    // Asks the made pages in tab order; the first nonzero answer ends the round and becomes the
    // result.
    case PSM_QUERYSIBLINGS:
      if (s)
        for (Page* p : s->pages)
          if (p->hwnd) {
            LRESULT r = SendMessageA(p->hwnd, PSM_QUERYSIBLINGS, wp, lp);
            if (r) {
              SetWindowLongA(hDlg, DWL_MSGRESULT, r);
              return TRUE;
            }
          }
      return TRUE;
    case PSM_CANCELTOCLOSE:
      if (HWND c = GetDlgItem(hDlg, IDCANCEL)) EnableWindow(c, FALSE);
      if (HWND ok = GetDlgItem(hDlg, IDOK)) SetWindowTextA(ok, "Close");
      return TRUE;
    case PSM_REBOOTSYSTEM:
    case PSM_RESTARTWINDOWS:
      return TRUE;
    case WM_DESTROY:
      // The Sheet lives on the stack of PropertySheetA, so the map must not keep its address after
      // the window has gone.
      Sheets().erase(hDlg);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

bool IsPropertySheet(HWND hwnd) { return SheetOf(hwnd) != nullptr; }

HWND SheetCurrentPage(HWND hwnd) {
  Sheet* s = SheetOf(hwnd);
  return s && s->cur >= 0 ? s->pages[s->cur]->hwnd : nullptr;
}

// Tries titles first, ignoring case, then a plain decimal index, so a page titled "2" is preferred
// to the page at index 2. Among equal titles the last one wins. err is written only on failure.
bool SheetSelectPage(HWND hwnd, const std::string& which, std::string* err) {
  Sheet* s = SheetOf(hwnd);
  if (!s) {
    *err = "not a property sheet";
    return false;
  }
  int i = -1;
  for (size_t k = 0; k < s->pages.size(); ++k)
    if (strcasecmp(s->pages[k]->title.c_str(), which.c_str()) == 0) i = static_cast<int>(k);
  if (i < 0 && !which.empty() && which.find_first_not_of("0123456789") == std::string::npos)
    i = std::atoi(which.c_str());
  if (i < 0 || i >= static_cast<int>(s->pages.size())) {
    *err = "no page " + which;
    return false;
  }
  if (!SwitchTo(s, i)) {
    *err = "the current page refused to be left";
    return false;
  }
  return true;
}

// Gives one line per page in tab order, with the index that SheetSelectPage accepts; a window that
// is not a sheet gives an empty string.
std::string DescribeSheet(HWND hwnd) {
  Sheet* s = SheetOf(hwnd);
  if (!s) return {};
  std::string out;
  for (size_t k = 0; k < s->pages.size(); ++k)
    out += "page " + std::to_string(k) + " title=\"" + w95text::EscapeText(s->pages[k]->title) + "\"" +
           (static_cast<int>(k) == s->cur ? " current=1" : " current=0") + "\n";
  return out;
}

}  // namespace w95dlg

using namespace w95dlg;

HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA psp) {
  if (!psp || (psp->dwSize != PROPSHEETPAGE_V1_SIZE && psp->dwSize < sizeof(PROPSHEETPAGEA))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Page;
  // A shallow copy: the template, the reference counter and whatever else it points to must
  // outlive the page, as they are read again later.
  p->psp = *psp;
  p->psp.dwSize = sizeof(PROPSHEETPAGEA);
  if ((psp->dwFlags & PSP_USETITLE) && psp->pszTitle) {
    if (IS_INTRESOURCE(psp->pszTitle)) {
      // Starts empty, so a string that fails to load leaves an empty title.
      char buf[256] = "";
      LoadStringA(psp->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(psp->pszTitle)), buf, sizeof buf);
      p->title = buf;
    } else {
      p->title = psp->pszTitle;
    }
  } else if (const W95DlgTemplate* t = TemplateOf(p)) {
    // Without a title of its own the page takes its dialog's caption as tab text.
    p->title = t->kszCaption ? t->kszCaption : "";
  }
  if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) {
    ++*psp->pcRefParent;
    p->refCounted = true;
  }
  Pages().insert(p);
  if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback) psp->pfnCallback(nullptr, PSPCB_CREATE, &p->psp);
  return reinterpret_cast<HPROPSHEETPAGE>(p);
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE h) {
  Page* p = PageOf(h);
  if (!p) return FALSE;
  // Removed first, so a nested call for the same handle, from the page's window or callback,
  // returns FALSE instead of deleting it twice.
  Pages().erase(p);
  // The window goes before PSPCB_RELEASE, because the callback may free data that the dialog
  // procedure still uses while being destroyed.
  if (p->hwnd && IsWindow(p->hwnd)) DestroyWindow(p->hwnd);
  if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback)
    p->psp.pfnCallback(nullptr, PSPCB_RELEASE, &p->psp);
  if (p->refCounted && p->psp.pcRefParent && *p->psp.pcRefParent > 0) --*p->psp.pcRefParent;
  delete p;
  return TRUE;
}

// Counts pages created and not yet destroyed, whether or not a sheet holds them.
int W95PropertySheetPageCount() { return static_cast<int>(Pages().size()); }

// Builds a dialog template for the frame, runs it modally and destroys the pages afterwards.
// Returns 1 after OK or an earlier Apply, 0 after a plain Cancel and -1 on failure, including zero
// or more than 64 pages.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA h) {
  if (!h || h->nPages == 0 || h->nPages > 64) return -1;
  Sheet s;
  bool byStruct = (h->dwFlags & PSH_PROPSHEETPAGE) != 0;
  for (UINT i = 0; i < h->nPages; ++i) {
    Page* p = nullptr;
    if (byStruct) {
      const auto* base = reinterpret_cast<const BYTE*>(h->ppsp);
      DWORD size = h->ppsp->dwSize;
      size_t step = size == PROPSHEETPAGE_V1_SIZE ? sizeof(PROPSHEETPAGEA) : size;
      p = PageOf(CreatePropertySheetPageA(reinterpret_cast<LPCPROPSHEETPAGEA>(base + i * step)));
    } else {
      p = PageOf(h->phpage[i]);
    }
    // Entries that give no valid page are skipped; the call fails only if none is left.
    if (!p) continue;
    s.pages.push_back(p);
    s.ownPage.push_back(byStruct);
  }
  if (s.pages.empty()) return -1;
  s.start = h->dwFlags & PSH_USEPSTARTPAGE ? 0 : h->nStartPage;
  s.noApply = (h->dwFlags & PSH_NOAPPLYNOW) != 0;
  std::string caption = h->pszCaption && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : "";
  if (h->dwFlags & PSH_PROPTITLE) caption = caption + " Properties";
  s.caption = caption;

  // The frame: the largest page's size, tabs above, buttons below.
  short cx = 212, cy = 188;
  for (Page* p : s.pages)
    if (const W95DlgTemplate* t = TemplateOf(p)) {
      cx = std::max(cx, t->cx);
      cy = std::max(cy, t->cy);
    }
  short width = static_cast<short>(cx + 14);
  short by = static_cast<short>(20 + cy + 7);
  std::vector<W95DlgItem> items;
  // Buttons are placed from the right with gaps of 4 units. At width 226 Apply is at 169, Cancel
  // at 115 and OK at 61; without Apply, Cancel takes 169 and OK 115.
  short bx = static_cast<short>(width - 7 - 50);
  if (!s.noApply) {
    items.push_back({"button", WS_TABSTOP | WS_VISIBLE | BS_PUSHBUTTON | WS_DISABLED, 0, bx, by, 50, 14,
                     IDAPPLY, "&Apply"});
    bx = static_cast<short>(bx - 54);
  }
  // Inserted at the front so that the items end up as OK, Cancel, Apply, the order in which Tab
  // visits them.
  items.insert(items.begin(), {"button", WS_TABSTOP | WS_VISIBLE | BS_PUSHBUTTON, 0, bx, by, 50, 14,
                               IDCANCEL, "Cancel"});
  bx = static_cast<short>(bx - 54);
  items.insert(items.begin(), {"button", WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, bx, by, 50, 14,
                               IDOK, "OK"});
  // The template borrows its pointers from s.caption and items; both must stay unchanged until the
  // modal call returns.
  W95DlgTemplate t{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | WS_VISIBLE,
                   0, 0, 0, width, static_cast<short>(by + 14 + 7), s.caption.c_str(), "MS Sans Serif", 8,
                   items.data(), items.size()};
  INT_PTR r = DialogBoxIndirectParamA(h->hInstance, &t, h->hwndParent, SheetProc, reinterpret_cast<LPARAM>(&s));
  // Does nothing if WM_DESTROY already removed the entry or the window was never made.
  Sheets().erase(s.hwnd);
  // The sheet owns the pages it was given: they go with it.
  for (Page* p : s.pages) DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(p));
  return r < 0 ? -1 : r;
}
