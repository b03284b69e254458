// ZRCSHELL: the in-process server that the shell loads for the changer's
// drive. One class, CLSID_ZrcshellExt, made through a class factory; its
// object adds the slot menu to the drive's context menu and the "Volume
// Setting" page to its property sheet, and answers the shell's other
// requests (icon, persistence, copy hook) without doing anything. All objects
// of the process share one manager session (g_pMgrSession), made on the first
// class-object request and destroyed when the library may be unloaded.
#pragma once

#include <w95/objbase.h>
#include <w95/shlobj.h>
#include <w95/windows.h>

#include "ztypes.h"

// {5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35}
DEFINE_GUID(CLSID_ZrcshellExt, 0x5E7A2C41, 0x3B9D, 0x4F60, 0xA1, 0xC8, 0x7D, 0x02, 0xE9, 0x4B, 0x6F, 0x35);

// The page's dialog template and the icon on it.
#define IDD_VOLUME_PAGE 101
#define IDI_VOLUME_PAGE 102
#define IDC_NEW_NAME 1000
#define IDC_AUTO_START 1001
#define IDC_USE_PLAYER 1002
#define IDC_ORIGINAL_NAME 1007

// The longest CD name the page stores.
const int kcchAliasMax = 32;

// The library's own handle (the page's resource instance) and the number of
// live factories, objects and pages of the library.
extern HINSTANCE g_hInstance;
extern i32 g_cObjects;

// The library's exports (everything else stays inside it).
#define ZRCSHELL_EXPORT __attribute__((visibility("default")))
extern "C" {
ZRCSHELL_EXPORT BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved);
ZRCSHELL_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
ZRCSHELL_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow();
}

class CZrcshellExtClassFactory final : public IClassFactory {
 public:
  CZrcshellExtClassFactory();
  ~CZrcshellExtClassFactory();
  CZrcshellExtClassFactory(const CZrcshellExtClassFactory&) = delete;
  CZrcshellExtClassFactory& operator=(const CZrcshellExtClassFactory&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

 private:
  i32 m_cRef;
};

// Six interfaces, their table pointers in this order; the identity
// (IUnknown) is the IShellExtInit pointer.
class CZrcshellExt final : public IContextMenu,
                     public IShellExtInit,
                     public IExtractIconA,
                     public IPersistFile,
                     public IShellPropSheetExt,
                     public ICopyHookA {
 public:
  CZrcshellExt();
  ~CZrcshellExt();
  CZrcshellExt(const CZrcshellExt&) = delete;
  CZrcshellExt& operator=(const CZrcshellExt&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IContextMenu: the slot menu
  STDMETHODIMP QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                UINT uFlags) override;
  STDMETHODIMP InvokeCommand(LPCMINVOKECOMMANDINFO lpici) override;
  STDMETHODIMP GetCommandString(UINT_PTR idCmd, UINT uFlags, UINT* pwReserved, LPSTR pszName,
                                UINT cchMax) override;

  // IShellExtInit
  STDMETHODIMP Initialize(LPCITEMIDLIST pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID) override;

  // IExtractIconA
  STDMETHODIMP GetIconLocation(UINT uFlags, LPSTR szIconFile, UINT cchMax, int* piIndex,
                               UINT* pwFlags) override;
  STDMETHODIMP Extract(LPCSTR pszFile, UINT nIconIndex, HICON* phiconLarge, HICON* phiconSmall,
                       UINT nIconSize) override;

  // IPersistFile
  STDMETHODIMP GetClassID(CLSID* pclsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD dwMode) override;
  STDMETHODIMP Save(LPCOLESTR pszFileName, BOOL fRemember) override;
  STDMETHODIMP SaveCompleted(LPCOLESTR pszFileName) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName) override;

  // IShellPropSheetExt: the "Volume Setting" page
  STDMETHODIMP AddPages(LPFNADDPROPSHEETPAGE lpfnAddPage, LPARAM lParam) override;
  STDMETHODIMP ReplacePage(UINT uPageID, LPFNADDPROPSHEETPAGE lpfnReplaceWith, LPARAM lParam) override;

  // ICopyHookA
  STDMETHODIMP_(UINT) CopyCallback(HWND hwnd, UINT wFunc, UINT wFlags, LPCSTR pszSrcFile, DWORD dwSrcAttribs,
                                   LPCSTR pszDestFile, DWORD dwDestAttribs) override;

  // The held selection: the number of its paths (0 without one), path i
  // into pszPath (MAX_PATH bytes; "" when there is none), the first path.
  UINT CSelectedFiles();
  void GetSelectedFile(UINT i, LPSTR pszPath);
  void GetSelectedPath(LPSTR pszPath);

 private:
  i32 m_cRef;
  IDataObject* m_pDataObj;
};

// The tray program is running: its window of class "ZRCMGR" titled
// "Vellicor Manager" exists.
bool TManagerRunning();
// Sends the tray program's window (found by its class and title) WM_USER
// with the command; nothing without that window.
void NotifyManager(WPARAM wCode);
// True when the first selected path starts with the changer's drive letter.
bool TOnChangerDrive(CZrcshellExt* pExt);

// The page's dialog procedure.
INT_PTR CALLBACK VolumePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
