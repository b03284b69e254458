// The dialog framework: the application object and the program's WinMain,
// message maps, windows, dialogs, menus, strings and the painting context.
//
// WinMain lives in this file beside the application's constructor, so that a
// program's application object always brings it in from the static library.
#include <w95/afxwin.h>

#include <w95/assert.h>
#include <w95/dialogs.h>

#include <map>
#include <memory>

namespace {

// Null by constant initialisation, so it is already valid when the constructor of a global
// application object runs, whatever the order of the source files.
CWinApp* g_pApp = nullptr;

}  // namespace

// ---- Message maps ----

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The root map holds only the terminator, and its null base pointer is what stops the walk in
  // DispatchMap.
  static const AFX_MSGMAP_ENTRY s_entries[] = {{0, 0, nullptr}};
  static const AFX_MSGMAP s_map = {nullptr, s_entries};
  return &s_map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Walks from the most derived map to the root and stops at the first match, so a derived entry
// hides a base entry for the same message. A WM_COMMAND with id 101 and notification code 1
// matches no ON_COMMAND(101) entry, because the high word must be 0.
bool CCmdTarget::DispatchMap(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap; pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = pMap->lpEntries; e && e->nMessage; ++e) {
      if (e->nMessage != nMessage) continue;
      // Commands: the id in the low word, notification code 0 (menus,
      // accelerators, button clicks).
      if (nMessage == WM_COMMAND && (e->nID != LOWORD(wParam) || HIWORD(wParam) != 0)) continue;
      LRESULT r = e->pfnThunk(this, wParam, lParam);
      if (pResult) *pResult = r;
      return true;
    }
  }
  return false;
}

// Packs id and code back into a wParam so that commands go through the same lookup as other
// messages.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  return DispatchMap(WM_COMMAND, MAKEWPARAM(nID, nCode), 0, nullptr) ? TRUE : FALSE;
}

// ---- Strings and menus ----

BOOL CString::LoadString(UINT nID) {
  char sz[1024];
  int n = LoadStringA(AfxGetResourceHandle(), nID, sz, int(sizeof sz));
  // An empty resource string gives n = 0, so it reports FALSE just like a missing one; either way
  // the old text is replaced.
  m_str.assign(sz, n > 0 ? size_t(n) : 0);
  return n > 0;
}

CMenu* CMenu::FromHandle(HMENU hMenu) {
  if (!hMenu) return nullptr;
  // One object per handle value: repeated calls return the same pointer, and it stays valid as the
  // map grows because the map holds only the owning pointers.
  static std::map<HMENU, std::unique_ptr<CMenu>> s_menus;
  auto& p = s_menus[hMenu];
  if (!p) p = std::make_unique<CMenu>(hMenu);
  return p.get();
}

// ---- Windows ----

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  DoDataExchange(&dx);
  return TRUE;
}

// The window's maps win: the application sees the command only when OnCmdMsg found no entry here.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  UINT nID = LOWORD(wParam);
  int nCode = HIWORD(wParam);
  if (OnCmdMsg(nID, nCode)) return TRUE;
  // Commands the window does not take go on to the application.
  CWinApp* pApp = AfxGetApp();
  return pApp && pApp->OnCmdMsg(nID, nCode);
}

bool CWnd::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (nMessage == WM_COMMAND) {
    // On false *pResult is left untouched, so callers must check the return value first.
    if (!OnCommand(wParam, lParam)) return false;
    *pResult = 0;
    return true;
  }
  return DispatchMap(nMessage, wParam, lParam, pResult);
}

// Depends on m_msgCur, which DialogProc fills before dispatching; handlers therefore need not pass
// the message along.
LRESULT CWnd::Default() {
  // Called from the dialog procedure, the platform's default dialog handling
  // runs without calling the procedure again for the same message.
  return DefDlgProcA(m_hWnd, m_msgCur.nMessage, m_msgCur.wParam, m_msgCur.lParam);
}

// ---- Dialogs ----

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  HWND hParent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
  // The object travels as the init parameter and comes back as lParam of WM_INITDIALOG, where
  // DialogProc binds it to the window. It must outlive this call.
  INT_PTR r = DialogBoxParamA(AfxGetResourceHandle(), MAKEINTRESOURCE(m_nIDHelp), hParent, &CDialog::DialogProc,
                              reinterpret_cast<LPARAM>(this));
  // Also covers a dialog that could not be made, so the object never keeps a stale handle after a
  // run.
  m_hWnd = nullptr;
  return r;
}

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() {
  // An override that calls this first finds the controls already loaded and can then change them.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // The members are read while the controls still exist, before the dialog is told to end.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Goes straight to the virtual method, so a message map entry for WM_INITDIALOG would not be
  // reached.
  if (nMessage == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    return true;
  }
  return CWnd::OnWndMsg(nMessage, wParam, lParam, pResult);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hDlg, UINT nMessage, WPARAM wParam, LPARAM lParam) {
  CDialog* pDlg = nullptr;
  if (nMessage == WM_INITDIALOG) {
    pDlg = reinterpret_cast<CDialog*>(lParam);
    if (!pDlg) return FALSE;
    pDlg->m_hWnd = hDlg;
    // Later messages carry no object pointer, so they depend on this slot being set first.
    SetWindowLongA(hDlg, DWL_USER, reinterpret_cast<LONG_PTR>(pDlg));
  } else {
    pDlg = reinterpret_cast<CDialog*>(GetWindowLongA(hDlg, DWL_USER));
  }
  if (!pDlg) return FALSE;  // messages before WM_INITDIALOG
  // A handler can cause further messages to this dialog before it returns; restoring the outer
  // message keeps a later Default() call on the right one.
  zCurrentMsg saved = pDlg->m_msgCur;
  pDlg->m_msgCur = {nMessage, wParam, lParam};
  LRESULT result = 0;
  bool handled = pDlg->OnWndMsg(nMessage, wParam, lParam, &result);
  pDlg->m_msgCur = saved;
  // Done after dispatch, so a handler of this last message still sees a valid m_hWnd.
  if (nMessage == WM_NCDESTROY) {
    SetWindowLongA(hDlg, DWL_USER, 0);
    pDlg->m_hWnd = nullptr;
  }
  // FALSE leaves the message to the dialog manager's default handling.
  if (!handled) return FALSE;
  switch (nMessage) {
    // These answer with the procedure's own result.
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return INT_PTR(result);
  }
  // For other messages the return value only says "handled"; the actual result goes through this
  // slot, 0 for an ON_COMMAND handler.
  SetWindowLongA(hDlg, DWL_MSGRESULT, result);
  return TRUE;
}

// ---- Painting ----

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->GetSafeHwnd() : nullptr) {
  zAssert(m_hWnd != nullptr);
  m_hDC = BeginPaint(m_hWnd, &m_ps);
}

// Uses the handle saved at construction, so the pair matches even if the CWnd's handle has changed
// since.
CPaintDC::~CPaintDC() { EndPaint(m_hWnd, &m_ps); }

// ---- The application ----

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
  zAssertText(g_pApp == nullptr, "only one application object");
  g_pApp = this;
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

void CWinApp::AfxSetup(HINSTANCE hInstance, LPSTR lpCmdLine, int nCmdShow) {
  m_hInstance = hInstance;
  m_lpCmdLine = lpCmdLine;
  m_nCmdShow = nCmdShow;
  char sz[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, sz, sizeof sz);
  m_strHelpPath = sz;
  size_t slash = m_strHelpPath.find_last_of('\\');
  size_t dot = m_strHelpPath.rfind('.');
  // The dot counts only in the last path component: C:\APP\PROG.EXE becomes C:\APP\PROG.HLP, while
  // C:\A.B\PROG keeps its directory and becomes C:\A.B\PROG.HLP.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) m_strHelpPath.resize(dot);
  m_strHelpPath += ".HLP";
  // Points into m_strHelpPath, so it must be taken after the last change to that string and again
  // after any later one.
  m_pszHelpFilePath = m_strHelpPath.c_str();
}

BOOL CWinApp::Enable3dControls() {
  W95RegisterControlClasses();
  return TRUE;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(nIDResource)); }

BOOL CWinApp::InitApplication() { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  MSG msg;
  // GetMessageA gives 0 for WM_QUIT and -1 on error; both end the loop, but only WM_QUIT supplies
  // an exit code.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  m_nExitCode = msg.message == WM_QUIT ? int(msg.wParam) : 0;
  return ExitInstance();
}

int CWinApp::ExitInstance() { return m_nExitCode; }

void CWinApp::OnHelp() {
  HWND hMain = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
  WinHelpA(hMain, m_pszHelpFilePath, HELP_CONTENTS, 0);
}

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

// Before AfxSetup has run, or without an application object, the handle of the running module
// stands in.
HINSTANCE AfxGetInstanceHandle() { return g_pApp && g_pApp->m_hInstance ? g_pApp->m_hInstance : GetModuleHandleA(nullptr); }

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

// The program's WinMain: the application's start-up, then its message loop
// unless the start-up ended the program.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return -1;
  pApp->AfxSetup(hInstance, lpCmdLine, nCmdShow);
  int nExit;
  // If either step returns FALSE, Run is skipped and the default ExitInstance returns the initial
  // 0.
  if (!pApp->InitApplication() || !pApp->InitInstance()) {
    nExit = pApp->ExitInstance();
  } else {
    nExit = pApp->Run();
  }
  // The main window may have been a local object of InitInstance, so the pointer is not kept past
  // this point.
  pApp->m_pMainWnd = nullptr;
  return nExit;
}
