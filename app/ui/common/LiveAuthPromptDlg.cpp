#include "app/ui/common/LiveAuthPromptDlg.h"

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"

CLiveAuthPromptDlg::~CLiveAuthPromptDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
}

void CLiveAuthPromptDlg::Create(IYxWin* pParent) {
  UtilYx::CreateWinFromXtml(u"platformxtml:prompt.xml|LiveAuthDlg", &m_pWnd, pParent);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LiveAuthPromptDlg", 123);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &m_pOk))
    Listen(m_pOk.Get(), YxEvent::Click, &CLiveAuthPromptDlg::OnOk, u"LiveAuthPromptDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"GetAuth", &m_pGetAuth))
    Listen(m_pGetAuth.Get(), YxEvent::Click, &CLiveAuthPromptDlg::OnGetAuth, u"LiveAuthPromptDlg", __LINE__);
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CLiveAuthPromptDlg::End() {
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(0);
}

void CLiveAuthPromptDlg::OnOk(IYxElement*, YxEventArgs&) { End(); }

void CLiveAuthPromptDlg::OnGetAuth(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(UiShared::Urls().signUpPage);
  End();
}

CLiveAuthLevelPromptDlg::~CLiveAuthLevelPromptDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
}

void CLiveAuthLevelPromptDlg::SetInfo(const WCHAR* szInfo) { m_strInfo = szInfo ? szInfo : u""; }

void CLiveAuthLevelPromptDlg::Create(IYxWin* pParent) {
  UtilYx::CreateWinFromXtml(u"platformxtml:prompt.xml|LiveAuthLevelDlg", &m_pWnd, pParent);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LiveAuthPromptDlg", 179);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &m_pOk))
    Listen(m_pOk.Get(), YxEvent::Click, &CLiveAuthLevelPromptDlg::OnOk, u"LiveAuthPromptDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"GetInfo", &m_pGetInfo))
    Listen(m_pGetInfo.Get(), YxEvent::Click, &CLiveAuthLevelPromptDlg::OnGetInfo, u"LiveAuthPromptDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"Info", &m_pInfo)) m_pInfo->SetText(m_strInfo);
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CLiveAuthLevelPromptDlg::End() {
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(0);
}

void CLiveAuthLevelPromptDlg::OnOk(IYxElement*, YxEventArgs&) { End(); }

void CLiveAuthLevelPromptDlg::OnGetInfo(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(UiShared::Urls().levelHelpPage);
  End();
}
