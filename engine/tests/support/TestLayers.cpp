#include "engine/tests/support/TestLayers.h"

#include <chrono>
#include <new>
#include <thread>

namespace enginetest {

namespace {

const char* kSourceLine = "%s, nTestSrcWidth == 0 || nTestSrcHeight == 0";

LAYER_NAMES NamesOf(int nType) {
  switch (nType) {
    case LAYER_GAME: return {"CTestGameLayer", "Game", kSourceLine, "FrameDataThread", nullptr};
    case LAYER_REGION: return {"CTestRegionLayer", "Region", kSourceLine, "FrameDataThread", nullptr};
    case LAYER_VIDEO: return {"CTestVideoLayer", "Video", kSourceLine, "FrameDataThread", nullptr};
    case LAYER_TEXT: return {"CTestTextLayer", "Text", nullptr, "DataThread", nullptr};
    case LAYER_PICTURE: return {"CTestPictureLayer", "Picture", kSourceLine, "FrameDataThread", nullptr};
    case LAYER_CAMERA: return {"CTestCameraLayer", "Camera", kSourceLine, "FrameDataThread", nullptr};
  }
  return {"CTestLayer", "Test", kSourceLine, "FrameDataThread", nullptr};
}

std::unique_ptr<CImage> MakeSource(int w, int h, int bpp, COLORREF color, BYTE alpha) {
  if (w <= 0 || h <= 0) return nullptr;
  auto image = std::make_unique<CImage>();
  if (!image->Create(w, h, bpp, bpp == 32 ? CImage::createAlphaChannel : 0)) return nullptr;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image->SetPixel(x, y, color, alpha);
  return image;
}

}  // namespace

const char* TestLayerClass(int nType) { return NamesOf(nType).pszClass; }

template <class TBase>
CTestLayerT<TBase>::CTestLayerT(int nType, const LAYER_NAMES& names, bool bKeepRatio, const TestLayerConfig& cfg,
                                std::shared_ptr<TestLayerStats> stats)
    : TBase(nType, names, bKeepRatio), m_cfg(cfg), m_stats(std::move(stats)) {
  m_pSource = MakeSource(cfg.nSrcWidth, cfg.nSrcHeight, cfg.nBPP, cfg.color, cfg.alpha);
  m_stats->nAlive.fetch_add(1);
}

template <class TBase>
CTestLayerT<TBase>::~CTestLayerT() {
  if (m_cfg.nDestroyDelayMs > 0) {
    m_stats->Event("destroying " + this->ClassName());
    std::this_thread::sleep_for(std::chrono::milliseconds(m_cfg.nDestroyDelayMs));
  }
  this->StopFrameThread();
  m_stats->nAlive.fetch_sub(1);
  m_stats->nDestroyed.fetch_add(1);
  m_stats->Event("destroy " + this->ClassName());
}

template <class TBase>
int CTestLayerT<TBase>::Start() {
  if (this->IsFrameThreadRunning()) return 2;
  int nRet = this->CheckRecordForStart();
  if (nRet < 0) return nRet;
  if (m_cfg.bStartFails) return -1;
  return this->StartFrameThread() ? 0 : -1;
}

template <class TBase>
void CTestLayerT<TBase>::SetSourceSize(int nWidth, int nHeight) {
  auto image = MakeSource(nWidth, nHeight, m_cfg.nBPP, m_cfg.color, m_cfg.alpha);
  std::lock_guard<std::mutex> lock(m_srcLock);
  m_pSource = std::move(image);
}

template <class TBase>
bool CTestLayerT<TBase>::GetSourceSize(int* pWidth, int* pHeight) {
  std::lock_guard<std::mutex> lock(m_srcLock);
  if (!m_pSource) return false;
  *pWidth = m_pSource->GetWidth();
  *pHeight = m_pSource->GetHeight();
  return true;
}

template <class TBase>
void CTestLayerT<TBase>::ProduceFrame() {
  if (m_cfg.bStuck) {
    // Busy with its source for ever: never reaches the geometry, ends only when stopped.
    while (!this->StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  if (this->Type() == LAYER_TEXT) {
    this->UpdateRenderEncodePosSize();
    return;
  }
  platform::AutoLock lock(this->ImageLock());
  CImage* image = this->CreateResizeImageWithCurLayerInfo();
  std::lock_guard<std::mutex> srcLock(m_srcLock);
  if (image && m_pSource) this->ResizeImage(*m_pSource, *image);
}

CTestGameLayer::CTestGameLayer(const TestLayerConfig& cfg, std::shared_ptr<TestLayerStats> stats)
    : CTestLayerT<CGameLayerBase>(LAYER_GAME, NamesOf(LAYER_GAME), true, cfg, std::move(stats)) {}

int CTestGameLayer::SnatGameImage() {
  m_stats->nSnat.fetch_add(1);
  return 0;
}

int CTestGameLayer::UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) {
  std::string name;
  for (const WCHAR* p = szGameShortName; p && *p; ++p) name += static_cast<char>(*p);
  m_stats->Event("skin " + std::to_string(bUse) + " " + name + " " + std::to_string(nIndex));
  return 0;
}

template <int nType>
CTestLayer<nType>::CTestLayer(const TestLayerConfig& cfg, std::shared_ptr<TestLayerStats> stats)
    : CTestLayerT<CLayerSource<typename LayerRecordOf<nType>::type>>(nType, NamesOf(nType), nType != LAYER_TEXT, cfg,
                                                                     std::move(stats)) {}

int CTestLayerFactory::CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) {
  ppLayer->reset();
  const TestLayerConfig cfg = config.count(nType) ? config[nType] : TestLayerConfig{};
  if (cfg.nCreateResult < 0) return cfg.nCreateResult;
  CLayerBase* layer = nullptr;
  switch (nType) {
    case LAYER_GAME: layer = new (std::nothrow) CTestGameLayer(cfg, stats); break;
    case LAYER_REGION: layer = new (std::nothrow) CTestLayer<LAYER_REGION>(cfg, stats); break;
    case LAYER_VIDEO: layer = new (std::nothrow) CTestLayer<LAYER_VIDEO>(cfg, stats); break;
    case LAYER_TEXT: layer = new (std::nothrow) CTestLayer<LAYER_TEXT>(cfg, stats); break;
    case LAYER_PICTURE: layer = new (std::nothrow) CTestLayer<LAYER_PICTURE>(cfg, stats); break;
    case LAYER_CAMERA: layer = new (std::nothrow) CTestLayer<LAYER_CAMERA>(cfg, stats); break;
    default: return -1;
  }
  if (!layer) return -8;
  ppLayer->reset(layer);
  nCreated.fetch_add(1);
  return 0;
}

template class CTestLayerT<CGameLayerBase>;
template class CTestLayerT<CLayerSource<REGIONSOURCEINFO>>;
template class CTestLayerT<CLayerSource<VIDEOSOURCEINFO>>;
template class CTestLayerT<CLayerSource<TEXTSOURCEINFO>>;
template class CTestLayerT<CLayerSource<PICTURESOURCEINFO>>;
template class CTestLayerT<CLayerSource<CAMERASOURCEINFO>>;
template class CTestLayer<LAYER_REGION>;
template class CTestLayer<LAYER_VIDEO>;
template class CTestLayer<LAYER_TEXT>;
template class CTestLayer<LAYER_PICTURE>;
template class CTestLayer<LAYER_CAMERA>;

}  // namespace enginetest
