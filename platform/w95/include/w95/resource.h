// A program's resources: each module (program or library) declares a table of
// its strings, icons and menus, and of further kinds (dialog templates, the
// version block) as typed entries, and registers it once:
//
//   static const W95ResString s_strings[] = {{1, "Vellicor Manager"}};
//   static const W95ResIcon s_icons[] = {{5001, 32, 32, nullptr}};
//   static const W95ResourceTable s_res = {s_strings, 1, s_icons, 1};
//   W95_RESOURCE_TABLE(s_res);
//
// LoadString, LoadIcon, LoadMenu (and the dialog and version calls of the
// layer) look the resource up in the table of the module named by the
// instance handle. The program's instance (WinMain's hInstance,
// GetModuleHandle(NULL)) and a null handle name the program's own table; a
// library's instance is its load address, W95ResourceModuleOf(address of
// anything in it). An instance that names no registered table is looked up in
// the program's table, then in every table in order of registration.
#pragma once

#include <w95/types.h>

#include <cstddef>
#include <cstdint>

// Resource kinds (RT_*), as numbers for W95ResEntry::nKind.
#define W95_RT_CURSOR 1
#define W95_RT_BITMAP 2
#define W95_RT_ICON 3
#define W95_RT_MENU 4
#define W95_RT_DIALOG 5
#define W95_RT_STRING 6
#define W95_RT_ACCELERATOR 9
#define W95_RT_GROUP_ICON 14
#define W95_RT_VERSION 16
#define RT_CURSOR MAKEINTRESOURCE(W95_RT_CURSOR)
#define RT_BITMAP MAKEINTRESOURCE(W95_RT_BITMAP)
#define RT_ICON MAKEINTRESOURCE(W95_RT_ICON)
#define RT_MENU MAKEINTRESOURCE(W95_RT_MENU)
#define RT_DIALOG MAKEINTRESOURCE(W95_RT_DIALOG)
#define RT_STRING MAKEINTRESOURCE(W95_RT_STRING)
#define RT_GROUP_ICON MAKEINTRESOURCE(W95_RT_GROUP_ICON)
#define RT_VERSION MAKEINTRESOURCE(W95_RT_VERSION)

struct W95ResString {
  UINT uId;
  const char* kszText;
};

// An icon: cx by cy pixels, 0xAARRGGBB, rows top first; null pixels stand for
// a plain picture the layer draws itself.
struct W95ResIcon {
  UINT uId;
  int cx;
  int cy;
  const uint32_t* pu32Argb;
};

// A menu: items in order. An MF_POPUP item opens a submenu made of the items
// that follow it, up to and including the item that carries MF_END.
struct W95ResMenuItem {
  UINT uFlags;     // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED, MF_END ...
  UINT uId;        // command id (unused for MF_POPUP and separators)
  const char* kszText;
};
struct W95ResMenu {
  UINT uId;
  const W95ResMenuItem* pItems;
  size_t cItems;
};

// Any other kind: the area that reads the kind defines what pvData points at
// (<w95/dialogs.h> for W95_RT_DIALOG, <w95/version.h> for W95_RT_VERSION).
// A named resource has kszName set (its uId is then unused).
struct W95ResEntry {
  int nKind;
  UINT uId;
  const char* kszName;
  const void* pvData;
  size_t cbData;
};

struct W95ResourceTable {
  const W95ResString* pStrings = nullptr;
  size_t cStrings = 0;
  const W95ResIcon* pIcons = nullptr;
  size_t cIcons = 0;
  const W95ResMenu* pMenus = nullptr;
  size_t cMenus = 0;
  const W95ResEntry* pEntries = nullptr;
  size_t cEntries = 0;
};

// Registers the table of the module that contains pvInModule (the table's own
// address serves). Registering again for the same module adds to the tables
// searched for it (later tables first).
void W95RegisterResources(const void* pvInModule, const W95ResourceTable* pTable);
// Drops every table of the module that contains pvInModule, and the icon
// handles made from them: a library that can be unloaded calls it from its
// own end (static destruction), before its tables go.
void W95UnregisterResources(const void* pvInModule);
// The instance handle of the module that contains the address.
HINSTANCE W95ResourceModuleOf(const void* pvInModule);

struct W95ResRegistrar {
  explicit W95ResRegistrar(const W95ResourceTable* pTable) { W95RegisterResources(pTable, pTable); }
};
#define W95_RESOURCE_TABLE(table) static W95ResRegistrar s_w95ResRegistrar_##table(&(table))

// Lookups for the areas of the layer. kszName null (or an integer resource
// made with MAKEINTRESOURCE) looks up by id.
const W95ResString* W95FindResString(HINSTANCE hinst, UINT uId);
const W95ResIcon* W95FindResIcon(HINSTANCE hinst, UINT uId);
const W95ResMenu* W95FindResMenu(HINSTANCE hinst, UINT uId);
const W95ResEntry* W95FindResource(HINSTANCE hinst, int nKind, LPCSTR kszName);

// What an icon or cursor handle stands for: the program's icon resource
// (null for a standard icon), or the number of the standard icon or cursor
// (IDI_* / IDC_*, 0 for a program's icon).
const W95ResIcon* W95IconResource(HICON hicon);
int W95IconStandardId(HICON hicon);
bool W95IsCursor(HICON hicon);

// Menus from the resource table.
HMENU LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
inline HMENU LoadMenu(HINSTANCE h, LPCSTR n) { return LoadMenuA(h, n); }
