// CCommonPromptDlg: a title, a message and up to three buttons, run modally.
// Use: construct, DoModal(parent, mode), SetTitle, SetInfo, RunModal, GetResult, destroy.
#pragma once
#include "outside/yx/listener.h"
#include "outside/yx/yx.h"

class CCommonPromptDlg : public CYxEventListenerHelper<CCommonPromptDlg> {
 public:
  // Results: 0 closed without a button, 1 ok, 2 cancel, 3 sure.
  enum { kResultNone = 0, kResultOk = 1, kResultCancel = 2, kResultSure = 3 };
  // Mode 2: a single confirm button (sure).
  enum { kModeSure = 2 };

  CCommonPromptDlg() = default;
  ~CCommonPromptDlg();

  void DoModal(IYxWin* pParent, int nMode);
  void SetTitle(const WCHAR* szTitle);
  void SetInfo(const WCHAR* szInfo);
  void RunModal();
  int GetResult() const { return m_nResult; }
  IYxWin* GetWnd() const { return m_pWnd.Get(); }

 private:
  void OnOk(IYxElement*, YxEventArgs&);
  void OnCancel(IYxElement*, YxEventArgs&);
  void OnSure(IYxElement*, YxEventArgs&);
  void End(int result);
  void BindElements();
  bool ParentIsMain() const;

  ComPtr<IYxWin> m_pWnd;
  HWND m_hWnd = 0;
  ComPtr<IYxWin> m_pParent;
  ComPtr<IYxButton> m_pOk;
  ComPtr<IYxButton> m_pCancel;
  ComPtr<IYxButton> m_pSure;
  ComPtr<IYxText> m_pInfo;
  int m_nResult = 0;
};
