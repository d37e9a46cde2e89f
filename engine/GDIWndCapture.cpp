#include "engine/GDIWndCapture.h"

#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"
#include "engine/layers/LayerBase.h"
#include "platform/win/debug.h"
#include "platform/window/window.h"

CGDIWndCapture::CGDIWndCapture() = default;

CGDIWndCapture::~CGDIWndCapture() {
  StopThread();
  Uninit();
}

void CGDIWndCapture::StopThread() {
  m_bStop.store(true);
  if (m_Thread.joinable()) m_Thread.join();
}

int CGDIWndCapture::Init(HWND hWnd, int nFps, BOOL bClientArea, const RECT* pRegion) {
  m_hWnd = hWnd;
  m_nFps.store(nFps);
  m_bClientArea = bClientArea;
  Uninit();

  platform::CaptureArea area;
  RECT rc{};
  if (bClientArea) {
    platform::GetClientRect(hWnd, &rc);
    area = platform::CaptureArea::ClientArea;
    platform::OutputDebugString("Capture window client area.\n");
  } else if (pRegion) {
    rc = *pRegion;
    area = platform::CaptureArea::ScreenRect;
    platform::OutputDebugString("Capture Desktop Region.\n");
  } else {
    RECT wr{};
    platform::GetWindowRect(hWnd, &wr);
    rc = RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
    area = platform::CaptureArea::WholeWindow;
    platform::OutputDebugString("Capture window non client area.\n");
  }
  m_rcRegion = rc;

  // Setting up opens an X connection, which fails now and then under load: a few tries.
  for (int attempt = 0; attempt < kInitAttempts && !m_bPrepared; ++attempt) {
    if (attempt > 0) {
      if (area != platform::CaptureArea::ScreenRect && !platform::IsWindow(hWnd)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    }
    m_bPrepared = m_Capture.Init(hWnd, area, area == platform::CaptureArea::ScreenRect ? &rc : nullptr) != FALSE;
  }
  if (m_bPrepared) {
    // The capture's own size (width rounded down to 4, height to even) rules.
    m_nWidth = m_Capture.Width();
    m_nHeight = m_Capture.Height();
    m_dwSizeImage = static_cast<DWORD>(m_Capture.ImageSize());
    // Width a multiple of 4: rows without padding, as the grab writes them.
    const bool made = m_nWidth > 0 && m_nHeight > 0 && m_DIBBits.Create(m_nWidth, m_nHeight, 24);
    platform::AutoLock lock(m_csFrame);
    if (made) m_FrameBuffer.Create(m_nWidth, m_nHeight, 24);
    m_bFrameFresh = m_bFrameTaken = false;
  } else {
    m_nWidth = m_nHeight = 0;
    m_dwSizeImage = 0;
    ORV_LOG(LOG_ERROR, "%s, Init failed, hWnd = 0x%x, Region = (%d,%d,%d,%d).", "CGDIWndCapture::Init", hWnd,
            rc.left, rc.top, rc.right, rc.bottom);
    return -1;
  }
  ORV_LOG(LOG_TRACE,
          "%s, Init successful, width = %d, height = %d, biBitCount = %d, Region = (%d,%d,%d,%d), CaptureFps = %d, "
          "WindowClientAera = %d.",
          "CGDIWndCapture::Init", m_nWidth, m_nHeight, 24, rc.left, rc.top, rc.right, rc.bottom, m_nFps.load(),
          m_bClientArea);
  return 0;
}

int CGDIWndCapture::Uninit() {
  m_Capture.Uninit();
  m_bPrepared = false;
  m_DIBBits.Destroy();
  {
    platform::AutoLock lock(m_csFrame);
    m_FrameBuffer.Destroy();
  }
  ORV_LOG(LOG_TRACE, "%s, Uninit successful.", "CGDIWndCapture::Uninit");
  return 0;
}

int CGDIWndCapture::Start() {
  if (m_Thread.joinable()) {
    if (!m_bStop.load()) return 2;
    m_Thread.join();
  }
  m_bStop.store(false);
  try {
    m_Thread = std::thread([this] {
      SetThreadTimeCritical();
      CaptureThreadProc(this);
    });
  } catch (const std::system_error&) {
    m_bStop.store(true);
    return -1;
  }
  return 0;
}

int CGDIWndCapture::CaptureFrame() {
  // Gone and minimised windows are told by the grab itself (one request, no extra round trip).
  if (!m_hWnd || !m_bPrepared || m_DIBBits.IsNull() || m_nWidth <= 0 || m_nHeight <= 0 ||
      m_Capture.Capture(m_DIBBits.GetBitmapMemory(), platform::CaptureCursor{true, m_ptCursorOffset, false}) != 0) {
    platform::OutputDebugString("windows is minimized or data has not been initialized.\n");
    return -1;
  }
  // The whole new picture becomes the frame buffer; the old buffer takes the next grab.
  platform::AutoLock lock(m_csFrame);
  std::swap(m_FrameBuffer, m_DIBBits);
  m_bFrameFresh = true;
  m_bFrameTaken = false;
  return 0;
}

int CGDIWndCapture::SwapFrame(CImage* pDst) {
  if (!pDst || pDst->IsNull()) return -7;
  platform::AutoLock lock(m_csFrame);
  if (m_FrameBuffer.IsNull() || pDst->GetWidth() != m_nWidth || pDst->GetHeight() != m_nHeight ||
      pDst->GetBPP() != 24 || pDst->IsTopDown())
    return -7;
  if (!m_bFrameFresh) return 0;
  std::swap(*pDst, m_FrameBuffer);
  m_bFrameFresh = false;
  m_bFrameTaken = true;
  return 1;
}

int CGDIWndCapture::ReturnFrame(CImage* pSrc) {
  if (!pSrc || pSrc->IsNull()) return -7;
  platform::AutoLock lock(m_csFrame);
  if (!m_bFrameTaken) return 0;
  if (m_FrameBuffer.IsNull() || pSrc->GetWidth() != m_nWidth || pSrc->GetHeight() != m_nHeight ||
      pSrc->GetBPP() != 24 || pSrc->IsTopDown())
    return -7;
  std::swap(*pSrc, m_FrameBuffer);
  m_bFrameTaken = false;
  m_bFrameFresh = true;
  return 1;
}

int CGDIWndCapture::GetFrame(CImage* pDst) {
  if (!pDst || pDst->IsNull()) return -7;
  platform::AutoLock lock(m_csFrame);
  if (m_FrameBuffer.IsNull() || m_bFrameTaken) return -7;
  // Only a target of exactly this picture's layout takes it.
  if (pDst->GetWidth() != m_nWidth || pDst->GetHeight() != m_nHeight || pDst->GetBPP() != 24 || pDst->IsTopDown() ||
      pDst->GetBitmapSize() < m_FrameBuffer.GetBitmapSize())
    return -7;
  std::memcpy(pDst->GetBitmapMemory(), m_FrameBuffer.GetBitmapMemory(), m_FrameBuffer.GetBitmapSize());
  return 0;
}

int CGDIWndCapture::GetFrameInfo(int* pWidth, int* pHeight, int* pBitCount) {
  if (!pWidth || !pHeight || !pBitCount) return -7;
  *pWidth = m_nWidth;
  *pHeight = m_nHeight;
  *pBitCount = 24;
  return 0;
}

void CGDIWndCapture::CaptureThreadProc(CGDIWndCapture* pThis) {
  static const char* kName = "CGDIWndCapture::CaptureThreadProc";
  const int nFps = pThis->m_nFps.load();
  ORV_LOG(LOG_TRACE, "%s begin frame rate: %d", kName, nFps);
  CFramePacer pacer(kName);
  pacer.SkipBeginLine(nFps);
  pacer.Run(
      pThis->m_bStop, [pThis] { return pThis->m_nFps.load(); }, [pThis] { pThis->CaptureFrame(); });
}
