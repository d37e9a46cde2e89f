#include "app/ui/common/CommonPromptDlg.h"

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"

CCommonPromptDlg::~CCommonPromptDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(m_nResult);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

bool CCommonPromptDlg::ParentIsMain() const { return UiShared::IsMainYxWin(m_pParent.Get()); }

void CCommonPromptDlg::DoModal(IYxWin* pParent, int nMode) {
  m_pParent = pParent;
  UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|ExitPrompt", &m_pWnd, pParent);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"CommonPromptDlg", 26);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  BindElements();
  if (nMode == kModeSure) {
    if (m_pOk) m_pOk->Show(FALSE);
    if (m_pCancel) m_pCancel->Show(FALSE);
    if (m_pSure) m_pSure->Show(TRUE);
  }
}

void CCommonPromptDlg::BindElements() {
  UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &m_pOk);
  UtilYx::GetChildElement(m_pWnd.Get(), u"cancel", &m_pCancel);
  UtilYx::GetChildElement(m_pWnd.Get(), u"sure", &m_pSure);
  UtilYx::GetChildElement(m_pWnd.Get(), u"info", &m_pInfo);
  if (m_pOk) Listen(m_pOk.Get(), YxEvent::Click, &CCommonPromptDlg::OnOk, u"CommonPromptDlg", __LINE__);
  if (m_pCancel) Listen(m_pCancel.Get(), YxEvent::Click, &CCommonPromptDlg::OnCancel, u"CommonPromptDlg", __LINE__);
  if (m_pSure) Listen(m_pSure.Get(), YxEvent::Click, &CCommonPromptDlg::OnSure, u"CommonPromptDlg", __LINE__);
}

void CCommonPromptDlg::SetTitle(const WCHAR* szTitle) {
  if (m_pWnd && szTitle) m_pWnd->SetTitle(szTitle);
}

void CCommonPromptDlg::SetInfo(const WCHAR* szInfo) {
  if (m_pInfo && szInfo) m_pInfo->SetText(szInfo);
}

void CCommonPromptDlg::RunModal() {
  if (!m_pWnd) return;
  // Closed by its close box, the record must not keep a window that is gone.
  if (ParentIsMain())
    UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
  else
    m_pWnd->Run(1);
}

void CCommonPromptDlg::End(int result) {
  m_nResult = result;
  if (ParentIsMain()) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(result);
}

void CCommonPromptDlg::OnOk(IYxElement*, YxEventArgs&) { End(kResultOk); }
void CCommonPromptDlg::OnCancel(IYxElement*, YxEventArgs&) { End(kResultCancel); }
void CCommonPromptDlg::OnSure(IYxElement*, YxEventArgs&) { End(kResultSure); }
