#include "engine/layers/LayerGeometry.h"

#include <algorithm>
#include <cstdint>

namespace {

struct Box {
  int64_t l, t, w, h;
};

bool Inside(const Box& b, int64_t W, int64_t H) {
  return b.l >= 0 && b.t >= 0 && b.w >= 0 && b.h >= 0 && b.l + b.w <= W && b.t + b.h <= H;
}

// Cuts the box to W x H, then moves it inside (0, 0, W, H) without changing its size.
void MoveInside(Box& b, int64_t W, int64_t H) {
  b.w = std::min(b.w, W);
  b.h = std::min(b.h, H);
  if (b.l < 0) b.l = 0;
  if (b.t < 0) b.t = 0;
  if (b.l + b.w > W) b.l = W - b.w;
  if (b.t + b.h > H) b.t = H - b.h;
}

// The picture inside the layer box: the full width when the box is not wider than the ratio
// (centred vertically), else the full height (centred horizontally). Divisions cut toward zero.
Box Fit(const Box& layer, const LAYER_GEOMETRY_INPUT& in) {
  if (in.bWholeLayer) return layer;
  const int64_t sw = in.nSrcWidth, sh = in.nSrcHeight;
  const double r = in.bKeepRatio ? static_cast<double>(sw) / static_cast<double>(sh) : 16.0 / 9.0;
  Box p{};
  if (static_cast<double>(layer.w) / static_cast<double>(layer.h) <= r) {
    p.w = layer.w;
    p.h = in.bKeepRatio ? sh * layer.w / sw : layer.w * 9 / 16;
    p.l = layer.l;
    p.t = layer.t + (layer.h - p.h) / 2;
  } else {
    p.h = layer.h;
    p.w = in.bKeepRatio ? sw * layer.h / sh : layer.h * 16 / 9;
    p.l = layer.l + (layer.w - p.w) / 2;
    p.t = layer.t;
  }
  return p;
}

}  // namespace

LayerGeometryResult ComputeLayerGeometry(const LAYER_GEOMETRY_INPUT& in, LAYER_POSITIONS* pOut) {
  const int64_t lw = static_cast<int64_t>(in.rcLayer.right) - in.rcLayer.left;
  const int64_t lh = static_cast<int64_t>(in.rcLayer.bottom) - in.rcLayer.top;
  if (lw <= 0 || lh <= 0) return LAYER_GEOMETRY_NO_LAYER_SIZE;
  if (!in.bWholeLayer && (in.nSrcWidth <= 0 || in.nSrcHeight <= 0)) return LAYER_GEOMETRY_NO_SOURCE_SIZE;
  const int64_t bw = static_cast<int64_t>(in.rcBg.right) - in.rcBg.left;
  const int64_t bh = static_cast<int64_t>(in.rcBg.bottom) - in.rcBg.top;
  const int64_t W = in.nEncodeWidth, H = in.nEncodeHeight;
  if (bw <= 0 || bh <= 0 || W <= 0 || H <= 0) return LAYER_GEOMETRY_NO_BG_SIZE;

  // The layer relative to the preview, moved back inside it (and cut to it when larger).
  Box layer{static_cast<int64_t>(in.rcLayer.left) - in.rcBg.left, static_cast<int64_t>(in.rcLayer.top) - in.rcBg.top,
            lw, lh};
  MoveInside(layer, bw, bh);
  const Box pic = Fit(layer, in);

  // One factor for both axes, cut toward zero (every value is 0 or more here).
  auto scale = [&](int64_t v) { return v * W / bw; };
  Box frame{scale(layer.l), scale(layer.t), scale(layer.w), scale(layer.h)};
  Box p{scale(pic.l), scale(pic.t), scale(pic.w), scale(pic.h)};
  if (!Inside(frame, W, H) || !Inside(p, W, H)) {
    // A preview taller than 16:9 (or one pixel off it): the mapped layer leaves the picture.
    MoveInside(frame, W, H);
    if (frame.w <= 0 || frame.h <= 0) return LAYER_GEOMETRY_NO_LAYER_SIZE;
    p = Fit(frame, in);
  }

  if (!in.bWholeLayer) {
    p.w -= p.w % 4;
    p.h -= p.h % 2;
  }
  if (frame.l > 0) --frame.l;
  if (frame.t > 0) --frame.t;
  if (frame.w < W) ++frame.w;
  if (frame.h < H) ++frame.h;

  pOut->nPicLeft = static_cast<int>(p.l);
  pOut->nPicTop = static_cast<int>(p.t);
  pOut->nPicWidth = static_cast<int>(p.w);
  pOut->nPicHeight = static_cast<int>(p.h);
  pOut->nFrameLeft = static_cast<int>(frame.l);
  pOut->nFrameTop = static_cast<int>(frame.t);
  pOut->nFrameWidth = static_cast<int>(frame.w);
  pOut->nFrameHeight = static_cast<int>(frame.h);
  return LAYER_GEOMETRY_OK;
}
