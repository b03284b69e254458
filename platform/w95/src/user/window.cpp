// Window classes and windows of this process: creation and destruction,
// rectangles, styles, longs, texts, the tree, showing, enabling, focus,
// activation and capture.
#include "user_internal.h"

#include <w95/kernel.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace w95user {

// Implements the window calls on one shared state, S(), whose mapWindows owns the windows, with
// parents and children linked by handle rather than by pointer. A class is registered first;
// creation then makes a window from it, puts it in the map and sends the creation messages, and
// destruction undoes this from the top of the tree down. Changes go to the window object first,
// then to the desktop server, the hooks and the window procedure as each case needs. Procedures
// and hooks may destroy windows, so code looks a handle up again after calling them before it uses
// the window further. Several queries about a window of another program are answered by the
// desktop through RemoteWinInfo.
static bool SameName(const std::string& a, const char* b) { return b && ::strcasecmp(a.c_str(), b) == 0; }

// Knows the windows of this process alone: null, a destroyed window and a window of another
// program all give null. The pointer is good until the window is destroyed, which a message sent
// to it can cause.
CWindow* WindowFromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& m = S().mapWindows;
  auto it = m.find(uintptr_t(hwnd));
  return it == m.end() ? nullptr : it->second.get();
}

static CWndClass* ClassFromNameOrAtom(const char* kszName) {
  auto& cl = S().aClasses;
  // A small number in place of a name is an atom, and must be told apart before the pointer is
  // read as text.
  if (IS_INTRESOURCE(kszName)) {
    ATOM a = ATOM(uintptr_t(kszName));
    for (auto& c : cl)
      if (c->m_atom == a) return c.get();
    return nullptr;
  }
  // The program's classes come before the system's, so a program can register its own class under
  // a system name and get it when creating windows.
  for (auto& c : cl)
    if (!c->m_tSystem && SameName(c->m_strName, kszName)) return c.get();
  for (auto& c : cl)
    if (c->m_tSystem && SameName(c->m_strName, kszName)) return c.get();
  return nullptr;
}

// Null is caught here, since it would otherwise be taken for atom 0.
CWndClass* FindClass(const char* kszName) { return kszName ? ClassFromNameOrAtom(kszName) : nullptr; }

static ATOM AddClass(const WNDCLASSEXA& wc, bool tSystem) {
  // The atom test comes before the first character is read, because an atom is not a valid
  // address.
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName || !wc.lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Names have to be unique within their kind only; a program class and a system class may share
  // one.
  for (auto& c : S().aClasses)
    if (c->m_tSystem == tSystem && SameName(c->m_strName, wc.lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  if (wc.cbWndExtra < 0 || wc.cbWndExtra > 4096 || wc.cbClsExtra < 0 || wc.cbClsExtra > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto c = std::make_unique<CWndClass>();
  c->m_strName = wc.lpszClassName;
  c->m_style = wc.style;
  c->m_pfnProc = wc.lpfnWndProc;
  c->m_cbClsExtra = wc.cbClsExtra;
  c->m_cbWndExtra = wc.cbWndExtra;
  c->m_hinst = wc.hInstance;
  c->m_hicon = wc.hIcon;
  c->m_hiconSm = wc.hIconSm;
  c->m_hcursor = wc.hCursor;
  c->m_hbrBackground = wc.hbrBackground;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->m_strMenuName = wc.lpszMenuName;
  c->m_tSystem = tSystem;
  c->m_atom = S().atomNext++;
  // Extra bytes are kept in slots of four: 8 bytes give 2 slots, reached with the indices 0 and 4.
  c->m_alClsExtra.assign(size_t(wc.cbClsExtra / 4), 0);
  ATOM a = c->m_atom;
  S().aClasses.push_back(std::move(c));
  return a;
}

ATOM RegisterSystemClass(const WNDCLASSEXA& wc) { return AddClass(wc, true); }

// Hooks add up and none is replaced. This must not be called from inside a hook, since the loops
// that run hooks walk this same vector.
void AddHooks(const zUserHooks& hooks) { S().aHooks.push_back(hooks); }

// Widths of the frame on the four sides, from the styles alone. Client size, client origin and hit
// testing all build on these numbers, so a change here moves every one of them.
RECT NonClientInsets(DWORD st, DWORD ex, bool tMenu, bool tScrollV, bool tScrollH) {
  int f = 0;
  // One frame kind applies, the thickest first. A caption without WS_THICKFRAME gets the dialog
  // frame, because WS_CAPTION contains the WS_DLGFRAME bit.
  if (st & WS_THICKFRAME)
    f = kCxFrame;
  else if ((st & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME))
    f = kCxDlgFrame;
  else if (st & WS_BORDER)
    f = kCxBorder;
  RECT r{f, f, f, f};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both have to be present; a plain nonzero
  // test would give a bordered window a title bar.
  if ((st & WS_CAPTION) == WS_CAPTION) r.top += kCyCaption;
  if (tMenu) r.top += kCyMenu;
  int e = (ex & WS_EX_CLIENTEDGE) ? kCxEdge : (ex & WS_EX_STATICEDGE) ? kCxStaticEdge : 0;
  r.left += e;
  r.top += e;
  r.right += e;
  r.bottom += e;
  if (tScrollV) r.right += kCxVScroll;
  if (tScrollH) r.bottom += kCyHScroll;
  return r;
}

RECT NonClientInsets(const CWindow& w) {
  // A child window has no menu bar; its menu argument at creation was its id.
  bool menu = w.m_hmenu && !(w.m_dwStyle & WS_CHILD);
  return NonClientInsets(w.m_dwStyle, w.m_dwExStyle, menu, w.m_tScrollV, w.m_tScrollH);
}

// A child's rectangle is relative to its parent's client area, so the origins are added up to the
// root. With a top-level window at (100, 100), insets of 4 left and 23 top, and a frameless child
// at (10, 10), the child's client origin is (114, 133).
POINT ClientOriginOnScreen(const CWindow& w) {
  RECT ins = NonClientInsets(w);
  POINT p{w.m_rcWindow.left + ins.left, w.m_rcWindow.top + ins.top};
  if (w.m_hwndParent)
    if (CWindow* pp = WindowFromHandle(w.m_hwndParent)) {
      POINT o = ClientOriginOnScreen(*pp);
      p.x += o.x;
      p.y += o.y;
    }
  return p;
}

// Climbs parents, not owners, so an owned dialog is its own top level. Null when the window is not
// of this process.
HWND TopLevelOf(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  while (w && w->m_hwndParent) {
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    if (!p) break;
    w = p;
  }
  return w ? w->m_hwnd : nullptr;
}

std::vector<HWND> LocalTopLevelWindows() { return S().aTopLevel; }

void RunHooksResized(HWND hwnd) {
  // Checked before each hook, since an earlier hook may have destroyed the window.
  for (auto& h : S().aHooks)
    if (h.pfnResized && WindowFromHandle(hwnd)) h.pfnResized(hwnd);
}

static void RunHooksShown(HWND hwnd, bool v) {
  for (auto& h : S().aHooks)
    if (h.pfnShown && WindowFromHandle(hwnd)) h.pfnShown(hwnd, v);
}

}  // namespace w95user

using namespace w95user;

// ---- Classes ----

ATOM RegisterClassExA(const WNDCLASSEXA* p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddClass(*p, false);
}

ATOM RegisterClassA(const WNDCLASSA* p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Widened to the extended form so that both calls share AddClass; the small icon stays null.
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = p->style;
  wc.lpfnWndProc = p->lpfnWndProc;
  wc.cbClsExtra = p->cbClsExtra;
  wc.cbWndExtra = p->cbWndExtra;
  wc.hInstance = p->hInstance;
  wc.hIcon = p->hIcon;
  wc.hCursor = p->hCursor;
  wc.hbrBackground = p->hbrBackground;
  wc.lpszMenuName = p->lpszMenuName;
  wc.lpszClassName = p->lpszClassName;
  return AddClass(wc, false);
}

BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  CWndClass* c = FindClass(lpClassName);
  if (!c || c->m_tSystem) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Windows point straight at their class object, so it may not be freed while one of them exists.
  for (auto& kv : S().mapWindows)
    if (kv.second->m_pClass == c) {
      SetLastError(ERROR_ACCESS_DENIED);  // windows of the class still exist
      return FALSE;
    }
  auto& cl = S().aClasses;
  cl.erase(std::remove_if(cl.begin(), cl.end(), [c](auto& p) { return p.get() == c; }), cl.end());
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR lpClassName, LPWNDCLASSA p) {
  CWndClass* c = FindClass(lpClassName);
  if (!c || !p) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  p->style = c->m_style;
  p->lpfnWndProc = c->m_pfnProc;
  p->cbClsExtra = c->m_cbClsExtra;
  p->cbWndExtra = c->m_cbWndExtra;
  p->hInstance = c->m_hinst;
  p->hIcon = c->m_hicon;
  p->hCursor = c->m_hcursor;
  p->hbrBackground = c->m_hbrBackground;
  // Both names point into the class object and are good until the class is unregistered.
  p->lpszMenuName = c->m_strMenuName.empty() ? nullptr : c->m_strMenuName.c_str();
  p->lpszClassName = c->m_strName.c_str();
  return TRUE;
}

// Asks the desktop about another program's window. False when the request
// fails or the desktop does not know the window; otherwise *pSt is the state
// read from the reply, *pPid (when given) the owner's process id after it, and
// *ptWhole (when given) whether the reply held all that was read.
static bool RemoteWinInfo(HWND hWnd, w95wire::zWinState* pSt, bool* ptWhole = nullptr, u32* pPid = nullptr) {
  CWriter wr;
  wr.U32(H32(hWnd));
  zFrame r;
  if (!LinkRequest(w95wire::keWinInfo, wr, &r)) return false;
  CReader rd(r.strPayload);
  // The first byte says whether the desktop knows the window; the state follows it only then.
  if (!rd.U8()) return false;
  pSt->Read(rd);
  if (pPid) *pPid = rd.U32();
  // Tested after the last read, so it covers the process id too when that was asked for.
  if (ptWhole) *ptWhole = !rd.Bad();
  return true;
}

// Copies at most n - 1 characters and terminates them: "Button" with n = 5 gives "Butt" and the
// result 4. Without room for a terminator nothing is written.
static int CopyOut(const std::string& s, LPSTR p, int n) {
  if (!p || n <= 0) return 0;
  int k = std::min<int>(int(s.size()), n - 1);
  std::memcpy(p, s.data(), size_t(k));
  p[k] = 0;
  return k;
}

int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
  if (CWindow* w = WindowFromHandle(hWnd)) return CopyOut(w->m_pClass->m_strName, lpClassName, nMaxCount);
  // A handle numbered as ours but absent from the map is a destroyed window, so the desktop is not
  // asked about it.
  if (!IsLocalHwnd(hWnd) && LinkUp()) {
    w95wire::zWinState st;
    bool tWhole;
    if (RemoteWinInfo(hWnd, &st, &tWhole) && tWhole) return CopyOut(st.strClass, lpClassName, nMaxCount);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

ULONG_PTR GetClassLongA(HWND hWnd, int nIndex) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  CWndClass* c = w->m_pClass;
  switch (nIndex) {
    case GCL_HBRBACKGROUND: return ULONG_PTR(c->m_hbrBackground);
    case GCL_HCURSOR: return ULONG_PTR(c->m_hcursor);
    case GCL_HICON: return ULONG_PTR(c->m_hicon);
    case GCL_HICONSM: return ULONG_PTR(c->m_hiconSm);
    case GCL_CBWNDEXTRA: return ULONG_PTR(c->m_cbWndExtra);
    case GCL_CBCLSEXTRA: return ULONG_PTR(c->m_cbClsExtra);
    case GCL_WNDPROC: return ULONG_PTR(c->m_pfnProc);
    case GCL_STYLE: return ULONG_PTR(c->m_style);
    default:
      // Other indices are byte offsets into the class's extra memory and must be multiples of
      // four: index 4 is slot 1.
      if (nIndex >= 0 && nIndex % 4 == 0 && size_t(nIndex / 4) < c->m_alClsExtra.size())
        return ULONG_PTR(c->m_alClsExtra[size_t(nIndex / 4)]);
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// ---- Creation and destruction ----

static int s_nCascade = 0;

// Settles parent or owner, handle and placement first, then makes the window known, and only then
// sends messages. A procedure may refuse the creation or destroy the window at several points, and
// the caller then gets null.
HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
  CWndClass* c = FindClass(lpClassName);
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Comes before the handle is built, because the handle includes u32ClientId.
  if (!LinkUp()) {
    SetLastError(ERROR_NO_WINDOW_DESKTOP);
    return nullptr;
  }
  zUserState& s = S();
  CWindow* parent = nullptr;
  HWND owner = nullptr;
  // A child needs a parent in this process; a handle of another program is refused, though such a
  // window may be an owner.
  if (dwStyle & WS_CHILD) {
    parent = WindowFromHandle(hWndParent);
    if (!parent) {
      SetLastError(hWndParent ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
  } else if (hWndParent) {
    // Owners are top-level windows: when a button is passed, the window it sits in becomes the
    // owner.
    owner = TopLevelOf(hWndParent);
    if (!owner) {
      if (IsLocalHwnd(hWndParent) || !IsWindow(hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      owner = hWndParent;  // a window of another program may own ours
    }
  }
  // Numbers rise and are not given out again, so an old handle does not come to mean a new window.
  // Once they outgrow the mask, creation fails.
  u32 local = s.u32NextLocal++;
  if (local > w95wire::kHwndLocalMask) {
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return nullptr;
  }
  HWND hwnd = HFrom((s.u32ClientId << w95wire::kHwndClientShift) | local);

  bool child = (dwStyle & WS_CHILD) != 0;
  bool overlapped = !child && !(dwStyle & WS_POPUP);
  // Overlapped windows have a caption even if the caller did not ask for one.
  if (overlapped) dwStyle |= WS_CLIPSIBLINGS | WS_CAPTION;
  // CW_USEDEFAULT in X decides for both coordinates, and Y is ignored. Windows step down by 24:
  // 16, 40, 64 up to 184 for the eighth, and the ninth is back at 16.
  if (X == CW_USEDEFAULT) {
    if (overlapped) {
      X = 16 + 24 * (s_nCascade % 8);
      Y = 16 + 24 * (s_nCascade % 8);
      ++s_nCascade;
    } else {
      X = Y = 0;
    }
  }
  // The width decides for both here too: the height passed in is ignored.
  if (nWidth == CW_USEDEFAULT) {
    nWidth = overlapped ? kCxDefault : 0;
    nHeight = overlapped ? kCyDefault : 0;
  }
  if (nWidth < 0) nWidth = 0;
  if (nHeight < 0) nHeight = 0;

  auto up = std::make_unique<CWindow>();
  CWindow* w = up.get();
  w->m_hwnd = hwnd;
  w->m_pClass = c;
  w->m_pfnProc = c->m_pfnProc;
  w->m_hwndParent = parent ? parent->m_hwnd : nullptr;
  w->m_hwndOwner = owner;
  w->m_rcWindow = {X, Y, X + nWidth, Y + nHeight};
  // Starts hidden even when WS_VISIBLE was asked for. ShowWindow at the end then sees a real
  // change and sends WM_SHOWWINDOW, runs the hooks and activates.
  w->m_dwStyle = dwStyle & ~DWORD(WS_VISIBLE);
  w->m_dwExStyle = dwExStyle;
  // The menu argument has two meanings: the id of a child, the menu bar of any other window.
  if (child)
    w->m_nId = UINT_PTR(hMenu);
  else
    w->m_hmenu = hMenu;
  w->m_hinst = hInstance;
  w->m_alExtra.assign(size_t(c->m_cbWndExtra / 4), 0);
  w->m_strText = lpWindowName && !IS_INTRESOURCE(lpWindowName) ? lpWindowName : "";
  w->m_tScrollV = (dwStyle & WS_VSCROLL) != 0;
  w->m_tScrollH = (dwStyle & WS_HSCROLL) != 0;
  // In the map before the first message, since the procedure may use its handle at once. The move
  // passes ownership on but leaves the object in place, so w is still good.
  s.mapWindows[uintptr_t(hwnd)] = std::move(up);
  // Children are listed topmost first, so a new one starts at the bottom; top-level windows are
  // listed newest last, so a new one starts at the top.
  if (parent)
    parent->m_ahwndChildren.push_back(hwnd);
  else
    s.aTopLevel.push_back(hwnd);
  // The window is announced to the desktop before hooks and procedure run, so requests they make
  // concern a window that has been reported.
  NoteWindowState(*w, true);
  for (auto& h : s.aHooks)
    if (h.pfnCreated && WindowFromHandle(hwnd)) h.pfnCreated(hwnd);

  // Position and size have the defaults filled in. The style still shows WS_VISIBLE, although the
  // window itself does not have it yet.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = parent ? parent->m_hwnd : owner;
  cs.cy = nHeight;
  cs.cx = nWidth;
  cs.y = Y;
  cs.x = X;
  cs.style = LONG(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;
  // WM_NCCREATE refuses with 0, WM_CREATE with -1. The order of the tests matters: after each
  // message the window is checked before the next one is sent, and WM_CREATE is not sent after a
  // refusal.
  if (!SendLocal(hwnd, WM_NCCREATE, 0, LPARAM(&cs)) || !WindowFromHandle(hwnd) ||
      SendLocal(hwnd, WM_CREATE, 0, LPARAM(&cs)) == -1 || !WindowFromHandle(hwnd)) {
    // A refused window goes through the full destruction, so its messages, hooks and list entries
    // are dealt with as for any other.
    if (WindowFromHandle(hwnd)) DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  w = WindowFromHandle(hwnd);
  w->m_tCreated = true;
  RECT rc;
  GetClientRect(hwnd, &rc);
  // First size and position are sent after WM_CREATE, so the procedure can lay out the children it
  // has just made.
  SendLocal(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  if (!WindowFromHandle(hwnd)) return nullptr;
  SendLocal(hwnd, WM_MOVE, 0, MAKELPARAM(w->m_rcWindow.left, w->m_rcWindow.top));
  if (!WindowFromHandle(hwnd)) return nullptr;
  if (child && !(dwExStyle & WS_EX_NOPARENTNOTIFY))
    SendLocal(w->m_hwndParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->m_nId), LPARAM(hwnd));
  if (!WindowFromHandle(hwnd)) return nullptr;
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  if (dwStyle & WS_MINIMIZE) ShowWindow(hwnd, SW_MINIMIZE);
  // Showing can run the procedure again, so the handle is checked one last time.
  return WindowFromHandle(hwnd) ? hwnd : nullptr;
}

// WM_DESTROY goes down the tree and WM_NCDESTROY comes back up. For a window P with a child C the
// order is: P WM_DESTROY, C WM_DESTROY, C WM_NCDESTROY, P WM_NCDESTROY. The window object lives
// until its own last step, so handlers can still use the handle.
static void DestroyTree(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  zUserState& s = S();
  // A parent that is itself going away is not told about each child it loses.
  if (w->m_hwndParent && !(w->m_dwExStyle & WS_EX_NOPARENTNOTIFY))
    if (CWindow* p = WindowFromHandle(w->m_hwndParent); p && !p->m_tDestroying)
      SendLocal(p->m_hwnd, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->m_nId), LPARAM(hwnd));
  if (!WindowFromHandle(hwnd)) return;
  SendLocal(hwnd, WM_DESTROY, 0, 0);
  w = WindowFromHandle(hwnd);
  if (!w) return;
  // A copy, because each child takes itself out of the parent's list as it goes.
  std::vector<HWND> kids = w->m_ahwndChildren;
  for (HWND k : kids) {
    // Marked first, so that DestroyWindow called on it from a handler returns at once, and so that
    // its own children do not notify it.
    if (CWindow* kw = WindowFromHandle(k)) kw->m_tDestroying = true;
    DestroyTree(k);
  }
  SendLocal(hwnd, WM_NCDESTROY, 0, 0);
  w = WindowFromHandle(hwnd);
  if (!w) return;
  for (auto& h : s.aHooks)
    if (h.pfnDestroyed) h.pfnDestroyed(hwnd);
  // Timers, queued messages, the pending paint and menus go before the map entry, so nothing left
  // behind refers to the dead handle.
  KillWindowTimers(hwnd);
  DropWindowMessages(hwnd);
  W95UserSetPaintPending(hwnd, false);
  FreeMenusOfWindow(w);
  if (w->m_hwndParent) {
    if (CWindow* p = WindowFromHandle(w->m_hwndParent)) {
      auto& v = p->m_ahwndChildren;
      v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    }
  } else {
    // The desktop is told about top-level windows; children are taken out of their parent's list
    // and nothing is sent.
    auto& v = s.aTopLevel;
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    CWriter wr;
    wr.U32(H32(hwnd));
    LinkSend(w95wire::keWinDestroy, wr, false);
  }
  // DestroyWindow has already cleared focus and capture, but a handler may have set them again
  // during the messages above.
  if (s.hwndFocus == hwnd) s.hwndFocus = nullptr;
  if (s.hwndActive == hwnd) s.hwndActive = nullptr;
  if (s.hwndCapture == hwnd) s.hwndCapture = nullptr;
  // Frees the window, so w must not be used after this.
  s.mapWindows.erase(uintptr_t(hwnd));
}

BOOL DestroyWindow(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(IsLocalHwnd(hWnd) || !hWnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A handler of WM_DESTROY may call DestroyWindow on the same window; the mark turns that into a
  // harmless success instead of a second destruction.
  if (w->m_tDestroying) return TRUE;
  w->m_tDestroying = true;
  zUserState& s = S();
  // Owned windows go first, as on Windows.
  if (!w->m_hwndParent) {
    // Collected first, since each destruction changes aTopLevel. Owned windows of owned windows
    // follow through the recursion.
    std::vector<HWND> owned;
    for (HWND t : s.aTopLevel)
      if (CWindow* tw = WindowFromHandle(t); tw && tw->m_hwndOwner == hWnd) owned.push_back(t);
    for (HWND o : owned) DestroyWindow(o);
  }
  if (!WindowFromHandle(hWnd)) return TRUE;
  // Focus and capture inside the dying tree are dropped.
  auto inTree = [&](HWND h) { return h && (h == hWnd || IsChild(hWnd, h)); };
  if (inTree(s.hwndCapture)) ReleaseCapture();
  if (inTree(s.hwndFocus)) {
    HWND f = s.hwndFocus;
    // Cleared before the message, so a handler that asks for the focus no longer gets the dying
    // window.
    s.hwndFocus = nullptr;
    if (WindowFromHandle(f)) SendLocal(f, WM_KILLFOCUS, 0, 0);
  }
  if (!WindowFromHandle(hWnd)) return TRUE;
  w = WindowFromHandle(hWnd);
  // Hooks learn that the window is hidden, but no WM_SHOWWINDOW is sent.
  if (w->m_dwStyle & WS_VISIBLE) {
    w->m_dwStyle &= ~DWORD(WS_VISIBLE);
    RunHooksShown(hWnd, false);
  }
  // Read beforehand, because DestroyTree clears hwndActive.
  bool wasActive = s.hwndActive == hWnd;
  DestroyTree(hWnd);
  if (wasActive) {
    s.hwndActive = nullptr;
    // Another visible window of the program becomes active, as the owner does on Windows.
    for (auto it = s.aTopLevel.rbegin(); it != s.aTopLevel.rend(); ++it)
      if (CWindow* t = WindowFromHandle(*it); t && (t->m_dwStyle & WS_VISIBLE) && !(t->m_dwStyle & WS_DISABLED)) {
        ActivateWindow(*it, true);
        // Activation sends messages that may change aTopLevel, so the loop must not go on with its
        // iterator.
        break;
      }
  }
  return TRUE;
}

// ---- Tree ----

BOOL IsWindow(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (WindowFromHandle(hWnd)) return TRUE;
  if (IsLocalHwnd(hWnd) || !LinkUp()) return FALSE;
  w95wire::zWinState st;
  return RemoteWinInfo(hWnd, &st) ? TRUE : FALSE;
}

// True at any depth below hWndParent, but not for the window itself. Follows parents, not owners.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  while (w && w->m_hwndParent) {
    if (w->m_hwndParent == hWndParent) return TRUE;
    w = WindowFromHandle(w->m_hwndParent);
  }
  return FALSE;
}

HWND GetParent(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // An owned overlapped window gives null: owners are reported for WS_POPUP windows only.
  if (w->m_dwStyle & WS_CHILD) return w->m_hwndParent;
  if (w->m_dwStyle & WS_POPUP) return w->m_hwndOwner;
  return nullptr;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  CWindow* w = WindowFromHandle(hWndChild);
  CWindow* np = WindowFromHandle(hWndNewParent);
  // Moves a child to another parent of this process; a top-level window cannot be made a child.
  // The IsChild test refuses a parent from inside the moved tree, which would close the chain of
  // parents into a loop.
  if (!w || !w->m_hwndParent || !np || hWndNewParent == hWndChild || IsChild(hWndChild, hWndNewParent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND old = w->m_hwndParent;
  if (CWindow* op = WindowFromHandle(old)) {
    auto& v = op->m_ahwndChildren;
    v.erase(std::remove(v.begin(), v.end(), hWndChild), v.end());
  }
  w->m_hwndParent = hWndNewParent;
  np->m_ahwndChildren.push_back(hWndChild);
  // The rectangle keeps its numbers but now counts from another origin, so the window has moved on
  // the screen.
  RunHooksResized(hWndChild);
  return old;
}

// Gives the live list, not a copy: use it before anything that can create, destroy or reorder
// windows.
static const std::vector<HWND>* Siblings(CWindow* w) {
  if (w->m_hwndParent) {
    CWindow* p = WindowFromHandle(w->m_hwndParent);
    return p ? &p->m_ahwndChildren : nullptr;
  }
  return &S().aTopLevel;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  switch (uCmd) {
    case GW_OWNER: return w->m_hwndParent ? nullptr : w->m_hwndOwner;
    case GW_CHILD: return w->m_ahwndChildren.empty() ? nullptr : w->m_ahwndChildren.front();
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      const std::vector<HWND>* sib = Siblings(w);
      if (!sib || sib->empty()) return nullptr;
      if (uCmd == GW_HWNDFIRST) return sib->front();
      if (uCmd == GW_HWNDLAST) return sib->back();
      auto it = std::find(sib->begin(), sib->end(), hWnd);
      if (it == sib->end()) return nullptr;
      if (uCmd == GW_HWNDNEXT) return (it + 1 == sib->end()) ? nullptr : *(it + 1);
      return it == sib->begin() ? nullptr : *(it - 1);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetTopWindow(HWND hWnd) {
  // Top-level windows are kept newest last, so the topmost is at the back; GW_CHILD takes the
  // front of a child list for the same purpose.
  if (!hWnd) return S().aTopLevel.empty() ? nullptr : S().aTopLevel.back();
  return GetWindow(hWnd, GW_CHILD);
}

// Null stands for the desktop; GetTopWindow takes it in that sense.
HWND GetDesktopWindow() { return nullptr; }

int GetDlgCtrlID(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  // A top-level window has no id, since its menu argument was a menu.
  if (!w || !w->m_hwndParent) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return int(w->m_nId);
}

// Thread and process share one number here, so the result equals the value stored in
// *lpdwProcessId.
DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  if (WindowFromHandle(hWnd)) {
    if (lpdwProcessId) *lpdwProcessId = DWORD(::getpid());
    return DWORD(::getpid());
  }
  if (!IsLocalHwnd(hWnd) && LinkUp()) {
    w95wire::zWinState st;
    bool tWhole;
    u32 pid;
    if (RemoteWinInfo(hWnd, &st, &tWhole, &pid) && tWhole) {
      if (lpdwProcessId) *lpdwProcessId = pid;
      return pid;
    }
  }
  if (lpdwProcessId) *lpdwProcessId = 0;
  return 0;
}

// Deepest visible, enabled child under a point in the window's client coordinates.
static HWND ChildAt(HWND hwnd, POINT pt, bool tSkipDisabled) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return nullptr;
  // The list is topmost first, so the first hit is the one in front. Right and bottom edges are
  // outside the rectangle, so neighbours that touch do not both match.
  for (HWND k : w->m_ahwndChildren) {
    CWindow* kw = WindowFromHandle(k);
    if (!kw || !(kw->m_dwStyle & WS_VISIBLE)) continue;
    if (tSkipDisabled && (kw->m_dwStyle & WS_DISABLED)) continue;
    const RECT& r = kw->m_rcWindow;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      RECT ins = NonClientInsets(*kw);
      // Goes from the parent's client coordinates to the child's. For a point at (50, 40), a child
      // at (20, 10) and insets of 2, the inner point is (28, 28).
      POINT inner{pt.x - r.left - ins.left, pt.y - r.top - ins.top};
      HWND deeper = ChildAt(k, inner, tSkipDisabled);
      // A point on the child's frame hits no grandchild and belongs to the child.
      return deeper ? deeper : k;
    }
  }
  return nullptr;
}

// Falls back to the window itself, so a mouse position always has a receiver.
HWND W95UserChildAt(HWND hwnd, POINT ptClient, bool tSkipDisabled) {
  HWND k = ChildAt(hwnd, ptClient, tSkipDisabled);
  return k ? k : hwnd;
}

HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  CWindow* w = WindowFromHandle(hWndParent);
  if (!w) return nullptr;
  RECT rc;
  GetClientRect(hWndParent, &rc);
  if (Point.x < 0 || Point.y < 0 || Point.x >= rc.right || Point.y >= rc.bottom) return nullptr;
  // Looks at direct children alone and, unlike ChildAt, counts hidden and disabled ones.
  for (HWND k : w->m_ahwndChildren) {
    CWindow* kw = WindowFromHandle(k);
    if (!kw) continue;
    const RECT& r = kw->m_rcWindow;
    if (Point.x >= r.left && Point.x < r.right && Point.y >= r.top && Point.y < r.bottom) return k;
  }
  return hWndParent;
}

HWND WindowFromPoint(POINT Point) {
  auto& tl = S().aTopLevel;
  // Backwards, since the topmost window is at the end. Windows of other programs are not
  // considered.
  for (auto it = tl.rbegin(); it != tl.rend(); ++it) {
    CWindow* w = WindowFromHandle(*it);
    if (!w || !(w->m_dwStyle & WS_VISIBLE)) continue;
    const RECT& r = w->m_rcWindow;
    if (Point.x >= r.left && Point.x < r.right && Point.y >= r.top && Point.y < r.bottom) {
      POINT o = ClientOriginOnScreen(*w);
      return W95UserChildAt(*it, POINT{Point.x - o.x, Point.y - o.y}, false);
    }
  }
  return nullptr;
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  CWindow* w = WindowFromHandle(hWndParent);
  if (!w || !lpEnumFunc) return FALSE;
  // The whole tree is listed before the first callback, which may create or destroy windows. Those
  // that have gone by their turn are passed over.
  std::vector<HWND> all;
  std::function<void(HWND)> walk = [&](HWND h) {
    CWindow* x = WindowFromHandle(h);
    if (!x) return;
    for (HWND k : x->m_ahwndChildren) {
      all.push_back(k);
      walk(k);
    }
  };
  walk(hWndParent);
  for (HWND k : all)
    if (WindowFromHandle(k) && !lpEnumFunc(k, lParam)) break;
  // Stopping early from the callback is not a failure, so the result is still TRUE.
  return TRUE;
}

// ---- Rectangles ----

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  if (CWindow* w = WindowFromHandle(hWnd)) {
    *lpRect = w->m_rcWindow;
    // Stored relative to the parent's client area, so a child's rectangle is shifted to the screen
    // by that origin.
    if (w->m_hwndParent)
      if (CWindow* p = WindowFromHandle(w->m_hwndParent)) {
        POINT o = ClientOriginOnScreen(*p);
        lpRect->left += o.x;
        lpRect->right += o.x;
        lpRect->top += o.y;
        lpRect->bottom += o.y;
      }
    return TRUE;
  }
  if (!IsLocalHwnd(hWnd) && hWnd && LinkUp()) {
    w95wire::zWinState st;
    bool tWhole;
    if (RemoteWinInfo(hWnd, &st, &tWhole) && tWhole) {
      *lpRect = {st.ai32Rect[0], st.ai32Rect[1], st.ai32Rect[2], st.ai32Rect[3]};
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w || !lpRect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A minimized window keeps its old rectangle in m_rcWindow, so the client area has to be
  // reported as empty here.
  if (w->m_tIconic) {
    *lpRect = {0, 0, 0, 0};
    return TRUE;
  }
  // A window of 200 by 100 with insets 4, 23, 4 and 4 has a client area of 192 by 73. One smaller
  // than its frame gives 0, not a negative size.
  RECT ins = NonClientInsets(*w);
  LONG cx = (w->m_rcWindow.right - w->m_rcWindow.left) - ins.left - ins.right;
  LONG cy = (w->m_rcWindow.bottom - w->m_rcWindow.top) - ins.top - ins.bottom;
  *lpRect = {0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = ClientOriginOnScreen(*w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = ClientOriginOnScreen(*w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

// The reverse of GetClientRect, without scroll bars: insets of 4, 23, 4 and 4 turn a client area
// of (0, 0, 300, 200) into (-4, -23, 304, 204).
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  if (!lpRect) return FALSE;
  RECT ins = NonClientInsets(dwStyle, dwExStyle, bMenu != 0, false, false);
  lpRect->left -= ins.left;
  lpRect->top -= ins.top;
  lpRect->right += ins.right;
  lpRect->bottom += ins.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

// Reorders the lists of this process and tells the desktop nothing; for that, callers go on to
// ActivateWindow.
static void RaiseLocal(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return;
  std::vector<HWND>* sib = nullptr;
  if (w->m_hwndParent) {
    if (CWindow* p = WindowFromHandle(w->m_hwndParent)) sib = &p->m_ahwndChildren;
  } else {
    sib = &S().aTopLevel;
  }
  if (!sib) return;
  auto it = std::find(sib->begin(), sib->end(), hwnd);
  if (it == sib->end()) return;
  sib->erase(it);
  // Children: topmost first. Top-level windows of the program: newest last.
  if (w->m_hwndParent)
    sib->insert(sib->begin(), hwnd);
  else
    sib->push_back(hwnd);
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Filled with real values even where SWP_NOMOVE or SWP_NOSIZE says to ignore them, so the
  // handler of WM_WINDOWPOSCHANGING sees the true rectangle. What it writes into the position and
  // size is used below.
  WINDOWPOS wp{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
  if (uFlags & SWP_NOMOVE) {
    wp.x = w->m_rcWindow.left;
    wp.y = w->m_rcWindow.top;
  }
  if (uFlags & SWP_NOSIZE) {
    wp.cx = w->m_rcWindow.right - w->m_rcWindow.left;
    wp.cy = w->m_rcWindow.bottom - w->m_rcWindow.top;
  }
  SendLocal(hWnd, WM_WINDOWPOSCHANGING, 0, LPARAM(&wp));
  w = WindowFromHandle(hWnd);
  if (!w) return FALSE;
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  RECT old = w->m_rcWindow;
  RECT nw{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  // Compared with the result of the handler, not with the arguments, so a handler that holds the
  // window in place leads to no change at all.
  bool moved = nw.left != old.left || nw.top != old.top;
  bool sized = (nw.right - nw.left) != (old.right - old.left) || (nw.bottom - nw.top) != (old.bottom - old.top);
  w->m_rcWindow = nw;
  if (!(uFlags & SWP_NOZORDER) && (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST))
    RaiseLocal(hWnd);
  // Nothing is sent for an unchanged rectangle unless SWP_FRAMECHANGED asks for it.
  if (moved || sized || (uFlags & SWP_FRAMECHANGED)) {
    // The flags say what really changed: a pure move carries SWP_NOSIZE even if the caller passed
    // a size.
    wp.flags = uFlags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    NoteWindowState(*w, false);
    RunHooksResized(hWnd);
    if (WindowFromHandle(hWnd)) SendLocal(hWnd, WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  }
  if (WindowFromHandle(hWnd)) {
    // After placing, so the window appears at its new position.
    if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // SWP_NOZORDER is needed because the null passed as the insert position equals HWND_TOP and
  // would raise the window.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  // A window that is not ours is left to SetForegroundWindow.
  if (!w) return SetForegroundWindow(hWnd);
  RaiseLocal(hWnd);
  if (!w->m_hwndParent) ActivateWindow(hWnd, true);
  return TRUE;
}

// ---- Showing ----

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    if (hWnd && !IsLocalHwnd(hWnd) && (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOW)) {
      // Another program's window: it is brought forward (a second start of a
      // program restores the first one's window this way).
      CWriter wr;
      wr.U32(H32(hWnd)).Str("__show").U32(1).Str(std::to_string(nCmdShow));
      zFrame r;
      LinkRequest(w95wire::keWindowVerb, wr, &r);
      return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasVisible = (w->m_dwStyle & WS_VISIBLE) != 0;
  bool show = nCmdShow != SW_HIDE;
  bool minimize = nCmdShow == SW_MINIMIZE || nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_SHOWMINNOACTIVE;
  bool maximize = nCmdShow == SW_SHOWMAXIMIZED;
  bool restore = nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWDEFAULT;
  // Children are not activated. SW_MINIMIZE leaves activation alone, while SW_SHOWMINIMIZED
  // activates.
  bool activate = show && !w->m_hwndParent && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                  nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE;
  if (show != wasVisible) {
    // Sent before the style bit changes, so the handler still finds the old state.
    SendLocal(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    w = WindowFromHandle(hWnd);
    if (!w) return wasVisible;
    if (show)
      w->m_dwStyle |= WS_VISIBLE;
    else
      w->m_dwStyle &= ~DWORD(WS_VISIBLE);
  }
  bool sizeChanged = false;
  UINT sizeKind = SIZE_RESTORED;
  if (minimize && !w->m_tIconic) {
    // The restore rectangle is taken from a normal window only; saving it from a maximized one
    // would lose the size to go back to.
    if (!w->m_tZoomed) w->m_rcRestore = w->m_rcWindow;
    w->m_tIconic = true;
    w->m_dwStyle |= WS_MINIMIZE;
    sizeChanged = true;
    sizeKind = SIZE_MINIMIZED;
  } else if (maximize && !w->m_tZoomed) {
    // Coming from minimized, m_rcRestore already holds the normal rectangle.
    if (!w->m_tIconic) w->m_rcRestore = w->m_rcWindow;
    w->m_tIconic = false;
    w->m_tZoomed = true;
    w->m_dwStyle = (w->m_dwStyle & ~DWORD(WS_MINIMIZE)) | WS_MAXIMIZE;
    w->m_rcWindow = {0, 0, kScreenCx, kScreenCy};
    sizeChanged = true;
    sizeKind = SIZE_MAXIMIZED;
  } else if (restore && (w->m_tIconic || w->m_tZoomed)) {
    // A window minimized while maximized goes back in two steps. The first restore clears
    // m_tIconic, keeps the full-screen rectangle and reports SIZE_MAXIMIZED; the second finds
    // wasZoomed true and takes m_rcRestore.
    bool wasZoomed = w->m_tZoomed && !w->m_tIconic;
    w->m_tIconic = false;
    w->m_dwStyle &= ~DWORD(WS_MINIMIZE | WS_MAXIMIZE);
    if (wasZoomed || !w->m_tZoomed) {
      w->m_tZoomed = false;
      w->m_rcWindow = w->m_rcRestore;
    }
    sizeChanged = true;
    sizeKind = w->m_tZoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
  }
  NoteWindowState(*w, false);
  if (show != wasVisible) RunHooksShown(hWnd, show);
  if (sizeChanged && WindowFromHandle(hWnd)) {
    RunHooksResized(hWnd);
    RECT rc;
    // Gives an empty rectangle for a minimized window, so its WM_SIZE carries 0 by 0.
    GetClientRect(hWnd, &rc);
    if (WindowFromHandle(hWnd)) SendLocal(hWnd, WM_SIZE, sizeKind, MAKELPARAM(rc.right, rc.bottom));
  }
  if (!WindowFromHandle(hWnd)) return wasVisible;
  zUserState& s = S();
  if (activate) {
    RaiseLocal(hWnd);
    ActivateWindow(hWnd, true);
  } else if (!show && s.hwndActive == hWnd) {
    // Hiding the active window leaves the program without one; no other is chosen here.
    ActivateWindow(nullptr, false);
  }
  // Keys must not go to a window that cannot be seen, including one inside the hidden window.
  if (!show && s.hwndFocus && (s.hwndFocus == hWnd || IsChild(hWnd, s.hwndFocus))) SetFocus(nullptr);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    if (!hWnd || IsLocalHwnd(hWnd) || !LinkUp()) return FALSE;
    w95wire::zWinState st;
    return RemoteWinInfo(hWnd, &st) && st.tVisible ? TRUE : FALSE;
  }
  // A visible child in a hidden parent does not count as visible, so each ancestor's bit is tested
  // up to the root.
  for (; w; w = WindowFromHandle(w->m_hwndParent)) {
    if (!(w->m_dwStyle & WS_VISIBLE)) return FALSE;
    if (!w->m_hwndParent) break;
  }
  return TRUE;
}

BOOL IsIconic(HWND hWnd) {
  if (CWindow* w = WindowFromHandle(hWnd)) return w->m_tIconic ? TRUE : FALSE;
  if (!hWnd || IsLocalHwnd(hWnd) || !LinkUp()) return FALSE;
  w95wire::zWinState st;
  return RemoteWinInfo(hWnd, &st) && st.tIconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  // A window minimized from maximized keeps m_tZoomed for its way back but is not reported as
  // maximized meanwhile.
  return w && w->m_tZoomed && !w->m_tIconic ? TRUE : FALSE;
}

// ---- Texts ----

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  // Goes through the procedure, so a control can react to its new text. Null is sent as an empty
  // text.
  if (WindowFromHandle(hWnd)) return SendLocal(hWnd, WM_SETTEXT, 0, LPARAM(lpString ? lpString : "")) ? TRUE : FALSE;
  if (hWnd && !IsLocalHwnd(hWnd)) return SendMessageA(hWnd, WM_SETTEXT, 0, LPARAM(lpString ? lpString : "")) ? TRUE : FALSE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  // Emptied first, so the caller has a valid string even when the call fails.
  if (lpString && nMaxCount > 0) lpString[0] = 0;
  // A negative count would become a huge one as WPARAM; it is sent as 0.
  if (WindowFromHandle(hWnd)) return int(SendLocal(hWnd, WM_GETTEXT, WPARAM(std::max(nMaxCount, 0)), LPARAM(lpString)));
  // Another program's window: its caption as the desktop knows it (no message is sent).
  if (hWnd && !IsLocalHwnd(hWnd) && LinkUp()) {
    w95wire::zWinState st;
    bool tWhole;
    if (RemoteWinInfo(hWnd, &st, &tWhole) && tWhole) return CopyOut(st.strTitle, lpString, nMaxCount);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

int GetWindowTextLengthA(HWND hWnd) {
  if (WindowFromHandle(hWnd)) return int(SendLocal(hWnd, WM_GETTEXTLENGTH, 0, 0));
  // There is no separate question for the length, so the caption is fetched and counted, up to
  // 4095 characters.
  char buf[4096];
  return GetWindowTextA(hWnd, buf, sizeof buf);
}

// ---- Longs ----

LONG_PTR GetWindowLongA(HWND hWnd, int nIndex) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWL_WNDPROC: return LONG_PTR(w->m_pfnProc);
    case GWL_HINSTANCE: return LONG_PTR(w->m_hinst);
    // The parent of a child, otherwise the owner.
    case GWL_HWNDPARENT: return LONG_PTR(w->m_hwndParent ? w->m_hwndParent : w->m_hwndOwner);
    case GWL_ID: return LONG_PTR(w->m_nId);
    case GWL_STYLE: return LONG_PTR(w->m_dwStyle);
    case GWL_EXSTYLE: return LONG_PTR(w->m_dwExStyle);
    case GWL_USERDATA: return w->m_lUserData;
    default:
      if (nIndex >= 0 && nIndex % 4 == 0 && size_t(nIndex / 4) < w->m_alExtra.size())
        return w->m_alExtra[size_t(nIndex / 4)];
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR v) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWL_WNDPROC:
      // The old procedure is returned so that a subclass can pass messages on to it.
      old = LONG_PTR(w->m_pfnProc);
      w->m_pfnProc = reinterpret_cast<WNDPROC>(v);
      return old;
    case GWL_HINSTANCE:
      old = LONG_PTR(w->m_hinst);
      w->m_hinst = reinterpret_cast<HINSTANCE>(v);
      return old;
    case GWL_HWNDPARENT:
      // For a child this is a full change of parent, with the checks of SetParent; for a top-level
      // window just the owner is exchanged.
      if (w->m_hwndParent) return LONG_PTR(SetParent(hWnd, reinterpret_cast<HWND>(v)));
      old = LONG_PTR(w->m_hwndOwner);
      w->m_hwndOwner = reinterpret_cast<HWND>(v);
      NoteWindowState(*w, false);
      return old;
    case GWL_ID:
      old = LONG_PTR(w->m_nId);
      w->m_nId = UINT_PTR(v);
      return old;
    case GWL_USERDATA:
      old = w->m_lUserData;
      w->m_lUserData = v;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      DWORD& field = nIndex == GWL_STYLE ? w->m_dwStyle : w->m_dwExStyle;
      old = LONG_PTR(field);
      // Taken before the change, to find out afterwards whether the frame has a different width.
      RECT before = NonClientInsets(*w);
      struct {
        DWORD styleOld, styleNew;
      } ss{DWORD(old), DWORD(v)};
      // The handler may edit styleNew, and the edited value is the one stored.
      SendLocal(hWnd, WM_STYLECHANGING, WPARAM(nIndex), LPARAM(&ss));
      w = WindowFromHandle(hWnd);
      if (!w) return old;
      // Bound anew, since field refers to the window as it was before the message.
      DWORD& f2 = nIndex == GWL_STYLE ? w->m_dwStyle : w->m_dwExStyle;
      f2 = ss.styleNew;
      SendLocal(hWnd, WM_STYLECHANGED, WPARAM(nIndex), LPARAM(&ss));
      w = WindowFromHandle(hWnd);
      if (!w) return old;
      RECT after = NonClientInsets(*w);
      NoteWindowState(*w, false);
      // Adding WS_BORDER to a bare window alters the insets and so the client area; toggling
      // WS_DISABLED does not, and the hooks stay quiet.
      if (std::memcmp(&before, &after, sizeof before) != 0) RunHooksResized(hWnd);
      return old;
    }
    default:
      if (nIndex >= 0 && nIndex % 4 == 0 && size_t(nIndex / 4) < w->m_alExtra.size()) {
        old = w->m_alExtra[size_t(nIndex / 4)];
        w->m_alExtra[size_t(nIndex / 4)] = v;
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// GetWindowLongA already works with LONG_PTR, so pointers pass through it whole.
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) { return GetWindowLongA(hWnd, nIndex); }
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) { return SetWindowLongA(hWnd, nIndex, v); }

// ---- Enabling ----

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasDisabled = (w->m_dwStyle & WS_DISABLED) != 0;
  if (bEnable && wasDisabled) {
    w->m_dwStyle &= ~DWORD(WS_DISABLED);
    NoteWindowState(*w, false);
    SendLocal(hWnd, WM_ENABLE, TRUE, 0);
  } else if (!bEnable && !wasDisabled) {
    // Set before focus is taken away, so a handler that tries to give the focus back is refused by
    // SetFocus.
    w->m_dwStyle |= WS_DISABLED;
    NoteWindowState(*w, false);
    zUserState& s = S();
    if (s.hwndFocus && (s.hwndFocus == hWnd || IsChild(hWnd, s.hwndFocus))) SetFocus(nullptr);
    if (s.hwndCapture == hWnd) ReleaseCapture();
    // The focus and capture messages may have destroyed the window.
    if (WindowFromHandle(hWnd)) SendLocal(hWnd, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) return FALSE;
  // Looks at the window's own bit; a disabled parent does not count.
  return (w->m_dwStyle & WS_DISABLED) ? FALSE : TRUE;
}

// ---- Focus, activation, capture ----

namespace w95user {

// Null makes no window active. tNotifyServer asks the desktop to bring the window to the front as
// well; pass false when the program is just giving up activation.
bool ActivateWindow(HWND hwnd, bool tNotifyServer) {
  zUserState& s = S();
  if (hwnd && !WindowFromHandle(hwnd)) return false;
  HWND old = s.hwndActive;
  // Already active here, but another program may be in front, so the desktop is still asked. No
  // WM_ACTIVATE is sent.
  if (old == hwnd) {
    if (hwnd && tNotifyServer) {
      CWriter wr;
      wr.U32(H32(hwnd));
      zFrame r;
      LinkRequest(w95wire::keSetForeground, wr, &r);
    }
    return true;
  }
  // The old window hears of it while it is still the active one; the new one is recorded before it
  // gets its own message.
  if (old && WindowFromHandle(old)) SendLocal(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), LPARAM(hwnd));
  s.hwndActive = hwnd;
  // The handler of the old window may have destroyed the new one.
  if (hwnd && WindowFromHandle(hwnd)) {
    if (tNotifyServer) {
      CWriter wr;
      wr.U32(H32(hwnd));
      zFrame r;
      LinkRequest(w95wire::keSetForeground, wr, &r);
    }
    CWindow* w = WindowFromHandle(hwnd);
    // The high word tells the procedure that the window is minimized.
    SendLocal(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, w && w->m_tIconic ? 1 : 0), LPARAM(old));
  }
  return true;
}

void DeactivateApp() {
  zUserState& s = S();
  if (s.hwndActive) ActivateWindow(nullptr, false);
  // Read after the activation messages, whose handlers may have moved the focus.
  if (s.hwndFocus) SetFocus(nullptr);
}

}  // namespace w95user

// Activates the window's top level first if needed, then moves the focus. Null takes the focus
// away without changing activation.
HWND SetFocus(HWND hWnd) {
  zUserState& s = S();
  HWND old = s.hwndFocus;
  if (hWnd) {
    CWindow* w = WindowFromHandle(hWnd);
    if (!w || (w->m_dwStyle & WS_DISABLED)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    HWND top = TopLevelOf(hWnd);
    if (top != s.hwndActive) {
      ActivateWindow(top, true);
      if (s.hwndFocus == hWnd) return old;  // activation already put the focus there
      // Handlers of WM_ACTIVATE may have moved the focus, so the window that loses it is read
      // again.
      old = s.hwndFocus;
    }
  }
  if (old == hWnd) return old;
  // Recorded before WM_KILLFOCUS, so the handler can already ask for the new focus.
  s.hwndFocus = hWnd;
  if (old && WindowFromHandle(old)) SendLocal(old, WM_KILLFOCUS, WPARAM(hWnd), 0);
  // If the loser's handler moved the focus elsewhere, hWnd gets no WM_SETFOCUS for a focus it does
  // not have.
  if (hWnd && s.hwndFocus == hWnd && WindowFromHandle(hWnd)) SendLocal(hWnd, WM_SETFOCUS, WPARAM(old), 0);
  CWriter wr;
  // Sends the focus as it stands now, which may differ from hWnd after the handlers. The first
  // byte is 1 for focus; the capture notes use 2.
  wr.U8(1).U32(H32(s.hwndFocus));
  LinkSend(w95wire::keNote, wr, false);
  return old;
}

HWND GetFocus() { return S().hwndFocus; }

HWND SetActiveWindow(HWND hWnd) {
  HWND old = S().hwndActive;
  CWindow* w = WindowFromHandle(hWnd);
  // Only top-level windows of this process can be made active this way.
  if (!w || w->m_hwndParent) return nullptr;
  ActivateWindow(hWnd, true);
  return old;
}

HWND GetActiveWindow() { return S().hwndActive; }

BOOL SetForegroundWindow(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (WindowFromHandle(hWnd)) {
    // A child brings its whole top-level window forward.
    HWND top = TopLevelOf(hWnd);
    RaiseLocal(top);
    ActivateWindow(top, true);
    return TRUE;
  }
  if (IsLocalHwnd(hWnd) || !LinkUp()) return FALSE;
  CWriter wr;
  wr.U32(H32(hWnd));
  zFrame r;
  if (!LinkRequest(w95wire::keSetForeground, wr, &r)) return FALSE;
  // Another program now has the front, so this one gives up its active window and focus, but only
  // once the desktop has agreed.
  DeactivateApp();
  return TRUE;
}

HWND GetForegroundWindow() {
  if (!LinkUp()) return nullptr;
  CWriter wr;
  zFrame r;
  if (!LinkRequest(w95wire::keGetForeground, wr, &r)) return nullptr;
  CReader rd(r.strPayload);
  return HFrom(rd.U32());
}

HWND SetCapture(HWND hWnd) {
  zUserState& s = S();
  HWND old = s.hwndCapture;
  if (!WindowFromHandle(hWnd)) return nullptr;
  if (old == hWnd) return old;
  // Recorded before WM_CAPTURECHANGED, so the loser's handler sees the new holder. The note below
  // reads the state again in case that handler changed it.
  s.hwndCapture = hWnd;
  if (old && WindowFromHandle(old)) SendLocal(old, WM_CAPTURECHANGED, 0, LPARAM(hWnd));
  CWriter wr;
  wr.U8(2).U32(H32(s.hwndCapture));
  LinkSend(w95wire::keNote, wr, false);
  return old;
}

BOOL ReleaseCapture() {
  zUserState& s = S();
  HWND old = s.hwndCapture;
  // Cleared first, so a handler that calls ReleaseCapture again finds nothing to release.
  s.hwndCapture = nullptr;
  if (old && WindowFromHandle(old)) SendLocal(old, WM_CAPTURECHANGED, 0, 0);
  // Without a holder there is nothing to tell the desktop, and the call still succeeds.
  if (old) {
    CWriter wr;
    wr.U8(2).U32(0);
    LinkSend(w95wire::keNote, wr, false);
  }
  return TRUE;
}

HWND GetCapture() { return S().hwndCapture; }

// ---- Enumeration of the desktop's windows ----

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc || !LinkUp()) return FALSE;
  CWriter wr;
  wr.U8(0);
  zFrame r;
  if (!LinkRequest(w95wire::keListWindows, wr, &r)) return FALSE;
  CReader rd(r.strPayload);
  u32 n = rd.U32();
  std::vector<HWND> all;
  // The count comes from the reply, so the loop also ends when the data runs out.
  for (u32 i = 0; i < n && !rd.Bad(); ++i) {
    w95wire::zWinState st;
    st.Read(rd);
    // The number and the text after each state are not needed, but have to be read to reach the
    // next record.
    rd.U32();
    rd.Str();
    all.push_back(HFrom(st.u32Hwnd));
  }
  // Called after the whole reply has been read, so a callback may send requests of its own.
  // Stopping early still gives TRUE.
  for (HWND h : all)
    if (!lpEnumFunc(h, lParam)) break;
  return TRUE;
}

HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  if (!LinkUp()) return nullptr;
  std::string cls;
  bool hasClass = lpClassName != nullptr;
  // An atom has meaning in this process alone, so the desktop is sent the class name it stands
  // for.
  if (hasClass && IS_INTRESOURCE(lpClassName)) {
    CWndClass* c = FindClass(lpClassName);
    if (!c) return nullptr;
    cls = c->m_strName;
  } else if (hasClass) {
    cls = lpClassName;
  }
  CWriter wr;
  // The flag bytes keep a null argument apart from an empty text, which would look the same as
  // strings.
  wr.U8(hasClass ? 1 : 0).Str(cls).U8(lpWindowName ? 1 : 0).Str(lpWindowName ? lpWindowName : "");
  zFrame r;
  if (!LinkRequest(w95wire::keFindWindow, wr, &r)) return nullptr;
  CReader rd(r.strPayload);
  return HFrom(rd.U32());
}
