// The compositor side of the scene: the overlay thread, the encode and preview images, the
// shared encode frame and the preview. The drawing of the layers, the shared frame block, the
// snapshot and the preview's render thread are added with the compositor.
#include <cstring>
#include <new>

#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "engine/SourceManager.h"
#include "platform/win/debug.h"

void CSourceManager::OverlayThread() {
  static const char* kName = "CSourceControlManager::OverlayThread";
  SetThreadTimeCritical();
  ORV_LOG(LOG_TRACE, "%s Start.", kName);
  RunEngineFrameLoop(kName, m_bStopOverlay, [this] {
    ComposeFrame();
    m_nOverlayFrames.fetch_add(1);
  });
  platform::OutputDebugString("OverlayThread Exit.\n");
  ORV_LOG(LOG_TRACE, "%s Exit.", kName);
}

void CSourceManager::ComposeFrame() {
  platform::AutoLock lockImage(m_csEncodeImage);
  if (m_pEncodeImage) std::memset(m_pEncodeImage->GetBitmapMemory(), 0, m_pEncodeImage->GetBitmapSize());
  platform::AutoLock lockList(m_csLayerList);
  const HWND hSelected = m_hSelectedLayerWnd.load();
  for (auto& e : m_LayerList) {
    CLayerBase* layer = e.pManager.get();
    if (!layer) continue;
    HWND hBg = 0, hLayer = 0;
    layer->GetRecordWindows(&hBg, &hLayer);
    platform::AutoLock lockLayer(layer->ImageLock());
    const LAYER_POSITIONS pos = layer->GetPositions();
    if (hSelected && hLayer == hSelected) {
      platform::AutoLock lockSel(m_csSelected);
      m_rcSelected = RECT{pos.nFrameLeft, pos.nFrameTop, pos.nFrameWidth, pos.nFrameHeight};
    }
  }
}

int CSourceManager::UpdateEncodeImage(int nWidth, int nHeight) {
  static const char* kName = "CSourceControlManager::UpdateEncodeImage";
  if (nWidth < 1 || nHeight < 1) return -7;
  platform::AutoLock lock(m_csEncodeImage);
  if (!m_pEncodeImage) {
    std::unique_ptr<CImage> encode(new (std::nothrow) CImage()), preview(new (std::nothrow) CImage());
    if (!encode || !preview || !encode->Create(nWidth, nHeight, 24) || !preview->Create(nWidth, nHeight, 24))
      return -8;
    m_pEncodeImage = std::move(encode);
    platform::AutoLock lockPreview(m_csPreviewImage);
    m_pPreviewImage = std::move(preview);
    ORV_LOG(LOG_TRACE, "%s nWidth = %d, nHeight = %d.", kName, nWidth, nHeight);
    return 0;
  }
  const int nPreWidth = m_pEncodeImage->GetWidth(), nPreHeight = m_pEncodeImage->GetHeight();
  if (nPreWidth == nWidth && nPreHeight == nHeight) return 0;
  m_pEncodeImage->Destroy();
  if (!m_pEncodeImage->Create(nWidth, nHeight, 24)) {
    m_pEncodeImage.reset();
    return -8;
  }
  platform::AutoLock lockPreview(m_csPreviewImage);
  if (!m_pPreviewImage) m_pPreviewImage.reset(new (std::nothrow) CImage());
  if (m_pPreviewImage) {
    m_pPreviewImage->Destroy();
    if (!m_pPreviewImage->Create(nWidth, nHeight, 24)) m_pPreviewImage.reset();
  }
  ORV_LOG(LOG_TRACE, "%s nPreWidth = %d, nPreHeight = %d -> nWidth = %d, nHeight = %d.", kName, nPreWidth,
          nPreHeight, nWidth, nHeight);
  return 0;
}

bool CSourceManager::GetEncodeImageSize(int* pWidth, int* pHeight) {
  platform::AutoLock lock(m_csEncodeImage);
  if (!m_pEncodeImage) return false;
  *pWidth = m_pEncodeImage->GetWidth();
  *pHeight = m_pEncodeImage->GetHeight();
  return true;
}

int CSourceManager::InitOverlayEncode() {
  // The shared encode frame comes with the compositor.
  ORV_LOG(LOG_ERROR, "%s The shared encode frame is not available.", "CSourceControlManager::InitOverlayEncode");
  return -1;
}

int CSourceManager::StopOverlayEncode() {
  {
    platform::AutoLock lock(m_csEncodeBlock);
    m_pEncodeView = nullptr;
    m_pEncodeBlock.reset();
  }
  ClearLiveStatus();
  m_bEncoding.store(0);
  return 0;
}

int CSourceManager::GenerateSnatshot() {
  // The snapshot comes with the compositor.
  ORV_LOG(LOG_ERROR, "%s The snapshot is not available.", "CSourceControlManager::GenerateSnatshot");
  return E_FAIL;
}

int CSourceManager::EnableRenderThread(BOOL bEnable) {
  // The preview's render thread comes with the compositor; the switch is kept.
  m_bStopRender.store(!bEnable);
  if (bEnable)
    ORV_LOG(LOG_TRACE, m_nRenderMode == 0 ? "%s, use gdi render mode." : "%s, use vmr render mode.",
            "CSourceControlManager::EnableRenderThread");
  return 0;
}
