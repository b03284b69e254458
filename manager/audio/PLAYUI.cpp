// The player's control table: placement in dialog units, creation of the
// controls and their windows, wiring, the main window's size and place, the
// event dispatch with Tab and accelerators, and shutdown.
#include <cstring>

#include "CONTROLS.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

namespace {

// The slot past the last control stays null and ends the table for loops that run until a null,
// such as the one in TableIndexOf. SetTableControl refuses to write it.
CControl* g_apControls[kcControls + 1] = {};
// Placement: horizontal and vertical base units, horizontal scale (per cent).
i32 g_nBaseX = 8, g_nBaseY = 16, g_nHorzScale = 100;
// 1 expanded, 2 compact.
i32 g_nWindowSize = 1;
// The controls built without a window, outside the table.
CLabel* g_pDeviceLabel = nullptr;
CDeviceList* g_pDeviceList = nullptr;
COkButton* g_pOkButton = nullptr;
// Window procedures of the player now on the stack, and the shutdown that
// waits for them: WM_DESTROY may arrive inside a box or a nested send, while
// a handler further up still uses its control.
i16 g_cHandlerDepth = 0;
// Goes up in RequestShutdown or DestroyControls and comes down only in ClearControlTable. While it
// is up, notices and control events are dropped and question boxes answer 0.
i16 g_tClosing = 0;
i16 g_tShutdownPending = 0;
// The main window's top-left corner when the shutdown was asked for: by the
// time it runs the window may be gone.
i16 g_tPlaceTaken = 0;
POINT g_ptPlace = {0, 0};

// The coordinates count from the main window even for a nested control; PlaceControl makes them
// relative to the parent. iParent must be a lower index than the entry's own, because NewControl
// looks the parent up in the table.
struct TPlace {
  i16 iParent;  // -1: the main window
  i32 x, y, w, h;
};

// Positions in dialog units measured on the main window.
const TPlace kaPlaces[kcControls] = {
    {-1, 0, 0, 222, 78},     {-1, 0, 78, 222, 135},   {0, 3, 4, 168, 38},      {0, 207, 4, 12, 70},
    {0, 191, 19, 13, 8},     {1, 105, 92, 114, 50},   {1, 3, 92, 99, 102},     {0, 188, 4, 16, 13},
    {0, 188, 29, 16, 13},    {0, 114, 46, 30, 13},    {0, 144, 46, 30, 13},    {0, 174, 46, 30, 13},
    {0, 3, 61, 30, 13},      {0, 51, 61, 30, 13},     {0, 81, 61, 30, 13},     {0, 121, 61, 20, 13},
    {0, 141, 61, 20, 13},    {0, 164, 61, 20, 13},    {0, 184, 61, 20, 13},    {1, 3, 82, 46, 8},
    {1, 105, 82, 29, 8},     {1, 49, 82, 53, 8},      {1, 134, 82, 85, 8},     {1, 3, 196, 24, 10},
    {1, 42, 196, 30, 10},    {1, 72, 196, 30, 10},    {1, 105, 146, 114, 65},  {26, 132, 164, 84, 30},
    {26, 108, 164, 24, 8},   {26, 108, 196, 24, 8},   {26, 132, 196, 84, 8},   {26, 108, 148, 27, 10},
    {26, 135, 148, 27, 10},  {26, 162, 148, 27, 10},  {26, 189, 148, 27, 10},  {6, 0, 0, 10, 10},
    {0, 3, 46, 36, 13},      {0, 39, 46, 36, 13},
};

template <class T>
T* At(i16 i) {
  // The cast is unchecked: T must fit the class that NewControl builds for that index. An empty
  // slot gives null.
  return static_cast<T*>(g_apControls[i]);
}

// The model's notices: the saved-playlist list follows the name table, and
// the entries list the queue the model reloaded on its own (a resume, a
// rescan): both show what the model now holds.
void OnPlayNotice(i16 eNotice) {
  // During shutdown the lists may be half torn down, so a late notice must not touch them.
  if (g_tClosing) return;
  if (eNotice == keNoticeQueueReloaded) {
    if (CPlaylistEntryList* pEntries = At<CPlaylistEntryList>(5)) pEntries->Refresh();
    return;
  }
  if (CSavedPlaylistList* pSaved = At<CSavedPlaylistList>(27)) pSaved->FollowNames(eNotice);
}

}  // namespace

void SetPlacementUnits(i32 bx, i32 by, i32 nHorzScale) {
  g_nBaseX = bx;
  g_nBaseY = by;
  g_nHorzScale = nHorzScale;
}

// The index kcControls is accepted as well and yields the closing null, so a caller can walk the
// table until it gets null.
CControl* ControlAt(i16 i) { return (i >= 0 && i <= kcControls) ? g_apControls[i] : nullptr; }
CControl* TableControl(i16 i) { return ControlAt(i); }
CDeviceList* GetDeviceList() { return g_pDeviceList; }
COkButton* GetOkButton() { return g_pOkButton; }
CLabel* GetDeviceLabel() { return g_pDeviceLabel; }
i32 GetRememberedWindowSize() { return g_nWindowSize; }

void ClearControlTable() {
  // The pointers are only forgotten, not deleted; controls still in the table must be owned
  // elsewhere or already gone.
  for (CControl*& p : g_apControls) p = nullptr;
  g_nWindowSize = 1;
  g_tClosing = 0;
  g_tShutdownPending = 0;
  g_tPlaceTaken = 0;
}

CHandlerScope::CHandlerScope() { g_cHandlerDepth++; }

CHandlerScope::~CHandlerScope() {
  // Only the outermost scope may run the shutdown, since a handler further up could still use its
  // control. With scopes nested two deep, the inner exit brings the depth to 1 and returns; the
  // outer one brings it to 0 and goes on.
  if (--g_cHandlerDepth > 0 || !g_tShutdownPending) return;
  // Cleared before the teardown, so that a scope opened and closed while the controls are
  // destroyed does not start it a second time.
  g_tShutdownPending = 0;
  DestroyControls();
  PostQuitMessage(0);
}

void RequestShutdown() {
  // A repeated request does nothing, so the teardown and the quit message happen once.
  if (g_tClosing) return;
  g_tClosing = 1;
  g_tShutdownPending = 1;
  RECT rc;
  if (g_hwndMain != nullptr && GetWindowRect(g_hwndMain, &rc)) {
    g_tPlaceTaken = 1;
    g_ptPlace = {rc.left, rc.top};
  }
  // With a handler still on the stack the work is left to the destructor of the outermost
  // CHandlerScope; otherwise it is done at once.
  if (g_cHandlerDepth > 0) return;
  g_tShutdownPending = 0;
  DestroyControls();
  PostQuitMessage(0);
}

i16 IsClosing() { return g_tClosing; }

void SetTableControl(i16 i, CControl* p) {
  if (i >= 0 && i < kcControls) g_apControls[i] = p;
}

void CControl::PlaceControl(CControl* pParent, i32 x, i32 y, i32 w, i32 h) {
  // Four horizontal units make one base width and eight vertical units one base height. With bases
  // 8 and 16, x = 105 gives 210 pixels at scale 100 and 241 at 115, and y = 92 gives 184. The
  // scale widens only the horizontal axis.
  i32 left = (x * g_nBaseX * g_nHorzScale / 4) / 100;
  i32 width = (w * g_nBaseX * g_nHorzScale / 4) / 100;
  i32 top = (y * g_nBaseY * 100 / 8) / 100;
  // The control has the last word on its height through FitHeight, so the bottom edge may differ
  // from the table's.
  i32 height = FitHeight((i16)((h * g_nBaseY * 100 / 8) / 100));
  m_anRect[0] = left;
  m_anRect[1] = top;
  m_anRect[2] = left + width;
  m_anRect[3] = top + height;
  m_pParent = pParent;
  // Each parent's rectangle is itself relative to its own parent, so the whole chain must be
  // subtracted. For entry 27 at y = 164 and vertical base 16: 328 less 136 for entry 26 and 156
  // for entry 1 leaves 36 inside entry 26.
  for (CControl* p = pParent; p != nullptr; p = p->GetParent()) {
    i32* a = p->GetRect();
    m_anRect[0] -= a[0];
    m_anRect[2] -= a[0];
    m_anRect[1] -= a[1];
    m_anRect[3] -= a[1];
  }
}

i16 StartPlayerUi(HINSTANCE hInstance, HWND hwndMain, const char* kszCmdLine, i32* px, i32* py) {
  g_pPainter = new CPainter();
  g_hwndMain = hwndMain;
  i32 nScreenHeight = 0;
  // The base units and the scale must be set before the first NewControl, because placement reads
  // them and existing controls are not placed again.
  g_nBaseX = GetFontHeight(nullptr, 1, &nScreenHeight);
  g_nBaseY = GetFontHeight(nullptr, 0, nullptr);
  // A 600-line screen gets the wider layout and a 480-line one does not: the 222 units of the main
  // panel become 510 pixels instead of 444 at base 8.
  g_nHorzScale = nScreenHeight >= 500 ? 115 : 100;
  return PlayStartup(hInstance, hwndMain, kszCmdLine, px, py);
}

void StopPlayerUi() {
  RECT rc;
  // The corner noted by RequestShutdown wins; the live window is asked only when none was noted.
  // If neither is to be had, no position is saved.
  if (g_tPlaceTaken) {
    PlaySaveWindowPos(g_ptPlace.x, g_ptPlace.y);
  } else if (g_hwndMain != nullptr && GetWindowRect(g_hwndMain, &rc)) {
    PlaySaveWindowPos(rc.left, rc.top);
  }
  delete g_pPainter;
  g_pPainter = nullptr;
}

// Builds entry i, stores it in the table and places it. Constructors receive other controls
// straight from the table, so the indices must be built in ascending order; an entry built too
// early would be handed null pointers.
CControl* NewControl(short i) {
  if (i < 0 || i >= kcControls) {
    // Asking for the index after the last one writes the closing null, and the null answer ends
    // the loop in CreateControls.
    if (i >= 0) g_apControls[kcControls] = nullptr;
    return nullptr;
  }
  CControl* p = nullptr;
  switch (i) {
    case 0: p = new CControl(2); break;
    case 1: p = new CControl(2); break;
    case 2: p = new CStatusPanel("MODE:", "CD:", "TRACK:", "ELAPSED:", "TRACKS:", "OPER:"); break;
    case 3: p = new CVolumeMeter(); break;
    case 4: p = new CLabel("Vol", 0); break;
    case 5: p = new CPlaylistEntryList(); break;
    case 6: p = new CDiscTrackList(At<CPlaylistEntryList>(5)); break;
    case 7: p = new CVolumeButton("Volume&+", 1, At<CVolumeMeter>(3)); break;
    case 8: p = new CVolumeButton("Volume&-", 0, At<CVolumeMeter>(3)); break;
    case 9: p = new CTransportButton("&Stop", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperStop); break;
    case 10: p = new CTransportButton("&Play", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperPlay); break;
    case 11: p = new CTransportButton("Pa&use", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperPause); break;
    case 12: p = new CHelpButton("&Help", "zrcmgr.hlp", 131176); break;
    case 13: p = new CTransportButton("&CD<<", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperPrevCd); break;
    case 14: p = new CTransportButton(">>C&D", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperNextCd); break;
    case 15:
      p = new CTransportButton("|<<", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperPrevTrack);
      break;
    case 16:
      p = new CTransportButton(">>|", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperNextTrack);
      break;
    case 17: p = new CTransportButton("<<", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperBack); break;
    case 18: p = new CTransportButton(">>", At<CStatusPanel>(2), At<CPlaylistEntryList>(5), keOperForward); break;
    case 19: p = new CLabel("Cartridge(s):", 0); break;
    case 20: p = new CLabel("Playlist:", 0); break;
    case 21: p = new CLabel("", 1); break;
    case 22: p = new CLabel("", 1); break;
    case 23: p = new CShowButton("Sho&w", At<CDiscTrackList>(6), At<CLabel>(21), At<CPlaylistEntryList>(5)); break;
    case 24: p = new CAddButton("&Add", At<CDiscTrackList>(6), At<CPlaylistEntryList>(5)); break;
    case 25: p = new CDeleteEntryButton("Dele&te", At<CPlaylistEntryList>(5)); break;
    case 26: p = new CControl(1); break;
    case 27: p = new CSavedPlaylistList(); break;
    case 28: p = new CLabel("Open:", 0); break;
    case 29: p = new CLabel("Save:", 0); break;
    case 30: p = new CEditField(); break;
    case 31:
      p = new CNewButton("&New", At<CSavedPlaylistList>(27), At<CEditField>(30), At<CPlaylistEntryList>(5),
                         At<CLabel>(22));
      break;
    case 32:
      p = new COpenButton("Op&en", At<CSavedPlaylistList>(27), At<CEditField>(30), At<CPlaylistEntryList>(5),
                          At<CLabel>(22));
      break;
    case 33:
      p = new CSaveButton("Sa&ve", At<CSavedPlaylistList>(27), At<CEditField>(30), At<CPlaylistEntryList>(5),
                          At<CLabel>(22));
      break;
    case 34:
      p = new CDeletePlaylistButton("De&lete", At<CSavedPlaylistList>(27), At<CEditField>(30),
                                    At<CPlaylistEntryList>(5), At<CLabel>(22));
      break;
    case 35: p = new CRenameEdit(At<CDiscTrackList>(6)); break;
    case 36:
      p = new CModeButton("Playl&ist", keModePlaylist, At<CDiscTrackList>(6), At<CPlaylistEntryList>(5),
                          At<CSavedPlaylistList>(27), At<CLabel>(22));
      break;
    case 37:
      p = new CModeButton("&Mode", keModePlain, At<CDiscTrackList>(6), At<CPlaylistEntryList>(5),
                          At<CSavedPlaylistList>(27), At<CLabel>(22));
      break;
  }
  g_apControls[i] = p;
  const TPlace& pl = kaPlaces[i];
  // Top-level entries get a null parent, and CreateControls then makes their windows children of
  // the main window.
  p->PlaceControl(pl.iParent >= 0 ? g_apControls[pl.iParent] : nullptr, pl.x, pl.y, pl.w, pl.h);
  return p;
}

i16 CreateControls(HWND hwndMain, const char* kszCmdLine, HINSTANCE hInstance, const char* kszEditClass,
                   const char* kszItemClass, const char* kszListClass) {
  // Starts out as "no position", so that PlaceMainWindow centres the window unless the start-up
  // stores another one.
  i32 x = kxNoWindowPos, y = 0;
  if (!StartPlayerUi(hInstance, hwndMain, kszCmdLine, &x, &y)) return 0;
  for (short i = 0;; i++) {
    CControl* c = NewControl(i);
    if (c == nullptr) break;
    // A child window needs its parent's handle, so each window is created right after its control,
    // before any control nested in it is built.
    HWND hwndParent = c->GetParent() ? c->GetParent()->GetWindow() : hwndMain;
    const char* kszClass = c->IsEdit() ? kszEditClass : c->IsList() ? kszListClass : kszItemClass;
    i32* a = c->GetRect();
    RECT rc = {a[0], a[1], a[2], a[3]};
    c->SetWindow(CreateControlWindow(kszClass, hInstance, hwndParent, &rc, c->IsEdit(), c->IsList(),
                                     c->AutoRepeat(), c));
  }
  WireControls(hwndMain, x, y);
  // The window is shown only after wiring has placed and sized it and filled its lists.
  ShowWindow(hwndMain, SW_SHOWNORMAL);
  return 1;
}

void WireControls(HWND hwndMain, i32 x, i32 y) {
  // This gives the window its full height, which matches the initial remembered size 1.
  // SetWindowSize below relies on that, because it changes the height by a difference.
  PlaceMainWindow(hwndMain, x, y);
  if (At<CControl>(35) && At<CControl>(35)->GetWindow()) ShowControl(At<CControl>(35)->GetWindow(), SW_HIDE);
  // Size 0 lets the current mode decide: outside playlist mode the bottom part is taken off the
  // height straight away.
  SetWindowSize(g_apControls[1], g_apControls[0], 0);
  At<CEditField>(30)->SetText("");
  // Playlist names are stored in 33 characters.
  if (At<CEditField>(30)->GetWindow()) SendMessageA(At<CEditField>(30)->GetWindow(), EM_LIMITTEXT, 33, 0);
  // The track list is built before the rename field that takes it as an argument, so the link back
  // can be made only now.
  At<CDiscTrackList>(6)->SetRenameEdit(At<CRenameEdit>(35));
  g_pDeviceLabel = new CLabel("", 1);
  g_pDeviceList = new CDeviceList();
  g_pOkButton = new COkButton("&OK", g_pDeviceList, g_pDeviceLabel, At<CDiscTrackList>(6), At<CLabel>(21),
                              At<CPlaylistEntryList>(5));
  // List and button need each other: the button takes the list in its constructor, and the list
  // learns of the button here, before its first Refresh.
  g_pDeviceList->SetOkButton(g_pOkButton);
  PlaySetNoticeHandler(OnPlayNotice);
  g_pDeviceList->Refresh();
  At<CSavedPlaylistList>(27)->SetOpenButton(At<COpenButton>(32));
  At<CSavedPlaylistList>(27)->Refresh();
  // The two commands are run directly, as if the buttons had been used. Each comes after its list
  // has been refreshed and linked to its button.
  g_pOkButton->Command();
  At<COpenButton>(32)->Command();
  At<CStatusPanel>(2)->SetControls(g_apControls[1], g_apControls[0], At<CPushButton>(37), At<CPushButton>(36),
                                   At<CPushButton>(9), At<CPushButton>(10), At<CPushButton>(11), At<CPushButton>(13),
                                   At<CPushButton>(14), At<CPushButton>(15), At<CPushButton>(16), At<CPushButton>(17),
                                   At<CPushButton>(18));
}

void PlaceMainWindow(HWND hwndMain, i32 x, i32 y) {
  i32* aTop = g_apControls[0]->GetRect();
  i32* aBottom = g_apControls[1]->GetRect();
  // The outer size is the client area of both panels plus the frame: a border on each side, and
  // the caption and one border vertically.
  i32 cx = (aTop[2] - aTop[0]) + 2 * GetBorderWidth();
  i32 cy = (aTop[3] - aTop[1]) + (aBottom[3] - aBottom[1]) + GetCaptionHeight() + GetBorderHeight();
  i32 nScreenW = GetScreenWidth(), nScreenH = GetScreenHeight(), nCaption = GetCaptionHeight();
  // Any x from kxNoWindowPos upwards means that no position is known; y is then ignored and the
  // window is centred.
  if (x >= kxNoWindowPos) {
    x = (nScreenW - cx) / 2;
    y = (nScreenH - cy) / 2;
  } else {
    // A known position is pulled back until part of the window can be reached. With a screen 1024
    // wide, a caption of 20 and a window 446 wide, x stays between -406 and 984, so 40 pixels
    // remain in view on either side.
    if (x > nScreenW - 2 * nCaption) x = nScreenW - 2 * nCaption;
    if (x < 2 * nCaption - cx) x = 2 * nCaption - cx;
    if (y > nScreenH - nCaption) y = nScreenH - nCaption;
    // The top limit is applied last and therefore wins, keeping the caption from ending up above
    // the screen.
    if (y < 0) y = 0;
  }
  MoveWindow(hwndMain, x, y, cx, cy, FALSE);
}

void SetWindowSize(CControl* pBottom, CControl* pTop, i32 nSize) {
  (void)pTop;
  if (nSize == 0) {
    u32 uSub = 0;
    nSize = GetNew(&uSub) == keModePlaylist ? 1 : 2;
  }
  // The resize below adds or subtracts the bottom panel's height, so doing it twice for the same
  // size would grow or shrink the window again.
  if (nSize == g_nWindowSize) return;
  g_nWindowSize = nSize;
  if (g_hwndMain == nullptr || pBottom == nullptr) return;
  RECT rcMain, rcBottom;
  GetWindowRect(g_hwndMain, &rcMain);
  i32 cyBottom = 0;
  // The real window height is preferred; the control's own rectangle serves when there is no
  // window to measure.
  if (pBottom->GetWindow() != nullptr && GetWindowRect(pBottom->GetWindow(), &rcBottom)) {
    cyBottom = rcBottom.bottom - rcBottom.top;
  } else {
    cyBottom = pBottom->GetRect()[3] - pBottom->GetRect()[1];
  }
  // Going compact removes the bottom panel's height and expanding adds it back: 135 units are 270
  // pixels at vertical base 16. Position and width stay as they are.
  i32 cy = rcMain.bottom - rcMain.top + (nSize == 1 ? cyBottom : -cyBottom);
  MoveWindow(g_hwndMain, rcMain.left, rcMain.top, rcMain.right - rcMain.left, cy, TRUE);
  // The layer repaints only the window that moved: the controls that the
  // growth uncovers are asked to paint themselves.
  EnumChildWindows(
      g_hwndMain,
      [](HWND hwnd, LPARAM) -> BOOL {
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
      },
      0);
}

namespace {

i16 TableIndexOf(CControl* p) {
  if (p == nullptr) return -1;
  // The walk needs no index limit because the slot after the last control is null.
  for (i16 i = 0; g_apControls[i] != nullptr; i++) {
    if (g_apControls[i] == p) return i;
  }
  return -1;
}

i16 CountTable() {
  i16 n = 0;
  while (n < kcControls && g_apControls[n] != nullptr) n++;
  return n;
}

}  // namespace

// Answers 1 for an event that was dealt with and 0 otherwise. Scroll, mouse and paint events count
// as dealt with even without a control; a key's answer depends on who takes it.
i16 DispatchControlEvent(i16 nKind, CControl* pControl, HDC hdc, u16 uMouseKeys, const POINT* ppt,
                         i16 nScrollRequest, i16 nScrollPos, u32 uKey) {
  // Once the window is going, no event reaches a control, not even one
  // queued before the shutdown.
  if (g_tClosing) return 0;
  switch (nKind) {
    case keEventScroll:
      if (pControl) pControl->OnVScroll(pControl->GetWindow(), nScrollRequest, nScrollPos);
      return 1;
    case keEventButtonDown:
      if (pControl) {
        // The focus moves before the control sees the click, so its handler already runs with the
        // focus in place.
        if (pControl->IsTabStop() || pControl->IsEdit()) SetFocusControl(pControl);
        pControl->OnLButtonDown(uMouseKeys, ppt);
      }
      return 1;
    case keEventDblClk:
      if (pControl) pControl->OnLButtonDblClk(uMouseKeys, ppt);
      return 1;
    case keEventButtonUp:
      if (pControl) pControl->OnLButtonUp(uMouseKeys, ppt);
      return 1;
    case keEventPaint:
      if (pControl && pControl->GetWindow()) {
        RECT rc;
        GetControlRect(pControl->GetWindow(), &rc, 0);
        pControl->Paint(hdc, &rc);
      }
      return 1;
    case keEventKey:
      break;
    default:
      return 0;
  }
  i16 cTable = CountTable();
  if (IsTabKey(uKey)) {
    CControl* pStart = pControl ? pControl : GetFocusControl();
    i16 s = TableIndexOf(pStart);
    // The search goes round the table once, starting after the current control: with 38 entries
    // and a start at 36 it tries 37, then 0. A start that is not in the table begins at entry 0.
    for (i16 k = 1; k <= cTable; k++) {
      i16 i = s < 0 ? (i16)(k - 1) : (i16)((s + k) % cTable);
      // Back at the start, no other tab stop exists, and the search falls through to the warning.
      if (s >= 0 && i == s) break;
      if (g_apControls[i]->IsTabStop()) {
        SetFocusControl(g_apControls[i]);
        return 1;
      }
    }
    HWND hwnd = (pStart && pStart->GetWindow()) ? pStart->GetWindow() : g_hwndMain;
    WarningBox(hwnd, "You should never get this tab-return-false message!");
    return 0;
  }
  // A key sent to a particular control stays with it; its answer is final and no accelerator
  // search follows.
  if (pControl != nullptr) return pControl->OnKey(uKey);
  if (IsEnterKey(uKey)) {
    // Enter goes to the focused control alone, and its answer is not passed on: the result is 0
    // either way.
    if (GetFocusControl() != nullptr) GetFocusControl()->OnKey(uKey);
    return 0;
  }
  for (i16 i = 0; i < cTable; i++) {
    CControl* c = g_apControls[i];
    // The first tab stop in table order that accepts the key wins and gets the focus. Edit fields
    // are left out of this search.
    if (c->IsTabStop() && !c->IsEdit() && c->OnKey(uKey)) {
      SetFocusControl(c);
      return 1;
    }
  }
  return 0;
}

void DestroyControls() {
  // Set here too, so that window messages sent during the teardown find events and questions
  // already blocked, whoever called this.
  g_tClosing = 1;
  PlaySetNoticeHandler(nullptr);
  for (i16 i = 0; i < kcControls && g_apControls[i] != nullptr; i++) {
    // The window is detached while its control still exists, so this must stay ahead of the
    // delete. Clearing the slot then makes ControlAt answer null for it.
    DetachControlWindow(g_apControls[i]);
    delete g_apControls[i];
    g_apControls[i] = nullptr;
  }
  // The controls kept outside the table: the button and the list refer to
  // each other and to the label, so all three go together.
  delete g_pOkButton;
  g_pOkButton = nullptr;
  delete g_pDeviceList;
  g_pDeviceList = nullptr;
  delete g_pDeviceLabel;
  g_pDeviceLabel = nullptr;
  // Comes last because it deletes the painter, which must outlive the controls.
  StopPlayerUi();
}
