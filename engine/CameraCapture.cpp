#include "engine/CameraCapture.h"

#include <cstring>
#include <string>

#include "base/com/FileCom.h"
#include "base/graph/GraphHelpers.h"
#include "base/log/AppLog.h"
#include "outside/filters/CamSrc/ICamSrc.h"
#include "platform/gdi/text.h"
#include "platform/media/system/system.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

std::u16string_view Text(const WCHAR* s, size_t max) { return std::u16string_view(s, platform::WStrLen(s, max)); }

}  // namespace

platform::CriticalSection& CaptureLock() {
  static platform::CriticalSection lock;
  return lock;
}
CVideoCaptureDump* g_pVideoCaptureDump = nullptr;
LONG g_nCaptDumpInstCount = 0;
BOOL g_bDelGlobalCaptureDump = 0;

CVideoCaptureDump::CVideoCaptureDump(const WCHAR* szFriendlyName, const WCHAR* szDisplayName) {
  if (szFriendlyName) platform::WStrCopy(m_szFriendlyName, 256, Text(szFriendlyName, 256));
  if (szDisplayName) platform::WStrCopy(m_szDisplayName, 512, Text(szDisplayName, 512));
}

CVideoCaptureDump::~CVideoCaptureDump() {
  delete m_pDefaultCameraImage;
  m_pDefaultCameraImage = nullptr;
  if (m_pMediaControl) m_pMediaControl->Stop();
  if (m_pGraphBuilder) {
    if (m_pSourceFilter) RemoveDownstreamFilters(m_pGraphBuilder, m_pSourceFilter);
    RemoveAllFilters(m_pGraphBuilder);
  }
  SafeRelease(m_pSourceFilter);
  SafeRelease(m_pFrameCapture);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pGraphBuilder);
  if (m_hCamSrc) CoFreeLibrary(m_hCamSrc);
  m_hCamSrc = nullptr;
}

bool CVideoCaptureDump::IsDevice(const WCHAR* szFriendlyName, const WCHAR* szDisplayName) const {
  return Text(m_szFriendlyName, 256) == Text(szFriendlyName, 256) &&
         Text(m_szDisplayName, 512) == Text(szDisplayName, 512);
}

bool CVideoCaptureDump::IsNoCamera() const { return Text(m_szFriendlyName, 256) == kNoCameraName; }

int CVideoCaptureDump::Start() {
  static const char* kName = "CVideoCaptureDump::Start";
  if (IsNoCamera()) {
    m_nWidth = kDefaultWidth;
    m_nHeight = kDefaultHeight;
    delete m_pDefaultCameraImage;
    m_pDefaultCameraImage = new (std::nothrow) CImage();
    if (!m_pDefaultCameraImage || !m_pDefaultCameraImage->Create(m_nWidth, m_nHeight, 24)) return -1;
    platform::gdi::FillRect(*m_pDefaultCameraImage, RECT{0, 0, m_nWidth, m_nHeight}, RGB(0x14, 0x13, 0x18));
    // An uninstalled family falls back to the sans-serif family with CJK glyphs.
    platform::gdi::CFont font(u"雅黑 ", 25.0f, platform::gdi::FontStyleBold);
    const RECT& band = kDefaultTextBand;
    platform::gdi::RectF layout{float(band.left), float(band.top), float(band.right - band.left),
                                float(band.bottom - band.top)};
    platform::gdi::DrawString(*m_pDefaultCameraImage, u"未选择视频设备", font, layout, RGB(0xFF, 0x88, 0x00),
                              platform::gdi::StringAlignment::Center, platform::gdi::StringAlignment::Center);
    ORV_LOG(LOG_TRACE, "%s NULL Device, GetCameraImageInfo, m_nWidth = %d, m_nHeight = %d", kName, m_nWidth,
            m_nHeight);
    return 0;
  }
  if (m_pGraphBuilder && m_pFrameCapture && m_pSourceFilter) return 0;

  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                               reinterpret_cast<void**>(&m_pGraphBuilder)))) {
    ORV_LOG(LOG_ERROR, "%s Create filter graph fail.", kName);
    return -1;
  }
  if (IsDVCaptureDevice(m_szFriendlyName, m_szDisplayName)) {
    // No DV splitter or decoder exists here.
    ORV_LOG(LOG_ERROR, "%s DV capture device is not supported.", kName);
    return -1;
  }
  m_pSourceFilter = FindVideoCaptureDevice(m_szFriendlyName, m_szDisplayName);
  if (!m_pSourceFilter) {
    ORV_LOG(LOG_ERROR, "%s Create camera source fail.", kName);
    return -1;
  }
  if (FAILED(m_pGraphBuilder->AddFilter(m_pSourceFilter, u"Video Capture"))) return -1;

  BSTR folder = GetExeDirectory();
  std::u16string path = std::u16string(folder) + platform::Utf8ToUtf16(platform::LibraryFileName("CamSrc.dll"));
  SysFreeString(folder);
  if (FAILED(FileCoCreateInstance(path.c_str(), &m_hCamSrc, CLSID_CamSrc, &m_pFrameCapture)) || !m_pFrameCapture) {
    ORV_LOG(LOG_ERROR, "%s Create CamSrc.dll  fail.", kName);
    return -1;
  }
  if (FAILED(m_pGraphBuilder->AddFilter(m_pFrameCapture, u"Frame Capture"))) {
    ORV_LOG(LOG_ERROR, "%s Add Frame Capture fail.", kName);
    return -1;
  }
  if (FAILED(ConnectFilters(m_pGraphBuilder, m_pSourceFilter, m_pFrameCapture))) {
    ORV_LOG(LOG_ERROR, "%s Connect DeviceSource -> FrameCapture fail.", kName);
    return -1;
  }

  ICameraFrameGrabber* grabber = nullptr;
  if (SUCCEEDED(m_pFrameCapture->QueryInterface(IID_ICameraFrameGrabber, reinterpret_cast<void**>(&grabber)))) {
    grabber->GetCameraImageInfo(&m_nWidth, &m_nHeight);
    grabber->Release();
  }
  ORV_LOG(LOG_TRACE, "%s, Camera Device GetCameraImageInfo, m_nWidth = %d, m_nHeight = %d", kName, m_nWidth,
          m_nHeight);
  if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl))))
    m_pMediaControl->Run();
  return 0;
}

int CVideoCaptureDump::UpdateImageData(CImage* pImage) {
  static const char* kName = "CVideoCaptureDump::UpdateImageData";
  if (!pImage || pImage->IsNull()) return -1;
  const size_t bytes = static_cast<size_t>(pImage->GetStride()) * pImage->GetHeight();
  if (IsNoCamera()) {
    if (!m_pDefaultCameraImage) {
      ORV_LOG(LOG_ERROR, "%s, m_pDefaultCameraImage is null.", kName);
      return -1;
    }
    if (m_pDefaultCameraImage->GetWidth() != pImage->GetWidth() ||
        m_pDefaultCameraImage->GetHeight() != pImage->GetHeight() ||
        m_pDefaultCameraImage->GetBitmapSize() != pImage->GetBitmapSize()) {
      ORV_LOG(LOG_ERROR, "%s, SrcImage != DstImage.", kName);
      return -1;
    }
    std::memcpy(pImage->GetBitmapMemory(), m_pDefaultCameraImage->GetBitmapMemory(), bytes);
    return 0;
  }
  if (!m_pFrameCapture) return -1;
  ICameraFrameGrabber* grabber = nullptr;
  if (FAILED(m_pFrameCapture->QueryInterface(IID_ICameraFrameGrabber, reinterpret_cast<void**>(&grabber))))
    return -1;
  grabber->GetCameraImageData(pImage->GetBitmapMemory(), static_cast<int>(bytes));
  grabber->Release();
  return 0;
}

int CreateGlobalCaptureDump(const WCHAR* szFriendlyName, const WCHAR* szDisplayName, const char* pszName,
                            const char* pszFailLine) {
  platform::AutoLock lock(CaptureLock());
  delete g_pVideoCaptureDump;
  g_pVideoCaptureDump = new (std::nothrow) CVideoCaptureDump(szFriendlyName, szDisplayName);
  if (g_pVideoCaptureDump && g_pVideoCaptureDump->Start() >= 0) return 0;
  ORV_LOG(LOG_ERROR, pszFailLine, pszName);
  delete g_pVideoCaptureDump;
  g_pVideoCaptureDump = nullptr;
  return -1;
}

LONG ReleaseCaptureUser() {
  platform::AutoLock lock(CaptureLock());
  if (g_nCaptDumpInstCount > 0) --g_nCaptDumpInstCount;
  if (g_nCaptDumpInstCount == 0) {
    delete g_pVideoCaptureDump;
    g_pVideoCaptureDump = nullptr;
  }
  return g_nCaptDumpInstCount;
}

void DeleteGlobalCaptureDump() {
  platform::AutoLock lock(CaptureLock());
  delete g_pVideoCaptureDump;
  g_pVideoCaptureDump = nullptr;
}
