// Makes the layer object of a layer type number for the source control manager.
#pragma once
#include <memory>

#include "engine/layers/LayerBase.h"

class ILayerFactory {
 public:
  virtual ~ILayerFactory() = default;
  // 0 with *ppLayer set to a new layer of that type (a CLayerSource of the type's record; for
  // the game a CGameLayerBase); -8 out of memory; -1 the type has no layer in this build.
  virtual int CreateLayer(int nType, std::unique_ptr<CLayerBase>* ppLayer) = 0;
};

// The engine's own layer types.
ILayerFactory* DefaultLayerFactory();
