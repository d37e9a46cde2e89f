// CAddGameDlg: the user picks the game whose picture is the scene's game layer ("Insert.xml|AddGame").
#pragma once
#include "app/ui/MainWndHost.h"
#include "outside/yx/yx.h"

class CAddGameDlg {
 public:
  explicit CAddGameDlg(IMainWndHost& host) : m_host(host) {}
  ~CAddGameDlg();
  // Builds, fills and runs the dialog modally as the dialog open over the main window; returns
  // 1 after OK, 2 after cancel, 0 when closed by its close box, -1 when it cannot be built.
  int Create();
  // The dialog's window while it runs (tests drive it).
  IYxWin* GetWin() const { return m_pWnd; }

 private:
  void Fill();
  void OnBtnOkClick();
  void OnBtnCancelClick();

  IMainWndHost& m_host;
  IYxWin* m_pWnd = nullptr;
  HWND m_hWnd = 0;
  IYxButton* m_pOk = nullptr;
  IYxButton* m_pCancel = nullptr;
  IYxComboBox* m_pGameName = nullptr;
  IYxText* m_pSelectInfo = nullptr;
  int m_nResult = 0;
};
