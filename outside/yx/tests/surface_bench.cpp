// Frames presented to a widget surface: the copy into the waiting slot (the UI thread is busy,
// so every frame after the first replaces the waiting one).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <vector>

#include "outside/yx/surface.h"

static void BM_SurfaceFrameSink(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  QWidget widget;
  widget.resize(w, h);
  HWND hwnd = yx::SurfaceBinding::HandleOf(&widget);
  platform::SurfaceInfo info;
  platform::GetSurfaceInfo(hwnd, &info);
  std::vector<BYTE> px(static_cast<size_t>(w) * h * 3, 0x80);
  platform::ImageView v;
  v.bits = px.data();
  v.width = w;
  v.height = h;
  for (auto _ : state) info.frameSink(v);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(px.size()));
}
BENCHMARK(BM_SurfaceFrameSink)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
