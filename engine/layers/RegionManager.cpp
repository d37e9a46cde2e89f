#include "engine/layers/RegionManager.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "base/log/AppLog.h"
#include "engine/GlobalSetting.h"
#include "platform/window/window.h"

namespace {

const LAYER_NAMES kRegionNames{"CRegionManager", "Region", "%s, nRegionImageWidth == 0 || nRegionImageHeight == 0",
                               "FrameDataThread", nullptr};

}  // namespace

CRegionManager::CRegionManager() : CLayerSource<REGIONSOURCEINFO>(LAYER_REGION, kRegionNames, true) {}

CRegionManager::~CRegionManager() {
  // The frame thread uses the capture and the source image: it goes first.
  StopFrameThread();
  m_pCapture.reset();
}

int CRegionManager::CheckRecord(const REGIONSOURCEINFO& info) {
  const std::string name = Name("SetInfo");
  if (!info.hWnd) {
    if (info.left < 0 || info.top < 0 || info.right < 0 || info.bottom < 0 || info.left > info.right ||
        info.top > info.bottom) {
      ORV_LOG(LOG_ERROR, "%s. Invalid screen region.(%d,%d,%d,%d).", name.c_str(), info.left, info.top, info.right,
              info.bottom);
      return -37;
    }
    return 0;
  }
  RECT rc;
  if (!platform::IsWindow(info.hWnd) || !platform::GetClientRect(info.hWnd, &rc)) {
    ORV_LOG(LOG_ERROR, "%s Invalid window. hWnd = 0x%x", name.c_str(), info.hWnd);
    return -7;
  }
  return 0;
}

void CRegionManager::OnRecordAccepted(const REGIONSOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  ORV_LOG(LOG_TRACE, "%s Layer Window:0x%x, %dx%d, Region Pos: (%d,%d,%d,%d), hWnd = 0x%x", Name("SetInfo").c_str(),
          info.hLayerWnd, w, h, info.left, info.top, info.right, info.bottom, info.hWnd);
}

int CRegionManager::CurrentFrameRate() {
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  return FrameRateOfIndex(gs.VideoSetting.FrameRate);
}

bool CRegionManager::BuildCapture(HWND hWnd, const RECT& rcRegion, int nFps,
                                  std::unique_ptr<CGDIWndCapture>* ppCapture, std::unique_ptr<CImage>* ppSource) {
  ppCapture->reset(new (std::nothrow) CGDIWndCapture());
  ppSource->reset();
  if (!*ppCapture) return false;
  // A window is captured whole with its frame; a rectangle from the desktop window.
  const int nRet = hWnd ? (*ppCapture)->Init(hWnd, nFps, FALSE, nullptr)
                        : (*ppCapture)->Init(platform::GetDesktopWindow(), nFps, FALSE, &rcRegion);
  int w = 0, h = 0, bpp = 0;
  (*ppCapture)->GetFrameInfo(&w, &h, &bpp);
  if (w > 0 && h > 0) {
    std::unique_ptr<CImage> source(new (std::nothrow) CImage());
    if (source && source->Create(w, h, 24)) *ppSource = std::move(source);
  }
  return nRet == 0;
}

int CRegionManager::Start() {
  if (IsFrameThreadRunning()) return 2;
  const int nCheck = CheckRecordForStart();
  if (nCheck < 0) return nCheck;
  REGIONSOURCEINFO info{};
  GetInfo(&info);
  const RECT rc{info.left, info.top, info.right, info.bottom};
  std::unique_ptr<CGDIWndCapture> capture;
  std::unique_ptr<CImage> source;
  // A capture that cannot be set up yields no frames: the layer stays black.
  BuildCapture(info.hWnd, rc, CurrentFrameRate(), &capture, &source);
  {
    platform::AutoLock lock(m_csSource);
    m_pCapture = std::move(capture);
    m_pSourceImage = std::move(source);
    m_bNewestInLayer = false;
    m_hCaptureWnd = info.hWnd;
    m_rcCapture = rc;
    m_bWindowGone = false;
  }
  if (m_pCapture) m_pCapture->Start();
  return StartFrameThread() ? 0 : -1;
}

int CRegionManager::CheckFollowedWindow() {
  if (!m_hCaptureWnd || m_bWindowGone) return -1;
  {
    platform::AutoLock lock(m_csSource);
    if (!m_pSourceImage) return -1;
  }
  // Asked once per frame: the rectangle first, the other questions only when it tells of a
  // change (a window without a rectangle may be gone; a minimised one is not rebuilt).
  RECT rc{};
  if (!platform::GetWindowRect(m_hCaptureWnd, &rc)) {
    if (!platform::IsWindow(m_hCaptureWnd)) {
      // Closed: black from now on; the handle is not looked at again.
      platform::AutoLock lock(m_csSource);
      std::memset(m_pSourceImage->GetBitmapMemory(), 0, m_pSourceImage->GetBitmapSize());
      m_bWindowGone = true;
    }
    return -1;
  }
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  w -= w % 4;
  h -= h % 2;
  int sw = 0, sh = 0;
  GetSourceImageSize(&sw, &sh);
  if (w <= 0 || h <= 0 || (w == sw && h == sh)) return -1;
  if (platform::IsIconic(m_hCaptureWnd)) return -1;  // the last picture stays

  // Resized: a new capture of the new size. When it cannot be set up the old one goes on.
  std::unique_ptr<CGDIWndCapture> capture;
  std::unique_ptr<CImage> source;
  const int nFps = m_pCapture ? m_pCapture->m_nFps.load() : CurrentFrameRate();
  if (!BuildCapture(m_hCaptureWnd, m_rcCapture, nFps, &capture, &source) || !source) {
    ORV_LOG(LOG_ERROR, "%s The capture of window 0x%x could not be rebuilt at %dx%d.", Name("CheckFollowedWindow").c_str(),
            m_hCaptureWnd, w, h);
    return -1;
  }
  m_pCapture.reset();  // stops the old capture thread
  capture->Start();
  platform::AutoLock lock(m_csSource);
  m_pCapture = std::move(capture);
  m_bNewestInLayer = false;
  m_pSourceImage = std::move(source);
  return 0;
}

void CRegionManager::GetSourceImageSize(int* pWidth, int* pHeight) {
  platform::AutoLock lock(m_csSource);
  *pWidth = m_pSourceImage ? m_pSourceImage->GetWidth() : 0;
  *pHeight = m_pSourceImage ? m_pSourceImage->GetHeight() : 0;
}

bool CRegionManager::GetSourceSize(int* pWidth, int* pHeight) {
  GetSourceImageSize(pWidth, pHeight);
  return *pWidth > 0 && *pHeight > 0;
}

void CRegionManager::ProduceFrame() {
  // Capture and layer run at the same rate.
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  if (m_pCapture && IsFrameRateIndex(gs.VideoSetting.FrameRate)) {
    const int nFps = FrameRateOfIndex(gs.VideoSetting.FrameRate);
    if (m_pCapture->m_nFps.load() != nFps) m_pCapture->m_nFps.store(nFps);
  }
  if (m_hCaptureWnd && CheckFollowedWindow() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  platform::AutoLock lockImage(ImageLock());
  {
    // A grab swapped into the layer's picture goes back to the capture first: the picture may
    // be made anew at another size just below.
    platform::AutoLock lock(m_csSource);
    if (m_bNewestInLayer && m_pCapture && m_pLayerImage) m_pCapture->ReturnFrame(m_pLayerImage.get());
    m_bNewestInLayer = false;
  }
  CImage* image = CreateResizeImageWithCurLayerInfo();
  platform::AutoLock lock(m_csSource);
  if (!image || !m_pSourceImage) return;
  // The newest grab goes straight into the layer's picture: a picture of the grab's own size
  // is exchanged with it, another is scaled from it. The black source image stands for a
  // window that is gone.
  if (!m_bWindowGone && m_pCapture) {
    if (m_pCapture->SwapFrame(image) == 1) {
      m_bNewestInLayer = true;
      return;
    }
    if (m_pCapture->ReadFrame([&](const CImage& frame) { ResizeImage(frame, *image); }) == 0) return;
  }
  ResizeImage(*m_pSourceImage, *image);
}
