// The two live-permission prompts: no permission to broadcast (with the sign-up page), and an
// account level too low for a feature (with the help page on levels).
#pragma once
#include <string>

#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CLiveAuthPromptDlg : public CYxEventListenerHelper<CLiveAuthPromptDlg> {
 public:
  ~CLiveAuthPromptDlg();
  void Create(IYxWin* pParent);

 private:
  void OnOk(IYxElement*, YxEventArgs&);
  void OnGetAuth(IYxElement*, YxEventArgs&);
  void End();

  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxButton> m_pGetAuth;
};

class CLiveAuthLevelPromptDlg : public CYxEventListenerHelper<CLiveAuthLevelPromptDlg> {
 public:
  ~CLiveAuthLevelPromptDlg();
  void SetInfo(const WCHAR* szInfo);
  void Create(IYxWin* pParent);

 private:
  void OnOk(IYxElement*, YxEventArgs&);
  void OnGetInfo(IYxElement*, YxEventArgs&);
  void End();

  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxButton> m_pGetInfo;
  ComPtr<IYxLabel> m_pInfo;
  std::u16string m_strInfo = u"您需要升级到【黄金】才能解锁该功能哦";
};
