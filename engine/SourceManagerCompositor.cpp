// The compositor side of the scene: the overlay thread, the encode and preview images, the
// shared encode frame and the snapshot. Per frame nothing is allocated: the images are reused
// until the size changes, the fonts of the text layers are kept between frames.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/log/AppLog.h"
#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"
#include "engine/SourceManager.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"

namespace {

// How long a frame waits for the shared frame's lock before it is dropped: a reader that
// keeps the lock costs frames, never the compositor, the layer list or the preview.
constexpr DWORD kEncodeBlockLockMs = 20;

// The source constant alpha of a layer transparency: (1 - fAlpha) x 255, cut toward zero.
BYTE ConstantAlpha(double fAlpha) {
  const double a = (1.0 - fAlpha) * 255.0;
  if (!(a > 0)) return 0;
  if (a >= 255) return 255;
  return static_cast<BYTE>(static_cast<int>(a));
}

// A copy of a layer's record under its record lock (the layer's type fixes the record type).
template <int nType>
bool RecordOf(CLayerBase* layer, typename LayerRecordOf<nType>::type* pOut) {
  return static_cast<CLayerSource<typename LayerRecordOf<nType>::type>*>(layer)->GetInfo(pOut);
}

// The camera border: a pen of nBorderWidth pixels around the picture, kept inside it.
void DrawCameraBorder(CImage& image, const CAMERASOURCEINFO& cam, const LAYER_POSITIONS& pos) {
  if (cam.nBorderWidth < 0) return;
  const int w = cam.nBorderWidth;
  const int h = w - (w + 1) / 2;
  const RECT picture{pos.nPicLeft, pos.nPicTop, pos.nPicLeft + pos.nPicWidth, pos.nPicTop + pos.nPicHeight};
  platform::gdi::DrawRectangle(image, pos.nPicLeft + h, pos.nPicTop + h, pos.nPicWidth - 2 * h,
                               pos.nPicHeight - 2 * h, std::max(w, 1), cam.dwBorderColor & 0xFFFFFF, picture);
}

}  // namespace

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
  CImage* image = m_pEncodeImage.get();
  // The frame starts black; it is cleared just before the first drawing that does not cover it.
  bool bCleared = image == nullptr;
  platform::AutoLock lockList(m_csLayerList);
  const HWND hSelected = m_hSelectedLayerWnd.load();
  for (auto& f : m_TextFonts) f.bVisited = false;
  for (auto& e : m_LayerList) DrawLayer(e, image, hSelected, &bCleared);
  if (!bCleared) std::memset(image->GetBitmapMemory(), 0, image->GetBitmapSize());
  // Fonts of text layers that are gone.
  std::erase_if(m_TextFonts, [](const TEXT_LAYER_FONTS& f) { return !f.bVisited; });
  if (image) CopyToEncodeBlock(*image);
  UpdatePreviewImage();
}

void CSourceManager::DrawLayer(const LAYER_ENTRY& e, CImage* pImage, HWND hSelected, bool* pCleared) {
  CLayerBase* layer = e.pManager.get();
  if (!layer) return;
  // The record first (its lock is released at once), then the image under the image lock.
  HWND hLayer = 0;
  double fAlpha = 0.0;
  CAMERASOURCEINFO cam{};
  TEXTSOURCEINFO text{};
  bool bRecord = false;
  switch (e.nType) {
    case LAYER_GAME:
    case LAYER_REGION: {
      HWND hBg = 0;
      bRecord = layer->GetRecordWindows(&hBg, &hLayer);
      break;
    }
    case LAYER_VIDEO: {
      VIDEOSOURCEINFO v;
      if ((bRecord = RecordOf<LAYER_VIDEO>(layer, &v))) hLayer = v.hLayerWnd, fAlpha = v.fAlpha;
      break;
    }
    case LAYER_PICTURE: {
      PICTURESOURCEINFO p;
      if ((bRecord = RecordOf<LAYER_PICTURE>(layer, &p))) hLayer = p.hLayerWnd, fAlpha = p.fAlpha;
      break;
    }
    case LAYER_CAMERA:
      if ((bRecord = RecordOf<LAYER_CAMERA>(layer, &cam))) hLayer = cam.hLayerWnd, fAlpha = cam.fAlpha;
      break;
    case LAYER_TEXT:
      if ((bRecord = RecordOf<LAYER_TEXT>(layer, &text))) hLayer = text.hLayerWnd;
      break;
    default:
      break;
  }
  if (!bRecord) return;

  platform::AutoLock lockLayer(layer->ImageLock());
  const LAYER_POSITIONS pos = layer->GetPositions();
  const CImage* src = layer->LayerImage();
  const bool bDraws = pImage && ((src && !src->IsNull()) || e.nType == LAYER_TEXT);
  if (bDraws && !*pCleared) {
    // An opaque copy over the whole frame makes the clear needless.
    const bool bCovers = (e.nType == LAYER_GAME || e.nType == LAYER_REGION) && src && !src->IsNull() &&
                         src->GetBPP() == pImage->GetBPP() && pos.nPicLeft <= 0 && pos.nPicTop <= 0 &&
                         pos.nPicLeft + src->GetWidth() >= pImage->GetWidth() &&
                         pos.nPicTop + src->GetHeight() >= pImage->GetHeight();
    if (!bCovers) std::memset(pImage->GetBitmapMemory(), 0, pImage->GetBitmapSize());
    *pCleared = true;
  }
  if (pImage && src && !src->IsNull()) {
    switch (e.nType) {
      case LAYER_GAME:
      case LAYER_REGION:
        src->BitBlt(*pImage, pos.nPicLeft, pos.nPicTop);
        break;
      case LAYER_VIDEO:
      case LAYER_PICTURE:  // with the picture's own premultiplied alpha when it has one
        src->AlphaBlend(*pImage, pos.nPicLeft, pos.nPicTop, ConstantAlpha(fAlpha));
        break;
      case LAYER_CAMERA:
        src->AlphaBlend(*pImage, pos.nPicLeft, pos.nPicTop, ConstantAlpha(fAlpha));
        if (cam.bBorder) DrawCameraBorder(*pImage, cam, pos);
        break;
      default:
        break;
    }
  }
  if (pImage && e.nType == LAYER_TEXT) DrawTextLayer(text, layer, *pImage, pos);
  if (hSelected && hLayer == hSelected) {
    platform::AutoLock lockSel(m_csSelected);
    m_rcSelected = RECT{pos.nFrameLeft, pos.nFrameTop, pos.nFrameWidth, pos.nFrameHeight};
  }
}

void CSourceManager::CopyToEncodeBlock(const CImage& image) {
  static const char* kName = "CSourceControlManager::ComposeFrame";
  platform::AutoLock lock(m_csEncodeBlock);
  if (!m_pEncodeBlock || !m_pEncodeView) return;
  const int w = image.GetWidth(), h = image.GetHeight();
  // The block keeps the size it was made with; another encode size is never written into it.
  if (w != m_nEncodeBlockWidth || h != m_nEncodeBlockHeight) {
    if (!m_bEncodeSizeSkipLogged)
      ORV_LOG(LOG_ERROR, "%s The encode image is %dx%d, the shared frame %dx%d: frames are not copied.", kName, w, h,
              m_nEncodeBlockWidth, m_nEncodeBlockHeight);
    m_bEncodeSizeSkipLogged = true;
    return;
  }
  m_bEncodeSizeSkipLogged = false;
  if (!m_pEncodeBlock->Lock(kEncodeBlockLockMs)) {
    if (m_nEncodeFramesDropped++ == 0)
      ORV_LOG(LOG_ERROR, "%s The shared frame stays locked by its reader: frames are dropped.", kName);
    return;
  }
  if (m_nEncodeFramesDropped) {
    ORV_LOG(LOG_ERROR, "%s %u frames were dropped while the shared frame was locked.", kName,
            m_nEncodeFramesDropped);
    m_nEncodeFramesDropped = 0;
  }
  // Rows of width x 3 bytes from the lowest address: the bottom row first.
  const size_t row = static_cast<size_t>(w) * 3;
  if (static_cast<size_t>(image.GetStride()) == row) {
    std::memcpy(m_pEncodeView, image.GetBitmapMemory(), row * static_cast<size_t>(h));
  } else {
    for (int y = 0; y < h; ++y)
      std::memcpy(m_pEncodeView + row * y, image.GetBitmapMemory() + static_cast<size_t>(image.GetStride()) * y, row);
  }
  m_pEncodeBlock->Unlock();
  m_nEncodeFramesWritten.fetch_add(1);
}

void CSourceManager::UpdatePreviewImage() {
  platform::AutoLock lock(m_csPreviewImage);
  if (!m_pPreviewImage) return;
  const bool bSelected = m_hSelectedLayerWnd.load() != 0;
  const CImage* encode = m_pEncodeImage.get();
  if (encode && !bSelected && encode->GetWidth() == m_pPreviewImage->GetWidth() &&
      encode->GetHeight() == m_pPreviewImage->GetHeight() && encode->GetBPP() == m_pPreviewImage->GetBPP() &&
      encode->IsTopDown() == m_pPreviewImage->IsTopDown()) {
    // The composed frame becomes the preview as it is: the next frame is composed over the
    // other image whole, so nothing needs copying.
    std::swap(m_pEncodeImage, m_pPreviewImage);
    m_bComposedInPreview = true;
    return;
  }
  // The frame of the selection is drawn on a copy: the encode image stays clean.
  if (encode && encode->GetBitmapSize() == m_pPreviewImage->GetBitmapSize())
    std::memcpy(m_pPreviewImage->GetBitmapMemory(), encode->GetBitmapMemory(), m_pPreviewImage->GetBitmapSize());
  m_bComposedInPreview = false;
  if (bSelected) {
    RECT rc;
    {
      platform::AutoLock lockSel(m_csSelected);
      rc = m_rcSelected;
    }
    platform::gdi::DrawRectangle(*m_pPreviewImage, rc.left, rc.top, rc.right, rc.bottom, 2, RGB(255, 255, 255));
  }
}

int CSourceManager::UpdateEncodeImage(int nWidth, int nHeight) {
  static const char* kName = "CSourceControlManager::UpdateEncodeImage";
  if (nWidth < 1 || nHeight < 1) return -7;
  platform::AutoLock lock(m_csEncodeImage);
  m_bComposedInPreview = false;  // both images start black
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
  // Every render mode presents through the render thread, which finds the new preview image
  // by itself: there is no renderer object to rebuild here.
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
  static const char* kName = "CSourceControlManager::InitOverlayEncode";
  platform::AutoLock lockImage(m_csEncodeImage);
  if (!m_pEncodeImage) return -1;
  const int w = m_pEncodeImage->GetWidth(), h = m_pEncodeImage->GetHeight();
  const DWORD size = static_cast<DWORD>(w) * static_cast<DWORD>(h) * 3;
  platform::AutoLock lockBlock(m_csEncodeBlock);
  m_pEncodeView = nullptr;
  m_pEncodeBlock.reset();
  std::unique_ptr<CSharedMemory> block(new (std::nothrow) CSharedMemory(kShareEncodeRGB24, size));
  if (!block) {
    ORV_LOG(LOG_TRACE, "%s Create encode rgb24 shared memory object failed...GetLastError = %d", kName, ENOMEM);
    return -1;
  }
  errno = 0;
  void* view = block->Create();
  if (!view) {
    // Nothing is kept: a failed start leaves no half-made block behind.
    ORV_LOG(LOG_TRACE, "%s Create encode rgb24 shared memory failed...GetLastError = %d", kName, errno);
    return -1;
  }
  m_pEncodeBlock = std::move(block);
  m_pEncodeView = static_cast<BYTE*>(view);
  m_nEncodeBlockWidth = w;
  m_nEncodeBlockHeight = h;
  m_bEncodeSizeSkipLogged = false;
  m_nEncodeFramesDropped = 0;
  ORV_LOG(LOG_TRACE, "%s Create encode rgb24 shared memory success! Shared Memory size = %d", kName,
          static_cast<int>(size));
  return 0;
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
  static const char* kName = "CSourceControlManager::GenerateSnatshot";
  CImage frame;
  {
    platform::AutoLock lock(m_csEncodeImage);
    platform::AutoLock lockPreview(m_csPreviewImage);
    // The last composed frame, without the frame of a selection.
    const CImage* last = m_bComposedInPreview && m_pPreviewImage ? m_pPreviewImage.get() : m_pEncodeImage.get();
    if (!last) return E_FAIL;
    if (!frame.Create(last->GetWidth(), last->GetHeight(), 24)) return E_FAIL;
    std::memcpy(frame.GetBitmapMemory(), last->GetBitmapMemory(), frame.GetBitmapSize());
  }
  CImage small;
  if (!small.Create(320, 180, 24) || !platform::gdi::ScaleImage(frame, small, platform::gdi::ScaleFilter::Bilinear))
    return E_FAIL;
  const std::string folder = platform::GetProgramFolder() + "Temp";
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/temp";
  std::string error;
  if (small.Save(path, platform::gdi::ImageFormat::JPEG, 60, &error) != S_OK)
    ORV_LOG(LOG_ERROR, "%s %s: %s", kName, path.c_str(), error.c_str());
  ORV_LOG(LOG_TRACE, "%s Snatshot file:%s.", kName, path.c_str());
  return 0;
}
