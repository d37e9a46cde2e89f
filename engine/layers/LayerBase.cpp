#include "engine/layers/LayerBase.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"
#include "engine/GlobalSetting.h"
#include "platform/win/debug.h"
#include "platform/window/window.h"

void RunEngineFrameLoop(const char* pszName, const std::atomic<bool>& stop, const std::function<void()>& produceFrame) {
  int nRate = kFallbackFrameRate;
  CFramePacer pacer(pszName);
  pacer.Run(
      stop,
      [&nRate] {
        GLOBALSETTING gs{};
        if (GetGlobalSetting(&gs) == 0 && IsFrameRateIndex(gs.VideoSetting.FrameRate))
          nRate = FrameRateOfIndex(gs.VideoSetting.FrameRate);
        return nRate;
      },
      produceFrame);
}

void SetThreadTimeCritical() {
  // A lower nice value for this thread only; refused without the right, which is fine.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

CLayerBase::CLayerBase(int nType, const LAYER_NAMES& names, bool bHasKeepRatio)
    : m_nType(nType),
      m_szClass(names.pszClass),
      m_names(names),
      m_szGeometryName(names.pszGeometryName ? std::string(names.pszGeometryName)
                                             : m_szClass + "::UpdateRenderEncodePosSize"),
      m_bHasKeepRatio(bHasKeepRatio) {}

CLayerBase::~CLayerBase() { StopFrameThread(); }

HWND CLayerBase::GetLayerWnd() {
  platform::AutoLock lock(m_csInfo);
  if (!m_bInfoSet.load()) {
    std::string line = std::string("%s: ") + m_names.pszInfoWord + " Information has not been initialized.";
    ORV_LOG(LOG_TRACE, line.c_str(), Name("GetLayerWnd").c_str());
    return 0;
  }
  return m_hRecordLayerWnd;
}

bool CLayerBase::GetRecordWindows(HWND* phBgWnd, HWND* phLayerWnd) {
  platform::AutoLock lock(m_csInfo);
  if (!m_bInfoSet.load()) return false;
  *phBgWnd = m_hRecordBgWnd;
  *phLayerWnd = m_hRecordLayerWnd;
  return true;
}

void CLayerBase::BeginPause() {
  m_PauseEvent.Reset();
  m_bPauseAck.store(0);
  m_bPause.store(1);
}

bool CLayerBase::WaitPauseAck(std::chrono::steady_clock::time_point deadline) {
  // Short slices, so that a frame thread ending meanwhile is noticed.
  for (;;) {
    if (!IsFrameThreadRunning() || m_PauseEvent.IsSet()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    m_PauseEvent.Wait(static_cast<DWORD>(std::min<long long>(left + 1, 20)));
  }
}

int CLayerBase::Pause() {
  BeginPause();
  if (!WaitPauseAck(std::chrono::steady_clock::now() + std::chrono::milliseconds(kPauseWaitMs)))
    ORV_LOG(LOG_ERROR, "%s The frame thread did not acknowledge within %u ms.", Name("Pause").c_str(), kPauseWaitMs);
  return 0;
}

void CLayerBase::SetKeepRatio(BOOL bKeepRatio) {
  if (m_bHasKeepRatio) m_bKeepRatio.store(bKeepRatio);
}

int CLayerBase::GetRenderEncodePosSize(int* pPicLeft, int* pPicTop, int* pPicWidth, int* pPicHeight, int* pFrameLeft,
                                       int* pFrameTop, int* pFrameWidth, int* pFrameHeight) {
  platform::AutoLock lock(m_csPos);
  *pPicLeft = m_pos.nPicLeft;
  *pPicTop = m_pos.nPicTop;
  *pPicWidth = m_pos.nPicWidth;
  *pPicHeight = m_pos.nPicHeight;
  *pFrameLeft = m_pos.nFrameLeft;
  *pFrameTop = m_pos.nFrameTop;
  *pFrameWidth = m_pos.nFrameWidth;
  *pFrameHeight = m_pos.nFrameHeight;
  return 0;
}

LAYER_POSITIONS CLayerBase::GetPositions() {
  platform::AutoLock lock(m_csPos);
  return m_pos;
}

int CLayerBase::UpdateRenderEncodePosSize() {
  // Paused: acknowledge once and keep the positions.
  if (m_bPause.load()) {
    if (!m_bPauseAck.load()) {
      m_PauseEvent.Set();
      m_bPauseAck.store(1);
    }
    return 3;
  }
  HWND hBg = 0, hLayer = 0;
  LAYER_GEOMETRY_INPUT in;
  if (!GetRecordWindows(&hBg, &hLayer) || !platform::GetWindowRect(hBg, &in.rcBg) ||
      !platform::GetWindowRect(hLayer, &in.rcLayer))
    return -1;
  in.bWholeLayer = !m_names.pszSourceSizeLine;
  if (!in.bWholeLayer && !GetSourceSize(&in.nSrcWidth, &in.nSrcHeight)) in.nSrcWidth = in.nSrcHeight = 0;
  in.bKeepRatio = m_bKeepRatio.load() != 0;
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  const ResolutionSize size = ResolutionOfIndex(gs.VideoSetting.Resolution);
  in.nEncodeWidth = size.nWidth;
  in.nEncodeHeight = size.nHeight;

  LAYER_POSITIONS pos;
  const char* name = m_szGeometryName.c_str();
  switch (ComputeLayerGeometry(in, &pos)) {
    case LAYER_GEOMETRY_OK:
      break;
    case LAYER_GEOMETRY_NO_LAYER_SIZE:
      ORV_LOG(LOG_ERROR, "%s, nLayerWidth == 0 || nLayerHeight == 0", name);
      return E_FAIL;
    case LAYER_GEOMETRY_NO_SOURCE_SIZE:
      ORV_LOG(LOG_ERROR, m_names.pszSourceSizeLine, name);
      return E_FAIL;
    case LAYER_GEOMETRY_NO_BG_SIZE:
      ORV_LOG(LOG_ERROR, "%s, nBgWidth == 0 || nBgHeight == 0", name);
      return E_FAIL;
  }
  platform::AutoLock lock(m_csPos);
  m_pos = pos;
  return 0;
}

CImage* CLayerBase::CreateResizeImageWithCurLayerInfo() {
  UpdateRenderEncodePosSize();
  int w, h;
  {
    platform::AutoLock lock(m_csPos);
    w = m_pos.nPicWidth;
    h = m_pos.nPicHeight;
  }
  if (w <= 0 || h <= 0) return m_pLayerImage.get();
  const int bpp = LayerImageBPP();
  const DWORD flags = bpp == 32 ? CImage::createAlphaChannel : 0;
  if (!m_pLayerImage) {
    std::unique_ptr<CImage> image(new (std::nothrow) CImage());
    if (!image || !image->Create(w, h, bpp, flags)) return nullptr;
    m_pLayerImage = std::move(image);
    return m_pLayerImage.get();
  }
  if (m_pLayerImage->GetWidth() == w && m_pLayerImage->GetHeight() == h) return m_pLayerImage.get();
  const int oldW = m_pLayerImage->GetWidth(), oldH = m_pLayerImage->GetHeight();
  m_pLayerImage->Destroy();
  if (!m_pLayerImage->Create(w, h, bpp, flags)) {
    m_pLayerImage.reset();
    return nullptr;
  }
  ORV_LOG(LOG_DETAIL, "%s Encode resolution has been change.(%dx%d -> %dx%d).",
          Name("CreateResizeImageWithCurLayerInfo").c_str(), oldW, oldH, w, h);
  return m_pLayerImage.get();
}

bool CLayerBase::ResizeImage(const CImage& src, CImage& dst) {
  if (src.IsNull() || dst.IsNull()) return false;
  if (src.GetWidth() == dst.GetWidth() && src.GetHeight() == dst.GetHeight() && src.GetBPP() == dst.GetBPP() &&
      src.IsTopDown() == dst.IsTopDown()) {
    std::memcpy(dst.GetBitmapMemory(), src.GetBitmapMemory(), dst.GetBitmapSize());
    return true;
  }
  return m_Scaler.Scale(src, dst, platform::gdi::ScaleFilter::FastBilinear);
}

int CLayerBase::CheckRecordForStart(const char* pszLine) {
  if (m_bInfoSet.load()) return 0;
  std::string line =
      pszLine ? std::string(pszLine) : std::string("%s: ") + m_names.pszInfoWord + " Information has not been initialized.";
  ORV_LOG(LOG_TRACE, line.c_str(), Name("Start").c_str());
  return -34;
}

int CLayerBase::CheckCommonRecord(const void* pRecord, HWND hBgWnd, HWND hLayerWnd) {
  if (!pRecord) return -7;
  RECT rc;
  if (!hLayerWnd || !platform::GetClientRect(hLayerWnd, &rc)) {
    ORV_LOG(LOG_ERROR, "%s: Invalid layer window handle(0x%x).", Name("SetInfo").c_str(), hLayerWnd);
    return -29;
  }
  if (!hBgWnd || !platform::GetClientRect(hBgWnd, &rc)) {
    ORV_LOG(LOG_ERROR, "%s: Invalid background window handle(0x%x).", Name("SetInfo").c_str(), hBgWnd);
    return -28;
  }
  return 0;
}

void CLayerBase::ClientSize(HWND hwnd, int* pWidth, int* pHeight) {
  RECT rc{};
  if (!platform::GetClientRect(hwnd, &rc)) rc = RECT{};
  *pWidth = rc.right - rc.left;
  *pHeight = rc.bottom - rc.top;
}

bool CLayerBase::StartFrameThread() {
  if (m_FrameThread.joinable()) return false;
  m_bStop.store(false);
  m_bThreadRunning.store(1);  // running from now on, so that a pause waits for it
  try {
    m_FrameThread = std::thread([this] { FrameThreadMain(); });
  } catch (const std::system_error&) {
    m_bThreadRunning.store(0);
    return false;
  }
  return true;
}

void CLayerBase::StopFrameThread() {
  m_bStop.store(true);
  if (m_FrameThread.joinable()) m_FrameThread.join();
}

void CLayerBase::FrameThreadMain() {
  SetThreadTimeCritical();
  FrameDataThread();
  m_bThreadRunning.store(0);
}

void CLayerBase::FrameDataThread() {
  const std::string name = Name(m_names.pszThreadName);
  platform::OutputDebugString((name + " Start.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Start.", name.c_str());
  RunEngineFrameLoop(name.c_str(), m_bStop, [this] {
    ProduceFrame();
    CountFrame();
  });
  platform::OutputDebugString((name + " Exit.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Exit.", name.c_str());
}
