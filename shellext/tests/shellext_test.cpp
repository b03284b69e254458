// The shell extension in this process, on a temporary machine with the
// sample changer scanned into the catalogue, the desktop running and a window
// standing in for the tray program: the server's counts and session, the
// object's interfaces and selection, the slot menu and the volume page.
#include <gtest/gtest.h>

#include <w95/commctrl.h>
#include <w95/ctl.h>
#include <w95/faults.h>
#include <w95/kebrcd3.h>
#include <w95/machine.h>
#include <w95/registry.h>
#include <w95/resource.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "MGRCMD.h"
#include "MGRSESS.h"
#include "ZRCSHELL.h"

extern char** environ;

namespace {

// The messages the tray program's window got (WM_USER wParams).
std::vector<WPARAM> g_vTrayCmds;

LRESULT CALLBACK TrayProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER) {
    g_vTrayCmds.push_back(wp);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// The page's parent: counts PSM_CHANGED.
int g_cPageChanged = 0;
LRESULT CALLBACK SheetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == PSM_CHANGED) {
    g_cPageChanged++;
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// A selection whose data can be refused, counting its references.
struct CTestSelection : IDataObject {
  std::vector<std::string> paths;
  bool tRefuse = false;
  long cRef = 1;
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)++cRef; }
  STDMETHODIMP_(ULONG) Release() override { return (ULONG)--cRef; }
  STDMETHODIMP GetData(FORMATETC* pfe, STGMEDIUM* pm) override {
    if (tRefuse || pfe->cfFormat != CF_HDROP || pfe->tymed != TYMED_HGLOBAL || pfe->lindex != -1) return DV_E_FORMATETC;
    pm->tymed = TYMED_HGLOBAL;
    pm->hGlobal = W95CreateHDrop(paths);
    pm->pUnkForRelease = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

w95test::MachineOptions SampleMachine() {
  w95test::MachineOptions o;
  o.sample = true;
  return o;
}

const char kszSettingsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

class ShellExtTest : public ::testing::Test {
 protected:
  ShellExtTest() : m_machine(SampleMachine()) {}

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    g_cObjects = 0;
    g_vTrayCmds.clear();
    g_cPageChanged = 0;
    m_sel.paths = {"E:\\"};
  }

  void TearDown() override {
    if (m_hwndTray) DestroyWindow(m_hwndTray);
    if (m_hwndSheet) DestroyWindow(m_hwndSheet);
    if (g_pMgrSession) DestroyMgrSession();
    w95ctl::DesktopStop();
  }

  void StartTray() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TrayProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ZRCMGR";
    RegisterClassA(&wc);
    m_hwndTray = CreateWindowExA(0, "ZRCMGR", "Vellicor Manager", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(m_hwndTray, nullptr);
  }

  IClassFactory* Factory() {
    IClassFactory* pcf = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_ZrcshellExt, IID_IClassFactory, reinterpret_cast<void**>(&pcf)), S_OK);
    return pcf;
  }

  // The session made and the changer scanned into the catalogue once.
  // The scan leaves the last disc in the drive: slot 2 (the audio CD) is put
  // back.
  void Scan() {
    ASSERT_NE(g_pMgrSession, nullptr);
    ASSERT_EQ(g_pMgrSession->EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(g_pMgrSession->EMountSlot(1, 0), 0);
  }

  // An extension object initialised with the selection, as its IUnknown.
  template <class I>
  I* Make(REFIID riid) {
    IClassFactory* pcf = Factory();
    if (!pcf) return nullptr;
    IShellExtInit* pInit = nullptr;
    EXPECT_EQ(pcf->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&pInit)), S_OK);
    pcf->Release();
    if (!pInit) return nullptr;
    pInit->Initialize(nullptr, &m_sel, nullptr);
    I* p = nullptr;
    EXPECT_EQ(pInit->QueryInterface(riid, reinterpret_cast<void**>(&p)), S_OK);
    pInit->Release();
    return p;
  }

  int CurrentSlot() {
    zDevRec dev;
    std::memset(&dev, 0, sizeof(dev));
    EXPECT_EQ(g_pMgrSession->EGetDevice(0, &dev), 0);
    return dev.u16iCurrentSlot;
  }

  std::string Debug() { return m_machine.ReadLog("debug.log"); }

  w95test::TempMachine m_machine;
  CTestSelection m_sel;
  HWND m_hwndTray = nullptr;
  HWND m_hwndSheet = nullptr;
};

// ---- Server and object ----------------------------------------------------

TEST_F(ShellExtTest, ServerCountsAndSessionLifetime) {
  // Nothing made yet: the library may go, and nothing is destroyed.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(g_pMgrSession, nullptr);

  void* pv = &pv;
  EXPECT_EQ(DllGetClassObject(IID_IContextMenu, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(g_cObjects, 0);
  EXPECT_EQ(g_pMgrSession, nullptr);

  // Two factories share the one session; both count.
  IClassFactory* pcf1 = Factory();
  CMgrSession* pFirst = g_pMgrSession;
  ASSERT_NE(pFirst, nullptr);
  IClassFactory* pcf2 = Factory();
  EXPECT_EQ(g_pMgrSession, pFirst);
  EXPECT_EQ(g_cObjects, 2);
  // The session's fields for the extension: per-device mode, 6 slots, the
  // player's command under the install directory.
  EXPECT_EQ(pFirst->m_eDeviceMode, keDeviceModePerDevice);
  EXPECT_EQ(pFirst->m_cSlots, 6);
  EXPECT_STREQ(pFirst->m_szPlayerCmd, "c:\\zrcmgr95\\zrcplay.exe %1");

  // A factory or object nobody could hold is not left alive.
  pv = &pv;
  EXPECT_EQ(DllGetClassObject(CLSID_ZrcshellExt, IID_IDataObject, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(pcf1->CreateInstance(nullptr, IID_IDataObject, &pv), E_NOINTERFACE);
  EXPECT_EQ(g_cObjects, 2);
  EXPECT_EQ(pcf1->CreateInstance(reinterpret_cast<IUnknown*>(pcf2), IID_IUnknown, &pv), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(pcf1->QueryInterface(IID_IContextMenu, &pv), E_NOINTERFACE);
  EXPECT_EQ(pcf1->LockServer(TRUE), S_OK);

  IUnknown* pObj = nullptr;
  ASSERT_EQ(pcf1->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pObj)), S_OK);
  EXPECT_EQ(g_cObjects, 3);
  pcf1->Release();
  pcf2->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object lives
  EXPECT_EQ(g_pMgrSession, pFirst);
  EXPECT_EQ(pObj->Release(), 0u);
  EXPECT_EQ(g_cObjects, 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(g_pMgrSession, nullptr);

  // The next request makes a fresh session.
  IClassFactory* pcf3 = Factory();
  EXPECT_NE(g_pMgrSession, nullptr);
  pcf3->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(g_pMgrSession, nullptr);
  std::string log = Debug();
  EXPECT_NE(log.find("In DllGetClassObject"), std::string::npos);
  EXPECT_NE(log.find("In DLLCanUnloadNow"), std::string::npos);
}

TEST_F(ShellExtTest, InterfacesIdentityAndCounts) {
  IClassFactory* pcf = Factory();
  ASSERT_NE(pcf, nullptr);
  IUnknown* pUnk = nullptr;
  ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK);
  pcf->Release();
  void* pInit = nullptr;
  ASSERT_EQ(pUnk->QueryInterface(IID_IShellExtInit, &pInit), S_OK);
  EXPECT_EQ(pInit, static_cast<void*>(pUnk));  // the identity is IShellExtInit
  const IID* aiid[] = {&IID_IContextMenu, &IID_IExtractIconA, &IID_IPersistFile, &IID_IShellPropSheetExt,
                       &IID_ICopyHookA};
  std::vector<IUnknown*> held;
  for (const IID* piid : aiid) {
    IUnknown* p = nullptr;
    ASSERT_EQ(pUnk->QueryInterface(*piid, reinterpret_cast<void**>(&p)), S_OK);
    EXPECT_NE(static_cast<void*>(p), static_cast<void*>(pUnk));
    // Every interface leads back to the same identity.
    IUnknown* pBack = nullptr;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)), S_OK);
    EXPECT_EQ(pBack, pUnk);
    pBack->Release();
    held.push_back(p);
  }
  void* pv = &pv;
  EXPECT_EQ(pUnk->QueryInterface(IID_IDataObject, &pv), E_NOINTERFACE);
  EXPECT_EQ(pv, nullptr);
  // 1 (CreateInstance) + 1 (IShellExtInit) + 5 held: the next AddRef says 8.
  EXPECT_EQ(pUnk->AddRef(), 8u);
  pUnk->Release();
  for (IUnknown* p : held) p->Release();
  static_cast<IUnknown*>(pInit)->Release();
  EXPECT_EQ(pUnk->Release(), 0u);
  EXPECT_EQ(g_cObjects, 0);
  std::string log = Debug();
  EXPECT_NE(log.find("CZrcshellExt::QueryInterface()==>Unknown Interface!"), std::string::npos);
  EXPECT_NE(log.find("CZrcshellExt::QueryInterface()==>ICopyHook"), std::string::npos);
}

// The requests answered without doing anything, as the shell sees them.
TEST_F(ShellExtTest, PassiveInterfaces) {
  auto* pIcon = Make<IExtractIconA>(IID_IExtractIconA);
  ASSERT_NE(pIcon, nullptr);
  char szFile[MAX_PATH] = "unchanged";
  int i = 7;
  UINT uFlags = 9;
  EXPECT_EQ(pIcon->GetIconLocation(GIL_FORSHELL, szFile, sizeof szFile, &i, &uFlags), S_FALSE);
  EXPECT_STREQ(szFile, "unchanged");
  EXPECT_EQ(pIcon->Extract("x", 0, nullptr, nullptr, 32), S_FALSE);
  IPersistFile* pPersist = nullptr;
  ASSERT_EQ(pIcon->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pPersist)), S_OK);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(pPersist->GetClassID(&clsid), E_FAIL);
  EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
  EXPECT_EQ(pPersist->IsDirty(), S_FALSE);
  EXPECT_EQ(pPersist->Load(L"x", 0), E_FAIL);
  EXPECT_EQ(pPersist->Save(L"x", TRUE), E_FAIL);
  EXPECT_EQ(pPersist->SaveCompleted(L"x"), E_FAIL);
  EXPECT_EQ(pPersist->GetCurFile(nullptr), E_FAIL);
  ICopyHookA* pHook = nullptr;
  ASSERT_EQ(pIcon->QueryInterface(IID_ICopyHookA, reinterpret_cast<void**>(&pHook)), S_OK);
  for (UINT op : {FO_MOVE, FO_COPY, FO_DELETE, FO_RENAME})
    EXPECT_EQ(pHook->CopyCallback(nullptr, op, 0, "E:\\A", 0, "C:\\B", 0), (UINT)IDYES) << op;
  IShellPropSheetExt* pSheet = nullptr;
  ASSERT_EQ(pIcon->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&pSheet)), S_OK);
  EXPECT_EQ(pSheet->ReplacePage(EXPPS_FILETYPES, nullptr, 0), E_FAIL);
  pSheet->Release();
  pHook->Release();
  pPersist->Release();
  pIcon->Release();
  EXPECT_EQ(g_cObjects, 0);
}

TEST_F(ShellExtTest, SelectionIsHeldAndReplaced) {
  IClassFactory* pcf = Factory();
  CZrcshellExt* pExt = nullptr;
  IShellExtInit* pInit = nullptr;
  ASSERT_EQ(pcf->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&pInit)), S_OK);
  pcf->Release();
  pExt = static_cast<CZrcshellExt*>(pInit);
  char szPath[MAX_PATH];
  EXPECT_EQ(pExt->CSelectedFiles(), 0u);
  pExt->GetSelectedPath(szPath);
  EXPECT_STREQ(szPath, "");

  CTestSelection two;
  two.paths = {"E:\\", "C:\\"};
  EXPECT_EQ(pInit->Initialize(nullptr, &two, nullptr), S_OK);
  EXPECT_EQ(two.cRef, 2);
  EXPECT_EQ(pExt->CSelectedFiles(), 2u);
  pExt->GetSelectedFile(1, szPath);
  EXPECT_STREQ(szPath, "C:\\");
  pExt->GetSelectedPath(szPath);
  EXPECT_STREQ(szPath, "E:\\");

  // A new selection replaces the old one, which is given back.
  EXPECT_EQ(pInit->Initialize(nullptr, &m_sel, nullptr), S_OK);
  EXPECT_EQ(two.cRef, 1);
  EXPECT_EQ(m_sel.cRef, 2);
  // A data object that refuses the request gives no paths.
  m_sel.tRefuse = true;
  EXPECT_EQ(pExt->CSelectedFiles(), 0u);
  std::strcpy(szPath, "old");
  pExt->GetSelectedFile(0, szPath);
  EXPECT_STREQ(szPath, "");
  m_sel.tRefuse = false;
  // A null data object leaves no selection held.
  EXPECT_EQ(pInit->Initialize(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(m_sel.cRef, 1);
  EXPECT_EQ(pExt->CSelectedFiles(), 0u);
  // The object gives its selection back when it goes.
  pInit->Initialize(nullptr, &two, nullptr);
  EXPECT_EQ(pInit->Release(), 0u);
  EXPECT_EQ(two.cRef, 1);
}

TEST_F(ShellExtTest, NoSessionWithoutTheChanger) {
  // Without the changer's driver the engine does not start: no session, no
  // factory, nothing left counting.
  std::remove(m_machine.Path("changer/changer.ini").c_str());
  W95ResetProcessState();
  std::string err;
  ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  void* pv = &pv;
  EXPECT_EQ(DllGetClassObject(CLSID_ZrcshellExt, IID_IClassFactory, &pv), E_FAIL);
  EXPECT_EQ(pv, nullptr);
  EXPECT_EQ(g_pMgrSession, nullptr);
  EXPECT_EQ(g_cObjects, 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// The longest install directory that can hold a catalogue (246 characters,
// with a blank) gives the whole command, its program's path quoted.
TEST_F(ShellExtTest, PlayerCommandOfALongInstallDirectoryIsWholeAndQuoted) {
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  std::string longDir = "c:\\Program " + std::string(235, 'd');
  ASSERT_EQ(longDir.size(), 246u);
  ASSERT_EQ(RegSetValueExA(h, "Install", 0, REG_SZ, (const BYTE*)longDir.c_str(), (DWORD)longDir.size() + 1),
            ERROR_SUCCESS);
  RegCloseKey(h);
  ASSERT_TRUE(CreateDirectoryA(longDir.c_str(), nullptr));
  IClassFactory* pcf = Factory();
  ASSERT_NE(pcf, nullptr);
  EXPECT_EQ(std::string(g_pMgrSession->m_szPlayerCmd), "\"" + longDir + "\\zrcplay.exe\" %1");
  pcf->Release();
}

// ---- Slot menu --------------------------------------------------------------

struct zItem {
  UINT id;
  UINT state;
  std::string text;
};

std::vector<zItem> Items(HMENU h) {
  std::vector<zItem> v;
  for (int i = 0; i < GetMenuItemCount(h); i++) {
    char sz[128] = "";
    GetMenuStringA(h, (UINT)i, sz, sizeof sz, MF_BYPOSITION);
    v.push_back({GetMenuItemID(h, i), GetMenuState(h, (UINT)i, MF_BYPOSITION), sz});
  }
  return v;
}

TEST_F(ShellExtTest, SlotMenuOnTheChangerDrive) {
  StartTray();
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  // A disc put into the empty slot after the scan: present, but not in the
  // catalogue.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, "data1.iso", &err)) << err;

  HMENU h = CreatePopupMenu();
  AppendMenuA(h, MF_STRING, 1, "&Open");
  AppendMenuA(h, MF_STRING, 2, "P&roperties");
  g_vTrayCmds.clear();
  HRESULT hr = pcm->QueryContextMenu(h, 1, 100, 200, CMF_NORMAL);
  EXPECT_EQ(hr, 6);
  EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL}));
  std::vector<zItem> items = Items(h);
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0].text, "&Open");
  EXPECT_TRUE(items[1].state & MF_SEPARATOR);
  struct Want {
    const char* text;
    bool checked, grayed;
  };
  // The sample: slot 2 (index 1, audio) in the drive, slot 6 holding the
  // late disc.
  const Want want[] = {{"&1  SAMPLE_DATA_ONE", false, false}, {"&2  Audio CD", true, false},
                       {"&3  SAMPLE_DATA_TWO", false, false}, {"&4  SAMPLE_MIXED", false, false},
                       {"&5  Audio CD", false, false},        {"&6  No CD", false, true}};
  for (int i = 0; i < 6; i++) {
    const zItem& it = items[2 + i];
    EXPECT_EQ(it.text, want[i].text);
    EXPECT_EQ(it.id, 100u + i);
    EXPECT_EQ((it.state & MF_CHECKED) != 0, want[i].checked) << it.text;
    EXPECT_EQ((it.state & MF_GRAYED) != 0, want[i].grayed) << it.text;
  }
  EXPECT_EQ(items[8].text, "P&roperties");
  DestroyMenu(h);
  pcm->Release();
}

TEST_F(ShellExtTest, SlotMenuGates) {
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  struct Case {
    const char* name;
    bool tray;
    const char* path;
    i32 mode;
    UINT idLast;
    HRESULT hr;
    size_t cEntries;           // menu entries added (separator included)
    std::vector<WPARAM> cmds;  // to the tray window
  };
  const std::vector<WPARAM> both = {MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL};
  const Case cases[] = {
      {"no tray program", false, "E:\\", keDeviceModePerDevice, 200, 0, 0, {}},
      {"range too small", true, "E:\\", keDeviceModePerDevice, 101, (HRESULT)0x80000000, 0, {}},
      {"per-slot mode", true, "E:\\", keDeviceModePerSlot, 200, 0, 0, {}},
      {"another drive", true, "C:\\", keDeviceModePerDevice, 200, 0, 0, both},
      {"lower-case letter", true, "e:\\", keDeviceModePerDevice, 200, 0, 0, both},
      {"no selection", true, nullptr, keDeviceModePerDevice, 200, 0, 0, both},
      // Three identifiers for six slots: the items stay within the range.
      {"range of three", true, "E:\\", keDeviceModePerDevice, 102, 3, 4, both},
  };
  for (const Case& c : cases) {
    if (c.tray && !m_hwndTray) StartTray();
    if (!c.tray && m_hwndTray) {
      DestroyWindow(m_hwndTray);
      m_hwndTray = nullptr;
    }
    m_sel.paths = c.path ? std::vector<std::string>{c.path} : std::vector<std::string>{};
    g_pMgrSession->m_eDeviceMode = c.mode;
    g_vTrayCmds.clear();
    HMENU h = CreatePopupMenu();
    EXPECT_EQ(pcm->QueryContextMenu(h, 0, 100, c.idLast, CMF_NORMAL), c.hr) << c.name;
    EXPECT_EQ((size_t)GetMenuItemCount(h), c.cEntries) << c.name;
    for (const zItem& it : Items(h)) EXPECT_LE(it.id, c.idLast) << c.name;
    EXPECT_EQ(g_vTrayCmds, c.cmds) << c.name;
    DestroyMenu(h);
  }
  g_pMgrSession->m_eDeviceMode = keDeviceModePerDevice;
  pcm->Release();
}

TEST_F(ShellExtTest, UnreadableSlotStatusShowsEverySlotEmpty) {
  StartTray();
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 17, -1, &err)) << err;  // the slot status request fails
  HMENU h = CreatePopupMenu();
  EXPECT_EQ(pcm->QueryContextMenu(h, 0, 100, 200, CMF_NORMAL), 6);
  std::vector<zItem> items = Items(h);
  ASSERT_EQ(items.size(), 7u);
  for (int i = 1; i < 7; i++) {
    EXPECT_EQ(items[i].text, "&" + std::to_string(i) + "  No CD");
    EXPECT_TRUE(items[i].state & MF_GRAYED);
    EXPECT_FALSE(items[i].state & MF_CHECKED);
  }
  DestroyMenu(h);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  pcm->Release();
}

TEST_F(ShellExtTest, ChoosingASlotMountsIt) {
  StartTray();
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));  // boxes are answered and logged
  CMINVOKECOMMANDINFO ci{};
  ci.cbSize = sizeof ci;
  ASSERT_EQ(CurrentSlot(), 1);

  // The slot already in the drive: nothing is mounted, the poll still stops
  // and starts again.
  g_vTrayCmds.clear();
  ci.lpVerb = MAKEINTRESOURCE(1);
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL}));
  EXPECT_EQ(CurrentSlot(), 1);

  ci.lpVerb = MAKEINTRESOURCE(2);
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  EXPECT_EQ(CurrentSlot(), 2);
  std::string label;
  char szLabel[64] = "";
  GetVolumeInformationA("E:\\", szLabel, sizeof szLabel, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(szLabel, "SAMPLE_DATA_TWO");

  // A command beyond the slots: the box, and no mount.
  ci.lpVerb = MAKEINTRESOURCE(6);
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  EXPECT_NE(w95ctl::Log("box").find("Invalid request"), std::string::npos);
  EXPECT_EQ(CurrentSlot(), 2);

  // The device record cannot be read: its box, S_OK, and no mount.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 2, -1, &err)) << err;
  size_t cBoxes = w95ctl::Log("box").size();
  g_vTrayCmds.clear();
  ci.lpVerb = MAKEINTRESOURCE(0);
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  std::string boxes = w95ctl::Log("box").substr(cBoxes);
  EXPECT_NE(boxes.find("Can't get the device record? Check the system."), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
  EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL}));
  EXPECT_EQ(CurrentSlot(), 2);

  // A verb as a string: refused before anything is sent.
  g_vTrayCmds.clear();
  ci.lpVerb = "open";
  EXPECT_EQ(pcm->InvokeCommand(&ci), E_FAIL);
  EXPECT_TRUE(g_vTrayCmds.empty());
  // Without the tray program nothing happens.
  DestroyWindow(m_hwndTray);
  m_hwndTray = nullptr;
  ci.lpVerb = MAKEINTRESOURCE(0);
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  EXPECT_EQ(CurrentSlot(), 2);
  pcm->Release();
}

// ---- Volume page ------------------------------------------------------------

BOOL CALLBACK KeepPage(HPROPSHEETPAGE hPage, LPARAM lParam) {
  reinterpret_cast<std::vector<HPROPSHEETPAGE>*>(lParam)->push_back(hPage);
  return TRUE;
}
BOOL CALLBACK RefusePage(HPROPSHEETPAGE, LPARAM) { return FALSE; }

TEST_F(ShellExtTest, PageIsAddedOnTheChangerDriveAndKeepsTheLibrary) {
  StartTray();
  auto* pse = Make<IShellPropSheetExt>(IID_IShellPropSheetExt);
  ASSERT_NE(pse, nullptr);
  int cPagesBefore = W95PropertySheetPageCount();
  std::vector<HPROPSHEETPAGE> pages;

  m_sel.paths = {"C:\\"};
  g_vTrayCmds.clear();
  EXPECT_EQ(pse->AddPages(KeepPage, (LPARAM)&pages), S_OK);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL}));

  // The shell refuses the page: it is destroyed again.
  m_sel.paths = {"E:\\"};
  EXPECT_EQ(pse->AddPages(RefusePage, 0), S_OK);
  EXPECT_EQ(W95PropertySheetPageCount(), cPagesBefore);
  EXPECT_EQ(g_cObjects, 1);

  EXPECT_EQ(pse->AddPages(KeepPage, (LPARAM)&pages), S_OK);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(g_cObjects, 2);
  // The object goes; the page keeps the library and its session.
  EXPECT_EQ(pse->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_NE(g_pMgrSession, nullptr);
  DestroyPropertySheetPage(pages[0]);
  EXPECT_EQ(g_cObjects, 0);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(g_pMgrSession, nullptr);
}

class VolumePageTest : public ShellExtTest {
 protected:
  void SetUp() override {
    ShellExtTest::SetUp();
    StartTray();
    m_pcf = Factory();
    ASSERT_NE(m_pcf, nullptr);
    Scan();
    ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  }
  void TearDown() override {
    if (m_hwndPage) DestroyWindow(m_hwndPage);
    if (m_pcf) m_pcf->Release();
    ShellExtTest::TearDown();
  }

  // The page as the sheet makes it, in a window standing in for the sheet.
  HWND OpenPage() {
    if (!m_hwndSheet) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = SheetProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "TestSheet";
      RegisterClassA(&wc);
      m_hwndSheet = CreateWindowExA(0, "TestSheet", "Sheet", WS_OVERLAPPED, 0, 0, 400, 500, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    }
    const W95ResEntry* e = W95FindResource(g_hInstance, W95_RT_DIALOG, MAKEINTRESOURCE(IDD_VOLUME_PAGE));
    if (!e) return nullptr;
    if (m_hwndPage) DestroyWindow(m_hwndPage);
    m_hwndPage = CreateDialogIndirectParamA(g_hInstance, static_cast<const W95DlgTemplate*>(e->pvData), m_hwndSheet,
                                            VolumePageProc, 0);
    return m_hwndPage;
  }

  LRESULT Notify(UINT code) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = m_hwndSheet;
    n.hdr.code = code;
    // Straight to the page's procedure: its own answer, and the result it set.
    SetWindowLongA(m_hwndPage, DWL_MSGRESULT, 77);
    INT_PTR r = VolumePageProc(m_hwndPage, WM_NOTIFY, 0, (LPARAM)&n);
    m_lResult = GetWindowLongA(m_hwndPage, DWL_MSGRESULT);
    return r;
  }

  CRecVol Slot(int i) {
    CRecVol v;
    EXPECT_EQ(g_pMgrSession->EFindSlotVolume(i, &v), 0);
    return v;
  }

  std::string Text(int id) {
    char sz[256] = "";
    GetDlgItemTextA(m_hwndPage, id, sz, sizeof sz);
    return sz;
  }

  std::string RegString(HKEY root, const char* key, const char* value) {
    char sz[300] = "";
    DWORD cb = sizeof sz;
    HKEY h;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    LONG r = RegQueryValueExA(h, value, nullptr, nullptr, (BYTE*)sz, &cb);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? sz : "<none>";
  }

  IClassFactory* m_pcf = nullptr;
  HWND m_hwndPage = nullptr;
  LONG_PTR m_lResult = 0;
};

TEST_F(VolumePageTest, OpensWithTheCdInTheDriveAndTheRegisteredChoice) {
  // The player choice missing: written as 0, the box unchecked.
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  RegDeleteValueA(h, "UseVellicorAudioPlayer");
  RegCloseKey(h);
  // Slot 3 (SAMPLE_DATA_TWO) with its start flag.
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(2, "Second", 1), 0);
  ASSERT_NE(OpenPage(), nullptr);
  EXPECT_EQ(SendDlgItemMessageA(m_hwndPage, IDC_ORIGINAL_NAME, LB_GETCOUNT, 0, 0), 1);
  char sz[64] = "";
  SendDlgItemMessageA(m_hwndPage, IDC_ORIGINAL_NAME, LB_GETTEXT, 0, (LPARAM)sz);
  EXPECT_STREQ(sz, "SAMPLE_DATA_TWO");
  EXPECT_EQ(Text(IDC_NEW_NAME), "Second");
  EXPECT_EQ(IsDlgButtonChecked(m_hwndPage, IDC_AUTO_START), (UINT)BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(m_hwndPage, IDC_USE_PLAYER), (UINT)BST_UNCHECKED);
  DWORD dw = 99, cb = sizeof dw;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(h, "UseVellicorAudioPlayer", nullptr, nullptr, (BYTE*)&dw, &cb), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(dw, 0u);
  // Filling the page is not a change of the user's.
  EXPECT_EQ(g_cPageChanged, 0);

  // The sheet's notifications.
  EXPECT_EQ(Notify(PSN_SETACTIVE), TRUE);
  EXPECT_EQ(m_lResult, 0);
  EXPECT_EQ(Notify(PSN_KILLACTIVE), TRUE);
  EXPECT_EQ(m_lResult, 0);
  EXPECT_EQ(Notify(PSN_QUERYCANCEL), FALSE);
  EXPECT_EQ(Notify(PSN_RESET), TRUE);
  EXPECT_EQ(m_lResult, 77);

  // Without the tray program the page ignores everything.
  DestroyWindow(m_hwndTray);
  m_hwndTray = nullptr;
  ASSERT_NE(OpenPage(), nullptr);
  EXPECT_EQ(Text(IDC_NEW_NAME), "");
  EXPECT_EQ(SendDlgItemMessageA(m_hwndPage, IDC_ORIGINAL_NAME, LB_GETCOUNT, 0, 0), 0);
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Ignored");
  EXPECT_EQ(Notify(PSN_APPLY), FALSE);
  EXPECT_STREQ(Slot(2).achAlias, "Second");
}

TEST_F(VolumePageTest, ApplyStoresTheNameByItsRules) {
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  struct Case {
    std::string typed;
    std::string stored;
    bool warned;
  };
  const Case cases[] = {
      {"My Disc", "My Disc", false},
      {"  padded  ", "  padded  ", false},
      {"", "SAMPLE_DATA_TWO", false},
      {"   ", "SAMPLE_DATA_TWO", false},
      {std::string(32, 'x'), std::string(32, 'x'), false},
      {std::string(33, 'y'), std::string(32, 'y'), true},
      {std::string(31, ' ') + "zz", std::string(31, ' ') + "z", true},  // cut to blanks and one letter
      {std::string(40, ' '), "SAMPLE_DATA_TWO", true},                  // blanks after the cut
  };
  for (const Case& c : cases) {
    ASSERT_NE(OpenPage(), nullptr);
    SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, c.typed.c_str());
    size_t cBoxes = w95ctl::Log("box").size();
    EXPECT_EQ(Notify(PSN_APPLY), TRUE);
    EXPECT_EQ(m_lResult, PSNRET_NOERROR);
    bool tWarned = w95ctl::Log("box").substr(cBoxes).find("It will truncate to 32 characters.") != std::string::npos;
    EXPECT_EQ(tWarned, c.warned) << "'" << c.typed << "'";
    EXPECT_EQ(std::string(Slot(2).achAlias), c.stored) << "'" << c.typed << "'";
  }
  // The data CD was remounted with its new name as label.
  char szLabel[64] = "";
  GetVolumeInformationA("E:\\", szLabel, sizeof szLabel, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(szLabel, "SAMPLE_DATA_TWO");
}

TEST_F(VolumePageTest, TypingBeyondTheLimitWarnsOnEveryChange) {
  ASSERT_NE(OpenPage(), nullptr);
  size_t cBoxes = w95ctl::Log("box").size();
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, std::string(32, 'a').c_str());
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, std::string(33, 'a').c_str());
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, std::string(34, 'a').c_str());
  std::string boxes = w95ctl::Log("box").substr(cBoxes);
  size_t n = 0;
  for (size_t at = 0; (at = boxes.find("Please delete extra characters.", at)) != std::string::npos; at++) n++;
  EXPECT_EQ(n, 2u);
  EXPECT_NE(boxes.find("Vellicor Changer"), std::string::npos);
  // Each change of the user's tells the sheet, so that Apply can be pressed.
  EXPECT_EQ(g_cPageChanged, 3);
  SendMessageA(m_hwndPage, WM_COMMAND, MAKEWPARAM(IDC_AUTO_START, BN_CLICKED), 0);
  EXPECT_EQ(g_cPageChanged, 4);
}

TEST_F(VolumePageTest, ApplyFlagsRemountAndTheSlotNowInTheDrive) {
  // The audio CD (slot 2, in the drive): name and flag stored, no mount.
  ASSERT_EQ(CurrentSlot(), 1);
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(1, "Audio CD", 0xFFFFFFFE), 0);
  ASSERT_NE(OpenPage(), nullptr);
  EXPECT_EQ(IsDlgButtonChecked(m_hwndPage, IDC_AUTO_START), (UINT)BST_UNCHECKED);  // bit 0 only
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Music");
  CheckDlgButton(m_hwndPage, IDC_AUTO_START, BST_CHECKED);
  size_t cBroadcasts = w95ctl::Log("broadcast").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  EXPECT_STREQ(Slot(1).achAlias, "Music");
  EXPECT_EQ(Slot(1).u32Flags, 1u);
  EXPECT_EQ(w95ctl::Log("broadcast").size(), cBroadcasts);

  // Unchecking clears the whole word.
  CheckDlgButton(m_hwndPage, IDC_AUTO_START, BST_UNCHECKED);
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(1, "Music", 0xFF), 0);
  Notify(PSN_APPLY);
  EXPECT_EQ(Slot(1).u32Flags, 0u);

  // The changer loads another slot while the page is open: the typed name
  // goes to the CD the page showed, and the CD now in the drive is left as
  // it is.
  ASSERT_EQ(g_pMgrSession->EMountSlot(0, 0), 0);
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Still Music");
  cBroadcasts = w95ctl::Log("broadcast").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  EXPECT_EQ(m_lResult, PSNRET_NOERROR);
  EXPECT_STREQ(Slot(0).achAlias, "SAMPLE_DATA_ONE");
  EXPECT_STREQ(Slot(1).achAlias, "Still Music");
  EXPECT_EQ(w95ctl::Log("broadcast").size(), cBroadcasts);
  char szLabel[64] = "";
  GetVolumeInformationA("E:\\", szLabel, sizeof szLabel, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(szLabel, "SAMPLE_DATA_ONE");
}

TEST_F(VolumePageTest, ApplyRegistersThePlayCommandsOfTheChoice) {
  const char kAudio[] = "AudioCD\\shell\\play\\command";
  const char kCda[] = "cdafile\\shell\\play\\command";
  ASSERT_NE(OpenPage(), nullptr);
  // Checked: the player's command for both classes.
  CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_CHECKED);
  Notify(PSN_APPLY);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "c:\\zrcmgr95\\zrcplay.exe %1");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kCda, nullptr), "c:\\zrcmgr95\\zrcplay.exe %1");

  // Unchecked with the saved commands missing: the defaults are written back
  // and registered; with one saved, that one is given back.
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  RegDeleteValueA(h, "AudioPlayer");
  const char kOwn[] = "c:\\tools\\myplay.exe %1";
  RegSetValueExA(h, "Cdafile", 0, REG_SZ, (const BYTE*)kOwn, sizeof kOwn);
  RegCloseKey(h);
  CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_UNCHECKED);
  Notify(PSN_APPLY);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszSettingsKey, "AudioPlayer"), "cdplayer.exe /play %1");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "cdplayer.exe /play %1");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kCda, nullptr), kOwn);
  DWORD dw = 99, cb = sizeof dw;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  RegQueryValueExA(h, "UseVellicorAudioPlayer", nullptr, nullptr, (BYTE*)&dw, &cb);
  RegCloseKey(h);
  EXPECT_EQ(dw, 0u);

  // Without a player command (an unusable install directory) nothing is
  // registered for the choice.
  g_pMgrSession->m_szPlayerCmd[0] = 0;
  CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_CHECKED);
  Notify(PSN_APPLY);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "cdplayer.exe /play %1");
}

// ---- Without a usable install directory -----------------------------------

// The session is not made anywhere else: no factory, so the shell shows no
// items and no page, and no catalogue appears in the shell's directory.
TEST_F(ShellExtTest, WithoutAUsableInstallDirectoryNothingIsOfferedAndNoCatalogueIsMade) {
  StartTray();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  for (const char* kszInstall : {static_cast<const char*>(nullptr), "c:\\nowhere"}) {
    SCOPED_TRACE(kszInstall ? kszInstall : "(no value)");
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    if (kszInstall)
      RegSetValueExA(h, "Install", 0, REG_SZ, (const BYTE*)kszInstall, (DWORD)std::strlen(kszInstall) + 1);
    else
      RegDeleteValueA(h, "Install");
    RegCloseKey(h);
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\"));
    size_t cBoxes = w95ctl::Log("box").size();
    void* pv = &pv;
    EXPECT_EQ(DllGetClassObject(CLSID_ZrcshellExt, IID_IClassFactory, &pv), E_FAIL);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(g_pMgrSession, nullptr);
    EXPECT_EQ(g_cObjects, 0);
    std::string boxes = w95ctl::Log("box").substr(cBoxes);
    EXPECT_NE(boxes.find(kszInstall ? "Installed directory corrupted!!" : "Can not get the installed directory!!"),
              std::string::npos)
        << boxes;
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA("c:\\qxb*.*", &fd);
    EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << fd.cFileName;
    if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A data CD is renamed whether or not it is still in the drive, and mounted
// again (its label the new name) only while it is.
TEST_F(VolumePageTest, ApplyRenamesTheDataCdThePageShowedAndRemountsItOnlyInTheDrive) {
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  ASSERT_NE(OpenPage(), nullptr);
  ASSERT_EQ(Text(IDC_NEW_NAME), "SAMPLE_DATA_TWO");
  ASSERT_EQ(g_pMgrSession->EMountSlot(0, 0), 0);
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Away");
  size_t cBroadcasts = w95ctl::Log("broadcast").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  EXPECT_EQ(m_lResult, PSNRET_NOERROR);
  EXPECT_STREQ(Slot(2).achAlias, "Away");
  EXPECT_STREQ(Slot(0).achAlias, "SAMPLE_DATA_ONE");
  EXPECT_EQ(CurrentSlot(), 0);
  EXPECT_EQ(w95ctl::Log("broadcast").size(), cBroadcasts);
  char szLabel[64] = "";
  GetVolumeInformationA("E:\\", szLabel, sizeof szLabel, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(szLabel, "SAMPLE_DATA_ONE");

  // Back in the drive: the same page's Apply remounts it with its new name.
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Home");
  cBroadcasts = w95ctl::Log("broadcast").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  EXPECT_EQ(m_lResult, PSNRET_NOERROR);
  EXPECT_STREQ(Slot(2).achAlias, "Home");
  std::string added = w95ctl::Log("broadcast").substr(cBroadcasts);
  EXPECT_NE(added.find("wParam 0x8004"), std::string::npos) << added;
  GetVolumeInformationA("E:\\", szLabel, sizeof szLabel, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_STREQ(szLabel, "Home");
}

// What Apply could not do is shown, and the page stays open: the disc taken
// out of the changer, the catalogue that cannot be written, the remount
// that fails. The player choice is applied all the same.
TEST_F(VolumePageTest, AFailedApplyIsShownAndKeepsThePageOpen) {
  const char kAudio[] = "AudioCD\\shell\\play\\command";
  struct {
    const char* kszName;
    const char* kszBox;
    const char* kszAlias;  // the record's name afterwards
  } const aCases[] = {
      {"taken out", "Can't find this CD in the changer? Its name is not changed.", "Before"},
      {"catalogue full", "Can't save the CD name? Check the system.", "Before"},
      {"mount fails", "Can't mount the CD? Check the system.", "After"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
    ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(2, "Before", 0), 0);
    char achKey[sizeof(CRecVol::achKey) + 1] = {};
    std::memcpy(achKey, Slot(2).achKey, sizeof(CRecVol::achKey));
    ASSERT_NE(OpenPage(), nullptr);
    SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "After");
    CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_CHECKED);
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kAudio, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, nullptr, 0, REG_SZ, (const BYTE*)"x", 2);
    RegCloseKey(h);
    std::string err;
    if (&c == &aCases[0]) {
      ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(2, nullptr, 0), 0);
    } else if (&c == &aCases[1]) {
      ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
    } else {
      ASSERT_TRUE(kebrcd3::ChangerSetFault("nodisc", 'E', -1, &err)) << err;
    }
    size_t cBoxes = w95ctl::Log("box").size();
    EXPECT_EQ(Notify(PSN_APPLY), TRUE);
    W95FaultsClear();
    ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
    EXPECT_EQ(m_lResult, PSNRET_INVALID_NOCHANGEPAGE);
    std::string boxes = w95ctl::Log("box").substr(cBoxes);
    EXPECT_NE(boxes.find(c.kszBox), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "c:\\zrcmgr95\\zrcplay.exe %1");
    CRecVol vol;
    ASSERT_EQ(g_pMgrSession->m_pDbSession->EGet(keVolIdxKey, &vol, achKey), 0);
    EXPECT_STREQ(vol.achAlias, c.kszAlias);
    // The disc back in its slot, its record whole, for the next round.
    ASSERT_EQ(g_pMgrSession->EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  }
}

// The tray program's poll goes on while Apply runs: here it finds the discs of
// slots 0 and 2 swapped and rescans both while Apply's truncation warning is
// up. The page renames the disc it showed, now in slot 0, and the disc that
// took its slot keeps its name.
std::function<void()> g_fnDuringBox;
LRESULT CALLBACK DuringBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_USER) return DefWindowProcA(hwnd, msg, wp, lp);
  std::vector<w95ctl::zBox> boxes;
  if (!w95ctl::ListBoxes(&boxes) || boxes.empty()) {
    PostMessageA(hwnd, WM_USER, 0, 0);  // not up yet: once the box's own loop runs
    return 0;
  }
  if (g_fnDuringBox) g_fnDuringBox();
  EXPECT_TRUE(w95ctl::AnswerBox(IDOK));
  return 0;
}

TEST_F(VolumePageTest, ApplyRenamesTheDiscItShowedWhenAPollRescansItsSlotMeanwhile) {
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  CRecVol shown = Slot(2), other = Slot(0);
  ASSERT_NE(OpenPage(), nullptr);
  ASSERT_EQ(Text(IDC_NEW_NAME), "SAMPLE_DATA_TWO");
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, std::string(40, 'r').c_str());

  WNDCLASSA wc{};
  wc.lpfnWndProc = DuringBoxProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "TestDuringBox";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "TestDuringBox", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  bool tRescanned = false;
  g_fnDuringBox = [&] {
    std::string err;
    ASSERT_TRUE(kebrcd3::ChangerSwap(0, 2, &err)) << err;
    u16 au16Slots[] = {0, 2};
    ASSERT_EQ(g_pMgrSession->EScan(nullptr, nullptr, nullptr, au16Slots, 2), 0);
    tRescanned = true;
  };
  ASSERT_TRUE(w95ctl::ClearRules());
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  g_fnDuringBox = nullptr;
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  DestroyWindow(hwnd);
  ASSERT_TRUE(tRescanned);
  EXPECT_EQ(m_lResult, PSNRET_NOERROR);

  CRecVol now0 = Slot(0), now2 = Slot(2);
  EXPECT_STREQ(now0.achKey, shown.achKey);
  EXPECT_EQ(std::string(now0.achAlias), std::string(32, 'r'));
  EXPECT_STREQ(now2.achKey, other.achKey);
  EXPECT_STREQ(now2.achAlias, other.achAlias);
}

// The device record cannot be read after the name was saved: the data CD
// cannot be told to be in the drive, so the box says so, nothing is mounted,
// and the page stays open with the name stored.
TEST_F(VolumePageTest, AnUnreadableDeviceRecordAtApplyIsShownAndMountsNothing) {
  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  ASSERT_NE(OpenPage(), nullptr);
  SetDlgItemTextA(m_hwndPage, IDC_NEW_NAME, "Renamed");
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 2, -1, &err)) << err;
  size_t cBoxes = w95ctl::Log("box").size();
  size_t cBroadcasts = w95ctl::Log("broadcast").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  EXPECT_EQ(m_lResult, PSNRET_INVALID_NOCHANGEPAGE);
  std::string boxes = w95ctl::Log("box").substr(cBoxes);
  EXPECT_NE(boxes.find("Can't get the device record? Check the system."), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
  EXPECT_EQ(w95ctl::Log("broadcast").size(), cBroadcasts);
  EXPECT_STREQ(Slot(2).achAlias, "Renamed");
}

// ---- Peers by class and title ---------------------------------------------

// The poll notices go to the tray program's window by its class and title: a
// window of another program that only borrows the title gets nothing.
TEST_F(ShellExtTest, AWindowThatBorrowsTheTrayProgramsTitleGetsNoNotices) {
  StartTray();
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  namespace fs = std::filesystem;
  std::string log = m_machine.Dir() + "/foreign.log", ready = log + ".ready";
  std::string helper = (fs::read_symlink("/proc/self/exe").parent_path() / "engine_player_window").string();
  std::string cls = "NotTheTray", title = "Vellicor Manager";
  char* aArgs[] = {helper.data(), log.data(), ready.data(), cls.data(), title.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, aArgs, environ), 0);
  struct Ready {
    std::string path;
  } ctx{ready};
  bool tReady = w95test::WaitFor(20000, [](void* p) { return fs::exists(static_cast<Ready*>(p)->path); }, &ctx);
  HWND hwndForeign = w95ctl::WaitForWindow("NotTheTray", "Vellicor Manager", 20000);

  if (tReady && hwndForeign != nullptr) {
    g_vTrayCmds.clear();
    HMENU h = CreatePopupMenu();
    EXPECT_EQ(pcm->QueryContextMenu(h, 0, 100, 200, CMF_NORMAL), 6);
    DestroyMenu(h);
    CMINVOKECOMMANDINFO ci{};
    ci.cbSize = sizeof ci;
    ci.lpVerb = MAKEINTRESOURCE(CurrentSlot());
    EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
    EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL, MGRCMD_SUSPEND_POLL,
                                                MGRCMD_RESUME_POLL}));
    // The foreign program has handled what was sent before this answer.
    ASSERT_TRUE(w95ctl::Send(hwndForeign, WM_NULL, 0, 0));
    std::ifstream f(log);
    std::string line, got;
    while (std::getline(f, line)) got += line + "\n";
    EXPECT_EQ(got.find("user "), std::string::npos) << got;
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(tReady);
  ASSERT_NE(hwndForeign, nullptr);
  pcm->Release();
}

// ---- Failures of the player choice and of a chosen mount --------------------

// Every registry write of this process fails: the registry's new copy cannot
// be made where this process would write it. Ends with the object.
struct CRegistryBlocked {
  std::string path;
  explicit CRegistryBlocked(const w95test::TempMachine& machine)
      : path(machine.Path("system.reg") + ".tmp" + std::to_string(getpid())) {
    std::filesystem::create_directory(path);
  }
  ~CRegistryBlocked() { std::filesystem::remove(path); }
};

DWORD UsePlayerValue() {
  DWORD dw = 99, cb = sizeof dw;
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return 98;
  RegQueryValueExA(h, "UseVellicorAudioPlayer", nullptr, nullptr, (BYTE*)&dw, &cb);
  RegCloseKey(h);
  return dw;
}

// A player choice that cannot be written is told, and the page stays open,
// with the setting and the shell's play command as they were.
TEST_F(VolumePageTest, APlayerChoiceThatCannotBeSavedIsShownAndKeepsThePageOpen) {
  const char kAudio[] = "AudioCD\\shell\\play\\command";
  for (DWORD dwBefore : {1u, 0u}) {
    SCOPED_TRACE(dwBefore);
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    RegSetValueExA(h, "UseVellicorAudioPlayer", 0, REG_DWORD, (const BYTE*)&dwBefore, sizeof dwBefore);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, kAudio, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, nullptr, 0, REG_SZ, (const BYTE*)"x", 2);
    RegCloseKey(h);
    ASSERT_NE(OpenPage(), nullptr);
    ASSERT_EQ(IsDlgButtonChecked(m_hwndPage, IDC_USE_PLAYER), dwBefore ? (UINT)BST_CHECKED : (UINT)BST_UNCHECKED);
    CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, dwBefore ? BST_UNCHECKED : BST_CHECKED);
    size_t cBoxes = w95ctl::Log("box").size();
    {
      CRegistryBlocked blocked(m_machine);
      ASSERT_TRUE(std::filesystem::is_directory(blocked.path));
      EXPECT_EQ(Notify(PSN_APPLY), TRUE);
    }
    EXPECT_EQ(m_lResult, PSNRET_INVALID_NOCHANGEPAGE);
    std::string boxes = w95ctl::Log("box").substr(cBoxes);
    EXPECT_NE(boxes.find("Can't save the audio player setting? Check the system."), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
    EXPECT_EQ(UsePlayerValue(), dwBefore);
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "x");
    // Once the registry takes writes again, the same Apply goes through.
    EXPECT_EQ(Notify(PSN_APPLY), TRUE);
    EXPECT_EQ(m_lResult, PSNRET_NOERROR);
    EXPECT_EQ(UsePlayerValue(), dwBefore ? 0u : 1u);
    EXPECT_NE(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "x");
  }
}

// A slot the changer refuses to load: the mount failure box, S_OK for the
// shell (the command was carried out), and the drive keeps its disc.
TEST_F(ShellExtTest, AChosenSlotThatDoesNotLoadIsShownAndAnsweredOk) {
  StartTray();
  auto* pcm = Make<IContextMenu>(IID_IContextMenu);
  ASSERT_NE(pcm, nullptr);
  Scan();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  ASSERT_EQ(CurrentSlot(), 1);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("load", 2, -1, &err)) << err;
  CMINVOKECOMMANDINFO ci{};
  ci.cbSize = sizeof ci;
  ci.lpVerb = MAKEINTRESOURCE(2);
  size_t cBoxes = w95ctl::Log("box").size();
  g_vTrayCmds.clear();
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  std::string boxes = w95ctl::Log("box").substr(cBoxes);
  EXPECT_NE(boxes.find("Can't mount the CD? Check the system."), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
  // The poll still stops and starts again around it.
  EXPECT_EQ(g_vTrayCmds, (std::vector<WPARAM>{MGRCMD_SUSPEND_POLL, MGRCMD_RESUME_POLL}));
  EXPECT_NE(CurrentSlot(), 2);
  // Without the fault the same command mounts the slot, without a box.
  cBoxes = w95ctl::Log("box").size();
  EXPECT_EQ(pcm->InvokeCommand(&ci), S_OK);
  EXPECT_EQ(CurrentSlot(), 2);
  EXPECT_EQ(w95ctl::Log("box").substr(cBoxes).find("Can't mount"), std::string::npos);
  pcm->Release();
}

// A saved play command too long to be read back cannot be given back to the
// shell: told, and the page stays open, the shell's command left as it was.
TEST_F(VolumePageTest, ASavedPlayCommandThatCannotBeGivenBackIsShown) {
  const char kAudio[] = "AudioCD\\shell\\play\\command";
  const std::string strLong = "c:\\tools\\" + std::string(280, 'p') + ".exe %1";
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  RegSetValueExA(h, "AudioPlayer", 0, REG_SZ, (const BYTE*)strLong.c_str(), (DWORD)strLong.size() + 1);
  RegCloseKey(h);
  ASSERT_NE(OpenPage(), nullptr);
  CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_CHECKED);
  Notify(PSN_APPLY);
  ASSERT_EQ(m_lResult, PSNRET_NOERROR);
  ASSERT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "c:\\zrcmgr95\\zrcplay.exe %1");

  CheckDlgButton(m_hwndPage, IDC_USE_PLAYER, BST_UNCHECKED);
  size_t cBoxes = w95ctl::Log("box").size();
  EXPECT_EQ(Notify(PSN_APPLY), TRUE);
  EXPECT_EQ(m_lResult, PSNRET_INVALID_NOCHANGEPAGE);
  std::string boxes = w95ctl::Log("box").substr(cBoxes);
  EXPECT_NE(boxes.find("Can't save the audio player setting? Check the system."), std::string::npos) << boxes;
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kAudio, nullptr), "c:\\zrcmgr95\\zrcplay.exe %1");
  // The saved command itself is kept.
  char sz[400] = "";
  DWORD cb = sizeof sz;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettingsKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  RegQueryValueExA(h, "AudioPlayer", nullptr, nullptr, (BYTE*)sz, &cb);
  RegCloseKey(h);
  EXPECT_EQ(sz, strLong);
}

}  // namespace
