#include "app/ui/guide/GuideWnd.h"

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"

namespace {
struct PageInfo {
  const WCHAR* layoutId;
  int assertLine;
};
constexpr PageInfo kPages[CGuidePageWnd::kPageCount] = {
    {u"platformxtml:guide.xml|TabGuideWnd", 20},  {u"platformxtml:guide.xml|PreviewGuide", 74},
    {u"platformxtml:guide.xml|GameGuide", 127},   {u"platformxtml:guide.xml|InsertGuide", 180},
    {u"platformxtml:guide.xml|StartGuide", 233},
};
}  // namespace

CGuidePageWnd::~CGuidePageWnd() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

void CGuidePageWnd::Create() {
  const PageInfo& info = kPages[m_page];
  UtilYx::CreateWinFromXtml(info.layoutId, &m_pWnd, UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"guideWnd", info.assertLine);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  if (m_page == kStart) {
    if (UtilYx::GetChildElement(m_pWnd.Get(), u"finish", &m_pExit))
      Listen(m_pExit.Get(), YxEvent::Click, &CGuidePageWnd::OnEnd, u"guideWnd", __LINE__);
  } else {
    if (UtilYx::GetChildElement(m_pWnd.Get(), u"next", &m_pNext))
      Listen(m_pNext.Get(), YxEvent::Click, &CGuidePageWnd::OnNext, u"guideWnd", __LINE__);
    if (UtilYx::GetChildElement(m_pWnd.Get(), u"exit", &m_pExit))
      Listen(m_pExit.Get(), YxEvent::Click, &CGuidePageWnd::OnEnd, u"guideWnd", __LINE__);
  }
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CGuidePageWnd::Close() {
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(0);
}

void CGuidePageWnd::OnNext(IYxElement*, YxEventArgs&) {
  Close();
  // The next page lives for this handler; this page is hidden meanwhile.
  CGuidePageWnd next(static_cast<Page>(m_page + 1));
  next.Create();
}

void CGuidePageWnd::OnEnd(IYxElement*, YxEventArgs&) { Close(); }
