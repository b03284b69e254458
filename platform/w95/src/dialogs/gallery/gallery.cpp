// The gallery: a program of the machine that shows what the drawing and
// dialog areas of the layer do, for the integration tests and for a person
// with `w95 ctl`:
//   - its main window ("Gallery") is drawn by the program itself: texts in
//     three faces, polygons, round rectangles, a dotted focus box, lines and
//     an icon; inside it a scrolled list of rows ("GalleryList", CS_DBLCLKS)
//     and a subclassed edit that takes Enter for itself;
//   - WM_USER + 1 opens a modal dialog with every kind of standard control;
//   - WM_USER + 2 opens a property sheet with one page.
// What the user does is written to the machine's debug log, one line each.
#include <w95/commctrl.h>
#include <w95/resource.h>
#include <w95/version.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kRows = 40;
// Painting, hit testing and ScrollWindow all use this height; the rows would drift apart if one of
// them used another.
constexpr int kRowHeight = 16;
constexpr int kIdList = 200, kIdEdit = 201;
// Both run modal windows inside the handler, so a caller using SendMessage waits until the window
// is closed; PostMessage returns at once.
constexpr UINT kMsgDialog = WM_USER + 1, kMsgSheet = WM_USER + 2;

// ---- Resources ----
const W95DlgItem kDialogItems[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 186, 8, 50, 14, IDOK, "OK"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 186, 26, 50, 14, IDCANCEL, "Cancel"},
    {"static", SS_ICON, 0, 8, 8, 0, 0, -1, "#5001"},
    {"static", SS_LEFT, 0, 36, 8, 140, 8, -1, "Every kind of control of the layer:"},
    {"button", BS_GROUPBOX, 0, 8, 30, 110, 42, -1, "Device Setting:"},
    {"button", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 14, 42, 100, 10, 1035, "Drive Letter Per &Device"},
    {"button", BS_AUTORADIOBUTTON, 0, 14, 56, 100, 10, 1036, "Drive Letter Per &Slot"},
    {"button", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 124, 42, 60, 10, 1001, "Auto Start"},
    {"static", SS_LEFT, 0, 8, 80, 50, 8, -1, "CD name:"},
    {"edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 60, 78, 120, 13, 1000, "Volume One"},
    {"listbox", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 8, 96, 172, 40, 1007, ""},
    {"static", SS_BLACKRECT, 0, 8, 142, 228, 1, 501, ""},
    {"static", SS_CENTER, 0, 8, 146, 228, 16, 1010,
     "Please note that some of your CD-ROM applications may not operate correctly."},
};
// The item count is computed from the array, so an added item needs no change here. The ids in the
// items are repeated as plain numbers in DialogProc and must be changed in both places.
const W95DlgTemplate kDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                0, 20, 20, 244, 166, "Gallery Dialog", "MS Sans Serif", 8,
                                kDialogItems, sizeof kDialogItems / sizeof kDialogItems[0]};

// Ids 1000, 1001 and 1007 occur in the other template as well. They do not clash, because each
// procedure looks controls up through its own dialog handle.
const W95DlgItem kPageItems[] = {
    {"static", SS_ICON, 0, 32, 26, 18, 20, -1, "#5001"},
    {"static", SS_LEFT, 0, 77, 28, 99, 19, -1, "Vellicor\nVellicor Manager"},
    {"static", SS_LEFT, 0, 16, 73, 79, 8, -1, "Original CD Name:"},
    {"listbox", WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0,
     16, 86, 160, 13, 1007, ""},
    {"static", SS_LEFT, 0, 16, 106, 88, 8, -1, "New CD Name:"},
    {"edit", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 15, 117, 157, 14, 1000, ""},
    {"button", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 16, 137, 8, 10, 1001, "Auto Start"},
    {"static", SS_LEFT, 0, 29, 137, 35, 8, -1, "Auto Start"},
    {"button", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 74, 137, 10, 10, 1002, "Check2"},
    {"static", SS_LEFT, 0, 87, 138, 94, 8, -1, "Use Vellicor Audio Player"},
    {"static", SS_LEFT, 0, 17, 154, 149, 55, -1,
     "You can change the name of this CD-ROM to a more useable one. Please note that if, after "
     "changing its name, you find that applications on this CD-ROM do not operate correctly, simply "
     "revert back to its original name."},
};
const W95DlgTemplate kPage = {WS_CHILD | WS_VISIBLE | WS_BORDER | DS_SETFONT, 0, 0, 0, 220, 220, "",
                              "MS Sans Serif", 8, kPageItems, sizeof kPageItems / sizeof kPageItems[0]};

const W95VersionString kStrings[] = {{"CompanyName", "Vellicor"}, {"FileVersion", "1.0.0.1"}};
// The last number is the count of kStrings and has to follow it when a string is added.
const W95VersionBlock kVersion = {0x00010000, 1, 0x00010000, 1, VFT_APP, "040904b0", kStrings, 2};
// Ids 100 and 101 are the ones MainProc and ShowSheet pass to MAKEINTRESOURCE to find these
// templates.
const W95ResEntry kEntries[] = {{W95_RT_DIALOG, 100, nullptr, &kDialog, sizeof kDialog},
                                {W95_RT_DIALOG, 101, nullptr, &kPage, sizeof kPage},
                                {W95_RT_VERSION, VS_VERSION_INFO, nullptr, &kVersion, sizeof kVersion}};
const W95ResIcon kIcons[] = {{5001, 32, 32, nullptr}};
// The counts 1 and 3 are written by hand and must match kIcons and kEntries.
const W95ResourceTable kRes = {nullptr, 0, kIcons, 1, nullptr, 0, kEntries, 3};
W95_RESOURCE_TABLE(kRes);

// Set at the start of WinMain, since the WM_CREATE handler already needs it to create the
// children.
HINSTANCE g_hinst;
HWND g_main, g_list, g_edit;
// The edit's procedure from before the subclassing; EditSubclass passes on to it what it does not
// consume.
WNDPROC g_editProc;
// The property page keeps its reference count here through pcRefParent. It must outlive the page,
// which a global does.
UINT g_refParent;
bool g_pageReady;  // the page's own filling at WM_INITDIALOG is no change

void Say(const std::string& s) { OutputDebugStringA(("gallery: " + s).c_str()); }

// A positive height asks for a cell height, a negative one for a character height. The caller owns
// the font and has to delete it.
HFONT Font(int height, const char* face, int weight) {
  return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

// ---- The main window: drawn by the program ----

void PaintMain(HDC hdc) {
  // Converts 14 points to pixels for the device: at 96 dots per inch 14 * 96 / 72 rounds to 19, so
  // the height passed is -19.
  HFONT arial = Font(-MulDiv(14, GetDeviceCaps(hdc, LOGPIXELSY), 72), "Arial", FW_BOLD);
  HFONT sans = Font(13, "MS Sans Serif", FW_NORMAL);
  // The first object replaced is kept so that it can go back at the end; the later return values
  // can be ignored.
  HGDIOBJ oldFont = SelectObject(hdc, arial);
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, RGB(0, 0, 128));
  TextOutA(hdc, 10, 6, "Vellicor Audio Player", 21);
  SelectObject(hdc, sans);
  SetTextColor(hdc, RGB(0, 0, 0));
  TextOutA(hdc, 10, 32, "MS Sans Serif, 13 pixels", 24);
  SelectObject(hdc, GetStockObject(SYSTEM_FONT));
  TextOutA(hdc, 10, 48, "System font", 11);
  // An opaque read-out strip, clipped to its box.
  SelectObject(hdc, arial);
  SetBkMode(hdc, OPAQUE);
  SetBkColor(hdc, RGB(0, 0, 0));
  SetTextColor(hdc, RGB(0, 255, 0));
  RECT box{200, 6, 300, 28};
  // ETO_OPAQUE fills the whole box with the black background colour, even where no text falls, and
  // ETO_CLIPPED cuts the text at the box's edges.
  ExtTextOutA(hdc, 204, 6, ETO_OPAQUE | ETO_CLIPPED, &box, "12:34 Track 5", 13, nullptr);

  HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
  HPEN dotted = CreatePen(PS_DOT, 1, RGB(128, 128, 128));
  HGDIOBJ oldPen = SelectObject(hdc, black);
  HGDIOBJ oldBrush = SelectObject(hdc, green);
  // Transport buttons: play (right), eject (up), rounded face.
  POINT play[3] = {{20, 80}, {40, 90}, {20, 100}};
  // Polygon joins the last point to the first, so three points are enough; it fills with the
  // selected green brush and outlines with the black pen.
  Polygon(hdc, play, 3);
  POINT up[3] = {{60, 100}, {70, 80}, {80, 100}};
  Polygon(hdc, up, 3);
  SelectObject(hdc, grey);
  RoundRect(hdc, 100, 76, 180, 104, 18, 18);
  SelectObject(hdc, dotted);
  // The null brush leaves the inside unfilled, so that the dotted box does not cover the grey face
  // beneath it.
  SelectObject(hdc, GetStockObject(NULL_BRUSH));
  Rectangle(hdc, 104, 80, 176, 100);
  SelectObject(hdc, black);
  // A seven-segment "8" as the status panel draws its digits.
  SelectObject(hdc, green);
  POINT seg[4] = {{200, 76}, {230, 76}, {226, 80}, {204, 80}};
  Polygon(hdc, seg, 4);
  POINT mid[6] = {{200, 92}, {204, 90}, {226, 90}, {230, 92}, {226, 94}, {204, 94}};
  Polygon(hdc, mid, 6);
  MoveToEx(hdc, 10, 112, nullptr);
  LineTo(hdc, 300, 112);
  DrawIcon(hdc, 250, 36, LoadIconA(g_hinst, MAKEINTRESOURCE(5001)));
  // The old objects go back before the deletes, because a GDI object must not be deleted while it
  // is selected into a DC.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldFont);
  DeleteObject(green);
  DeleteObject(grey);
  DeleteObject(dotted);
  DeleteObject(arial);
  DeleteObject(sans);
}

// ---- The list: rows with a scroll bar, scrolled with ScrollWindow ----

int VisibleRows() {
  RECT rc;
  GetClientRect(g_list, &rc);
  // Counts whole rows only: a client 98 pixels high gives 99 / 16 = 6. Thanks to the + 1, a client
  // one pixel short of 96 also counts as 6.
  return (rc.bottom - rc.top + 1) / kRowHeight;
}

// The scroll position is the number of the top row, so the range ends where the last row reaches
// the bottom: with 6 visible rows, 40 - 6 = 34. If all rows fit, the range is 0 to 0.
void UpdateListScroll() {
  int max = kRows - VisibleRows();
  SetScrollRange(g_list, SB_VERT, 0, max < 0 ? 0 : max, FALSE);
}

// Turns the request into a change of the top row, limits it to the range and moves the picture.
// Requests not listed, such as SB_THUMBTRACK, are ignored, so dragging the thumb moves the list
// only when it is released.
void ScrollList(int request, int thumb) {
  int top = GetScrollPos(g_list, SB_VERT);
  int lo, hi;
  GetScrollRange(g_list, SB_VERT, &lo, &hi);
  int delta = 0;
  switch (request) {
    case SB_LINEUP: delta = -1; break;
    case SB_LINEDOWN: delta = 1; break;
    case SB_PAGEUP: delta = -VisibleRows(); break;
    case SB_PAGEDOWN: delta = VisibleRows(); break;
    case SB_THUMBPOSITION: delta = thumb - top; break;
    default: return;
  }
  int next = top + delta;
  if (next < 0) next = 0;
  // With 6 visible rows, a page down from 30 asks for 36 and is held at 34, so the list moves 4
  // rows.
  if (next > hi) next = hi;
  if (next == top) return;
  // The position must be stored before UpdateWindow runs WM_PAINT, which derives the row numbers
  // from it.
  SetScrollPos(g_list, SB_VERT, next, TRUE);
  // Moving down the list shifts the picture up, hence the minus sign: 4 rows are -64 pixels.
  // ScrollWindow invalidates just the strip it uncovers, and that is all the following paint has
  // to draw.
  ScrollWindow(g_list, 0, -(next - top) * kRowHeight, nullptr, nullptr);
  UpdateWindow(g_list);
}

LRESULT CALLBACK ListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      HFONT f = Font(13, "MS Sans Serif", FW_NORMAL);
      HGDIOBJ old = SelectObject(hdc, f);
      RECT rc;
      GetClientRect(h, &rc);
      // The class has no background brush, so the black ground has to be painted here, including
      // the area below the last row.
      FillRect(hdc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      SetBkMode(hdc, TRANSPARENT);
      int top = GetScrollPos(h, SB_VERT);
      // Visits only the rows that touch the invalid area: from 40 to 70 pixels these are i = 2 to
      // 4.
      for (int i = ps.rcPaint.top / kRowHeight; i * kRowHeight < ps.rcPaint.bottom; ++i) {
        int row = top + i;
        if (row >= kRows) break;
        char text[32];
        std::snprintf(text, sizeof text, "Row %d", row);
        SetTextColor(hdc, row % 2 ? RGB(255, 255, 255) : RGB(0, 255, 0));
        RECT cell{2, i * kRowHeight, rc.right, (i + 1) * kRowHeight};
        ExtTextOutA(hdc, 4, i * kRowHeight + 1, ETO_CLIPPED, &cell, text,
                    static_cast<UINT>(std::strlen(text)), nullptr);
      }
      SelectObject(hdc, old);
      DeleteObject(f);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_VSCROLL:
      ScrollList(LOWORD(w), static_cast<short>(HIWORD(w)));
      return 0;
    case WM_SIZE:
      UpdateListScroll();
      return 0;
    // Because of CS_DBLCLKS the second press arrives as WM_LBUTTONDBLCLK, so a double click logs
    // "list click" and then "list double".
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // The top row plus the rows above the pointer: with top = 10 and y = 50, 50 / 16 = 3 gives
      // row 13.
      int row = GetScrollPos(h, SB_VERT) + static_cast<short>(HIWORD(l)) / kRowHeight;
      std::string keys = (w & MK_SHIFT) ? " shift" : "";
      keys += (w & MK_CONTROL) ? " ctrl" : "";
      Say(std::string(m == WM_LBUTTONDOWN ? "list click" : "list double") + " row=" + std::to_string(row) + keys);
      return 0;
    }
  }
  return DefWindowProcA(h, m, w, l);
}

// ---- The subclassed edit: Enter is the program's ----

LRESULT CALLBACK EditSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_RETURN) {
    char text[128];
    GetWindowTextA(h, text, sizeof text);
    Say(std::string("edit enter text=") + text);
    return 0;  // consumed: the edit never sees it
  }
  // TranslateMessage makes this character from the same key press, so it has to be swallowed as
  // well.
  if (m == WM_CHAR && w == '\r') return 0;
  // The saved procedure is called through CallWindowProcA, as a value returned for GWL_WNDPROC
  // need not be a plain function pointer.
  return CallWindowProcA(g_editProc, h, m, w, l);
}

// ---- The dialog ----

INT_PTR CALLBACK DialogProc(HWND h, UINT m, WPARAM w, LPARAM) {
  switch (m) {
    case WM_INITDIALOG:
      // Checks 1035 and clears the rest of the range 1035 to 1036.
      CheckRadioButton(h, 1035, 1036, 1035);
      for (const char* t : {"Track 1", "Track 2", "Track 3", "Track 4", "Track 5", "Track 6"})
        SendDlgItemMessageA(h, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      SendDlgItemMessageA(h, 1007, LB_SETCURSEL, 0, 0);
      // TRUE leaves it to the dialog manager to set the first focus.
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDOK: {
          // item starts empty because LB_GETTEXT is skipped when nothing is selected.
          char name[64], item[64] = "";
          GetDlgItemTextA(h, 1000, name, sizeof name);
          int sel = static_cast<int>(SendDlgItemMessageA(h, 1007, LB_GETCURSEL, 0, 0));
          // LB_GETTEXT takes no buffer size, so the strings added at WM_INITDIALOG have to stay
          // shorter than item's 64 bytes.
          if (sel >= 0) SendDlgItemMessageA(h, 1007, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(item));
          Say(std::string("dialog ok slot=") + (IsDlgButtonChecked(h, 1036) ? "1" : "0") +
              " auto=" + std::to_string(IsDlgButtonChecked(h, 1001)) + " name=" + name + " item=" + item);
          // The value given here becomes the result of DialogBoxParamA, which MainProc logs.
          EndDialog(h, IDOK);
          break;
        }
        case IDCANCEL:
          Say("dialog cancel");
          EndDialog(h, IDCANCEL);
          break;
        case 1000:
          // The edit reports EN_UPDATE and focus changes under the same id; the test on the high
          // word picks out the real changes.
          if (HIWORD(w) == EN_CHANGE) Say("dialog name changed");
          break;
      }
      return TRUE;
  }
  return FALSE;
}

// ---- The property page ----

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG:
      // The edit sends EN_CHANGE while EM_REPLACESEL is still running, so the flag has to be false
      // before the filling and true only after it. Otherwise the sheet would be marked as changed
      // on opening.
      g_pageReady = false;
      SendDlgItemMessageA(h, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("VOLUME_01"));
      // Selects the whole text, so that the next message replaces it instead of inserting at the
      // caret.
      SendDlgItemMessageA(h, 1000, EM_SETSEL, 0, -1);
      SendDlgItemMessageA(h, 1000, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("My Volume"));
      CheckDlgButton(h, 1001, BST_CHECKED);
      // For a property page, lParam of WM_INITDIALOG points to the page structure; its own lParam
      // is the 1234 set in ShowSheet.
      Say("page init lParam=" + std::to_string(reinterpret_cast<PROPSHEETPAGEA*>(l)->lParam));
      g_pageReady = true;
      return TRUE;
    case WM_COMMAND:
      if (!g_pageReady) return TRUE;
      if (HIWORD(w) == EN_CHANGE) {
        char text[256];
        GetDlgItemTextA(h, 1000, text, sizeof text);
        if (std::strlen(text) > 32) Say("page name too long");
        // Tells the sheet, which is the page's parent, that there is something to apply; the sheet
        // then enables its Apply button.
        SendMessageA(GetParent(h), PSM_CHANGED, reinterpret_cast<WPARAM>(h), 0);
      }
      if (HIWORD(w) == BN_CLICKED) SendMessageA(GetParent(h), PSM_CHANGED, reinterpret_cast<WPARAM>(h), 0);
      return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(l);
      if (n->code == PSN_APPLY) {
        char text[256];
        GetDlgItemTextA(h, 1000, text, sizeof text);
        Say(std::string("page apply name=") + text + " auto=" + std::to_string(IsDlgButtonChecked(h, 1001)) +
            " player=" + std::to_string(IsDlgButtonChecked(h, 1002)));
        // A dialog procedure's return value only says that the message was handled, so the answer
        // itself goes into DWL_MSGRESULT and TRUE makes it count.
        SetWindowLongA(h, DWL_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      if (n->code == PSN_SETACTIVE || n->code == PSN_KILLACTIVE) {
        // Zero accepts the activation and, for PSN_KILLACTIVE, lets the page lose it.
        SetWindowLongA(h, DWL_MSGRESULT, 0);
        return TRUE;
      }
      // FALSE allows the cancel; TRUE with a nonzero result would keep the sheet open.
      if (n->code == PSN_QUERYCANCEL) return FALSE;
      return TRUE;
    }
  }
  return FALSE;
}

void ShowSheet() {
  PROPSHEETPAGEA psp{};
  psp.dwSize = PROPSHEETPAGE_V1_SIZE;
  // PSP_USEREFPARENT makes the common controls raise g_refParent when the page is created and
  // lower it when the page is destroyed; the two log lines show both values.
  psp.dwFlags = PSP_USETITLE | PSP_USEREFPARENT;
  psp.hInstance = g_hinst;
  psp.pszTemplate = MAKEINTRESOURCE(101);
  psp.pszTitle = "Volume Setting";
  psp.pfnDlgProc = PageProc;
  psp.lParam = 1234;
  psp.pcRefParent = &g_refParent;
  HPROPSHEETPAGE page = CreatePropertySheetPageA(&psp);
  Say("page made refs=" + std::to_string(g_refParent));
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPTITLE;
  h.hwndParent = g_main;
  h.hInstance = g_hinst;
  h.pszCaption = "Changer (F:)";
  h.nPages = 1;
  // The header takes page handles, not structures, because PSH_PROPSHEETPAGE is not set.
  // PropertySheetA destroys the page when it closes, so nothing is freed here.
  h.phpage = &page;
  // Without PSH_MODELESS the call returns only after the sheet is closed, so the count logged next
  // is the one after the page's release.
  INT_PTR r = PropertySheetA(&h);
  Say("sheet closed result=" + std::to_string(r) + " refs=" + std::to_string(g_refParent));
}

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE:
      g_list = CreateWindowExA(0, "GalleryList", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 10, 120,
                               180, 100, h, reinterpret_cast<HMENU>(kIdList), g_hinst, nullptr);
      g_edit = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 200, 120,
                               100, 20, h, reinterpret_cast<HMENU>(kIdEdit), g_hinst, nullptr);
      // The font is a stock object and needs no delete.
      SendMessageA(g_edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
      // SetWindowLongA returns the procedure it replaces, which EditSubclass needs for each
      // message it forwards.
      g_editProc = reinterpret_cast<WNDPROC>(
          SetWindowLongA(g_edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(EditSubclass)));
      // Works through g_list, so it has to wait until CreateWindowExA has returned the handle.
      UpdateListScroll();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(h, &ps);
      PaintMain(hdc);
      EndPaint(h, &ps);
      return 0;
    }
    case kMsgDialog: {
      INT_PTR r = DialogBoxParamA(g_hinst, MAKEINTRESOURCE(100), h, DialogProc, 0);
      Say("dialog closed result=" + std::to_string(r));
      return 0;
    }
    case kMsgSheet:
      ShowSheet();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

int WinMain(HINSTANCE hinst, HINSTANCE, LPSTR, int show) {
  g_hinst = hinst;
  WNDCLASSA wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = hinst;
  // A system colour is passed as its index plus one, so that index 0 is not taken for a null
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  wc.lpszClassName = "W95Gallery";
  wc.hIcon = LoadIconA(hinst, MAKEINTRESOURCE(5001));
  RegisterClassA(&wc);
  WNDCLASSA lc{};
  lc.style = CS_DBLCLKS;
  lc.lpfnWndProc = ListProc;
  lc.hInstance = hinst;
  lc.lpszClassName = "GalleryList";
  // Both classes must be registered before the main window is created, since its WM_CREATE already
  // creates the list.
  RegisterClassA(&lc);
  g_main = CreateWindowExA(0, "W95Gallery", "Gallery", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           40, 40, 330, 270, nullptr, nullptr, hinst, nullptr);
  if (!g_main) return 1;
  ShowWindow(g_main, show == SW_SHOWDEFAULT ? SW_SHOW : show);
  UpdateWindow(g_main);
  // Logged after UpdateWindow, which paints without waiting for the message loop, so the first
  // drawing has been requested by then.
  Say("ready");
  MSG msg;
  // Stops on 0, which is WM_QUIT, and also on -1, which reports an error and would be true in a
  // plain test.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Makes WM_CHAR from key presses; without it nothing could be typed into the edit.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
