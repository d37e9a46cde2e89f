// CAboutDlg: the program's name and version over the main window.
#pragma once
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CAboutDlg : public CYxEventListenerHelper<CAboutDlg> {
 public:
  ~CAboutDlg();
  void Create();

 private:
  void OnOk(IYxElement*, YxEventArgs&);

  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxLabel> m_pVersion;
};
