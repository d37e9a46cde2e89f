// The preview: a thread that presents the preview image into the preview window at the frame
// rate (an X11 window or an in-process surface, both through platform/window), stretched to
// the window's client area. Every render mode uses this thread.
#include "base/log/AppLog.h"
#include "engine/SourceManager.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

void CSourceManager::RenderPreviewFrame(platform::WindowPresenter& presenter) {
  platform::AutoLock lock(m_csPreviewImage);
  if (!m_pPreviewImage || m_pPreviewImage->IsNull()) return;
  platform::ImageView view;
  view.bits = m_pPreviewImage->GetBitmapMemory();
  view.width = m_pPreviewImage->GetWidth();
  view.height = m_pPreviewImage->GetHeight();
  view.bitCount = m_pPreviewImage->GetBPP();
  view.stride = m_pPreviewImage->GetStride();
  view.bottomUp = !m_pPreviewImage->IsTopDown();
  if (presenter.Present(view)) m_nPreviewFrames.fetch_add(1);
}

void CSourceManager::RenderThread() {
  static const char* kName = "CSourceControlManager::RenderThread";
  ORV_LOG(LOG_TRACE, "%s. Start", kName);
  const HWND hWnd = m_hBgWnd.load();
  {
    platform::WindowPresenter presenter;
    if (!presenter.Init(hWnd)) ORV_LOG(LOG_ERROR, "%s The preview window 0x%x cannot be drawn into.", kName, hWnd);
    RunEngineFrameLoop(kName, m_bStopRender, [&] { RenderPreviewFrame(presenter); });
  }
  // The window repaints itself without the preview.
  platform::InvalidateRect(hWnd, nullptr, TRUE);
  ORV_LOG(LOG_TRACE, "%s Exit.", kName);
  m_bRenderRunning.store(false);
}

void CSourceManager::StartPreview(const char* pszName) {
  std::lock_guard<std::mutex> lock(m_csRender);
  m_bStopRender.store(false);
  ORV_LOG(LOG_TRACE, m_nRenderMode == 0 ? "%s, use gdi render mode." : "%s, use vmr render mode.", pszName);
  if (m_bRenderRunning.load()) return;  // one preview thread
  if (m_hRenderThread.joinable()) m_hRenderThread.join();  // one that ended by itself
  m_bRenderRunning.store(true);
  try {
    m_hRenderThread = std::thread([this] { RenderThread(); });
  } catch (const std::system_error&) {
    m_bRenderRunning.store(false);
    ORV_LOG(LOG_ERROR, "%s The render thread cannot be started.", pszName);
  }
}

int CSourceManager::EnableRenderThread(BOOL bEnable) {
  if (bEnable) {
    StartPreview("CSourceControlManager::EnableRenderThread");
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_csRender);
  m_bStopRender.store(true);
  if (m_hRenderThread.joinable()) m_hRenderThread.join();
  return 0;
}
