// The close-task tool's dialogs: the main dialog (template 102) and the
// about box (template 100) reached from its system menu.
#pragma once

#include <w95/afxwin.h>

class CCloseTaskDialog : public CDialog {
 public:
  explicit CCloseTaskDialog(CWnd* pParent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();

  HICON m_hIcon;

  DECLARE_MESSAGE_MAP()
};

class CCloseTaskAboutDialog : public CDialog {
 public:
  CCloseTaskAboutDialog();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  DECLARE_MESSAGE_MAP()
};
