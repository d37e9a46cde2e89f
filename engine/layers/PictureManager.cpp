#include "engine/layers/PictureManager.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

const LAYER_NAMES kPictureNames{"CPictureManager", "Picture", "%s, nPicSrcWidth == 0 || nPicSrcHeight == 0",
                                "FrameDataThread", nullptr};

std::string FileNameOf(const PICTURESOURCEINFO& info) { return platform::FixedWStr(info.szPictureFile); }

}  // namespace

CPictureManager::CPictureManager() : CLayerSource<PICTURESOURCEINFO>(LAYER_PICTURE, kPictureNames, true) {}

CPictureManager::~CPictureManager() { StopFrameThread(); }

int CPictureManager::CheckRecord(const PICTURESOURCEINFO& info) {
  const std::string name = Name("SetInfo");
  const std::string file = FileNameOf(info);
  struct stat st {};
  if (file.empty() || stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    ORV_LOG(LOG_ERROR, "%s The image file is not exit, %s.", name.c_str(), file.c_str());
    return -3;
  }
  // Not a number is out of range too.
  if (!IsLayerTransparency(info.fAlpha)) {
    ORV_LOG(LOG_ERROR, "%s Picture transprent(%.2f) is out of range.", name.c_str(), info.fAlpha);
    return -35;
  }
  return 0;
}

void CPictureManager::OnRecordAccepted(const PICTURESOURCEINFO& info) {
  int w = 0, h = 0;
  ClientSize(info.hLayerWnd, &w, &h);
  ORV_LOG(LOG_TRACE, "%s Layer Window:0x%x, %dx%d. PictureFile:%s. Alpha:%.2f", Name("SetInfo").c_str(),
          info.hLayerWnd, w, h, FileNameOf(info).c_str(), info.fAlpha);
}

int CPictureManager::Start() {
  // The picture is replaced only while no frame thread reads it.
  if (IsFrameThreadRunning()) return 2;
  const int nCheck = CheckRecordForStart();
  if (nCheck < 0) return nCheck;
  const std::string name = Name("Start");
  PICTURESOURCEINFO info{};
  GetInfo(&info);
  CImage loaded;
  std::string error;
  if (loaded.Load(FileNameOf(info), &error) != S_OK) {
    ORV_LOG(LOG_TRACE, "%s: Load picture fail.", name.c_str());
    return -1;
  }
  std::unique_ptr<CImage> source(new (std::nothrow) CImage());
  if (!source) return -1;
  if (loaded.GetBPP() == 32) {
    // Kept whole, with its alpha channel (premultiplied when the layer image is filled).
    if (!source->Create(loaded.GetWidth(), loaded.GetHeight(), 32, CImage::createAlphaChannel)) return -1;
    for (int y = 0; y < loaded.GetHeight(); ++y)
      std::memcpy(source->GetPixelAddress(0, y), loaded.GetPixelAddress(0, y), static_cast<size_t>(loaded.GetWidth()) * 4);
    ORV_LOG(LOG_TRACE, "%s, 32 bit alpha picture.", name.c_str());
  } else {
    // Cut to a width that is a multiple of 4 and an even height.
    const int w = loaded.GetWidth() - loaded.GetWidth() % 4, h = loaded.GetHeight() - loaded.GetHeight() % 2;
    if (w <= 0 || h <= 0 || !source->Create(w, h, 24)) {
      ORV_LOG(LOG_TRACE, "%s: Load picture fail.", name.c_str());
      return -1;
    }
    loaded.BitBlt(*source, 0, 0);
    ORV_LOG(LOG_TRACE, "%s, Not 32 bit alpha picture.", name.c_str());
  }
  const int bpp = source->GetBPP();
  m_pSourceImage = std::move(source);
  m_nSourceBPP.store(bpp);
  return StartFrameThread() ? 0 : -1;
}

void CPictureManager::GetSourceImageInfo(int* pWidth, int* pHeight, int* pBPP) {
  const bool has = m_nSourceBPP.load() != 0;
  *pWidth = has ? m_pSourceImage->GetWidth() : 0;
  *pHeight = has ? m_pSourceImage->GetHeight() : 0;
  *pBPP = m_nSourceBPP.load();
}

bool CPictureManager::GetSourceSize(int* pWidth, int* pHeight) {
  int bpp = 0;
  GetSourceImageInfo(pWidth, pHeight, &bpp);
  return *pWidth > 0 && *pHeight > 0;
}

int CPictureManager::LayerImageBPP() { return m_nSourceBPP.load() == 32 ? 32 : 24; }

int CPictureManager::ResizePicture(const CImage* pSource, CImage* pTarget) {
  if (!pSource || !pTarget || pSource->IsNull() || pTarget->IsNull() || pSource->GetBPP() != pTarget->GetBPP())
    return -7;
  if (pSource->GetWidth() == pTarget->GetWidth() && pSource->GetHeight() == pTarget->GetHeight() &&
      pSource->IsTopDown() != pTarget->IsTopDown())
    return -7;
  if (!ResizeImage(*pSource, *pTarget)) return -1;
  if (pTarget->GetBPP() == 32) platform::gdi::PremultiplyAlpha(*pTarget);
  return 0;
}

CImage* CPictureManager::CreateResizeImageWithCurLayerInfo() {
  CImage* image = CLayerBase::CreateResizeImageWithCurLayerInfo();
  if (!image) {
    m_nFilledWidth = m_nFilledHeight = 0;
    return nullptr;
  }
  // Filled only when made (new, or another size): a steady layer costs no pixel work.
  if (image->GetWidth() != m_nFilledWidth || image->GetHeight() != m_nFilledHeight) {
    if (m_pSourceImage && ResizePicture(m_pSourceImage.get(), image) == 0) {
      m_nFilledWidth = image->GetWidth();
      m_nFilledHeight = image->GetHeight();
    }
  }
  return image;
}

void CPictureManager::ProduceFrame() {
  platform::AutoLock lock(ImageLock());
  CreateResizeImageWithCurLayerInfo();
}
