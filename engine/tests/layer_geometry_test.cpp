// The layer geometry: the documented examples as a table, and a sweep over previews, layer
// places and sources that draws every result into an encode image of exactly its size with a
// copy that does not clip (the sanitizer build catches any write outside).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/layers/LayerGeometry.h"

namespace {

struct GeometryCase {
  const char* name;
  RECT bg;
  RECT layer;
  int srcW, srcH;
  bool keep;
  bool whole;
  int W, H;
  LayerGeometryResult result;
  LAYER_POSITIONS expect;
};

const GeometryCase kCases[] = {
    {"643x361 rounds to 640x360", {0, 0, 1920, 1080}, {0, 0, 643, 361}, 643, 361, true, false, 1920, 1080,
     LAYER_GEOMETRY_OK, {0, 0, 640, 360, 0, 0, 644, 362}},
    {"preview 960 wide at 1920: two pixels per preview pixel", {100, 50, 1060, 590}, {110, 60, 430, 240}, 640, 360,
     true, false, 1920, 1080, LAYER_GEOMETRY_OK, {20, 20, 640, 360, 19, 19, 641, 361}},
    {"layer at the top-left corner: frame from (0,0)", {0, 0, 1920, 1080}, {0, 0, 320, 180}, 320, 180, true, false,
     1920, 1080, LAYER_GEOMETRY_OK, {0, 0, 320, 180, 0, 0, 321, 181}},
    {"layer at (10,10): frame at (9,9), one wider and higher", {0, 0, 1920, 1080}, {10, 10, 330, 190}, 320, 180,
     true, false, 1920, 1080, LAYER_GEOMETRY_OK, {10, 10, 320, 180, 9, 9, 321, 181}},
    {"4:3 in 16:9, keep-ratio: full height, centred", {0, 0, 1280, 720}, {0, 0, 640, 360}, 640, 480, true, false,
     1280, 720, LAYER_GEOMETRY_OK, {80, 0, 480, 360, 0, 0, 641, 361}},
    {"4:3 in 16:9, no keep-ratio: fills the layer", {0, 0, 1280, 720}, {0, 0, 640, 360}, 640, 480, false, false,
     1280, 720, LAYER_GEOMETRY_OK, {0, 0, 640, 360, 0, 0, 641, 361}},
    {"4:3 in a square layer, no keep-ratio: 16:9 across, centred", {0, 0, 1280, 720}, {0, 0, 400, 400}, 640, 480,
     false, false, 1280, 720, LAYER_GEOMETRY_OK, {0, 87, 400, 224, 0, 0, 401, 401}},
    {"dragged out left and below: moved back inside", {100, 100, 1380, 820}, {50, 700, 370, 880}, 320, 180, true,
     false, 1280, 720, LAYER_GEOMETRY_OK, {0, 540, 320, 180, 0, 539, 321, 181}},
    {"dragged out right and above: moved back inside", {0, 0, 640, 360}, {500, -40, 660, 50}, 160, 90, true, false,
     1280, 720, LAYER_GEOMETRY_OK, {960, 0, 320, 180, 959, 0, 321, 181}},
    {"layer larger than the preview: cut to it", {0, 0, 640, 360}, {-100, -50, 900, 500}, 1280, 720, true, false,
     1280, 720, LAYER_GEOMETRY_OK, {0, 0, 1280, 720, 0, 0, 1280, 720}},
    {"layer larger than the preview, 4:3 source", {0, 0, 640, 360}, {-100, -50, 900, 500}, 640, 480, true, false,
     1280, 720, LAYER_GEOMETRY_OK, {160, 0, 960, 720, 0, 0, 1280, 720}},
    {"640x480 preview, whole preview: cut to the picture", {0, 0, 640, 480}, {0, 0, 640, 480}, 640, 360, true, false,
     1280, 720, LAYER_GEOMETRY_OK, {0, 0, 1280, 720, 0, 0, 1280, 720}},
    {"640x480 preview, layer at its bottom: moved up into the picture", {0, 0, 640, 480}, {0, 400, 160, 480}, 640,
     360, true, false, 1280, 720, LAYER_GEOMETRY_OK, {18, 560, 284, 160, 0, 559, 321, 161}},
    {"640x480 preview, layer in its upper part: as on a 16:9 preview", {0, 0, 640, 480}, {10, 10, 170, 100}, 160, 90,
     true, false, 1280, 720, LAYER_GEOMETRY_OK, {20, 20, 320, 180, 19, 19, 321, 181}},
    {"text: the whole layer, not rounded", {0, 0, 1920, 1080}, {0, 0, 321, 181}, 0, 0, true, true, 1920, 1080,
     LAYER_GEOMETRY_OK, {0, 0, 321, 181, 0, 0, 322, 182}},
    {"layer without width", {0, 0, 640, 360}, {10, 10, 10, 50}, 640, 360, true, false, 1280, 720,
     LAYER_GEOMETRY_NO_LAYER_SIZE, {}},
    {"source without size", {0, 0, 640, 360}, {10, 10, 50, 50}, 0, 360, true, false, 1280, 720,
     LAYER_GEOMETRY_NO_SOURCE_SIZE, {}},
    {"preview without size", {0, 0, 0, 360}, {10, 10, 50, 50}, 640, 360, true, false, 1280, 720,
     LAYER_GEOMETRY_NO_BG_SIZE, {}},
};

LAYER_GEOMETRY_INPUT InputOf(const GeometryCase& c) {
  LAYER_GEOMETRY_INPUT in;
  in.rcBg = c.bg;
  in.rcLayer = c.layer;
  in.nSrcWidth = c.srcW;
  in.nSrcHeight = c.srcH;
  in.bKeepRatio = c.keep;
  in.bWholeLayer = c.whole;
  in.nEncodeWidth = c.W;
  in.nEncodeHeight = c.H;
  return in;
}

TEST(LayerGeometry, DocumentedCases) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LAYER_POSITIONS p{-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(ComputeLayerGeometry(InputOf(c), &p), c.result);
    if (c.result != LAYER_GEOMETRY_OK) continue;
    const int got[8] = {p.nPicLeft, p.nPicTop, p.nPicWidth, p.nPicHeight,
                        p.nFrameLeft, p.nFrameTop, p.nFrameWidth, p.nFrameHeight};
    const LAYER_POSITIONS& e = c.expect;
    const int want[8] = {e.nPicLeft, e.nPicTop, e.nPicWidth, e.nPicHeight,
                         e.nFrameLeft, e.nFrameTop, e.nFrameWidth, e.nFrameHeight};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "position " << i;
  }
}

// Copies a w x h block of 3-byte pixels to (x, y) of a W x H bottom-up picture without clipping.
void DrawUnclipped(std::vector<unsigned char>& image, int W, int H, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const size_t stride = static_cast<size_t>(W) * 3;
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3, 0x7F);
  for (int r = 0; r < h; ++r) {
    const size_t bottomUpRow = static_cast<size_t>(H - 1 - (y + r));
    std::memcpy(image.data() + bottomUpRow * stride + static_cast<size_t>(x) * 3, row.data(), row.size());
  }
}

TEST(LayerGeometry, EveryResultLiesInsideTheEncodeImage) {
  struct Size {
    int w, h;
  };
  const Size encode[] = {{480, 270}, {640, 360}, {800, 450}, {960, 540}, {1280, 720}, {1920, 1080}};
  const Size previews[] = {{640, 360}, {640, 480}, {959, 540}, {960, 541}, {800, 800}, {300, 600},
                           {1000, 300}, {17, 9},   {1, 1},     {1919, 1081}};
  std::mt19937 rng(20);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int drawn = 0;
  for (const Size& E : encode) {
    std::vector<unsigned char> image(static_cast<size_t>(E.w) * E.h * 3);
    for (const Size& P : previews) {
      for (int i = 0; i < 150; ++i) {
        LAYER_GEOMETRY_INPUT in;
        const int bx = uniform(-500, 500), by = uniform(-500, 500);
        in.rcBg = RECT{bx, by, bx + P.w, by + P.h};
        const int lw = uniform(1, P.w * 2), lh = uniform(1, P.h * 2);
        const int lx = bx + uniform(-P.w, P.w * 2), ly = by + uniform(-P.h, P.h * 2);
        in.rcLayer = RECT{lx, ly, lx + lw, ly + lh};
        in.nSrcWidth = uniform(1, 4000);
        in.nSrcHeight = uniform(1, 4000);
        in.bKeepRatio = uniform(0, 1) == 1;
        in.bWholeLayer = uniform(0, 5) == 0;
        in.nEncodeWidth = E.w;
        in.nEncodeHeight = E.h;
        LAYER_POSITIONS p;
        if (ComputeLayerGeometry(in, &p) != LAYER_GEOMETRY_OK) continue;
        SCOPED_TRACE(testing::Message() << "preview " << P.w << "x" << P.h << " encode " << E.w << "x" << E.h
                                        << " layer " << lx - bx << "," << ly - by << " " << lw << "x" << lh);
        ASSERT_GE(p.nPicLeft, 0);
        ASSERT_GE(p.nPicTop, 0);
        ASSERT_GE(p.nPicWidth, 0);
        ASSERT_GE(p.nPicHeight, 0);
        ASSERT_LE(p.nPicLeft + p.nPicWidth, E.w);
        ASSERT_LE(p.nPicTop + p.nPicHeight, E.h);
        ASSERT_GE(p.nFrameLeft, 0);
        ASSERT_GE(p.nFrameTop, 0);
        ASSERT_LE(p.nFrameLeft + p.nFrameWidth, E.w);
        ASSERT_LE(p.nFrameTop + p.nFrameHeight, E.h);
        if (!in.bWholeLayer) {
          ASSERT_EQ(p.nPicWidth % 4, 0);
          ASSERT_EQ(p.nPicHeight % 2, 0);
        }
        DrawUnclipped(image, E.w, E.h, p.nPicLeft, p.nPicTop, p.nPicWidth, p.nPicHeight);
        ++drawn;
      }
    }
  }
  EXPECT_GT(drawn, 5000);
}

}  // namespace
