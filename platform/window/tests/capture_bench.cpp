// Capture of a 1920x1080 screen rectangle: frames per second and CPU per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/window/capture.h"

using namespace platform;

static void BM_CaptureScreenRect(benchmark::State& state) {
  RECT r{0, 0, 1920, 1080};
  WindowCapture cap;
  if (!cap.Init(0, CaptureArea::ScreenRect, &r)) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<BYTE> img(cap.ImageSize());
  CaptureCursor cursor;
  cursor.draw = state.range(0) != 0;
  for (auto _ : state) {
    if (cap.Capture(img.data(), cursor) != 0) {
      state.SkipWithError("capture failed");
      break;
    }
    benchmark::DoNotOptimize(img.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(cap.UsesShm() ? "XShm" : "XGetImage");
}
BENCHMARK(BM_CaptureScreenRect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
