#include "engine/layers/CameraManager.h"

#include <cmath>
#include <new>

#include "base/graph/GraphHelpers.h"
#include "base/log/AppLog.h"
#include "engine/CameraCapture.h"
#include "platform/win/text.h"

namespace {

const LAYER_NAMES kCameraNames{"CCameraManager", "Camera", "%s, nCamImageWidth == 0 || nCamImageHeight == 0",
                               "FrameDataThread", nullptr};


}  // namespace

CCameraManager::CCameraManager() : CLayerSource<CAMERASOURCEINFO>(LAYER_CAMERA, kCameraNames, true) {}

CCameraManager::~CCameraManager() {
  StopFrameThread();
  m_pCameraImage.reset();
  if (m_nFramesWithoutCapture > 0)
    ORV_LOG(LOG_WARNING, "%s g_pVideoCaptureDump was null for %d frames.", "CCameraManager::CopyData",
            m_nFramesWithoutCapture);
  {
    platform::AutoLock lock(m_csImage);
    m_pLayerImage.reset();
  }
  if (m_bCounted) {
    // The count and the deletion under one lock, so no user sees the object go under it.
    platform::AutoLock lock(CaptureLock());
    const LONG left = ReleaseCaptureUser();
    ORV_LOG(LOG_TRACE, "%s, g_nCaptDumpInstCount-- == %d", "CCameraManager::~CCameraManager", left);
    if (left == 0) {
      ORV_LOG(LOG_TRACE, "%s, g_nCaptDumpInstCount == 0, delete g_pVideoCaptureDump.",
              "CCameraManager::~CCameraManager");
      g_bDelGlobalCaptureDump = 1;
    }
  }
}

int CCameraManager::CheckRecord(const CAMERASOURCEINFO& info) {
  static const char* kName = "CCameraManager::SetInfo";
  // NaN fails both comparisons.
  if (!IsLayerTransparency(info.fAlpha)) {
    ORV_LOG(LOG_ERROR, "%s Camera transprent(%.2f) is out of range.", kName, info.fAlpha);
    return -35;
  }
  const std::u16string_view name(info.Device.szFriendlyName, platform::WStrLen(info.Device.szFriendlyName, 256));
  if (name.empty()) {
    ORV_LOG(LOG_ERROR, "%s Camera device not exist.", kName);
    return -4;
  }
  if (name != kNoCameraName && info.Device.bValid == 1) {
    WCHAR friendly[256], display[512];
    platform::WStrCopy(friendly, 256, name);
    platform::WStrCopy(display, 512,
                       std::u16string_view(info.Device.szDisplayName, platform::WStrLen(info.Device.szDisplayName, 512)));
    IBaseFilter* filter = CreateDeviceFilterByName(CLSID_VideoInputDeviceCategory, friendly, display);
    if (!filter) {
      ORV_LOG(LOG_ERROR, "%s Camera device not exist.", kName);
      return -4;
    }
    filter->Release();
  }
  if (info.nBorderWidth < 0) {
    ORV_LOG(LOG_ERROR, "%s: Invalid border width or invalid border color.", kName);
    return -7;
  }
  return 0;
}

void CCameraManager::OnRecordAccepted(const CAMERASOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  ORV_LOG(LOG_TRACE,
          "%s Layer Window:0x%x, %dx%d, szDeviceName:%s, fAlpha:%.2f, bBorder:%d, nBorderWidth:%d, dwBorderColor:%d.",
          "CCameraManager::SetInfo", info.hLayerWnd, w, h, platform::FixedWStr(info.Device.szFriendlyName, 256).c_str(), info.fAlpha,
          info.bBorder, info.nBorderWidth, static_cast<int>(info.dwBorderColor));
}

bool CCameraManager::GetSourceSize(int* pWidth, int* pHeight) {
  *pWidth = m_nCapWidth.load();
  *pHeight = m_nCapHeight.load();
  return *pWidth > 0 && *pHeight > 0;
}

void CCameraManager::ReplaceCameraImage() {
  m_pCameraImage.reset();
  const int w = m_nCapWidth.load(), h = m_nCapHeight.load();
  if (w <= 0 || h <= 0) return;
  std::unique_ptr<CImage> image(new (std::nothrow) CImage());
  if (image && image->Create(w, h, 24)) m_pCameraImage = std::move(image);
}

int CCameraManager::Start() {
  static const char* kName = "CCameraManager::Start";
  if (m_bCounted) return 2;
  if (int nRet = CheckRecordForStart(); nRet < 0) return nRet;
  CAMERASOURCEINFO info{};
  GetInfo(&info);

  platform::AutoLock lock(CaptureLock());
  if (!g_pVideoCaptureDump) {
    if (CreateGlobalCaptureDump(info.Device.szFriendlyName, info.Device.szDisplayName, kName,
                                "%s g_pVideoCaptureDump->Start() fail.") < 0)
      return -1;
    g_bDelGlobalCaptureDump = 0;
  }
  m_nCapWidth.store(g_pVideoCaptureDump->m_nWidth);
  m_nCapHeight.store(g_pVideoCaptureDump->m_nHeight);
  ReplaceCameraImage();
  if (!StartFrameThread()) {
    ORV_LOG(LOG_ERROR, "%s The frame thread cannot be started.", kName);
    if (g_nCaptDumpInstCount == 0) DeleteGlobalCaptureDump();
    return -1;
  }
  m_bCounted = true;
  ++g_nCaptDumpInstCount;
  ORV_LOG(LOG_TRACE, "%s, g_nCaptDumpInstCount++ == %d", kName, g_nCaptDumpInstCount);
  return 0;
}

void CCameraManager::CheckAndUpdateCameraSource() {
  platform::AutoLock lockCapture(CaptureLock());
  CVideoCaptureDump* dump = g_pVideoCaptureDump;
  if (!dump) return;
  platform::AutoLock lockInfo(m_csInfo);
  if (dump->IsDevice(m_Info.Device.szFriendlyName, m_Info.Device.szDisplayName)) return;
  platform::WStrCopy(m_Info.Device.szFriendlyName, 256, std::u16string_view(dump->m_szFriendlyName,
                                                                            platform::WStrLen(dump->m_szFriendlyName, 256)));
  platform::WStrCopy(m_Info.Device.szDisplayName, 512, std::u16string_view(dump->m_szDisplayName,
                                                                           platform::WStrLen(dump->m_szDisplayName, 512)));
  m_Info.Device.bValid = 1;
  m_nCapWidth.store(dump->m_nWidth);
  m_nCapHeight.store(dump->m_nHeight);
  ReplaceCameraImage();
  ORV_LOG(LOG_TRACE, "%s, Camera device has been change. szDeviceName=%s, szDisplayName=%s, (%dx%d)",
          "CCameraManager::CheckAndUpdateCameraSource", platform::FixedWStr(dump->m_szFriendlyName, 256).c_str(),
          platform::FixedWStr(dump->m_szDisplayName, 512).c_str(), dump->m_nWidth, dump->m_nHeight);
}

void CCameraManager::CopyData() {
  platform::AutoLock lock(CaptureLock());
  if (!g_pVideoCaptureDump) {
    // Once, not per frame; how many frames went without it is told when it is back.
    if (m_nFramesWithoutCapture++ == 0) ORV_LOG(LOG_ERROR, "%s g_pVideoCaptureDump is null.", "CCameraManager::CopyData");
    return;
  }
  if (m_nFramesWithoutCapture > 0) {
    ORV_LOG(LOG_WARNING, "%s g_pVideoCaptureDump was null for %d frames.", "CCameraManager::CopyData",
            m_nFramesWithoutCapture);
    m_nFramesWithoutCapture = 0;
  }
  g_pVideoCaptureDump->UpdateImageData(m_pCameraImage.get());
}

void CCameraManager::ProduceFrame() {
  CheckAndUpdateCameraSource();
  if (!m_pCameraImage) return;
  CopyData();
  platform::AutoLock lock(m_csImage);
  if (CImage* layer = CreateResizeImageWithCurLayerInfo()) ResizeImage(*m_pCameraImage, *layer);
}
