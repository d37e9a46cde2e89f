#include "engine/layers/LayerFactory.h"

#include <new>

#include "base/log/AppLog.h"
#include "engine/layers/CameraManager.h"
#include "engine/layers/GameManager.h"
#include "engine/layers/PictureManager.h"
#include "engine/layers/RegionManager.h"
#include "engine/layers/TextManager.h"
#include "engine/layers/VideoManager.h"

namespace {

class CEngineLayerFactory : public ILayerFactory {
 public:
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override {
    ppLayer->reset();
    // Each layer type adds its class here (one line) as it is built.
    CLayerBase* layer = nullptr;
    switch (nType) {
      case LAYER_GAME: layer = new (std::nothrow) CGameManager(); break;
      case LAYER_REGION: layer = new (std::nothrow) CRegionManager(); break;
      case LAYER_TEXT: layer = new (std::nothrow) CTextManager(); break;
      case LAYER_PICTURE: layer = new (std::nothrow) CPictureManager(); break;
      case LAYER_VIDEO: layer = new (std::nothrow) CVideoManager(); break;
      case LAYER_CAMERA: layer = new (std::nothrow) CCameraManager(); break;
      default:
        ORV_LOG(LOG_ERROR, "%s Layer type %d is not available.", "CEngineLayerFactory::CreateLayer", nType);
        return -1;
    }
    if (!layer) return -8;
    ppLayer->reset(layer);
    return 0;
  }
};

}  // namespace

ILayerFactory* DefaultLayerFactory() {
  static CEngineLayerFactory factory;
  return &factory;
}
