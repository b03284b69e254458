// A small dialog framework over the platform's windows and dialogs: an
// application object whose start-up runs the program (the framework gives
// the program its WinMain), command targets with message maps, windows and
// dialogs from templates of the program's resource table, menus, strings,
// and a painting context.
//
//   class CMyApp : public CWinApp {
//    public:
//     BOOL InitInstance() override;      // runs a modal dialog, returns FALSE
//     DECLARE_MESSAGE_MAP()
//   };
//   BEGIN_MESSAGE_MAP(CMyApp, CWinApp)
//     ON_COMMAND(ID_HELP, CWinApp::OnHelp)
//   END_MESSAGE_MAP()
//   CMyApp theApp;                       // the one application object
//
// Host adaptations:
// - A dialog is a DialogBoxParam dialog whose procedure is the framework's;
//   the dialog object is found through the dialog's DWL_USER slot.
// - Message-map entries call their handlers through small functions made by
//   the ON_ macros (no casts of member-function pointers).
#pragma once

#include <w95/windows.h>

#include <memory>
#include <string>

class CCmdTarget;
class CWnd;
class CWinApp;

// Command ids of the framework.
#define ID_HELP 0xE146
#define ID_DEFAULT_HELP 0xE147

// ---- Message maps ----
typedef LRESULT (*AFX_PTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;      // WM_*; 0 ends the table
  UINT nID;           // WM_COMMAND: the command id
  AFX_PTHUNK pfnThunk;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                        \
 protected:                                          \
  static const AFX_MSGMAP* GetThisMessageMap();      \
  const AFX_MSGMAP* GetMessageMap() const override;  \
                                                     \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }     \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                     \
    using ThisClass [[maybe_unused]] = theClass;                                       \
    typedef baseClass TheBaseClass;                                                     \
    static const AFX_MSGMAP_ENTRY s_entries[] = {

#define END_MESSAGE_MAP()                                                    \
  {0, 0, nullptr}                                                            \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP s_map = {&TheBaseClass::GetThisMessageMap, s_entries}; \
  return &s_map;                                                             \
  }

#define ON_COMMAND(id, memberFxn)                                                          \
  {WM_COMMAND, UINT(id), [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                    \
     static_cast<ThisClass*>(p)->memberFxn();                                              \
     return 0;                                                                             \
   }},
#define ON_WM_SYSCOMMAND()                                                                 \
  {WM_SYSCOMMAND, 0, [](CCmdTarget* p, WPARAM w, LPARAM l) -> LRESULT {                    \
     static_cast<ThisClass*>(p)->OnSysCommand(UINT(w), l);                                 \
     return 0;                                                                             \
   }},
#define ON_WM_PAINT()                                                                      \
  {WM_PAINT, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                             \
     static_cast<ThisClass*>(p)->OnPaint();                                                \
     return 0;                                                                             \
   }},
#define ON_WM_QUERYDRAGICON()                                                              \
  {WM_QUERYDRAGICON, 0, [](CCmdTarget* p, WPARAM, LPARAM) -> LRESULT {                     \
     return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(p)->OnQueryDragIcon());      \
   }},

// ---- Command targets ----
class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Looks the message up in this object's message map and its bases' (for
  // WM_COMMAND by command id); true with *pResult when an entry handled it.
  bool DispatchMap(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // A command (menu item, button): true when a message map took it.
  virtual BOOL OnCmdMsg(UINT nID, int nCode);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// ---- Strings ----
class CString {
 public:
  CString() = default;
  CString(const char* ksz) : m_str(ksz ? ksz : "") {}
  // The string resource of the program; FALSE (and empty) when it is missing.
  BOOL LoadString(UINT nID);
  BOOL IsEmpty() const { return m_str.empty(); }
  int GetLength() const { return int(m_str.size()); }
  operator LPCSTR() const { return m_str.c_str(); }

 private:
  std::string m_str;
};

// ---- Rectangles ----
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// ---- Menus ----
class CMenu {
 public:
  explicit CMenu(HMENU hMenu = nullptr) : m_hMenu(hMenu) {}
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCSTR lpszNewItem = nullptr) {
    return AppendMenuA(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  // The framework's object for a menu handle (kept until the program ends);
  // null for a null handle.
  static CMenu* FromHandle(HMENU hMenu);

  HMENU m_hMenu;
};

// ---- Data exchange of dialogs ----
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
  CWnd* m_pDlgWnd;
};

// ---- Windows ----
class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override = default;

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  LRESULT SendMessage(UINT nMessage, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(m_hWnd, nMessage, wParam, lParam);
  }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  HICON SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(hIcon)));
  }
  // The window's system menu (bRevert FALSE: the menu itself, to change).
  CMenu* GetSystemMenu(BOOL bRevert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert)); }

  // Data exchange between members and controls (TRUE: from the controls).
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Handles a message of the window: the message map first, then (commands)
  // the command route; true when handled, with *pResult.
  virtual bool OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // The default handling of the message being handled now.
  LRESULT Default();

  HWND m_hWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* pDX);
  // Handlers of the message maps' entries: the default handling.
  void OnSysCommand(UINT nID, LPARAM lParam) { (void)nID, (void)lParam, Default(); }
  void OnPaint() { Default(); }
  // A WM_COMMAND: routed to the window's map, then to the application's.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

  // The message being handled, for Default().
  struct zCurrentMsg {
    UINT nMessage = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
  } m_msgCur;
};

// ---- Dialogs ----
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override = default;

  // Runs the dialog modally; its result (IDOK, IDCANCEL ...), -1 when it
  // could not be made.
  virtual INT_PTR DoModal();
  void EndDialog(int nResult);

  // WM_INITDIALOG: data to the controls; TRUE gives the focus to the first
  // control.
  virtual BOOL OnInitDialog();

 protected:
  virtual void OnOK();      // IDOK: data from the controls, then ends with IDOK
  virtual void OnCancel();  // IDCANCEL: ends with IDCANCEL

  bool OnWndMsg(UINT nMessage, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  UINT m_nIDHelp;        // the template id
  CWnd* m_pParentWnd;

  static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT nMessage, WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

// ---- Painting ----
class CDC {
 public:
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

  HDC m_hDC = nullptr;
};

// BeginPaint..EndPaint of a window for the life of the object.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC();
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;

  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};

// ---- The application ----
class CWinApp : public CCmdTarget {
 public:
  // The one application object of the program registers itself here.
  explicit CWinApp(LPCSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // The framework's initialisation of the controls (the first thing an
  // application's start-up does).
  BOOL Enable3dControls();
  HICON LoadIcon(UINT nIDResource) const;

  virtual BOOL InitApplication();
  // The application's start-up; FALSE ends the program at once (without a
  // message loop), TRUE goes on to Run.
  virtual BOOL InitInstance();
  // The message loop, until WM_QUIT; then ExitInstance.
  virtual int Run();
  // The program's exit code.
  virtual int ExitInstance();

  // The help command: the program's help file at its contents.
  void OnHelp();

  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  CWnd* m_pMainWnd = nullptr;
  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszHelpFilePath = nullptr;  // the program's path with the extension ".HLP"

  // Set up by the framework's WinMain.
  void AfxSetup(HINSTANCE hInstance, LPSTR lpCmdLine, int nCmdShow);

 private:
  std::string m_strHelpPath;
  int m_nExitCode = 0;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
