// The compositor at 1920 x 1080 with six layers (two opaque, two with constant alpha, one with
// per-pixel alpha, one text): one pass of ComposeFrame against a reference pass made of the same
// platform/gdi primitives; the engine's CPU share at 1080p30; the preview's present call with
// and without the render thread's frame around it (needs DISPLAY).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/tests/support/CompositorEnv.h"
#include "platform/gdi/text.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

using namespace enginetest;
namespace gdi = platform::gdi;

namespace {

// Preview 960 x 540 at (0, 0): every layer window maps to twice its size.
RECT At(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

struct Scene {
  Scene() {
    SetSettings(4, 5);  // 30 fps, 1920 x 1080
    auto add = [&](RECT rc) {
      windows.push_back(std::make_unique<TestSurface>(rc));
      return windows.back()->Hwnd();
    };
    const HWND b = bg.Hwnd();
    m.UpdateEncodeImage(1920, 1080);
    m.InitOverlayEncode();
    // Sources of the picture size: the layers' own threads only copy.
    factory.config[LAYER_GAME] = TestLayerConfig{.nSrcWidth = 960, .nSrcHeight = 540, .color = RGB(200, 0, 0)};
    factory.config[LAYER_REGION] = TestLayerConfig{.nSrcWidth = 960, .nSrcHeight = 540, .color = RGB(0, 200, 0)};
    factory.config[LAYER_VIDEO] = TestLayerConfig{.nSrcWidth = 960, .nSrcHeight = 540, .color = RGB(0, 0, 200)};
    factory.config[LAYER_CAMERA] = TestLayerConfig{.nSrcWidth = 640, .nSrcHeight = 360, .color = RGB(90, 90, 0)};
    factory.config[LAYER_PICTURE] =
        TestLayerConfig{.nSrcWidth = 640, .nSrcHeight = 360, .color = RGB(64, 0, 64), .nBPP = 32, .alpha = 128};
    auto g = LayerRecord<GAMESOURCEINFO>(b, add(At(0, 0, 480, 270)));
    m.AddGameSource(&g);
    auto r = LayerRecord<REGIONSOURCEINFO>(b, add(At(480, 270, 480, 270)));
    m.AddRegionSource(&r);
    auto v = LayerRecord<VIDEOSOURCEINFO>(b, add(At(240, 135, 480, 270)));
    v.fAlpha = 0.3;
    m.AddVideoSource(&v);
    cam = add(At(600, 20, 320, 180));
    auto c = LayerRecord<CAMERASOURCEINFO>(b, cam);
    c.fAlpha = 0.5;
    c.bBorder = 1;
    c.nBorderWidth = 4;
    c.dwBorderColor = 0x00FFFF;
    m.AddCameraSource(&c);
    auto p = LayerRecord<PICTURESOURCEINFO>(b, add(At(40, 300, 320, 180)));
    m.AddPicSource(&p);
    TEXTSOURCEINFO t = TextRecord(b, add(At(20, 480, 400, 40)), u"Quilsta live: benchmark text", u"DejaVu Sans", 20,
                                  RGB(255, 255, 255));
    m.AddTextSource(&t);
    m.SetSelectedLayer(cam);
    LayersReady(m);
  }
  TestSurface bg{RECT{0, 0, 960, 540}};
  std::vector<std::unique_ptr<TestSurface>> windows;
  CTestLayerFactory factory;
  CSourceManager m{&factory};
  HWND cam = 0;
};

void BM_ComposeFrame1080pSixLayers(benchmark::State& state) {
  OpenTestLog();
  Scene scene;
  for (auto _ : state) scene.m.ComposeFrame();
}
BENCHMARK(BM_ComposeFrame1080pSixLayers)->Unit(benchmark::kMicrosecond);

// The same work written straight with the platform/gdi primitives.
void BM_ReferencePass1080pSixLayers(benchmark::State& state) {
  auto make = [](int w, int h, int bpp, COLORREF c, BYTE a) {
    CImage img;
    img.Create(w, h, bpp, bpp == 32 ? CImage::createAlphaChannel : 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.SetPixel(x, y, c, a);
    return img;
  };
  CImage encode, preview;
  encode.Create(1920, 1080, 24);
  preview.Create(1920, 1080, 24);
  const CImage game = make(960, 540, 24, RGB(200, 0, 0), 255), region = make(960, 540, 24, RGB(0, 200, 0), 255);
  const CImage video = make(960, 540, 24, RGB(0, 0, 200), 255), camera = make(640, 360, 24, RGB(90, 90, 0), 255);
  const CImage picture = make(640, 360, 32, RGB(64, 0, 64), 128);
  std::vector<BYTE> block(1920 * 1080 * 3);
  const std::u16string family = u"DejaVu Sans";
  const gdi::CFont measure(family, 20);
  const float m = measure.MeasureString(u"Quilsta live: benchmark text").Height;
  const gdi::CFont font(family, static_cast<float>(static_cast<int>(20 * 80 / m - 1.0)));
  const std::u16string text = u"Quilsta live: benchmark text";
  for (auto _ : state) {
    std::memset(encode.GetBitmapMemory(), 0, encode.GetBitmapSize());
    game.BitBlt(encode, 0, 0);
    region.BitBlt(encode, 960, 540);
    video.AlphaBlend(encode, 480, 270, 178);
    camera.AlphaBlend(encode, 1200, 40, 127);
    gdi::DrawRectangle(encode, 1202, 42, 636, 356, 4, 0x00FFFF, RECT{1200, 40, 1840, 400});
    picture.AlphaBlend(encode, 80, 600, 255);
    gdi::DrawString(encode, text, font, gdi::RectF{40, 960, 800, 80}, RGB(255, 255, 255));
    std::memcpy(block.data(), encode.GetBitmapMemory(), block.size());
    std::memcpy(preview.GetBitmapMemory(), encode.GetBitmapMemory(), preview.GetBitmapSize());
    gdi::DrawRectangle(preview, 1199, 39, 641, 361, 2, RGB(255, 255, 255));
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_ReferencePass1080pSixLayers)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The engine running at 1080p30: overlay thread, render thread into the preview surface, six
// layers (range 1); the same six layers' own threads alone (range 0), so that the difference is
// the compositor and the preview.
void BM_Engine1080p30CpuShare(benchmark::State& state) {
  OpenTestLog();
  Scene scene;
  SOURCEMANAGERPARAM param{};
  param.hBgWnd = scene.bg.Hwnd();
  if (state.range(0)) scene.m.InitSourceManager(&param);
  for (auto _ : state) {
    const unsigned f0 = scene.m.OverlayFrames();
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cores"] = (ProcessCpuSeconds() - cpu0) / wall;
    state.counters["fps"] = (scene.m.OverlayFrames() - f0) / wall;
  }
}
BENCHMARK(BM_Engine1080p30CpuShare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, msg, w, l); }

HWND PreviewWindow() {
  static bool registered = platform::RegisterClass(platform::WNDCLASS{0, Proc, "EngineCompositorBench"});
  (void)registered;
  return platform::CreateWindowEx(0, "EngineCompositorBench", "preview", platform::WS_POPUP | platform::WS_VISIBLE, 0,
                                  0, 960, 540);
}

// The present call alone: a 1920 x 1080 picture into a 960 x 540 window.
void BM_PreviewPresentAlone(benchmark::State& state) {
  if (!getenv("DISPLAY")) return state.SkipWithError("no display");
  const HWND hwnd = PreviewWindow();
  CImage image;
  image.Create(1920, 1080, 24);
  platform::WindowPresenter presenter;
  if (!presenter.Init(hwnd)) return state.SkipWithError("no presenter");
  platform::ImageView view{image.GetBitmapMemory(), 1920, 1080, 24, image.GetStride(), true};
  for (auto _ : state) presenter.Present(view);
  presenter.Uninit();
  platform::DestroyWindow(hwnd);
}
BENCHMARK(BM_PreviewPresentAlone)->Unit(benchmark::kMicrosecond);

// One frame of the render thread: the preview image under its lock into the same window.
void BM_PreviewRenderFrame(benchmark::State& state) {
  if (!getenv("DISPLAY")) return state.SkipWithError("no display");
  OpenTestLog();
  const HWND hwnd = PreviewWindow();
  CTestLayerFactory factory;
  CSourceManager m(&factory);
  m.UpdateEncodeImage(1920, 1080);
  platform::WindowPresenter presenter;
  if (!presenter.Init(hwnd)) return state.SkipWithError("no presenter");
  for (auto _ : state) m.RenderPreviewFrame(presenter);
  presenter.Uninit();
  platform::DestroyWindow(hwnd);
}
BENCHMARK(BM_PreviewRenderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
