#include "engine/layers/LayerFactory.h"

#include <new>

#include "base/log/AppLog.h"
#include "engine/layers/VideoManager.h"

namespace {

template <class TLayer>
int Make(std::unique_ptr<CLayerBase>* ppLayer) {
  ppLayer->reset(new (std::nothrow) TLayer());
  return *ppLayer ? 0 : -8;
}

class CEngineLayerFactory : public ILayerFactory {
 public:
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override {
    ppLayer->reset();
    // Each layer type adds its class here as it is built.
    if (nType == LAYER_VIDEO) return Make<CVideoManager>(ppLayer);
    ORV_LOG(LOG_ERROR, "%s Layer type %d is not available.", "CEngineLayerFactory::CreateLayer", nType);
    return -1;
  }
};

}  // namespace

ILayerFactory* DefaultLayerFactory() {
  static CEngineLayerFactory factory;
  return &factory;
}
