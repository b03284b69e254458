// Menus of this process, the system menu of a window, and TrackPopupMenu,
// which shows the menu on the desktop and waits for the pick.
#include "user_internal.h"

#include <w95/kernel.h>

#include <algorithm>
#include <cstring>

namespace w95user {

// Keeps the process's menus in one table, S().mapMenus, where the HMENU is simply the key, so a
// handle that was freed is a failed lookup and not a dangling pointer. Items live inside their
// menu's record, and a submenu is an item whose nId holds another menu's handle. The editing calls
// build an item with MakeItem, find their place with FindItem and change the record.
// TrackPopupMenu turns the tree into a flat list for the desktop, then runs the modal loop until
// the pick lands in S().mapMenuPicks.
zMenu* MenuFromHandle(HMENU h) {
  auto& m = S().mapMenus;
  auto it = m.find(uintptr_t(h));
  return it == m.end() ? nullptr : it->second.get();
}

static HMENU NewMenu(bool tPopup) {
  zUserState& s = S();
  // The counter moves on for every menu and is not wound back when one is freed, so an old handle
  // does not start to name a newer menu.
  uintptr_t id = s.nNextMenu++;
  auto m = std::make_unique<zMenu>();
  m->tPopup = tPopup;
  s.mapMenus[id] = std::move(m);
  return reinterpret_cast<HMENU>(id);
}

static void FreeMenu(HMENU h) {
  zMenu* m = MenuFromHandle(h);
  if (!m) return;
  // The submenu handles are copied out first because erasing the record destroys the items that
  // hold them.
  std::vector<HMENU> subs;
  for (auto& it : m->aItems)
    if (it.uFlags & MF_POPUP) subs.push_back(reinterpret_cast<HMENU>(it.nId));
  // The menu leaves the table before its submenus are freed. Should a submenu lead back to this
  // menu, the inner call finds no record and the recursion ends.
  S().mapMenus.erase(uintptr_t(h));
  for (HMENU sub : subs) FreeMenu(sub);
}

void FreeMenusOfWindow(CWindow* w) {
  if (w->m_hmenuSys) FreeMenu(w->m_hmenuSys);
  w->m_hmenuSys = nullptr;
  // A child window's value is cleared without being freed; a window without a parent takes its
  // menu, submenus included, with it.
  if (w->m_hmenu && !w->m_hwndParent) FreeMenu(w->m_hmenu);
  w->m_hmenu = nullptr;
}

// The item at a position, or the item with a command id searched through
// submenus (the menu holding it in *ppOwner).
static zMenuItem* FindItem(HMENU h, UINT uPos, UINT uFlags, zMenu** ppOwner, size_t* pIndex) {
  zMenu* m = MenuFromHandle(h);
  if (!m) return nullptr;
  // A position counts within this menu alone and does not reach into submenus. With two items,
  // positions 0 and 1 are found and 2 gives null.
  if (uFlags & MF_BYPOSITION) {
    if (uPos >= m->aItems.size()) return nullptr;
    if (ppOwner) *ppOwner = m;
    if (pIndex) *pIndex = uPos;
    return &m->aItems[uPos];
  }
  for (size_t i = 0; i < m->aItems.size(); ++i) {
    zMenuItem& it = m->aItems[i];
    // A popup item is searched but not matched itself, since its nId is a handle that could happen
    // to equal a command id. The search goes depth first, so of two items with the same id the one
    // met first wins.
    if (it.uFlags & MF_POPUP) {
      if (zMenuItem* sub = FindItem(reinterpret_cast<HMENU>(it.nId), uPos, uFlags, ppOwner, pIndex)) return sub;
    } else if (!(it.uFlags & MF_SEPARATOR) && it.nId == uPos) {
      if (ppOwner) *ppOwner = m;
      if (pIndex) *pIndex = i;
      return &it;
    }
  }
  return nullptr;
}

// The flags worth storing. Lookup flags such as MF_BYPOSITION arrive in the same argument and are
// dropped here, so they do not stick to the item.
static const UINT kItemFlagMask = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_BITMAP |
                                  MF_OWNERDRAW | MF_MENUBARBREAK | MF_MENUBREAK | MF_DEFAULT | MF_HELP;

static bool MakeItem(UINT uFlags, UINT_PTR uId, LPCSTR text, zMenuItem* pItem) {
  pItem->uFlags = uFlags & kItemFlagMask;
  pItem->nId = uId;
  pItem->strText.clear();
  if (uFlags & MF_POPUP) {
    // This is the one way to fail: a popup must name a menu that exists at this moment.
    if (!MenuFromHandle(reinterpret_cast<HMENU>(uId))) return false;
  }
  // For separators, bitmaps and owner-drawn items the text argument need not point at a string, so
  // it is not read.
  if (!(uFlags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) pItem->strText = text;
  if (uFlags & MF_SEPARATOR) pItem->nId = 0;
  return true;
}

// Writes the tree in display order, each popup directly followed by its contents one level deeper.
// A popup File holding Open and a popup Recent with one entry gives File 0, Open 1, Recent 1,
// entry 2.
static void Flatten(HMENU h, u32 depth, std::vector<w95wire::zWireMenuItem>* pOut) {
  zMenu* m = MenuFromHandle(h);
  // Depths 0 to 8 are sent and anything deeper is left out, which also stops a menu that contains
  // itself.
  if (!m || depth > 8) return;
  for (auto& it : m->aItems) {
    w95wire::zWireMenuItem wi;
    wi.u32Flags = it.uFlags;
    // A popup's nId is a handle that means something in this process only, so the desktop gets 0
    // for it.
    wi.u32Id = (it.uFlags & MF_POPUP) ? 0 : u32(it.nId);
    wi.u32Depth = depth;
    wi.strText = it.strText;
    pOut->push_back(wi);
    if (it.uFlags & MF_POPUP) Flatten(reinterpret_cast<HMENU>(it.nId), depth + 1, pOut);
  }
}

// Defined in message.cpp. Its result, false when WM_QUIT ended the wait, is not needed here
// because the pick table tells how the menu ended.
bool ModalLoop(const std::function<bool()>& done, bool (*pfnFilter)(MSG*, void*), void* pv);

}  // namespace w95user

using namespace w95user;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU hMenu) {
  if (!MenuFromHandle(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // Attached submenus are freed as well; one that is to be kept has to be detached with RemoveMenu
  // first.
  FreeMenu(hMenu);
  return TRUE;
}

BOOL IsMenu(HMENU hMenu) { return MenuFromHandle(hMenu) ? TRUE : FALSE; }

BOOL AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  zMenu* m = MenuFromHandle(hMenu);
  zMenuItem it;
  if (!m || !MakeItem(uFlags, uIDNewItem, lpNewItem, &it)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  m->aItems.push_back(std::move(it));
  return TRUE;
}

BOOL InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  zMenu* m = MenuFromHandle(hMenu);
  zMenuItem it;
  if (!m || !MakeItem(uFlags, uIDNewItem, lpNewItem, &it)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (uFlags & MF_BYPOSITION) {
    size_t at = uPosition >= m->aItems.size() ? m->aItems.size() : uPosition;  // -1 or beyond: at the end
    m->aItems.insert(m->aItems.begin() + long(at), std::move(it));
    return TRUE;
  }
  // The command may sit in a submenu, so the new item goes into the menu that holds it, in front
  // of it, and not necessarily into hMenu.
  zMenu* owner = nullptr;
  size_t idx = 0;
  if (!FindItem(hMenu, uPosition, MF_BYCOMMAND, &owner, &idx)) {
    m->aItems.push_back(std::move(it));  // no such command: appended, as on Windows
    return TRUE;
  }
  owner->aItems.insert(owner->aItems.begin() + long(idx), std::move(it));
  return TRUE;
}

BOOL ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem) {
  zMenuItem* p = FindItem(hMnu, uPosition, uFlags, nullptr, nullptr);
  zMenuItem it;
  // The replacement is checked before anything is freed, so a refused call leaves the old item as
  // it was.
  if (!p || !MakeItem(uFlags, uIDNewItem, lpNewItem, &it)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The old submenu is freed only when a plain item takes its place. A popup replaced by a popup
  // keeps it, because the caller may pass the same handle again just to change the text.
  if ((p->uFlags & MF_POPUP) && !(it.uFlags & MF_POPUP)) FreeMenu(reinterpret_cast<HMENU>(p->nId));
  *p = std::move(it);
  return TRUE;
}

static BOOL RemoveItem(HMENU hMenu, UINT uPosition, UINT uFlags, bool tDestroySub) {
  zMenu* owner = nullptr;
  size_t idx = 0;
  zMenuItem* p = FindItem(hMenu, uPosition, uFlags, &owner, &idx);
  if (!p) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The handle is read before the erase, after which p no longer points at this item.
  HMENU sub = (p->uFlags & MF_POPUP) ? reinterpret_cast<HMENU>(p->nId) : nullptr;
  owner->aItems.erase(owner->aItems.begin() + long(idx));
  // DeleteMenu frees the submenu, while RemoveMenu leaves it alive for the caller to use again.
  if (sub && tDestroySub) FreeMenu(sub);
  return TRUE;
}

BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return RemoveItem(hMenu, uPosition, uFlags, true); }
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return RemoveItem(hMenu, uPosition, uFlags, false); }

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  // uCheck serves twice: its position flag steers the search and its MF_CHECKED bit is the new
  // state. The old state is returned, or -1 when there is no such item.
  zMenuItem* p = FindItem(hMenu, uIDCheckItem, uCheck, nullptr, nullptr);
  if (!p) return DWORD(-1);
  DWORD old = p->uFlags & MF_CHECKED;
  p->uFlags = (p->uFlags & ~UINT(MF_CHECKED)) | (uCheck & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  zMenuItem* p = FindItem(hMenu, uIDEnableItem, uEnable, nullptr, nullptr);
  if (!p) return -1;
  BOOL old = BOOL(p->uFlags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so passing MF_ENABLED, which is 0, clears gray and disabled
  // at once.
  p->uFlags = (p->uFlags & ~UINT(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  zMenuItem* p = FindItem(hMenu, uId, uFlags, nullptr, nullptr);
  if (!p) return UINT(-1);
  if (p->uFlags & MF_POPUP) {
    zMenu* sub = MenuFromHandle(reinterpret_cast<HMENU>(p->nId));
    // A popup reports its item count above the low byte of its flags: three items and MF_POPUP
    // (0x10) alone give 0x0310.
    return UINT((sub ? sub->aItems.size() : 0) << 8) | (p->uFlags & 0xFF);
  }
  return p->uFlags;
}

int GetMenuItemCount(HMENU hMenu) {
  zMenu* m = MenuFromHandle(hMenu);
  return m ? int(m->aItems.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  zMenu* m = MenuFromHandle(hMenu);
  if (!m || nPos < 0 || size_t(nPos) >= m->aItems.size()) return UINT(-1);
  const zMenuItem& it = m->aItems[size_t(nPos)];
  return (it.uFlags & MF_POPUP) ? UINT(-1) : UINT(it.nId);
}

int GetMenuStringA(HMENU hMenu, UINT uIDItem, LPSTR lpString, int cchMax, UINT flags) {
  zMenuItem* p = FindItem(hMenu, uIDItem, flags, nullptr, nullptr);
  if (!p) return 0;
  // Without a buffer the call reports the length, terminator not counted.
  if (!lpString || cchMax <= 0) return int(p->strText.size());
  // One byte is kept for the terminator: "Paste" with cchMax 4 gives "Pas" and returns 3.
  int n = std::min<int>(int(p->strText.size()), cchMax - 1);
  std::memcpy(lpString, p->strText.data(), size_t(n));
  lpString[n] = 0;
  return n;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  zMenu* m = MenuFromHandle(hMenu);
  if (!m || nPos < 0 || size_t(nPos) >= m->aItems.size()) return nullptr;
  const zMenuItem& it = m->aItems[size_t(nPos)];
  return (it.uFlags & MF_POPUP) ? reinterpret_cast<HMENU>(it.nId) : nullptr;
}

HMENU GetSystemMenu(HWND hWnd, BOOL bRevert) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) return nullptr;
  // Reverting throws the changed menu away and returns null; the next plain call builds the
  // standard one afresh.
  if (bRevert) {
    if (w->m_hmenuSys) FreeMenu(w->m_hmenuSys);
    w->m_hmenuSys = nullptr;
    return nullptr;
  }
  if (!w->m_hmenuSys) {
    HMENU h = NewMenu(true);
    // This mark makes TrackPopupMenu post the pick as WM_SYSCOMMAND instead of WM_COMMAND.
    MenuFromHandle(h)->tSystem = true;
    // The styles are read once, when the menu is built. A later style change shows only after a
    // revert.
    DWORD st = w->m_dwStyle;
    AppendMenuA(h, MF_STRING | MF_GRAYED, SC_RESTORE, "&Restore");
    AppendMenuA(h, MF_STRING, SC_MOVE, "&Move");
    if (st & WS_THICKFRAME) AppendMenuA(h, MF_STRING, SC_SIZE, "&Size");
    if (st & WS_MINIMIZEBOX) AppendMenuA(h, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    if (st & WS_MAXIMIZEBOX) AppendMenuA(h, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(h, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    w->m_hmenuSys = h;
  }
  return w->m_hmenuSys;
}

HMENU GetMenu(HWND hWnd) {
  CWindow* w = WindowFromHandle(hWnd);
  return w && !w->m_hwndParent ? w->m_hmenu : nullptr;
}

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w || w->m_hwndParent || (hMenu && !MenuFromHandle(hMenu))) return FALSE;
  bool had = w->m_hmenu != nullptr;
  w->m_hmenu = hMenu;
  // The hooks run when the window gains or loses a menu, not when one menu replaces another. The
  // previous menu is not freed and stays with the caller.
  if (had != (hMenu != nullptr)) RunHooksResized(hWnd);
  return TRUE;
}

BOOL DrawMenuBar(HWND hWnd) { return WindowFromHandle(hWnd) ? TRUE : FALSE; }

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  zMenu* m = MenuFromHandle(hMenu);
  if (!m || !WindowFromHandle(hWnd)) {
    SetLastError(!m ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!LinkUp()) {
    SetLastError(ERROR_NO_WINDOW_DESKTOP);
    return FALSE;
  }
  // Read now because the messages below run program code that may free the menu and leave m
  // dangling.
  bool system = m->tSystem;
  bool notify = !(uFlags & TPM_NONOTIFY);
  if (notify) {
    SendLocal(hWnd, WM_ENTERMENULOOP, TRUE, 0);
    // The program may gray, check or add items in answer to this, so the menu is flattened only
    // afterwards.
    SendLocal(hWnd, WM_INITMENUPOPUP, WPARAM(hMenu), MAKELPARAM(0, system ? 1 : 0));
    if (!WindowFromHandle(hWnd) || !MenuFromHandle(hMenu)) return FALSE;
  }
  std::vector<w95wire::zWireMenuItem> items;
  Flatten(hMenu, 0, &items);
  CWriter w;
  w.U32(H32(hWnd)).I32(x).I32(y).U32(uFlags).U8(system ? 1 : 0).U32(u32(items.size()));
  for (auto& it : items) w.U32(it.u32Flags).U32(it.u32Id).U32(it.u32Depth).Str(it.strText);
  zFrame r;
  if (!LinkRequest(w95wire::keMenuOpen, w, &r)) return FALSE;
  CReader rd(r.strPayload);
  u32 menuId = rd.U32();
  if (rd.Bad() || !menuId) return FALSE;
  zUserState& s = S();
  // The menu is modal: timers, paints and other programs' messages go on
  // being handled until the desktop reports the pick (0: cancelled). The menu
  // ends without a pick when its window goes or the desktop does.
  ModalLoop([&] { return s.mapMenuPicks.count(menuId) || !WindowFromHandle(hWnd) || s.fd < 0; }, nullptr, nullptr);
  u32 cmd = 0;
  auto it = s.mapMenuPicks.find(menuId);
  if (it != s.mapMenuPicks.end()) {
    cmd = it->second;
    s.mapMenuPicks.erase(it);
  } else {
    // No pick came, so the menu may still be open on the desktop and is told to close.
    CWriter c;
    c.U32(menuId);
    LinkSend(w95wire::keMenuClose, c, false);
  }
  if (notify && WindowFromHandle(hWnd)) SendLocal(hWnd, WM_EXITMENULOOP, TRUE, 0);
  if (uFlags & TPM_RETURNCMD) return BOOL(cmd);
  if (!cmd) return FALSE;
  // The command is posted, not sent, so the program handles it from its message loop after this
  // call has returned.
  if (WindowFromHandle(hWnd)) PostLocal(hWnd, system ? WM_SYSCOMMAND : WM_COMMAND, WPARAM(cmd), 0);
  return TRUE;
}

HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName) {
  if (!IS_INTRESOURCE(lpMenuName)) return nullptr;
  const W95ResMenu* rm = W95FindResMenu(hInstance, UINT(uintptr_t(lpMenuName)));
  if (!rm) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HMENU top = CreateMenu();
  // The innermost open menu is at the back and receives the next item. The first one is never
  // popped, so there is always a menu to append to.
  std::vector<HMENU> stack{top};
  for (size_t i = 0; i < rm->cItems; ++i) {
    const W95ResMenuItem& ri = rm->pItems[i];
    // MF_END marks the last item of a level in the resource and is no property of the item.
    UINT flags = ri.uFlags & ~UINT(MF_END);
    if (flags & MF_POPUP) {
      // The submenu must exist before it is appended, since MakeItem refuses a dead handle.
      HMENU sub = CreatePopupMenu();
      AppendMenuA(stack.back(), flags, UINT_PTR(sub), ri.kszText);
      stack.push_back(sub);
      continue;
    }
    AppendMenuA(stack.back(), flags, ri.uId, ri.kszText);
    if ((ri.uFlags & MF_END) && stack.size() > 1) stack.pop_back();
  }
  return top;
}
