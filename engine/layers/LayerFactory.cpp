#include "engine/layers/LayerFactory.h"

#include <new>

#include "base/log/AppLog.h"
#include "engine/layers/CameraManager.h"

namespace {

class CEngineLayerFactory : public ILayerFactory {
 public:
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override {
    ppLayer->reset();
    // Each layer type adds its class here as it is built.
    CLayerBase* layer = nullptr;
    switch (nType) {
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
