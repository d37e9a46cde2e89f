#include "app/ui/scene/FloatWnds.h"

#include <QWidget>

#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/SceneGeometry.h"
#include "app/ui/scene/SceneWnd.h"

CSkinFloatWnd::~CSkinFloatWnd() {
  if (m_pSkin) m_pSkin->Release();
  if (m_pWnd) {
    m_pWnd->Close(0);
    m_pWnd->Release();
  }
}

BOOL CSkinFloatWnd::Create(IYxWin* pMain, CDisplayWnd* pScene) {
  m_pScene = pScene;
  UtilYx::CreateWinFromXtml(u"platformxtml:OrvLiveApp.xml|SelectSkin", &m_pWnd, pMain);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"SkinFloatWnd", 30);
    return FALSE;
  }
  m_hWnd = m_pWnd->GetHWND();
  m_pWnd->SetStyle(WS_CHILD);
  m_pWnd->Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  m_pWnd->Show(FALSE);
  if (UtilYx::GetChildElement(m_pWnd, u"skin", &m_pSkin))
    m_pSkin->Subscribe(YxEvent::Click, [this](IYxElement*, YxEventArgs&) {
      if (m_onClick) m_onClick();
    });
  return TRUE;
}

void CSkinFloatWnd::Reposition() {
  if (!m_pWnd || !m_pScene) return;
  RECT P, R;
  if (!m_pScene->GetPreviewRect(&P) || !m_pWnd->GetRect(&R)) return;
  const LONG w = R.right - R.left, h = R.bottom - R.top;
  scene::MoveWidget(m_pWnd->Widget(), P.right - w, P.top + 3, w, h);
  m_pWnd->Show(TRUE);
  m_pWnd->Widget()->raise();
}

void CSkinFloatWnd::Show(BOOL bShow) {
  if (!m_pWnd) return;
  if (bShow)
    Reposition();
  else
    m_pWnd->Show(FALSE);
}

BOOL CSkinFloatWnd::IsShown() { return m_pWnd && m_pWnd->IsVisible(); }

void CSkinFloatWnd::Enable(BOOL bEnable) {
  if (m_pSkin) m_pSkin->Enable(bEnable);
}

CAnchoredTipWnd::~CAnchoredTipWnd() {
  Close();
  if (m_pAnchor) m_pAnchor->Release();
}

BOOL CAnchoredTipWnd::Create(IYxElement* pAnchor) {
  if (pAnchor) pAnchor->AddRef();
  m_pAnchor = pAnchor;
  ComPtr<IYxElement> root;
  UtilYx::CreateWinFromXtml(m_layoutId, &m_pWnd, nullptr);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", m_source, 30);
    return FALSE;
  }
  m_hWnd = m_pWnd->GetHWND();
  QWidget* w = m_pWnd->Widget();
  QWidget* anchor = pAnchor ? pAnchor->Widget() : nullptr;
  if (anchor) w->setParent(anchor, Qt::Widget);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  Reposition();
  w->hide();
  return TRUE;
}

void CAnchoredTipWnd::Reposition() {
  if (!m_pWnd || !m_pAnchor) return;
  RECT A, R;
  if (!m_pAnchor->GetRect(&A) || !m_pWnd->GetRect(&R)) return;
  const LONG w = R.right - R.left, h = R.bottom - R.top;
  if (m_place == Centred)
    scene::MoveWidget(m_pWnd->Widget(), A.left + ((A.right - A.left) - w) / 2, A.top + ((A.bottom - A.top) - h) / 2, w, h);
  else
    scene::MoveWidget(m_pWnd->Widget(), A.right - 15 - w, A.top + 15, w, h);
}

void CAnchoredTipWnd::Show(BOOL bShow) {
  if (!m_pWnd) return;
  if (bShow) {
    Reposition();
    m_pWnd->Widget()->show();
    m_pWnd->Widget()->raise();
  } else {
    m_pWnd->Widget()->hide();
  }
}

BOOL CAnchoredTipWnd::IsShown() { return m_pWnd && m_pWnd->Widget() && m_pWnd->Widget()->isVisible(); }

void CAnchoredTipWnd::Close() {
  if (!m_pWnd) return;
  m_pWnd->Close(0);
  m_pWnd->Release();
  m_pWnd = nullptr;
  m_hWnd = 0;
}
