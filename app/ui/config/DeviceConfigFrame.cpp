// The device page (microphone, camera, live camera preview) and the preview windows.
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>

#include "app/core/ServicesSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/config/ConfigPages.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

constexpr const WCHAR* kNone = u"无";

template <size_t N>
std::u16string_view Field(const WCHAR (&field)[N]) {
  return std::u16string_view(field, platform::WStrLen(field, N));
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return platform::IEquals(platform::Utf16ToUtf8(a), platform::Utf16ToUtf8(b));
}

int Clamp(int count) { return count < 0 ? 0 : count > kMaxCaptureDevices ? kMaxCaptureDevices : count; }

// Combo index of the device in use (friendly and display name), else of the saved name, else 0.
int ChooseIndex(const CAPTUREDEVICEINFO* devices, int count, const CAPTUREDEVICEINFO& inUse,
                const std::u16string& saved) {
  if (inUse.szFriendlyName[0])
    for (int i = 0; i < count; ++i)
      if (SameText(Field(devices[i].szFriendlyName), Field(inUse.szFriendlyName)) &&
          SameText(Field(devices[i].szDisplayName), Field(inUse.szDisplayName)))
        return i + 1;
  if (!saved.empty())
    for (int i = 0; i < count; ++i)
      if (SameText(Field(devices[i].szFriendlyName), saved)) return i + 1;
  return 0;
}

}  // namespace

// ---- preview windows ----

BOOL CPreviewSurfaceWnd::Build(const WCHAR* szLayoutId, IYxFrame* pFrame, const WCHAR* szFile, int nLine) {
  UtilYx::CreateWinFromXtml(szLayoutId, &m_pWnd, nullptr);
  if (!m_pWnd || !pFrame || !pFrame->Widget()) {
    KrAssert(u"m_pWnd", szFile, nLine);
    return FALSE;
  }
  // A child of the frame, filling it.
  QWidget* w = m_pWnd->Widget();
  QWidget* frame = pFrame->Widget();
  w->setParent(frame, Qt::Widget);
  QLayout* layout = frame->layout();
  if (!layout) {
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(w);
  w->show();
  m_hWnd = m_pWnd->GetHWND();
  return TRUE;
}

void CPreviewSurfaceWnd::Show(BOOL bShow) {
  if (m_pWnd) m_pWnd->Show(bShow);
}

BOOL CDevicePreviewWnd::Create(IYxFrame* pFrame) {
  if (!Build(u"platformxtml:config.xml|DevicePreviewWnd", pFrame, u"DevicePreviewWnd", 16)) return FALSE;
  ComPtr<IYxButton> ok;
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &ok))
    Listen(ok.Get(), YxEvent::Click, &CPreviewSurfaceWnd::OnOk, u"DevicePreviewWnd", __LINE__);
  return TRUE;
}

BOOL CSkinPreviewWnd::Create(IYxFrame* pFrame) {
  return Build(u"platformxtml:Insert.xml|SkinPreviewWnd", pFrame, u"DevicePreviewWnd", 72);
}

// ---- device page ----

CDeviceConfigFrame::CDeviceConfigFrame() : m_pList(new CAPTUREDEVICELIST) { std::memset(m_pList, 0, sizeof *m_pList); }

CDeviceConfigFrame::~CDeviceConfigFrame() {
  StopPreview();
  delete m_pList;
}

BOOL CDeviceConfigFrame::Create(IYxFrame* pParent, IMainWndHost* pHost) {
  m_pHost = pHost;
  UtilYx::CreateFrameFromXtml(u"platformxtml:config.xml|DeviceConfig", &m_pFrame, pParent);
  if (!m_pFrame) {
    KrAssert(u"m_pFrame", u"DeviceConfigFrame", 23);
    return FALSE;
  }
  IYxFrame* f = m_pFrame.Get();
  if (UtilYx::GetChildElement(f, u"audioinfo", &m_pAudioInfo))
    Listen(m_pAudioInfo.Get(), YxEvent::Click, &CDeviceConfigFrame::OnAudioInfo, u"DeviceConfigFrame", __LINE__);
  UtilYx::GetChildElement(f, u"audioinput", &m_pAudioInput);
  if (UtilYx::GetChildElement(f, u"capture", &m_pCapture))
    Listen(m_pCapture.Get(), YxEvent::ComboSelect, &CDeviceConfigFrame::OnCaptureChanged, u"DeviceConfigFrame", __LINE__);
  FillLists();
  if (UtilYx::GetChildElement(f, u"preview", &m_pPreview)) m_preview.Create(m_pPreview.Get());
  return TRUE;
}

void CDeviceConfigFrame::FillLists() {
  if (!m_pHost) return;
  std::memset(m_pList, 0, sizeof *m_pList);
  if (m_pHost->Admin()->GetAudioVideoCaptureDevice(m_pList) != 0) std::memset(m_pList, 0, sizeof *m_pList);
  m_pList->nAudioCount = Clamp(m_pList->nAudioCount);
  m_pList->nVideoCount = Clamp(m_pList->nVideoCount);
  std::u16string savedAudio, savedVideo;
  CAppSettings::ReadSavedDeviceNames(&savedAudio, &savedVideo);
  const DEVICESETTING& inUse = m_pHost->Settings().Global().DeviceSetting;
  struct List {
    IYxComboBox* combo;
    const CAPTUREDEVICEINFO* devices;
    int count;
    const CAPTUREDEVICEINFO& inUse;
    const std::u16string& saved;
  } lists[] = {{m_pAudioInput.Get(), m_pList->AudioDevice, m_pList->nAudioCount, inUse.Microphone, savedAudio},
               {m_pCapture.Get(), m_pList->VideoDevice, m_pList->nVideoCount, inUse.Camera, savedVideo}};
  for (const List& l : lists) {
    if (!l.combo) {
      KrAssert(u"pComboBox", u"DeviceConfigFrame", __LINE__);
      continue;
    }
    l.combo->ResetContent();
    l.combo->AddString(kNone);
    for (int i = 0; i < l.count; ++i) l.combo->AddString(std::u16string(Field(l.devices[i].szFriendlyName)));
    l.combo->SetCurSel(ChooseIndex(l.devices, l.count, l.inUse, l.saved));
  }
}

CAPTUREDEVICEINFO CDeviceConfigFrame::ChosenCamera() const {
  const int index = m_pCapture ? m_pCapture->GetCurSel() : 0;
  if (index >= 1 && index <= m_pList->nVideoCount) return m_pList->VideoDevice[index - 1];
  CAPTUREDEVICEINFO none;
  std::memset(&none, 0, sizeof none);
  none.bValid = CAPTURE_DEVICE_VIDEO;
  platform::WStrCopy(none.szFriendlyName, 256, kNone);
  platform::WStrCopy(none.szDisplayName, 512, kNone);
  return none;
}

void CDeviceConfigFrame::StartPreview() {
  if (!m_pHost || !m_preview.GetHWND()) return;
  const CAPTUREDEVICEINFO device = ChosenCamera();
  ORV_LOG(LOG_TRACE, "%s, StartPreviewCamera", "CDeviceConfigFrame::ShowWindow");
  m_pHost->Admin()->StartPreviewCamera(&device, m_preview.GetHWND());
  m_bPreviewing = TRUE;
}

void CDeviceConfigFrame::StopPreview() {
  if (!m_bPreviewing) return;
  m_bPreviewing = FALSE;
  if (m_pHost) m_pHost->Admin()->StopPreviewCamera();
}

void CDeviceConfigFrame::ShowWindow(BOOL bShow) {
  if (m_pFrame) m_pFrame->Show(bShow);
  m_preview.Show(bShow);
  if (bShow)
    StartPreview();
  else
    StopPreview();
}

void CDeviceConfigFrame::OnCaptureChanged(IYxElement*, YxEventArgs&) {
  StopPreview();
  StartPreview();
}

void CDeviceConfigFrame::SetCurrentParameter(GLOBALSETTING& setting) {
  const int mic = m_pAudioInput ? m_pAudioInput->GetCurSel() : 0;
  CAPTUREDEVICEINFO& m = setting.DeviceSetting.Microphone;
  if (mic >= 1 && mic <= m_pList->nAudioCount) {
    m = m_pList->AudioDevice[mic - 1];
  } else {
    std::memset(&m, 0, sizeof m);
    m.bValid = CAPTURE_DEVICE_AUDIO;
  }
  const int cam = m_pCapture ? m_pCapture->GetCurSel() : 0;
  CAPTUREDEVICEINFO& c = setting.DeviceSetting.Camera;
  if (cam >= 1 && cam <= m_pList->nVideoCount) {
    c = m_pList->VideoDevice[cam - 1];
  } else {
    std::memset(&c, 0, sizeof c);
    c.bValid = CAPTURE_DEVICE_VIDEO;
  }
}

void CDeviceConfigFrame::OnAudioInfo(IYxElement*, YxEventArgs&) {
  UiShared::OpenWebPage(platform::Utf8ToUtf16(CServicesSettings::Instance().Url("Web", "AudioHelpUrl")));
}
