// Resource tables of the modules of this process: strings, icons, menus and
// further kinds, looked up by instance handle; icon and cursor handles.
#include "user_internal.h"

#include <w95/kernel.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

namespace {

// Keeps two process-wide lists: resource tables grouped by the load address of their module, and
// the icon and cursor handles given out so far. Registration turns an address inside a module into
// that module's base and files the table under it; a lookup turns an instance handle into the same
// kind of key, collects the tables to search and scans them in order. The load functions look up a
// resource and then share one handle object per resource. Unregistering a module drops its tables
// together with the handles made from them. There is no locking, so calls belong on one thread.
struct zModuleTables {
  uintptr_t base = 0;
  std::vector<const W95ResourceTable*> tables;  // newest first
};

// Created on first use and never deleted, so registration works from static constructors and
// unregistration still works while the process is exiting.
std::vector<zModuleTables>& Modules() {
  static auto* v = new std::vector<zModuleTables>;
  return *v;
}

// Gives 0 for null and for an address that lies in no loaded object.
uintptr_t ModuleBase(const void* p) {
  Dl_info info{};
  if (!p || !dladdr(p, &info)) return 0;
  return uintptr_t(info.dli_fbase);
}

// Load address of the program itself (the first object of the process).
uintptr_t ProgramBase() {
  static uintptr_t base = [] {
    uintptr_t b = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* pv) -> int {
          // The lowest loaded segment gives the same kind of address as dladdr. For a program
          // linked at a fixed address, dlpi_addr is 0 and the first segment may sit at 0x400000,
          // so dlpi_addr alone would not match the key used at registration.
          uintptr_t lowest = UINTPTR_MAX;
          for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
              lowest = std::min<uintptr_t>(lowest, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          *static_cast<uintptr_t*>(pv) = lowest == UINTPTR_MAX ? info->dlpi_addr : lowest;
          return 1;  // the first object is the program
        },
        &b);
    return b;
  }();
  return base;
}

// Tables to search for an instance, in order.
std::vector<const W95ResourceTable*> TablesFor(HINSTANCE hinst) {
  std::vector<const W95ResourceTable*> out;
  auto& mods = Modules();
  uintptr_t key = uintptr_t(hinst);
  // Null, the program's instance handle and the load address are three spellings of the same
  // module.
  bool program = !hinst || hinst == W95ProgramInstance() || key == ProgramBase();
  if (program) key = ProgramBase();
  // A module with tables of its own is searched alone: an id missing there is not looked for in
  // the program.
  for (auto& m : mods)
    if (m.base == key) return m.tables;
  // Unknown instance: the program's tables, then all others in order.
  for (auto& m : mods)
    if (m.base == ProgramBase()) out.insert(out.end(), m.tables.begin(), m.tables.end());
  for (auto& m : mods)
    if (m.base != ProgramBase()) out.insert(out.end(), m.tables.begin(), m.tables.end());
  return out;
}

// The address of this object is the handle. Either pRes is set and nStandard is 0, or pRes is null
// and nStandard holds a predefined id.
struct zIcon {
  const W95ResIcon* pRes = nullptr;
  int nStandard = 0;
  bool tCursor = false;
};

std::vector<std::unique_ptr<zIcon>>& Icons() {
  static auto* v = new std::vector<std::unique_ptr<zIcon>>;
  return *v;
}

// Compares addresses without following the handle, so a stale or invented handle just gives null.
zIcon* IconOf(HICON h) {
  for (auto& i : Icons())
    if (reinterpret_cast<HICON>(i.get()) == h) return i.get();
  return nullptr;
}

// Icons and cursors are shared: one handle per resource, as LoadIcon gives on Windows.
HICON IconHandle(const W95ResIcon* pRes, int nStandard, bool tCursor) {
  // The cursor flag is part of the key: one resource loaded as icon and as cursor has two handles.
  for (auto& i : Icons())
    if (i->pRes == pRes && i->nStandard == nStandard && i->tCursor == tCursor) return reinterpret_cast<HICON>(i.get());
  auto i = std::make_unique<zIcon>();
  i->pRes = pRes;
  i->nStandard = nStandard;
  i->tCursor = tCursor;
  // Taken before the move, which empties i. The object stays at its address when the vector grows,
  // so the handle keeps its value.
  HICON h = reinterpret_cast<HICON>(i.get());
  Icons().push_back(std::move(i));
  return h;
}

}  // namespace

void W95RegisterResources(const void* pvInModule, const W95ResourceTable* pTable) {
  if (!pTable) return;
  uintptr_t base = ModuleBase(pvInModule);
  for (auto& m : Modules())
    if (m.base == base) {
      // In front, so an id in a later table hides the same id in an earlier one. The table is not
      // copied and must stay in place until its module is unregistered.
      m.tables.insert(m.tables.begin(), pTable);
      return;
    }
  Modules().push_back({base, {pTable}});
}

void W95UnregisterResources(const void* pvInModule) {
  uintptr_t base = ModuleBase(pvInModule);
  if (!base) return;
  auto& mods = Modules();
  mods.erase(std::remove_if(mods.begin(), mods.end(), [&](const zModuleTables& m) { return m.base == base; }),
             mods.end());
  // Handles of the module's icons stand for nothing once it is gone.
  auto& icons = Icons();
  // The owner is found from the address of the resource, so this has to run while the module is
  // still loaded. Handles of predefined icons have no resource and stay.
  icons.erase(std::remove_if(icons.begin(), icons.end(),
                             [&](const std::unique_ptr<zIcon>& i) { return i->pRes && ModuleBase(i->pRes) == base; }),
              icons.end());
}

HINSTANCE W95ResourceModuleOf(const void* pvInModule) {
  uintptr_t b = ModuleBase(pvInModule);
  if (b == ProgramBase()) return W95ProgramInstance();
  return reinterpret_cast<HINSTANCE>(b);
}

// The first match wins, in the order TablesFor gives. The result points into the registered table.
const W95ResString* W95FindResString(HINSTANCE hinst, UINT uId) {
  for (const W95ResourceTable* t : TablesFor(hinst))
    for (size_t i = 0; i < t->cStrings; ++i)
      if (t->pStrings[i].uId == uId) return &t->pStrings[i];
  return nullptr;
}

const W95ResIcon* W95FindResIcon(HINSTANCE hinst, UINT uId) {
  for (const W95ResourceTable* t : TablesFor(hinst))
    for (size_t i = 0; i < t->cIcons; ++i)
      if (t->pIcons[i].uId == uId) return &t->pIcons[i];
  return nullptr;
}

const W95ResMenu* W95FindResMenu(HINSTANCE hinst, UINT uId) {
  for (const W95ResourceTable* t : TablesFor(hinst))
    for (size_t i = 0; i < t->cMenus; ++i)
      if (t->pMenus[i].uId == uId) return &t->pMenus[i];
  return nullptr;
}

const W95ResEntry* W95FindResource(HINSTANCE hinst, int nKind, LPCSTR kszName) {
  // A null name counts as id 0.
  bool byId = !kszName || IS_INTRESOURCE(kszName);
  UINT id = UINT(uintptr_t(kszName));
  for (const W95ResourceTable* t : TablesFor(hinst))
    for (size_t i = 0; i < t->cEntries; ++i) {
      const W95ResEntry& e = t->pEntries[i];
      if (e.nKind != nKind) continue;
      // Entries with a name are matched by name alone, without regard to case; a numeric search
      // passes over them.
      if (byId ? (!e.kszName && e.uId == id) : (e.kszName && ::strcasecmp(e.kszName, kszName) == 0)) return &e;
    }
  return nullptr;
}

const W95ResIcon* W95IconResource(HICON hicon) {
  zIcon* i = IconOf(hicon);
  return i ? i->pRes : nullptr;
}

int W95IconStandardId(HICON hicon) {
  zIcon* i = IconOf(hicon);
  return i ? i->nStandard : 0;
}

bool W95IsCursor(HICON hicon) {
  zIcon* i = IconOf(hicon);
  return i && i->tCursor;
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  const W95ResString* s = W95FindResString(hInstance, uID);
  if (!s || !s->kszText) {
    if (lpBuffer && cchBufferMax > 0) lpBuffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  if (!lpBuffer || cchBufferMax <= 0) return 0;
  // A text of 10 characters in a buffer of 8 gives 7 characters, the terminator at index 7 and the
  // result 7.
  int n = std::min<int>(int(std::strlen(s->kszText)), cchBufferMax - 1);
  std::memcpy(lpBuffer, s->kszText, size_t(n));
  lpBuffer[n] = 0;
  return n;
}

HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  if (!IS_INTRESOURCE(lpIconName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  UINT id = UINT(uintptr_t(lpIconName));
  if (!hInstance) {
    // Predefined icons have no resource here; the handle carries just the number.
    if (id >= 32512 && id <= 32517) return IconHandle(nullptr, int(id), false);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const W95ResIcon* r = W95FindResIcon(hInstance, id);
  if (!r) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return IconHandle(r, 0, false);
}

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  if (!IS_INTRESOURCE(lpCursorName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  UINT id = UINT(uintptr_t(lpCursorName));
  // Other ids without an instance go on to the program's own tables, whereas LoadIconA fails for
  // them.
  if (!hInstance && id >= 32512 && id <= 32651) return IconHandle(nullptr, int(id), true);
  if (const W95ResIcon* r = W95FindResIcon(hInstance, id)) return IconHandle(r, 0, true);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// Loaded icons are shared and live as long as the process; destroying one
// is accepted and changes nothing, as for shared icons on Windows.
BOOL DestroyIcon(HICON hIcon) { return IconOf(hIcon) ? TRUE : FALSE; }
BOOL DestroyCursor(HCURSOR hCursor) { return IconOf(hCursor) ? TRUE : FALSE; }
