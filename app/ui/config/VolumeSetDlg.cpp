#include "app/ui/config/VolumeSetDlg.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/AppSettings.h"
#include "app/core/ServiceQuery.h"
#include "app/ui/MainWndHost.h"
#include "app/ui/common/UtilYx.h"

namespace {

constexpr LONG kVolumeTotal = 100;
constexpr UINT kPopupWatchMs = 100;

// A KrTimer sink that forwards its ticks while its owner lives.
class CTimerSink : public IKrTimerCallback {
 public:
  explicit CTimerSink(std::function<void(UINT)> fn) : m_fn(std::move(fn)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKrTimerCallback) {
      *ppv = static_cast<IKrTimerCallback*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
  }
  HRESULT OnTimer(UINT id) override {
    if (m_fn) m_fn(id);
    return S_OK;
  }
  void Drop() { m_fn = nullptr; }

 private:
  std::atomic<ULONG> m_ref{0};
  std::function<void(UINT)> m_fn;
};

QRect GlobalRect(QWidget* w) {
  if (!w) return {};
  return w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

}  // namespace

CVolumePopupBase::CVolumePopupBase(IMainWndHost* host, const Names& names) : m_pHost(host), m_names(names) {}

CVolumePopupBase::~CVolumePopupBase() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(0);
}

LONG CVolumePopupBase::PositionOfVolume(double v) {
  float scaled = static_cast<float>(v) * 100.0f;
  if (!(scaled > 0.0f)) return 0;  // NaN and negatives
  if (scaled >= static_cast<float>(kVolumeTotal)) return kVolumeTotal;
  return static_cast<LONG>(std::trunc(scaled));
}

BOOL CVolumePopupBase::Create() {
  UtilYx::CreateWinFromXtml(m_names.layoutId, &m_pWnd, m_pHost ? m_pHost->MainYxWin() : nullptr);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", m_names.assertSource, __LINE__);
    return FALSE;
  }
  if (QWidget* w = m_pWnd->Widget()) {
    // A popup that never takes the focus from the main window.
    // (set whole: a framed window's title hints would keep its frame)
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
  }
  m_hWnd = m_pWnd->GetHWND();
  UtilYx::GetChildElement(m_pWnd.Get(), m_names.muteButton, &m_pMute);
  UtilYx::GetChildElement(m_pWnd.Get(), m_names.maxButton, &m_pMax);
  UtilYx::GetChildElement(m_pWnd.Get(), u"volumeslider", &m_pSliderHost);
  if (m_pSliderHost) {
    RegisterSliderBar();  // the framework creates the slider by its ProgID
    m_slider.SetTextures(m_pSliderHost.Get(), u"platformres:volume_conf\\track.png",
                         u"platformres:volume_conf\\slider-progress.png", nullptr,
                         u"platformres:volume_conf\\slider-default.png", u"platformres:volume_conf\\slider-hover.png",
                         u"platformres:volume_conf\\slider-active.png", u"platformres:volume_conf\\slider-default.png");
    m_slider.SetName(u"VolumeBar");
    m_slider.SetTotalProgress(kVolumeTotal);
    m_slider.SetVertical(TRUE);
    RefreshSlider();
    Listen(m_pSliderHost.Get(), SliderEvent::ProgressByMouse, &CVolumePopupBase::OnSliderMoved, m_names.assertSource,
           __LINE__);
  }
  if (m_pMute) Listen(m_pMute.Get(), YxEvent::Click, &CVolumePopupBase::OnMute, m_names.assertSource, __LINE__);
  if (m_pMax) Listen(m_pMax.Get(), YxEvent::Click, &CVolumePopupBase::OnFull, m_names.assertSource, __LINE__);
  return TRUE;
}

void CVolumePopupBase::RefreshSlider() { m_slider.SetProgress(PositionOfVolume(VolumeField())); }

void CVolumePopupBase::Show(BOOL bShow) {
  if (!m_pWnd) return;
  if (!bShow) {
    m_pWnd->Show(FALSE);
    return;
  }
  RECT anchor{};
  if (!m_pAnchor || !m_pAnchor->GetRect(&anchor)) return;
  LONG cx = 0, cy = 0;
  m_pWnd->GetSize(&cx, &cy);
  m_pWnd->SetPos((anchor.left + anchor.right) / 2 - cx / 2, anchor.top - cy);
  RefreshSlider();
  // The click that opens the popup toggled the button: its checked look says muted, nothing else.
  m_pAnchor->SetCheck(m_slider.GetProgress() < 1 ? TRUE : FALSE);
  m_pWnd->Show(TRUE);
}

BOOL CVolumePopupBase::IsShown() { return m_pWnd && m_pWnd->IsVisible(); }

BOOL CVolumePopupBase::IsMouseOver() {
  const QPoint cursor = QCursor::pos();
  if (m_pWnd && m_pWnd->IsVisible() && GlobalRect(m_pWnd->Widget()).contains(cursor)) return TRUE;
  if (m_pAnchor && GlobalRect(m_pAnchor->Widget()).contains(cursor)) return TRUE;
  return FALSE;
}

void CVolumePopupBase::SetVolume(float volume) {
  VolumeField() = static_cast<double>(volume);
  ApplyToEngine(volume);
}

void CVolumePopupBase::OnMute(IYxElement*, YxEventArgs&) {
  if (m_pAnchor) m_pAnchor->SetCheck(TRUE);
  m_slider.SetProgress(0);
  SetVolume(0.0f);
}

void CVolumePopupBase::OnFull(IYxElement*, YxEventArgs&) {
  if (m_pAnchor) m_pAnchor->SetCheck(FALSE);
  m_slider.SetProgress(kVolumeTotal);
  SetVolume(1.0f);
}

void CVolumePopupBase::OnSliderMoved(IYxElement*, YxEventArgs&) {
  LONG p = m_slider.GetProgress();
  if (m_pAnchor) m_pAnchor->SetCheck(p < 1 ? TRUE : FALSE);
  p = std::clamp<LONG>(p, 0, kVolumeTotal);
  SetVolume(static_cast<float>(p) / 100.0f);
}

CMicrophoneSetDlg::CMicrophoneSetDlg(IMainWndHost* host)
    : CVolumePopupBase(host, {u"platformxtml:Insert.xml|MicrophoneSet", u"micro_mute", u"micro_max", u"VolumeSet"}) {}

double& CMicrophoneSetDlg::VolumeField() { return m_pHost->Settings().Volume().MicorphoneVolume; }

int CMicrophoneSetDlg::ApplyToEngine(float volume) {
  IOrvLiveAdmin* admin = m_pHost->Admin();
  return admin ? admin->SetMicrophoneVolume(volume) : -1;
}

CVolumeSetDlg::CVolumeSetDlg(IMainWndHost* host)
    : CVolumePopupBase(host, {u"platformxtml:Insert.xml|VolumeSet", u"volume_mute", u"volume_max", u"VolumeSet"}) {}

double& CVolumeSetDlg::VolumeField() { return m_pHost->Settings().Volume().BgAudioVolume; }

int CVolumeSetDlg::ApplyToEngine(float volume) {
  IOrvLiveAdmin* admin = m_pHost->Admin();
  return admin ? admin->SetBgAudioVolume(volume) : -1;
}

CVolumePopupDriver::CVolumePopupDriver(IMainWndHost* host, CVolumePopupBase* popup, UINT timerId, int reportCode)
    : m_pHost(host), m_pPopup(popup), m_nTimerId(timerId), m_nReportCode(reportCode) {
  m_pSink = new CTimerSink([this](UINT) { OnMouseLeave(); });
}

CVolumePopupDriver::~CVolumePopupDriver() {
  UnlistenAll();
  KrTimer::EraseTimerCallback(m_pSink.Get(), m_nTimerId);
  static_cast<CTimerSink*>(m_pSink.Get())->Drop();
}

void CVolumePopupDriver::Bind(IYxButton* anchor) {
  if (!anchor) return;
  if (m_pPopup) m_pPopup->SetAnchor(anchor);
  Listen(anchor, YxEvent::Click, &CVolumePopupDriver::OnAnchorClick, u"MainWnd", __LINE__);
  Listen(anchor, YxEvent::MouseLeave, &CVolumePopupDriver::OnAnchorLeave, u"MainWnd", __LINE__);
}

void CVolumePopupDriver::Open() {
  SendUsageReport(m_nReportCode, std::string());
  if (m_pPopup) m_pPopup->Show(TRUE);
  KrTimer::SetInterval(kPopupWatchMs, m_pSink.Get(), m_nTimerId);
}

void CVolumePopupDriver::OnMouseLeave() {
  if (!m_pPopup || m_pPopup->IsMouseOver()) return;
  // A leave of the button while its popup is closed has nothing to close or save.
  if (!m_pPopup->IsShown() && !TimerArmed()) return;
  m_pPopup->Show(FALSE);
  if (m_pHost) m_pHost->Settings().SaveVolume();
  KrTimer::EraseTimerCallback(m_pSink.Get(), m_nTimerId);
}

bool CVolumePopupDriver::TimerArmed() const { return KrTimer::IsArmed(m_pSink.Get(), m_nTimerId); }

void CVolumePopupDriver::OnAnchorClick(IYxElement*, YxEventArgs&) { Open(); }
void CVolumePopupDriver::OnAnchorLeave(IYxElement*, YxEventArgs&) { OnMouseLeave(); }
