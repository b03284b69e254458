// The close-task tool's main dialog and about box.
#include "ZRCKDLG.h"

#include "resource.h"

// ---- The about box ----

CCloseTaskAboutDialog::CCloseTaskAboutDialog() : CDialog(IDD_ABOUTBOX, nullptr) {}

void CCloseTaskAboutDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CCloseTaskAboutDialog, CDialog)
END_MESSAGE_MAP()

// ---- The main dialog ----

CCloseTaskDialog::CCloseTaskDialog(CWnd* pParent) : CDialog(IDD_ZRCKILL_DIALOG, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CCloseTaskDialog::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CCloseTaskDialog, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

BOOL CCloseTaskDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  // The about box's item on the system menu, when its text exists.
  CString strAboutMenu;
  strAboutMenu.LoadString(IDS_ABOUTBOX);
  if (!strAboutMenu.IsEmpty()) {
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  return TRUE;
}

void CCloseTaskDialog::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CCloseTaskAboutDialog dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

// Minimised, the dialog draws its icon in the middle of its client area.
void CCloseTaskDialog::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

HCURSOR CCloseTaskDialog::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
