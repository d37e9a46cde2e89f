// Layer operations from two threads against the overlay and render threads (preview into a
// surface), with the encode size, the shared frame, the preview switch and snapshots changing
// meanwhile. Built once more with ThreadSanitizer by scripts/test-tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/tests/support/CompositorEnv.h"

using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

TEST(CompositorRace, LayerOperationsAgainstTheOverlayAndRenderThreads) {
  OpenTestLog();
  SetSettings(4, 1);
  CTestLayerFactory factory;
  factory.config[LAYER_PICTURE] = TestLayerConfig{.nBPP = 32, .alpha = 128};
  SinkSurface preview(RECT{100, 100, 740, 460});
  std::vector<std::unique_ptr<TestSurface>> windows;
  for (int i = 0; i < 6; ++i)
    windows.push_back(std::make_unique<TestSurface>(RECT{110 + 30 * i, 110 + 20 * i, 430 + 30 * i, 290 + 20 * i}));

  CSourceManager m(&factory);
  ASSERT_EQ(m.UpdateEncodeImage(640, 360), 0);
  SOURCEMANAGERPARAM param{};
  param.hBgWnd = preview.Hwnd();
  ASSERT_EQ(m.InitSourceManager(&param), 0);

  const HWND bg = preview.Hwnd();
  std::atomic<bool> stop{false};
  auto layerOps = [&](unsigned seed) {
    std::mt19937 rng(seed);
    while (!stop.load()) {
      const HWND wnd = windows[rng() % windows.size()]->Hwnd();
      switch (rng() % 9) {
        case 0: { auto r = LayerRecord<REGIONSOURCEINFO>(bg, wnd); m.AddRegionSource(&r); break; }
        case 1: {
          auto r = LayerRecord<VIDEOSOURCEINFO>(bg, wnd);
          r.fAlpha = (rng() % 100) / 100.0;
          if (m.UpdateVideoSource(&r) < 0) m.AddVideoSource(&r);
          break;
        }
        case 2: {
          TEXTSOURCEINFO t = TextRecord(bg, wnd, u"race", rng() % 2 ? u"DejaVu Sans" : u"Nope", 10 + rng() % 20, 0xFF);
          if (m.UpdateTextSource(&t) < 0) m.AddTextSource(&t);
          break;
        }
        case 3: { auto r = LayerRecord<PICTURESOURCEINFO>(bg, wnd); m.AddPicSource(&r); break; }
        case 4: {
          auto r = LayerRecord<CAMERASOURCEINFO>(bg, wnd);
          r.bBorder = 1;
          r.nBorderWidth = static_cast<int>(rng() % 12);
          if (m.UpdateCameraSource(&r) < 0) m.AddCameraSource(&r);
          break;
        }
        case 5: m.DelSource(wnd); break;
        case 6: m.ChangeSourceOrder(wnd, static_cast<int>(rng() % 2)); break;
        case 7: m.SetSelectedLayer(rng() % 3 ? wnd : 0); break;
        case 8: m.SetSourceKeepRatio(wnd, static_cast<BOOL>(rng() % 2)); break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 3));
    }
  };
  auto engineOps = [&] {
    std::mt19937 rng(7);
    while (!stop.load()) {
      switch (rng() % 6) {
        case 0: m.UpdateEncodeImage(rng() % 2 ? 640 : 480, rng() % 2 ? 360 : 270); break;
        case 1: m.InitOverlayEncode(); break;
        case 2: m.StopOverlayEncode(); break;
        case 3: m.EnableRenderThread(static_cast<BOOL>(rng() % 2)); break;
        case 4: m.GenerateSnatshot(); break;
        case 5: m.PauseAllSource(); m.ResumeAllSource(); break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 10));
    }
  };
  std::thread a(layerOps, 1), b(layerOps, 2), c(engineOps);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop.store(true);
  a.join();
  b.join();
  c.join();
  const unsigned composed = m.OverlayFrames();
  ASSERT_TRUE(WaitFor([&] { return m.OverlayFrames() > composed + 2; })) << "the overlay thread still runs";
  EXPECT_EQ(m.EnableRenderThread(1), 0);
  const unsigned shown = preview.Frames();
  EXPECT_TRUE(WaitFor([&] { return preview.Frames() > shown + 2; })) << "the preview still runs";
}

}  // namespace
