// Where a layer window lying over the preview lands in the encoded picture, and how a source
// picture is fitted into that place.
#pragma once
#include "platform/win/types.h"

// The eight position values of a layer, in encoded pixels.
struct LAYER_POSITIONS {
  int nPicLeft, nPicTop, nPicWidth, nPicHeight;          // where the picture is drawn
  int nFrameLeft, nFrameTop, nFrameWidth, nFrameHeight;  // the layer window's area, one pixel wider
};

struct LAYER_GEOMETRY_INPUT {
  RECT rcBg;     // preview window, screen coordinates
  RECT rcLayer;  // layer window, screen coordinates
  int nSrcWidth = 0;
  int nSrcHeight = 0;
  bool bKeepRatio = true;   // source's own aspect ratio, else 16:9
  bool bWholeLayer = false;  // the picture is the whole layer rectangle, not rounded (text)
  int nEncodeWidth = 0;
  int nEncodeHeight = 0;
};

enum LayerGeometryResult {
  LAYER_GEOMETRY_OK = 0,
  LAYER_GEOMETRY_NO_LAYER_SIZE,   // the layer rectangle is empty
  LAYER_GEOMETRY_NO_SOURCE_SIZE,  // the source picture has no size
  LAYER_GEOMETRY_NO_BG_SIZE,      // the preview rectangle (or the encode size) is empty
};

// Maps the layer into the encoded picture. The layer is moved back inside the preview when it
// lies partly outside, and cut to it when it is larger. One factor (encode width / preview
// width) scales both axes; when the preview is not 16:9 and the result would leave the encoded
// picture, the mapped layer is moved back inside it (and cut to it) and the picture fitted into
// what remains, so no value ever points outside the encode image. The picture width is rounded
// down to a multiple of 4 and its height to an even number (not for a whole-layer picture); the
// frame is widened by one pixel at the top and left where there is room, and by one in width and
// height where there is room. *pOut is written only for LAYER_GEOMETRY_OK.
LayerGeometryResult ComputeLayerGeometry(const LAYER_GEOMETRY_INPUT& in, LAYER_POSITIONS* pOut);
