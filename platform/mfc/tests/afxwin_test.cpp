// The dialog framework in this process: message maps along the class chain,
// the command route from a window to the application, string loading, and
// modal dialogs on a temporary machine's desktop.
#include <w95/afxwin.h>

#include <w95/ctl.h>
#include <w95/dialogs.h>
#include <w95/resource.h>
#include <w95/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

// ---- A class chain with maps ----

class CBaseTarget : public CWnd {
 public:
  void OnPaint() { g_calls.push_back("base paint"); }
  HCURSOR OnQueryDragIcon() {
    g_calls.push_back("base drag");
    return reinterpret_cast<HCURSOR>(uintptr_t(0x1234));
  }
  void OnFirst() { g_calls.push_back("base first"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTarget, CWnd)
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_COMMAND(100, OnFirst)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget {
 public:
  void OnPaint() { g_calls.push_back("derived paint"); }
  void OnSecond() { g_calls.push_back("derived second"); }
  void OnSysCommand(UINT nID, LPARAM lParam) {
    g_calls.push_back("derived syscommand " + std::to_string(nID) + " " + std::to_string(lParam));
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
  ON_WM_PAINT()
  ON_COMMAND(101, OnSecond)
  ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

// The application takes the commands that no window takes.
class CTestApp : public CWinApp {
 public:
  void OnAppCommand() { g_calls.push_back("app command"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(200, OnAppCommand)
  ON_COMMAND(100, OnAppCommand)
END_MESSAGE_MAP()

CTestApp theApp;

TEST(MessageMaps, EntriesAreFoundAlongTheClassChainNearestFirst) {
  CDerivedTarget t;
  LRESULT r = -1;
  struct Case {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool handled;
    const char* call;  // "" for none
  };
  const Case cases[] = {
      {WM_PAINT, 0, 0, true, "derived paint"},           // the derived entry hides the base's
      {WM_QUERYDRAGICON, 0, 0, true, "base drag"},       // only the base has it
      {WM_COMMAND, 100, 0, true, "base first"},          // a command of the base map
      {WM_COMMAND, 101, 0, true, "derived second"},
      {WM_COMMAND, MAKEWPARAM(101, 1), 0, false, ""},    // a notification is no command
      {WM_COMMAND, 200, 0, true, "app command"},         // on to the application
      {WM_COMMAND, 300, 0, false, ""},                   // nobody's
      {WM_SYSCOMMAND, 0x1F, 7, true, "derived syscommand 31 7"},
      {WM_TIMER, 1, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.msg << " wParam " << c.wp);
    g_calls.clear();
    EXPECT_EQ(t.OnWndMsg(c.msg, c.wp, c.lp, &r), c.handled);
    EXPECT_EQ(g_calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  g_calls.clear();
  ASSERT_TRUE(t.OnWndMsg(WM_QUERYDRAGICON, 0, 0, &r));
  EXPECT_EQ(r, 0x1234);
  // The base alone knows nothing of the derived entries.
  CBaseTarget b;
  EXPECT_FALSE(b.OnWndMsg(WM_SYSCOMMAND, 0x10, 0, &r));
  g_calls.clear();
  EXPECT_TRUE(b.OnWndMsg(WM_PAINT, 0, 0, &r));
  EXPECT_EQ(g_calls, std::vector<std::string>{"base paint"});
}

// ---- Strings and dialogs from the program's resources ----

const W95ResString s_strings[] = {{7, "Seven"}, {8, ""}};

const W95DlgItem s_items[] = {
    {"button", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 40, 50, 14, IDOK, "OK"},
    {"button", BS_PUSHBUTTON | WS_TABSTOP, 0, 70, 40, 50, 14, IDCANCEL, "Cancel"},
    {"edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 10, 10, 100, 12, 1000, ""},
};
const W95DlgTemplate s_dialog = {DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0, 0, 0, 140, 60, "Framework Dialog", "MS Sans Serif", 8, s_items, 3};
const W95ResEntry s_entries[] = {{W95_RT_DIALOG, 300, nullptr, &s_dialog, sizeof s_dialog}};
const W95ResourceTable s_res = {s_strings, 2, nullptr, 0, nullptr, 0, s_entries, 1};
W95_RESOURCE_TABLE(s_res);

TEST(Strings, LoadStringGivesTheTextOrNothing) {
  w95test::TempMachine m;
  CString s;
  EXPECT_TRUE(s.LoadString(7));
  EXPECT_STREQ(s, "Seven");
  EXPECT_FALSE(s.LoadString(8));
  EXPECT_TRUE(s.IsEmpty());
  s = "x";
  EXPECT_FALSE(s.LoadString(9));
  EXPECT_TRUE(s.IsEmpty());
}

// A dialog that ends itself from its first messages, the way a user would
// with its buttons or its close box, and records its data exchange.
class CSelfEndingDialog : public CDialog {
 public:
  explicit CSelfEndingDialog(UINT nPost, WPARAM wParam) : CDialog(300), m_nPost(nPost), m_wParam(wParam) {}
  std::vector<std::string> m_log;
  std::string m_text;

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemTextA(m_hWnd, 1000, "typed");
    PostMessageA(m_hWnd, m_nPost, m_wParam, 0);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* pDX) override {
    m_log.push_back(pDX->m_bSaveAndValidate ? "save" : "load");
    if (pDX->m_bSaveAndValidate) {
      char sz[64];
      GetDlgItemTextA(m_hWnd, 1000, sz, sizeof sz);
      m_text = sz;
    }
  }
  void OnCancel() override {
    m_log.push_back("cancel");
    CDialog::OnCancel();
  }

 private:
  UINT m_nPost;
  WPARAM m_wParam;
};

TEST(Dialogs, DoModalEndsWithTheButtonsResultAfterTheDataExchange) {
  w95test::TempMachine m;
  std::string err;
  ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  struct Case {
    UINT msg;
    WPARAM wp;
    INT_PTR result;
    std::vector<std::string> log;
    const char* text;
  };
  const Case cases[] = {
      {WM_COMMAND, IDOK, IDOK, {"load", "save"}, "typed"},
      {WM_COMMAND, IDCANCEL, IDCANCEL, {"load", "cancel"}, ""},
      // The close box: the default handling of the system command cancels.
      {WM_SYSCOMMAND, SC_CLOSE, IDCANCEL, {"load", "cancel"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.msg << " wParam " << c.wp);
    CSelfEndingDialog dlg(c.msg, c.wp);
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_log, c.log);
    EXPECT_EQ(dlg.m_text, c.text);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  }
  // A template that does not exist.
  CDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1);
  w95ctl::DesktopStop();
}

}  // namespace
