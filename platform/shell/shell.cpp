// The stand-in shell: drive handlers from HKCR, in-process servers loaded
// from the machine, the drive's context menu and property sheet, idle
// unloading and the device-change notices.
#include <w95/commctrl.h>
#include <w95/dbt.h>
#include <w95/machine.h>
#include <w95/objbase.h>
#include <w95/shell.h>
#include <w95/shlobj.h>
#include <w95/windows.h>

#include "wire.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace w95shell {

namespace {

// An empty function here means standard output. Because it is a local static it is built on first
// use, so SetOutput works before anything has been said, and SetOutput(nullptr) goes back to
// standard output.
std::function<void(const std::string&)>& Output() {
  static std::function<void(const std::string&)> fn;
  return fn;
}

// Every line is said with its control characters escaped: a text of a disc,
// an extension or the registry can neither end the line nor forge another
// one in the output or in shell.log.
void Say(const std::string& raw) {
  // The second argument, false, leaves double quotes as they are, since text that went through
  // Quote has had its own quotes escaped already. The log and the output get the same escaped
  // line, the log first.
  const std::string line = w95wire::EscapeText(raw, false);
  W95LogLine("shell.log", line);
  if (Output())
    Output()(line);
  else {
    std::printf("%s\n", line.c_str());
    // Flushed at once because Menu goes on to wait for a pick: whoever reads through a pipe must
    // see the listed items before choosing one.
    std::fflush(stdout);
  }
}

// Success codes that carry a count go through here too, so a QueryContextMenu result of 1 item
// reads "S_FALSE" and one of 2 items reads "0x00000002".
std::string HrText(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_FAIL: return "E_FAIL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
    case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", (unsigned)hr);
  return buf;
}

// For a text set inside a line: its own double quotes are escaped, so the closing quote can be
// told from one in the text. The result still passes through Say.
std::string Quote(const std::string& s) { return "\"" + w95wire::EscapeText(s) + "\""; }

// ---- The selection --------------------------------------------------------

class CSelection final : public IDataObject {
 public:
  explicit CSelection(std::vector<std::string> paths) : m_paths(std::move(paths)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    // A refused caller is left with the null stored above, not with whatever its pointer held
    // before.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDataObject)) return E_NOINTERFACE;
    *ppv = static_cast<IDataObject*>(this);
    // The pointer handed out is a new reference, which the caller gives back with its own Release.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override {
    if (--m_cRef != 0) return (ULONG)m_cRef;
    // Past this point m_cRef no longer exists, which is why the final count is returned as a
    // literal 0.
    delete this;
    return 0;
  }
  STDMETHODIMP GetData(FORMATETC* pfe, STGMEDIUM* pm) override {
    if (!pfe || !pm) return E_INVALIDARG;
    // GetData accepts exactly what QueryGetData accepts, and a refusal returns before the medium
    // is touched.
    HRESULT hr = QueryGetData(pfe);
    if (hr != S_OK) return hr;
    // Each request gets a block of its own, which the caller gives back.
    HGLOBAL h = W95CreateHDrop(m_paths);
    if (!h) return E_OUTOFMEMORY;
    pm->tymed = TYMED_HGLOBAL;
    pm->hGlobal = h;
    // With no release object, ReleaseStgMedium frees the memory block itself, so the block does
    // not depend on this object staying alive.
    pm->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* pfe) override {
    if (!pfe) return E_INVALIDARG;
    if (pfe->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    if (pfe->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    // An index of -1 asks for the whole content, the one form offered here.
    if (pfe->lindex != -1) return DV_E_LINDEX;
    // tymed is a set of bits: a caller that takes TYMED_HGLOBAL | TYMED_ISTREAM is accepted and
    // gets the HGLOBAL.
    if (!(pfe->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut) override {
    if (pOut) pOut->ptd = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** pp) override {
    if (pp) *pp = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  // Private, so that the object can only live on the heap and end through Release.
  ~CSelection() = default;
  // Starts at 1: the creator holds the first reference without calling AddRef.
  long m_cRef = 1;
  std::vector<std::string> m_paths;
};

// ---- In-process servers -----------------------------------------------------

struct zServer {
  std::string path;
  HMODULE hmod = nullptr;
  LPFNGETCLASSOBJECT pfnGetClassObject = nullptr;
  LPFNCANUNLOADNOW pfnCanUnloadNow = nullptr;
};

// The libraries the shell has loaded, by their Windows path (case ignored).
class CServers {
 public:
  // Finds or loads a library and returns its entry, or null with the reason in *pErr. A library
  // already in the map is not loaded again, so each entry stands for one LoadLibraryA, matched by
  // one FreeLibrary in UnloadIdle. Several handlers, or both handler kinds, can share an entry.
  zServer* Load(const std::string& path, std::string* pErr) {
    std::string key = Upper(path);
    auto it = m_servers.find(key);
    if (it != m_servers.end()) return &it->second;
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) {
      *pErr = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
      return nullptr;
    }
    zServer s;
    s.path = path;
    s.hmod = h;
    s.pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(h, "DllGetClassObject")));
    s.pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void*>(GetProcAddress(h, "DllCanUnloadNow")));
    // Without this export no object can be made, so the library is let go and no entry is kept; a
    // missing DllCanUnloadNow is accepted.
    if (!s.pfnGetClassObject) {
      FreeLibrary(h);
      *pErr = path + " has no DllGetClassObject";
      return nullptr;
    }
    Say("loaded " + path);
    // Map nodes do not move when others are added, so the pointer stays valid until UnloadIdle
    // erases this entry.
    return &m_servers.emplace(key, s).first->second;
  }
  // Asks every library whether it can go; those that can are unloaded.
  void UnloadIdle() {
    for (auto it = m_servers.begin(); it != m_servers.end();) {
      zServer& s = it->second;
      // A library without the export counts as busy and stays loaded.
      HRESULT hr = s.pfnCanUnloadNow ? s.pfnCanUnloadNow() : S_FALSE;
      if (hr == S_OK) {
        FreeLibrary(s.hmod);
        Say("DllCanUnloadNow: S_OK, unloaded " + s.path);
        // erase returns the next entry, so the loop must not advance again. The path is printed
        // before this because s dies with the entry.
        it = m_servers.erase(it);
      } else {
        Say("DllCanUnloadNow: " + HrText(hr) + ", " + s.path + " stays loaded");
        ++it;
      }
    }
  }

 private:
  static std::string Upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
  }
  std::map<std::string, zServer> m_servers;
};

// An extension object made from a handler and initialised with the
// selection; the interface asked for, or null (with the reason said).
void* MakeExtension(CServers& servers, const zHandler& h, IDataObject* pSel, REFIID riid) {
  // The steps are fixed: load the server, get its class factory, create the object as
  // IShellExtInit, give it the selection, and only then ask for the working interface. The caller
  // must cast the result to the very interface named by riid, and owns one reference to it.
  if (!h.problem.empty()) {
    Say("handler " + h.name + ": " + h.problem);
    return nullptr;
  }
  std::string err;
  zServer* s = servers.Load(h.server, &err);
  if (!s) {
    Say("handler " + h.name + ": " + err);
    return nullptr;
  }
  IClassFactory* pcf = nullptr;
  HRESULT hr = s->pfnGetClassObject(h.clsid, IID_IClassFactory, reinterpret_cast<void**>(&pcf));
  // The pointer is tested as well as the code, since a server may report success and still leave
  // it null.
  if (FAILED(hr) || !pcf) {
    Say("handler " + h.name + ": DllGetClassObject " + HrText(hr));
    return nullptr;
  }
  IShellExtInit* pInit = nullptr;
  hr = pcf->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&pInit));
  // The factory is done with whether or not an object came out, so it is released before the
  // result is looked at.
  pcf->Release();
  if (FAILED(hr) || !pInit) {
    Say("handler " + h.name + ": CreateInstance " + HrText(hr));
    return nullptr;
  }
  void* pv = nullptr;
  // The selection is the only thing passed: there is no folder and no registry key for the
  // extension to read.
  hr = pInit->Initialize(nullptr, pSel, nullptr);
  if (SUCCEEDED(hr)) hr = pInit->QueryInterface(riid, &pv);
  // On success pv holds a reference of its own and keeps the object alive; when Initialize or
  // QueryInterface failed, this gives back the only reference held here.
  pInit->Release();
  if (FAILED(hr) || !pv) {
    Say("handler " + h.name + ": " + HrText(hr));
    return nullptr;
  }
  return pv;
}

// ---- The shell's window -------------------------------------------------------

const char kszShellClass[] = "W95Shell";
// Posted by the General page on Apply. The WM_APP range belongs to the application, so it cannot
// clash with a system message.
const UINT kuMsgRefresh = WM_APP + 1;

// Window and dialog procedures get no session pointer, so the session's drive and windows are kept
// in globals, which allows one session at a time. A drive of 0 means that none is running.
char g_chDrive = 0;
HWND g_hwndShell = nullptr;
HWND g_hwndGeneral = nullptr;  // the General page while the sheet is open
const int kidcLabel = 100;
const int kidcType = 101;

// Reads the label afresh, says it with the reason given, and updates the General page if it is
// open. A disc with an empty label is said as "" in quotes, while a failed read is said as none.
void ShowLabel(const char* kszWhy) {
  std::string label;
  bool t = ReadLabel(g_chDrive, &label);
  Say(std::string(kszWhy) + ": label of " + g_chDrive + ": " + (t ? Quote(label) : "none (no disc)"));
  if (g_hwndGeneral && IsWindow(g_hwndGeneral)) SetDlgItemTextA(g_hwndGeneral, kidcLabel, t ? label.c_str() : "");
}

LRESULT CALLBACK ShellWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE && (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) && lp) {
    const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lp);
    // The common header is checked first: only a volume notice of full size may be read as
    // DEV_BROADCAST_VOLUME.
    if (hdr->dbch_devicetype == DBT_DEVTYP_VOLUME && hdr->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
      const auto* vol = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lp);
      // Bit 0 of the mask is drive A, so E is bit 4, 0x10. One notice can name several drives; the
      // shell reacts only when its own is among them.
      if (g_chDrive && (vol->dbcv_unitmask & (1u << (g_chDrive - 'A'))))
        ShowLabel(wp == DBT_DEVICEARRIVAL ? "device arrival" : "device removal");
    }
    return TRUE;
  }
  if (msg == kuMsgRefresh) {
    ShowLabel("after apply");
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND MakeShellWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ShellWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kszShellClass;
  RegisterClassA(&wc);  // a second verb in one process finds it registered
  // The window has no size and is not shown. It receives the device notices and the refresh
  // message, and owns the popup menu and the property sheet.
  return CreateWindowExA(0, kszShellClass, "Shell", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Idle: the messages that came in are handled, then the libraries are asked
// whether they can go. WM_QUIT ends the handling (once the desktop has gone,
// every retrieval gives it) and stays for the caller's loop.
void Idle(CServers& servers) {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  servers.UnloadIdle();
}

struct zShellSession {
  HWND hwnd = nullptr;
  CServers servers;
  IDataObject* pSel = nullptr;
  bool Start(char chDrive, std::string* pErr) {
    char root[] = "A:\\";
    root[0] = chDrive;
    // The drive is checked before the window is made, so a missing drive is reported as such even
    // when no desktop runs.
    if (GetDriveTypeA(root) <= 1) {  // DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR
      *pErr = std::string("no drive ") + chDrive + ":";
      return false;
    }
    hwnd = MakeShellWindow();
    if (!hwnd) {
      *pErr = "no desktop runs (start it with `w95 desktop start`)";
      return false;
    }
    // Set only once nothing can be refused any more; a failed Start leaves the globals at their
    // idle values.
    g_chDrive = chDrive;
    g_hwndShell = hwnd;
    pSel = CreateSelection({root});
    return true;
  }
  ~zShellSession() {
    // The order matters. The selection goes first, then Idle handles what is queued and asks the
    // libraries, then the window goes. The globals are cleared last because a refresh handled in
    // Idle still needs the drive. Extension objects must have been released before this, or their
    // libraries may answer that they are in use.
    if (pSel) pSel->Release();
    if (hwnd) {
      Idle(servers);
      DestroyWindow(hwnd);
    }
    g_chDrive = 0;
    g_hwndShell = nullptr;
  }
};

// ---- The General page -----------------------------------------------------------

const W95DlgItem kaGeneralItems[] = {
    {"static", SS_LEFT, 0, 14, 14, 40, 8, -1, "Label:"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 60, 14, 140, 8, kidcLabel, ""},
    {"static", SS_LEFT, 0, 14, 30, 40, 8, -1, "Type:"},
    {"static", SS_LEFT | SS_NOPREFIX, 0, 60, 30, 140, 8, kidcType, ""},
};
// The item count is taken from the array, so a row can be added there alone. The two value fields
// have SS_NOPREFIX, so that an ampersand in a disc label is shown and does not underline the next
// letter.
const W95DlgTemplate kGeneralPage = {WS_CHILD | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 212, 188, "General",
                                     "MS Sans Serif", 8, kaGeneralItems, sizeof kaGeneralItems / sizeof kaGeneralItems[0]};

const char* TypeText(char chDrive) {
  char root[] = "A:\\";
  root[0] = chDrive;
  switch (GetDriveTypeA(root)) {
    case DRIVE_CDROM: return "CD-ROM Disc";
    case DRIVE_REMOVABLE: return "Removable Disk";
    case DRIVE_FIXED: return "Local Disk";
    default: return "Disk";
  }
}

INT_PTR CALLBACK GeneralPageProc(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // From here until WM_DESTROY, ShowLabel can change the text on this page.
      g_hwndGeneral = hwnd;
      std::string label;
      // The result can be ignored: on failure ReadLabel has set the text to "" and the field stays
      // blank.
      ReadLabel(g_chDrive, &label);
      SetDlgItemTextA(hwnd, kidcLabel, label.c_str());
      SetDlgItemTextA(hwnd, kidcType, TypeText(g_chDrive));
      return TRUE;
    }
    case WM_NOTIFY: {
      const NMHDR* n = reinterpret_cast<const NMHDR*>(lp);
      // The drive is read again once every page has applied.
      if (n && n->code == PSN_APPLY) PostMessageA(g_hwndShell, kuMsgRefresh, 0, 0);
      // A dialog procedure answers a notification through this slot, not through its return value;
      // 0 lets the sheet go on, whether it applies or changes page.
      SetWindowLongA(hwnd, DWL_MSGRESULT, 0);
      return TRUE;
    }
    case WM_DESTROY:
      if (g_hwndGeneral == hwnd) g_hwndGeneral = nullptr;
      return FALSE;
  }
  return FALSE;
}

// The limit covers the General page as well, which leaves 15 for extensions when that page was
// created.
const size_t kcPagesMax = 16;

// Declared ahead because Menu, too, opens the sheet when Properties is picked.
int ShowSheet(zShellSession& ses, char chDrive);

// The callback given to IShellPropSheetExt::AddPages; lParam carries ShowSheet's page list. FALSE
// tells the extension that the page was not taken.
BOOL CALLBACK AddPage(HPROPSHEETPAGE hPage, LPARAM lParam) {
  auto* pages = reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(lParam);
  if (!hPage || pages->size() >= kcPagesMax) return FALSE;
  pages->push_back(hPage);
  return TRUE;
}

}  // namespace

// ---- The API ----------------------------------------------------------------------

void SetOutput(std::function<void(const std::string&)> fn) { Output() = std::move(fn); }

bool ParseDrive(const char* ksz, char* pchDrive) {
  if (!ksz || !std::isalpha((unsigned char)ksz[0])) return false;
  // The tests run left to right and stop at the terminator, so a short text is not read past its
  // end. "E:\x" fails on its fourth character. *pchDrive is written only on success.
  if (ksz[1] != 0 && !(ksz[1] == ':' && (ksz[2] == 0 || (ksz[2] == '\\' && ksz[3] == 0)))) return false;
  *pchDrive = (char)std::toupper((unsigned char)ksz[0]);
  return true;
}

bool ReadLabel(char chDrive, std::string* pLabel) {
  char root[] = "A:\\";
  root[0] = chDrive;
  char label[64] = "";
  // A volume without a label still succeeds and gives "" with true; false means that the volume
  // could not be read.
  BOOL t = GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
  *pLabel = t ? label : "";
  return t != FALSE;
}

IDataObject* CreateSelection(const std::vector<std::string>& paths) { return new (std::nothrow) CSelection(paths); }

std::vector<zHandler> DriveHandlers(const char* kszKind) {
  std::vector<zHandler> out;
  HKEY hk = nullptr;
  std::string key = std::string("Drive\\shellex\\") + kszKind;
  // A missing key just means that no handler of this kind is registered, so the list is empty.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    if (RegEnumKeyExA(hk, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    zHandler h;
    h.name = name;
    char text[64] = "";
    LONG cb = sizeof text;
    // The handler's key holds the class id; a key named by the class id
    // itself (with an empty value) serves as well.
    if (RegQueryValueA(hk, name, text, &cb) != ERROR_SUCCESS || text[0] == 0) std::snprintf(text, sizeof text, "%.63s", name);
    h.clsidText = text;
    if (CLSIDFromStringA(text, &h.clsid) != S_OK) {
      h.problem = "no class id (" + Quote(h.clsidText) + ")";
    } else {
      char server[MAX_PATH] = "";
      LONG cbServer = sizeof server;
      std::string serverKey = "CLSID\\" + h.clsidText + "\\InprocServer32";
      if (RegQueryValueA(HKEY_CLASSES_ROOT, serverKey.c_str(), server, &cbServer) != ERROR_SUCCESS || !server[0])
        h.problem = "class " + h.clsidText + " has no InprocServer32";
      else
        h.server = server;
    }
    // Unusable handlers are listed too, so that Handlers can show why and MakeExtension can say it
    // when skipping them.
    out.push_back(h);
  }
  RegCloseKey(hk);
  return out;
}

int Handlers() {
  for (const char* kind : {kszContextMenuHandlers, kszPropertySheetHandlers}) {
    std::vector<zHandler> hs = DriveHandlers(kind);
    Say(std::string(kind) + ": " + std::to_string(hs.size()));
    for (auto& h : hs)
      Say("  " + h.name + " " + h.clsidText + " " + (h.problem.empty() ? h.server : h.problem));
  }
  return 0;
}

int Menu(char chDrive) {
  zShellSession ses;
  std::string err;
  if (!ses.Start(chDrive, &err)) {
    Say("w95 shell: " + err);
    return 1;
  }
  HMENU hmenu = CreatePopupMenu();
  const UINT kidOpen = 1, kidProperties = 2;
  AppendMenuA(hmenu, MF_STRING, kidOpen, "&Open");

  struct zMenuHandler {
    IContextMenu* pcm;
    UINT idFirst;
    UINT cIds;
    std::string name;
  };
  std::vector<zMenuHandler> menus;
  // Extension ids start at 0x100, clear of the shell's own 1 and 2. Each handler gets the range
  // from idNext to kidLast, and the next one starts after the ids it used.
  UINT idNext = 0x100;
  const UINT kidLast = 0x7FFF;
  for (const zHandler& h : DriveHandlers(kszContextMenuHandlers)) {
    auto* pcm = static_cast<IContextMenu*>(MakeExtension(ses.servers, h, ses.pSel, IID_IContextMenu));
    if (!pcm) continue;
    // An extension inserts at this position, so handlers' items follow each other below Open.
    UINT before = (UINT)GetMenuItemCount(hmenu);
    HRESULT hr = pcm->QueryContextMenu(hmenu, before, idNext, kidLast, CMF_NORMAL);
    // On success the low 16 bits give the number of ids used. It can differ from the growth of the
    // menu, which also counts separators, so both are said.
    UINT cIds = SUCCEEDED(hr) ? (UINT)HRESULT_CODE(hr) : 0;
    Say("handler " + h.name + ": QueryContextMenu " + HrText(hr) + ", " + std::to_string(cIds) + " item(s), " +
        std::to_string(GetMenuItemCount(hmenu) - (int)before) + " menu entries");
    // Kept even with 0 ids, so that the object is released with the others.
    menus.push_back({pcm, idNext, cIds, h.name});
    idNext += cIds;
    if (idNext > kidLast) break;
  }
  AppendMenuA(hmenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(hmenu, MF_STRING, kidProperties, "P&roperties");

  Say(std::string("context menu of ") + chDrive + ":");
  for (int i = 0; i < GetMenuItemCount(hmenu); ++i) {
    UINT st = GetMenuState(hmenu, (UINT)i, MF_BYPOSITION);
    if (st & MF_SEPARATOR) {
      Say("  ----");
      continue;
    }
    char text[128] = "";
    GetMenuStringA(hmenu, (UINT)i, text, sizeof text, MF_BYPOSITION);
    std::string flags;
    if (st & MF_CHECKED) flags += " checked";
    if (st & (MF_GRAYED | MF_DISABLED)) flags += " grayed";
    Say("  " + std::to_string(GetMenuItemID(hmenu, i)) + " " + Quote(text) + flags);
  }

  // With TPM_RETURNCMD the chosen id comes back as the result and no WM_COMMAND is sent; 0 means
  // that nothing was picked.
  UINT cmd = (UINT)TrackPopupMenu(hmenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 120, 0, ses.hwnd, nullptr);
  char picked[128] = "";
  if (cmd) GetMenuStringA(hmenu, cmd, picked, sizeof picked, MF_BYCOMMAND);
  int rc = 0;
  bool tProperties = false;
  if (cmd == 0) {
    Say("no item picked");
  } else if (cmd == kidOpen) {
    Say(std::string("picked ") + Quote(picked) + ": the files of " + chDrive + ":\\");
    WIN32_FIND_DATAA fd;
    char pattern[] = "A:\\*.*";
    pattern[0] = chDrive;
    HANDLE hf = FindFirstFileA(pattern, &fd);
    if (hf != INVALID_HANDLE_VALUE) {
      do {
        Say(std::string("  ") + fd.cFileName + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
      } while (FindNextFileA(hf, &fd));
      FindClose(hf);
    } else {
      Say("  none (no disc)");
    }
  } else if (cmd == kidProperties) {
    tProperties = true;
  } else {
    for (auto& m : menus) {
      // Finds the owner by its range: with idFirst 0x100 and 3 ids, command 0x102 belongs to it
      // and is its offset 2. A handler with 0 ids matches nothing.
      if (cmd < m.idFirst || cmd >= m.idFirst + m.cIds) continue;
      UINT off = cmd - m.idFirst;
      char help[128] = "";
      m.pcm->GetCommandString(off, GCS_HELPTEXTA, nullptr, help, sizeof help);
      // The call's result is not looked at, so the text is ended here in case the extension filled
      // the whole buffer.
      help[sizeof help - 1] = 0;
      Say("picked " + Quote(picked) + " (" + m.name + " command " + std::to_string(off) + ")" +
          (help[0] ? std::string(": ") + help : std::string()));
      CMINVOKECOMMANDINFO ci{};
      ci.cbSize = sizeof ci;
      ci.hwnd = ses.hwnd;
      // A verb whose upper bits are zero is read as a command offset, counted from the handler's
      // idFirst, not as a string.
      ci.lpVerb = MAKEINTRESOURCE(off);
      ci.nShow = SW_SHOWNORMAL;
      HRESULT hr = m.pcm->InvokeCommand(&ci);
      Say("InvokeCommand: " + HrText(hr));
      if (FAILED(hr)) rc = 1;
      ShowLabel("after the command");
    }
  }
  // The menu objects go before the sheet opens and before the session ends, so they do not hold
  // their libraries when those are asked to unload.
  for (auto& m : menus) m.pcm->Release();
  DestroyMenu(hmenu);
  if (tProperties) return ShowSheet(ses, chDrive);
  return rc;
}

int Properties(char chDrive) {
  zShellSession ses;
  std::string err;
  if (!ses.Start(chDrive, &err)) {
    Say("w95 shell: " + err);
    return 1;
  }
  return ShowSheet(ses, chDrive);
}

namespace {

int ShowSheet(zShellSession& ses, char chDrive) {
  std::vector<HPROPSHEETPAGE> pages;
  PROPSHEETPAGEA general{};
  general.dwSize = sizeof general;
  general.dwFlags = PSP_DLGINDIRECT;
  general.hInstance = GetModuleHandleA(nullptr);
  general.pResource = &kGeneralPage;
  general.pfnDlgProc = GeneralPageProc;
  // Added first, so General is the leading tab.
  if (HPROPSHEETPAGE h = CreatePropertySheetPageA(&general)) pages.push_back(h);

  for (const zHandler& h : DriveHandlers(kszPropertySheetHandlers)) {
    auto* pse = static_cast<IShellPropSheetExt*>(MakeExtension(ses.servers, h, ses.pSel, IID_IShellPropSheetExt));
    if (!pse) continue;
    size_t before = pages.size();
    HRESULT hr = pse->AddPages(AddPage, reinterpret_cast<LPARAM>(&pages));
    Say("handler " + h.name + ": AddPages " + HrText(hr) + ", " + std::to_string(pages.size() - before) +
        " page(s)");
    // The extension goes; its pages stay with the sheet.
    pse->Release();
  }

  std::string label;
  ReadLabel(chDrive, &label);
  // With label GAMES on drive E this gives "GAMES (E:)", without a label just "(E:)".
  // PSH_PROPTITLE adds the word Properties.
  std::string caption = (label.empty() ? std::string() : label + " ") + "(" + chDrive + ":)";
  PROPSHEETHEADERA psh{};
  psh.dwSize = sizeof psh;
  psh.dwFlags = PSH_PROPTITLE;
  psh.hwndParent = ses.hwnd;
  psh.hInstance = GetModuleHandleA(nullptr);
  psh.pszCaption = caption.c_str();
  psh.nPages = (UINT)pages.size();
  psh.phpage = pages.data();
  Say("property sheet " + Quote(caption + " Properties") + " with " + std::to_string(pages.size()) + " page(s)");
  // Modal: it returns when the sheet closes. The extensions' page code runs in their libraries,
  // which stay loaded because UnloadIdle runs only when the caller's session ends.
  INT_PTR r = PropertySheetA(&psh);
  Say(r < 0 ? "the sheet could not be shown" : r ? "sheet closed, changes applied" : "sheet closed, nothing applied");
  return r < 0 ? 1 : 0;
}

}  // namespace

}  // namespace w95shell
