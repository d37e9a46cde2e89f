// The preview on a real X11 window: the render thread stretches the preview image into the
// window (read back from the screen), draws the selection frame there only, stops when switched
// off (the window then gets WM_PAINT with erasing) and starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/tests/support/CompositorEnv.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_erasePaints{0};

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == platform::WM_PAINT) {
    platform::PAINTSTRUCT ps{};
    platform::BeginPaint(h, &ps);
    if (ps.fErase) g_erasePaints.fetch_add(1);
    platform::EndPaint(h, &ps);
    return 0;
  }
  return platform::DefWindowProc(h, m, w, l);
}

class CompositorX11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 1);  // 30 fps, 640 x 360
    static bool registered = platform::RegisterClass(platform::WNDCLASS{0, Proc, "EngineCompositorX11Test"});
    (void)registered;
    // Half the encode size: the preview is stretched into it.
    hPreview = platform::CreateWindowEx(0, "EngineCompositorX11Test", "preview",
                                        platform::WS_POPUP | platform::WS_VISIBLE, 60, 50, 320, 180);
    ASSERT_NE(hPreview, 0u);
    ASSERT_TRUE(reader.Started());
  }
  void TearDown() override {
    if (hPreview) platform::DestroyWindow(hPreview);
  }
  // The window's client area as it is on the screen, rows from the top.
  Picture Screen() {
    Picture p;
    std::vector<BYTE> bottomUp;
    int w = 0, h = 0;
    if (!platform::CaptureOnce(hPreview, platform::CaptureArea::ClientArea, nullptr, &bottomUp, &w, &h)) return p;
    p.width = w;
    p.height = h;
    p.bgr.resize(bottomUp.size());
    for (int y = 0; y < h; ++y)
      std::copy_n(&bottomUp[static_cast<size_t>(h - 1 - y) * w * 3], w * 3, &p.bgr[static_cast<size_t>(y) * w * 3]);
    return p;
  }
  // Pumps this thread's messages while waiting.
  template <class F>
  bool Pumping(F pred, int timeoutMs = 5000) {
    return WaitFor([&] {
      platform::MSG msg;
      while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
      return pred();
    }, timeoutMs);
  }
  HWND hPreview = 0;
  FrameReader reader;
};

TEST_F(CompositorX11Test, ThePreviewIsStretchedIntoTheWindowAndStopsWhenSwitchedOff) {
  CTestLayerFactory factory;
  CSourceManager m(&factory);
  ASSERT_EQ(m.UpdateEncodeImage(640, 360), 0);
  ASSERT_EQ(m.InitOverlayEncode(), 0);
  ASSERT_TRUE(reader.Open(640, 360));
  SOURCEMANAGERPARAM param{};
  param.hBgWnd = hPreview;
  ASSERT_EQ(m.InitSourceManager(&param), 0);

  // A layer over the right half of the preview (screen coordinates of the window).
  RECT rc;
  ASSERT_TRUE(platform::GetWindowRect(hPreview, &rc));
  factory.config[LAYER_REGION] = TestLayerConfig{.color = RGB(255, 0, 0)};
  TestSurface layer(RECT{rc.left + 160, rc.top, rc.left + 320, rc.top + 90});  // picture (320, 0) 320 x 180
  auto r = LayerRecord<REGIONSOURCEINFO>(hPreview, layer.Hwnd());
  ASSERT_EQ(m.AddRegionSource(&r), 0);

  ASSERT_TRUE(Pumping([&] {
    Picture p = Screen();
    return !p.Empty() && p.Pixel(240, 40) == RGB(255, 0, 0) && p.Pixel(80, 40) == 0;
  })) << "the composed picture at half size";
  Picture s = Screen();
  EXPECT_EQ(s.Pixel(159, 40), 0u);
  EXPECT_EQ(s.Pixel(161, 40), RGB(255, 0, 0));
  EXPECT_EQ(s.Pixel(240, 100), 0u);

  // The selection frame on the screen, not in the encoded picture.
  ASSERT_EQ(m.SetSelectedLayer(layer.Hwnd()), 0);
  ASSERT_TRUE(Pumping([&] {
    Picture p = Screen();
    return !p.Empty() && p.Pixel(240, 90) == RGB(255, 255, 255);
  })) << "the bottom edge of the frame (row 181 of the picture)";
  EXPECT_EQ(reader.Read().Pixel(480, 181), 0u);

  // Switched off: the thread ends and the window is invalidated with erasing.
  const int erased = g_erasePaints.load();
  EXPECT_EQ(m.EnableRenderThread(0), 0);
  EXPECT_FALSE(m.RenderThreadRunning());
  EXPECT_TRUE(Pumping([&] { return g_erasePaints.load() > erased; }));
  const unsigned frames = m.PreviewFrames();
  ASSERT_EQ(m.SetSelectedLayer(0), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(m.PreviewFrames(), frames);
  EXPECT_EQ(Screen().Pixel(240, 90), RGB(255, 255, 255)) << "nothing presented while off";

  EXPECT_EQ(m.EnableRenderThread(1), 0);
  EXPECT_TRUE(Pumping([&] {
    Picture p = Screen();
    return !p.Empty() && p.Pixel(240, 90) == 0;
  })) << "presenting again";
}

}  // namespace
