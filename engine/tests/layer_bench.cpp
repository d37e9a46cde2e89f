// Per-frame work of a layer: the geometry alone, and a whole frame of a picture layer (geometry,
// layer image check, the source scaled or copied into it) on surface windows.
#include <benchmark/benchmark.h>

#include "engine/tests/support/TestEnv.h"
#include "engine/tests/support/TestLayers.h"

using namespace enginetest;

namespace {

void BM_Geometry(benchmark::State& state) {
  LAYER_GEOMETRY_INPUT in;
  in.rcBg = RECT{100, 100, 1060, 640};
  in.rcLayer = RECT{150, 120, 630, 390};
  in.nSrcWidth = 1280;
  in.nSrcHeight = 960;
  in.nEncodeWidth = 1920;
  in.nEncodeHeight = 1080;
  LAYER_POSITIONS p;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeLayerGeometry(in, &p));
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Geometry);

struct BenchLayer : CTestLayer<LAYER_REGION> {
  using CTestLayer<LAYER_REGION>::CTestLayer;
  using CTestLayerT<CLayerSource<REGIONSOURCEINFO>>::ProduceFrame;
};

// Source 1280 x 720; the layer is 480 x 270 over a 960-wide preview at 1920 x 1080 (picture
// 960 x 540: scaled) or 640 x 360 (picture 1280 x 720: copied).
void BM_LayerFrame(benchmark::State& state) {
  SetSettings(4, 5);
  const int lw = static_cast<int>(state.range(0)), lh = lw * 9 / 16;
  TestSurface bg{RECT{0, 0, 960, 540}};
  TestSurface layer{RECT{0, 0, lw, lh}};
  BenchLayer l(TestLayerConfig{.nSrcWidth = 1280, .nSrcHeight = 720}, std::make_shared<TestLayerStats>());
  REGIONSOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  if (l.SetInfo(&r) != 0) state.SkipWithError("SetInfo");
  for (auto _ : state) l.ProduceFrame();
  state.SetLabel(lw == 640 ? "copy 1280x720" : "scale 1280x720 -> 960x540");
}
BENCHMARK(BM_LayerFrame)->Arg(480)->Arg(640)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
