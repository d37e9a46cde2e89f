#include "app/ui/guide/ChildTipWnd.h"

#include <QPalette>
#include <QTimer>
#include <QWidget>

#include "app/ui/MainWndHost.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/DisplayWnd.h"

CChildTipWnd::~CChildTipWnd() {
  UnlistenAll();
  ClearSlot();
  if (m_pWnd && m_pWnd->Widget()) {
    m_pWnd->Show(FALSE);
    m_pWnd->Widget()->deleteLater();
  }
}

void CChildTipWnd::ClearSlot() {
  if (m_ppSlot && *m_ppSlot == this) *m_ppSlot = nullptr;
  m_ppSlot = nullptr;
}

BOOL CChildTipWnd::Create() {
  UtilYx::CreateWinFromXtml(m_info.layoutId, &m_pWnd, m_pHost ? m_pHost->MainYxWin() : UiShared::GetMainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", m_info.assertSource, m_info.assertLine);
    return FALSE;
  }
  if (QWidget* w = m_pWnd->Widget()) {
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    // As a child it paints its own background over what lies below it.
    w->setAutoFillBackground(true);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xF6, 0xE0));
    w->setPalette(palette);
  }
  // Pop-up style off, child style on: the tip lives inside the main window.
  m_pWnd->SetStyle((m_pWnd->GetStyle() & ~WS_POPUP) | WS_CHILD);
  m_hWnd = m_pWnd->GetHWND();
  for (const WCHAR* name : m_info.closeButtons) {
    if (!name) continue;
    ComPtr<IYxButton> button;
    if (UtilYx::GetChildElement(m_pWnd.Get(), name, &button)) {
      Listen(button.Get(), YxEvent::Click, &CChildTipWnd::OnCloseClick, m_info.assertSource, __LINE__);
      m_buttons.push_back(button);
    }
  }
  return TRUE;
}

BOOL CChildTipWnd::AnchorClientRect(RECT* out) {
  QWidget* anchor = m_pAnchor ? m_pAnchor->Widget() : nullptr;
  QWidget* tip = m_pWnd ? m_pWnd->Widget() : nullptr;
  QWidget* parent = tip ? tip->parentWidget() : nullptr;
  if (!anchor || !parent || !out) return FALSE;
  const QPoint topLeft = parent->mapFromGlobal(anchor->mapToGlobal(QPoint(0, 0)));
  *out = RECT{topLeft.x(), topLeft.y(), topLeft.x() + anchor->width(), topLeft.y() + anchor->height()};
  return TRUE;
}

POINT CChildTipWnd::PlaceRightMiddle(const RECT& a, LONG cx, LONG cy) {
  return POINT{a.right - cx - 8, a.top + ((a.bottom - a.top) - cy) / 2};
}

POINT CChildTipWnd::PlaceAbove(const RECT& a, LONG cx, LONG cy, LONG dx, LONG gap) {
  return POINT{(a.left + a.right) / 2 - cx / 2 - dx, a.top - cy - gap};
}

// In layout pixels: the same picture at every scale.
void CChildTipWnd::Reposition() {
  RECT anchor{};
  QWidget* w = m_pWnd ? m_pWnd->Widget() : nullptr;
  if (!w || !AnchorClientRect(&anchor)) return;
  const POINT pt = Place(anchor, w->width(), w->height());
  w->move(pt.x, pt.y);
}

void CChildTipWnd::Show(BOOL bShow) {
  if (!m_pWnd) return;
  if (bShow) {
    Reposition();
    m_pWnd->Widget()->raise();
  }
  m_pWnd->Show(bShow);
}

void CChildTipWnd::CloseTip() {
  if (m_bClosing) return;
  m_bClosing = true;
  ClearSlot();
  UnlistenAll();
  if (m_pWnd) m_pWnd->Show(FALSE);
  // Deleted after the click that closed it has been handled.
  QTimer::singleShot(0, [this] { delete this; });
}

void CChildTipWnd::OnCloseClick(IYxElement*, YxEventArgs&) { CloseTip(); }

CWndTipsGuideWnd::CWndTipsGuideWnd(IMainWndHost* host)
    : CChildTipWnd(host, {u"platformxtml:guide.xml|WndTipsGuide", u"guideTipsWnd", 20, {u"know", u"exit"}}) {}

CRecordTipsGuideWnd::CRecordTipsGuideWnd(IMainWndHost* host)
    : CChildTipWnd(host, {u"platformxtml:guide.xml|RecordTipsGuide", u"guideTipsWnd", 107, {u"know", u"exit"}}) {}

CLiveTipsGuideWnd::CLiveTipsGuideWnd(IMainWndHost* host)
    : CChildTipWnd(host, {u"platformxtml:guide.xml|LiveTipsGuide", u"guideTipsWnd", 189, {u"know", u"exit"}}) {}

CNetworkTipsWnd::CNetworkTipsWnd(IMainWndHost* host)
    : CChildTipWnd(host, {u"platformxtml:OrvLiveApp.xml|NetworkTips", u"NetworkTipsWnd", __LINE__, {u"close", nullptr}}) {}

void CNetworkTipsWnd::Show(BOOL bShow) {
  if (bShow) {
    IDisplayWnd* display = m_pHost ? m_pHost->DisplayWnd() : nullptr;
    if (display && display->IsMinimised()) return;
  }
  CChildTipWnd::Show(bShow);
}
