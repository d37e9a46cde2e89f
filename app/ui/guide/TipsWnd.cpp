#include "app/ui/guide/TipsWnd.h"

#include <QGuiApplication>
#include <cmath>
#include <QScreen>
#include <QWidget>

#include "platform/win/text.h"

namespace {

CTipsWnd* g_pTipsWnd = nullptr;

template <class I>
ComPtr<I> Child(IYxElement* parent, const WCHAR* name) {
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(parent ? parent->FindChild(name) : nullptr);
  ComPtr<I> out;
  if (e) e.As(I::kIID, &out);
  return out;
}

void SetPlain(IYxElement* e, const std::string& text) {
  if (!e) return;
  e->SetText(platform::Utf8ToUtf16(text));
  e->Show(text.empty() ? FALSE : TRUE);
}

}  // namespace

CTipsWnd* GetOpenTipsWnd() { return g_pTipsWnd; }

CTipsWnd::~CTipsWnd() {
  UnlistenAll();
  if (g_pTipsWnd == this) g_pTipsWnd = nullptr;
  if (m_pWnd) m_pWnd->Close(0);
}

BOOL CTipsWnd::Create() {
  ComPtr<IYxElement> root;
  if (SUCCEEDED(Util::Yx::RawCreateYxElementByXtml(u"platformxtml:prompt.xml|TipsWnd", &root, nullptr, nullptr, 0)) &&
      root)
    root.As(IID_IYxWin, &m_pWnd);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u".\\TipsWnd", 22);
    return FALSE;
  }
  QWidget* w = m_pWnd->Widget();
  w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  m_pClose = Child<IYxButton>(m_pWnd.Get(), u"close");
  m_pDetail = Child<IYxButton>(m_pWnd.Get(), u"detail");
  m_pCaption = Child<IYxLink>(m_pWnd.Get(), u"caption");
  m_pContent = Child<IYxLink>(m_pWnd.Get(), u"content");
  if (m_pClose) Listen(m_pClose.Get(), YxEvent::Click, &CTipsWnd::OnClose, u"TipsWnd", __LINE__);
  if (m_pDetail) Listen(m_pDetail.Get(), YxEvent::Click, &CTipsWnd::OnDetail, u"TipsWnd", __LINE__);
  // The texts open the link when clicked; passing over them opens nothing.
  if (m_pCaption) Listen(m_pCaption.Get(), YxEvent::LinkClicked, &CTipsWnd::OnDetail, u"TipsWnd", __LINE__);
  if (m_pContent) Listen(m_pContent.Get(), YxEvent::LinkClicked, &CTipsWnd::OnDetail, u"TipsWnd", __LINE__);
  g_pTipsWnd = this;
  PlaceAtWorkArea();
  m_pWnd->Run(0);
  return TRUE;
}

void CTipsWnd::PlaceAtWorkArea() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s || !m_pWnd) return;
  const double r = s->devicePixelRatio();
  const QRect area = s->availableGeometry();
  LONG cx = 0, cy = 0;
  m_pWnd->GetSize(&cx, &cy);
  const LONG right = static_cast<LONG>(std::lround((area.x() + area.width()) * r));
  const LONG bottom = static_cast<LONG>(std::lround((area.y() + area.height()) * r));
  m_pWnd->SetPos(right - cx, bottom - cy);
}

void CTipsWnd::SetCaption(const std::string& text) {
  m_tip.title = text;
  SetPlain(m_pCaption.Get(), text);
}

void CTipsWnd::SetContent(const std::string& text) {
  m_tip.content = text;
  SetPlain(m_pContent.Get(), text);
}

void CTipsWnd::ShowTip(const TipInfo& tip) {
  if (!m_pWnd && !Create()) return;
  SetCaption(tip.title);
  SetContent(tip.content);
  m_tip.link = tip.link;
  m_tip.tipId = tip.tipId;
}

void CTipsWnd::Retire() {
  if (g_pTipsWnd == this) g_pTipsWnd = nullptr;
  if (m_pWnd) m_pWnd->Show(FALSE);
}

void CTipsWnd::OnClose(IYxElement*, YxEventArgs&) {
  OnTipsClose(m_tip);
  Retire();
}

void CTipsWnd::OnDetail(IYxElement*, YxEventArgs&) {
  OnTipsDetail(m_tip);
  Retire();
}
