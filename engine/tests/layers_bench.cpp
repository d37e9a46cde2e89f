// Frame loops of the capture and of the region, picture and text layers (needs DISPLAY with a
// 1920 x 1080 screen for the capture and the region layer):
// - BM_CaptureAndScale: the bare work of one region frame, one screen grab plus one scale into
//   the layer's picture size (the reference for the region layer);
// - BM_CaptureFrame: one pass of the capture thread (grab, cursor, copy into the frame buffer);
// - BM_RegionLayer: a region layer running at 30 fps for a few seconds, the process's CPU time
//   per produced frame (capture thread and frame thread together) and its ratio to the reference;
// - BM_PictureLayerFrame, BM_TextLayerFrame: one steady frame of those layers' threads.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "base/clock/QPCTimer.h"
#include "engine/GDIWndCapture.h"
#include "engine/layers/PictureManager.h"
#include "engine/layers/RegionManager.h"
#include "engine/layers/TextManager.h"
#include "engine/tests/support/TestEnv.h"
#include "platform/win/text.h"
#include "platform/window/capture.h"

using namespace enginetest;

namespace {

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Capture size -> encode resolution index; the layer is 3/4 of a 960 x 540 preview, so its
// picture is 3/4 of the encoded frame and every frame is scaled.
int ResolutionFor(int w) { return w == 1920 ? 5 : 4; }
constexpr RECT kPreview{0, 0, 960, 540};
constexpr RECT kLayer{0, 0, 720, 404};

std::map<int, double> g_referenceMs;  // capture width -> CPU ms of one grab plus one scale

void BM_CaptureAndScale(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  if (!getenv("DISPLAY")) return state.SkipWithError("no DISPLAY");
  platform::WindowCapture cap;
  const RECT rc{0, 0, w, h};
  if (!cap.Init(platform::GetDesktopWindow(), platform::CaptureArea::ScreenRect, &rc))
    return state.SkipWithError("capture");
  CImage src, dst;
  src.Create(w, h, 24);
  dst.Create(w * 3 / 4, h * 3 / 4 / 2 * 2, 24);
  platform::gdi::CImageScaler scaler;
  for (auto _ : state) {
    // Paced at 30 fps on one thread, as the layer's frames are (cold caches included).
    std::atomic<bool> stop{false};
    unsigned frames = 0;
    CFramePacer pacer("BM_CaptureAndScale");
    const double cpu0 = ProcessCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    pacer.Run(
        stop, [] { return 30; },
        [&] {
          cap.Capture(src.GetBitmapMemory(), platform::CaptureCursor{true, {0, 0}, false});
          scaler.Scale(src, dst, platform::gdi::ScaleFilter::FastBilinear);
          ++frames;
          if (std::chrono::steady_clock::now() >= end) stop.store(true);
        });
    const double ms = (ProcessCpuSeconds() - cpu0) * 1000 / frames;
    g_referenceMs[w] = ms;
    state.counters["cpu_ms_per_frame"] = ms;
    state.counters["frames"] = frames;
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (cap.UsesShm() ? " XShm" : " no XShm") +
                 ", one grab plus one scale at 30 fps");
}
BENCHMARK(BM_CaptureAndScale)->Arg(1920)->Arg(1280)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CaptureFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  if (!getenv("DISPLAY")) return state.SkipWithError("no DISPLAY");
  CGDIWndCapture cap;
  const RECT rc{0, 0, w, h};
  if (cap.Init(platform::GetDesktopWindow(), 30, FALSE, &rc) != 0) return state.SkipWithError("capture");
  for (auto _ : state) benchmark::DoNotOptimize(cap.CaptureFrame());
}
BENCHMARK(BM_CaptureFrame)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond);

void BM_RegionLayer(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = w * 9 / 16;
  if (!getenv("DISPLAY")) return state.SkipWithError("no DISPLAY");
  SetSettings(4, ResolutionFor(w));
  TestSurface bg{kPreview};
  TestSurface layer{kLayer};
  for (auto _ : state) {
    CRegionManager l;
    REGIONSOURCEINFO r{};
    r.hBgWnd = bg.Hwnd();
    r.hLayerWnd = layer.Hwnd();
    r.right = w;
    r.bottom = h;
    if (l.SetInfo(&r) != 0 || l.Start() != 0) return state.SkipWithError("region layer");
    WaitFor([&] { return l.FramesProduced() >= 3; });
    const unsigned f0 = l.FramesProduced();
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const unsigned frames = l.FramesProduced() - f0;
    const double ms = frames ? cpu * 1000 / frames : 0;
    state.counters["frames"] = frames;
    state.counters["fps"] = frames / 4.0;
    state.counters["cpu_ms_per_frame"] = ms;
    if (g_referenceMs.count(w) && g_referenceMs[w] > 0) state.counters["ratio_to_grab_plus_scale"] = ms / g_referenceMs[w];
    state.counters["cpu_percent_of_a_core"] = cpu / 4.0 * 100;
  }
  state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + " at 30 fps, picture 3/4 of the frame");
}
BENCHMARK(BM_RegionLayer)->Arg(1920)->Arg(1280)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

struct BenchPicture : CPictureManager {
  using CPictureManager::ProduceFrame;
  void StopThread() { StopFrameThread(); }
};

void BM_PictureLayerFrame(benchmark::State& state) {
  SetSettings(4, 5);
  const std::string file = "/tmp/orv-picture-bench-" + std::to_string(getpid()) + ".png";
  CImage picture;
  picture.Create(800, 600, 32, CImage::createAlphaChannel);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) picture.SetPixel(x, y, RGB(x & 255, y & 255, 90), static_cast<BYTE>(x * 255 / 799));
  if (picture.Save(file) != S_OK) return state.SkipWithError("picture");
  TestSurface bg{kPreview};
  TestSurface layer{RECT{100, 100, 500, 400}};
  BenchPicture l;
  PICTURESOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  platform::WStrCopy(r.szPictureFile, 512, platform::Utf8ToUtf16(file));
  if (l.SetInfo(&r) != 0 || l.Start() != 0) return state.SkipWithError("picture layer");
  l.StopThread();
  l.ProduceFrame();  // the layer image made and filled once
  for (auto _ : state) l.ProduceFrame();
  std::remove(file.c_str());
  state.SetLabel("steady 32-bit 800x600 picture in an 800x600 place");
}
BENCHMARK(BM_PictureLayerFrame)->Unit(benchmark::kMicrosecond);

struct BenchText : CTextManager {
  using CTextManager::ProduceFrame;
};

void BM_TextLayerFrame(benchmark::State& state) {
  SetSettings(4, 5);
  TestSurface bg{kPreview};
  TestSurface layer{RECT{100, 100, 500, 140}};
  BenchText l;
  TEXTSOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  platform::WStrCopy(r.szText, 512, u"Quilsta live");
  platform::WStrCopy(r.szTextStyle, 30, u"DejaVu Sans");
  r.dwTextSize = 20;
  if (l.SetInfo(&r) != 0) return state.SkipWithError("text layer");
  for (auto _ : state) l.ProduceFrame();
}
BENCHMARK(BM_TextLayerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
