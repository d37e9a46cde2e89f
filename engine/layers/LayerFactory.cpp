#include "engine/layers/LayerFactory.h"

#include "base/log/AppLog.h"

namespace {

class CEngineLayerFactory : public ILayerFactory {
 public:
  int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) override {
    ppLayer->reset();
    // Each layer type adds its class here as it is built.
    ORV_LOG(LOG_ERROR, "%s Layer type %d is not available.", "CEngineLayerFactory::CreateLayer", nType);
    return -1;
  }
};

}  // namespace

ILayerFactory* DefaultLayerFactory() {
  static CEngineLayerFactory factory;
  return &factory;
}
