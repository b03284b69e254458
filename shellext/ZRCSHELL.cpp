// ZRCSHELL's entry points, its class factory, and the extension object's
// identity, selection and the requests it answers without doing anything.
#include "ZRCSHELL.h"

#include <w95/assert.h>
#include <w95/resource.h>

#include <cstring>
#include <new>

#include "MGRCMD.h"
#include "MGRSESS.h"

// Serves COM requests from the shell's process for one extension class and holds the state its
// objects share. A request enters through DllGetClassObject, which makes a factory and, if none
// exists yet, the manager session; the factory's CreateInstance then makes the extension object,
// whose Initialize stores the selection that the later path queries read. Factories and extension
// objects raise g_cObjects when built and lower it when destroyed, and DllCanUnloadNow drops the
// session only at zero. The last functions look up the tray program's window and compare the
// selected path with the changer's drive letter.
HINSTANCE g_hInstance = nullptr;
i32 g_cObjects = 0;

namespace {

void Trace(const char* kszText) { OutputDebugStringA(kszText); }

// The session's fields that belong to the shell extension: the device mode,
// the slot count of device 0 and the command that starts the audio player.
void FillSession(CMgrSession* pSession) {
  pSession->m_eDeviceMode = pSession->EGetDeviceMode();
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  // A failed query falls back to 3 slots, so m_cSlots is set on either path.
  pSession->m_cSlots = pSession->EGetDevice(0, &dev) == 0 ? (i32)dev.u32cSlots : 3;

  // The install directory followed by the player's name. A value that cannot
  // be read, or is too long for the command, leaves the command empty: the
  // page then registers no player command rather than a wrong one.
  char szInstall[260];
  std::memset(szInstall, 0, sizeof(szInstall));
  // Goes in as the buffer's capacity, 260 bytes, and is passed by address so that the call can
  // change it.
  u32 cbInstall = sizeof(szInstall);
  u32 u32Error = 0;
  char szDefault[] = "c:\\zrcmgr95";
  char szName[] = "Install";
  u16 tRead = pSession->EGetRegMachineValue(szName, REG_SZ, (u8*)szInstall, &cbInstall, (u8*)szDefault,
                                            sizeof(szDefault), &u32Error);
  // Registry strings may be stored without their final zero. Forcing one into the last byte keeps
  // the string inside the buffer when TMakePlayerCmd reads it.
  szInstall[sizeof(szInstall) - 1] = 0;
  // Cleared before the test below, because a failed read skips TMakePlayerCmd altogether and would
  // otherwise leave the old contents in place.
  pSession->m_szPlayerCmd[0] = 0;
  if (!tRead || !TMakePlayerCmd(szInstall, pSession->m_szPlayerCmd, sizeof(pSession->m_szPlayerCmd))) {
    zAssertText(false, "Install value unreadable or too long for the player command");
  }
}

// The library's start-up and end call DllMain as the system's loader would.
HINSTANCE ModuleInstance() { return W95ResourceModuleOf(reinterpret_cast<const void*>(&ModuleInstance)); }

// Ties DllMain to the lifetime of a static object: the constructor runs while the library's
// statics are initialised, the destructor when they are torn down. ModuleInstance finds the handle
// from an address inside this very module.
struct CModuleStart {
  CModuleStart() { DllMain(ModuleInstance(), DLL_PROCESS_ATTACH, nullptr); }
  ~CModuleStart() { DllMain(ModuleInstance(), DLL_PROCESS_DETACH, nullptr); }
};
CModuleStart s_moduleStart;

}  // namespace

// ---- Entry points ---------------------------------------------------------

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    Trace("In DLLMain, DLL_PROCESS_ATTACH\r\n");
    g_hInstance = hInstance;
  } else if (dwReason == DLL_PROCESS_DETACH) {
    // Detaching only leaves a trace. The session is not destroyed here but in DllCanUnloadNow,
    // which has to run first.
    Trace("In DLLMain, DLL_PROCESS_DETACH\r\n");
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  Trace("In DllGetClassObject\r\n");
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Tested before anything is allocated, so a request for another class neither opens the session
  // nor changes the object count.
  if (!IsEqualCLSID(rclsid, CLSID_ZrcshellExt)) return CLASS_E_CLASSNOTAVAILABLE;

  CZrcshellExtClassFactory* pFactory = new (std::nothrow) CZrcshellExtClassFactory;
  if (pFactory == nullptr) return E_OUTOFMEMORY;

  // Later requests reuse the session. It is made anew only after DllCanUnloadNow has destroyed it
  // and set the pointer to null.
  if (g_pMgrSession == nullptr) {
    g_pMgrSession = CreateMgrSession();
    // Without a session (no changer driver, catalogue unusable) the
    // extension has nothing to offer: no factory is handed out.
    if (g_pMgrSession == nullptr) {
      delete pFactory;
      return E_FAIL;
    }
    FillSession(g_pMgrSession);
  }
  // The factory starts with a count of 0 and a successful query raises it to 1 for the caller.
  // After a failure the count is still 0, so the object is deleted directly: Release would take it
  // to -1 and free nothing.
  HRESULT hr = pFactory->QueryInterface(riid, ppv);
  // A factory nobody holds would keep the library loaded for ever.
  if (FAILED(hr)) delete pFactory;
  return hr;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  Trace("In DLLCanUnloadNow\r\n");
  // Any live counted object may still use the session, so it must stay until the count is zero.
  if (g_cObjects != 0) return S_FALSE;
  if (g_pMgrSession != nullptr) {
    DestroyMgrSession();
    // The null makes the next DllGetClassObject build a fresh session instead of using the
    // destroyed one.
    g_pMgrSession = nullptr;
  }
  return S_OK;
}

// ---- Class factory --------------------------------------------------------

CZrcshellExtClassFactory::CZrcshellExtClassFactory() : m_cRef(0) {
  Trace("CZrcshellExtClassFactory::CZrcshellExtClassFactory()\r\n");
  g_cObjects++;
}

CZrcshellExtClassFactory::~CZrcshellExtClassFactory() { g_cObjects--; }

STDMETHODIMP CZrcshellExtClassFactory::QueryInterface(REFIID riid, void** ppv) {
  Trace("CZrcshellExtClassFactory::QueryInterface()\r\n");
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CZrcshellExtClassFactory::AddRef() { return (ULONG)++m_cRef; }

STDMETHODIMP_(ULONG) CZrcshellExtClassFactory::Release() {
  // The count is returned from inside the branch because after "delete this" no member may be
  // touched.
  if (--m_cRef != 0) return (ULONG)m_cRef;
  delete this;
  return 0;
}

STDMETHODIMP CZrcshellExtClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  Trace("CZrcshellExtClassFactory::CreateInstance()\r\n");
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // The object cannot be made part of another one, so an outer object is refused before anything
  // is built.
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  CZrcshellExt* pExt = new (std::nothrow) CZrcshellExt;
  if (pExt == nullptr) return E_OUTOFMEMORY;
  // Same ownership as in DllGetClassObject: the new object's count is 0 until this query succeeds.
  HRESULT hr = pExt->QueryInterface(riid, ppv);
  // An object nobody holds would keep the library loaded for ever.
  if (FAILED(hr)) delete pExt;
  return hr;
}

STDMETHODIMP CZrcshellExtClassFactory::LockServer(BOOL) { return S_OK; }

// ---- Extension object -----------------------------------------------------

CZrcshellExt::CZrcshellExt() : m_cRef(0), m_pDataObj(nullptr) {
  Trace("CZrcshellExt::CZrcshellExt()\r\n");
  g_cObjects++;
}

CZrcshellExt::~CZrcshellExt() {
  if (m_pDataObj != nullptr) m_pDataObj->Release();
  g_cObjects--;
}

STDMETHODIMP CZrcshellExt::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  // Each cast picks a different base and so may yield a different address. IUnknown must give the
  // same pointer on every query, since COM compares those pointers to tell whether two interfaces
  // belong to one object.
  if (IsEqualIID(riid, IID_IShellExtInit) || IsEqualIID(riid, IID_IUnknown)) {
    Trace("CZrcshellExt::QueryInterface()==>IID_IShellExtInit\r\n");
    *ppv = static_cast<IShellExtInit*>(this);
  } else if (IsEqualIID(riid, IID_IContextMenu)) {
    Trace("CZrcshellExt::QueryInterface()==>IID_IContextMenu\r\n");
    *ppv = static_cast<IContextMenu*>(this);
  } else if (IsEqualIID(riid, IID_IExtractIconA)) {
    Trace("CZrcshellExt::QueryInterface()==>IID_IExtractIcon\r\n");
    *ppv = static_cast<IExtractIconA*>(this);
  } else if (IsEqualIID(riid, IID_IPersistFile)) {
    Trace("CZrcshellExt::QueryInterface()==>IPersistFile\r\n");
    *ppv = static_cast<IPersistFile*>(this);
  } else if (IsEqualIID(riid, IID_IShellPropSheetExt)) {
    Trace("CZrcshellExt::QueryInterface()==>IShellPropSheetExt\r\n");
    *ppv = static_cast<IShellPropSheetExt*>(this);
  } else if (IsEqualIID(riid, IID_ICopyHookA)) {
    Trace("CZrcshellExt::QueryInterface()==>ICopyHook\r\n");
    *ppv = static_cast<ICopyHookA*>(this);
  } else {
    Trace("CZrcshellExt::QueryInterface()==>Unknown Interface!\r\n");
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CZrcshellExt::AddRef() {
  Trace("CZrcshellExt::AddRef()\r\n");
  return (ULONG)++m_cRef;
}

STDMETHODIMP_(ULONG) CZrcshellExt::Release() {
  Trace("CZrcshellExt::Release()\r\n");
  if (--m_cRef != 0) return (ULONG)m_cRef;
  delete this;
  return 0;
}

STDMETHODIMP CZrcshellExt::Initialize(LPCITEMIDLIST, IDataObject* pdtobj, HKEY) {
  Trace("CZrcshellExt::Initialize()\r\n");
  // A repeated call replaces the selection: the old reference is given back first, and a null data
  // object simply leaves none.
  if (m_pDataObj != nullptr) {
    m_pDataObj->Release();
    m_pDataObj = nullptr;
  }
  if (pdtobj != nullptr) {
    m_pDataObj = pdtobj;
    // This reference keeps the data object alive after the call returns; the destructor or the
    // next Initialize releases it.
    pdtobj->AddRef();
  }
  return S_OK;
}

STDMETHODIMP CZrcshellExt::GetIconLocation(UINT, LPSTR, UINT, int*, UINT*) {
  Trace("CZrcshellExt::GetIconLocation()\r\n");
  // S_FALSE tells the shell to use its default icon.
  return S_FALSE;
}

STDMETHODIMP CZrcshellExt::Extract(LPCSTR, UINT, HICON*, HICON*, UINT) {
  Trace("CZrcshellExt::Extract()\r\n");
  return S_FALSE;
}

STDMETHODIMP CZrcshellExt::GetClassID(CLSID*) {
  Trace("CZrcshellExt::GetClassID()\r\n");
  return E_FAIL;
}

STDMETHODIMP CZrcshellExt::IsDirty() {
  Trace("CZrcshellExt::IsDirty()\r\n");
  return S_FALSE;
}

STDMETHODIMP CZrcshellExt::Load(LPCOLESTR, DWORD) {
  Trace("CZrcshellExt::Load()\r\n");
  return E_FAIL;
}

STDMETHODIMP CZrcshellExt::Save(LPCOLESTR, BOOL) {
  Trace("CZrcshellExt::Save()\r\n");
  return E_FAIL;
}

STDMETHODIMP CZrcshellExt::SaveCompleted(LPCOLESTR) {
  Trace("CZrcshellExt::SaveCompleted()\r\n");
  return E_FAIL;
}

STDMETHODIMP CZrcshellExt::GetCurFile(LPOLESTR*) {
  Trace("CZrcshellExt::GetCurFile()\r\n");
  return E_FAIL;
}

STDMETHODIMP_(UINT) CZrcshellExt::CopyCallback(HWND, UINT, UINT, LPCSTR, DWORD, LPCSTR, DWORD) {
  Trace("CZrcshellExt::CopyCallback\r\n");
  // IDYES lets the shell go on with the folder operation; another answer could stop it.
  return IDYES;
}

// ---- Selection ------------------------------------------------------------

namespace {

// Asks for the selected files as a global memory block. An lindex of -1 means the whole content,
// not one part of it.
FORMATETC HDropFormat() {
  FORMATETC fe;
  fe.cfFormat = CF_HDROP;
  fe.ptd = nullptr;
  fe.dwAspect = DVASPECT_CONTENT;
  fe.lindex = -1;
  fe.tymed = TYMED_HGLOBAL;
  return fe;
}

}  // namespace

UINT CZrcshellExt::CSelectedFiles() {
  if (m_pDataObj == nullptr) return 0;
  FORMATETC fe = HDropFormat();
  STGMEDIUM medium;
  std::memset(&medium, 0, sizeof(medium));
  if (FAILED(m_pDataObj->GetData(&fe, &medium))) return 0;
  UINT c = 0;
  // The index 0xFFFFFFFF asks for the number of files instead of a name. The handle belongs to the
  // medium, so it must be read before ReleaseStgMedium.
  if (medium.hGlobal != nullptr) c = DragQueryFileA(reinterpret_cast<HDROP>(medium.hGlobal), 0xFFFFFFFF, nullptr, 0);
  ReleaseStgMedium(&medium);
  return c;
}

void CZrcshellExt::GetSelectedFile(UINT i, LPSTR pszPath) {
  // Set first so that each early return leaves an empty string. The caller's buffer must hold
  // MAX_PATH bytes, the size handed to DragQueryFileA.
  pszPath[0] = 0;
  if (m_pDataObj == nullptr) return;
  FORMATETC fe = HDropFormat();
  STGMEDIUM medium;
  std::memset(&medium, 0, sizeof(medium));
  if (FAILED(m_pDataObj->GetData(&fe, &medium))) return;
  if (medium.hGlobal != nullptr) DragQueryFileA(reinterpret_cast<HDROP>(medium.hGlobal), i, pszPath, MAX_PATH);
  ReleaseStgMedium(&medium);
}

void CZrcshellExt::GetSelectedPath(LPSTR pszPath) {
  pszPath[0] = 0;
  if (CSelectedFiles() != 0) GetSelectedFile(0, pszPath);
}

// ---- Gate and messages to the tray program --------------------------------

bool TManagerRunning() { return FindWindowA(kszManagerClass, kszManagerTitle) != nullptr; }

void NotifyManager(WPARAM wCode) {
  // By class and title: a window that only borrows the title gets nothing.
  HWND hwnd = FindWindowA(kszManagerClass, kszManagerTitle);
  // SendMessageA returns only once the tray window has handled the command, so the caller waits
  // for it.
  if (hwnd != nullptr) SendMessageA(hwnd, WM_USER, wCode, 0);
}

bool TOnChangerDrive(CZrcshellExt* pExt) {
  char szPath[MAX_PATH];
  pExt->GetSelectedPath(szPath);
  // Only the first character counts: "E:\\" matches the letter 'E'. The session test comes first
  // because the letter is read through that pointer, and an empty path never matches.
  return g_pMgrSession != nullptr && szPath[0] != 0 && szPath[0] == g_pMgrSession->ChGetDriveLetter(0);
}
