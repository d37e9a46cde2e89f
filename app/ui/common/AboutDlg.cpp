#include "app/ui/common/AboutDlg.h"

#include <QString>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"

CAboutDlg::~CAboutDlg() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
}

void CAboutDlg::Create() {
  UtilYx::CreateWinFromXtml(u"platformxtml:OrvLiveApp.xml|AboutDlg", &m_pWnd, UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"AboutDlg", 27);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &m_pOk))
    Listen(m_pOk.Get(), YxEvent::Click, &CAboutDlg::OnOk, u"AboutDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"version", &m_pVersion)) {
    QString v = QString::asprintf("Quilsta%d.%d.%d", 3, 1, 0);
    m_pVersion->SetText(std::u16string(reinterpret_cast<const char16_t*>(v.utf16()), v.size()));
  }
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CAboutDlg::OnOk(IYxElement*, YxEventArgs&) {
  UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(0);
}
