// The layer geometry on real X11 windows: a preview window and a child layer window lying over
// it, moved, dragged partly out, resized, and a preview that is not 16:9; the frame thread
// maps them every frame and the layer image always fits the encode image.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/tests/support/TestEnv.h"
#include "engine/tests/support/TestLayers.h"
#include "platform/window/window.h"

using namespace enginetest;

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); }

class LayerX11Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 5);  // 30 fps, 1920 x 1080
    static bool registered = platform::RegisterClass(platform::WNDCLASS{0, Proc, "EngineLayerX11Test"});
    (void)registered;
    preview = platform::CreateWindowEx(0, "EngineLayerX11Test", "preview", platform::WS_POPUP | platform::WS_VISIBLE,
                                       50, 40, 960, 540);
    ASSERT_NE(preview, 0u);
    layerWnd = platform::CreateWindowEx(0, "EngineLayerX11Test", "layer",
                                        platform::WS_CHILD | platform::WS_VISIBLE, 10, 10, 320, 180, preview);
    ASSERT_NE(layerWnd, 0u);
  }
  void TearDown() override {
    if (layerWnd) platform::DestroyWindow(layerWnd);
    if (preview) platform::DestroyWindow(preview);
  }
  // Waits until the frame thread has mapped the windows to this frame rectangle.
  bool FrameIs(CLayerBase& l, int x, int y, int w, int h) {
    return WaitFor([&] {
      LAYER_POSITIONS p = l.GetPositions();
      return p.nFrameLeft == x && p.nFrameTop == y && p.nFrameWidth == w && p.nFrameHeight == h;
    });
  }
  HWND preview = 0;
  HWND layerWnd = 0;
};

TEST_F(LayerX11Test, TheFrameThreadMapsTheLayerWindowEveryFrame) {
  auto stats = std::make_shared<TestLayerStats>();
  CTestLayer<LAYER_REGION> l(TestLayerConfig{.nSrcWidth = 640, .nSrcHeight = 360, .color = 0x00FFFF}, stats);
  REGIONSOURCEINFO r{};
  r.hBgWnd = preview;
  r.hLayerWnd = layerWnd;
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);

  // (10,10) 320 x 180 over a 960-wide preview at 1920: doubled, the frame one pixel wider.
  ASSERT_TRUE(FrameIs(l, 19, 19, 641, 361));
  EXPECT_EQ(l.GetPositions().nPicWidth, 640);

  // Moved: the next frames follow.
  ASSERT_TRUE(platform::MoveWindow(layerWnd, 100, 200, 320, 180));
  ASSERT_TRUE(FrameIs(l, 199, 399, 641, 361));

  // Dragged partly out at the bottom right: mapped as if moved back inside.
  ASSERT_TRUE(platform::MoveWindow(layerWnd, 800, 450, 320, 180));
  ASSERT_TRUE(FrameIs(l, 1279, 719, 641, 361));
  RECT rc;
  ASSERT_TRUE(platform::GetWindowRect(layerWnd, &rc));
  EXPECT_EQ(rc.left, 850);  // the window itself stays where it is

  // Larger than the preview: cut to it.
  ASSERT_TRUE(platform::MoveWindow(layerWnd, -100, -100, 1200, 800));
  ASSERT_TRUE(FrameIs(l, 0, 0, 1920, 1080));

  // Paused: the window moves, the positions stay; resumed: they follow again.
  ASSERT_TRUE(platform::MoveWindow(layerWnd, 10, 10, 320, 180));
  ASSERT_TRUE(FrameIs(l, 19, 19, 641, 361));
  EXPECT_EQ(l.Pause(), 0);
  ASSERT_TRUE(platform::MoveWindow(layerWnd, 300, 300, 320, 180));
  const unsigned frames = l.FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l.FramesProduced() >= frames + 3; }));
  EXPECT_EQ(l.GetPositions().nFrameLeft, 19);
  l.ClearPause();
  ASSERT_TRUE(FrameIs(l, 599, 599, 641, 361));

  // A 640 x 480 preview: one factor (1920 / 640 = 3) for both axes; the layer at the bottom
  // of the preview is moved up into the 1080 rows of the picture.
  ASSERT_TRUE(platform::MoveWindow(preview, 50, 40, 640, 480));
  ASSERT_TRUE(platform::MoveWindow(layerWnd, 0, 400, 160, 80));
  ASSERT_TRUE(FrameIs(l, 0, 839, 481, 241));
  {
    platform::AutoLock lock(l.ImageLock());
    const LAYER_POSITIONS p = l.GetPositions();
    ASSERT_NE(l.LayerImage(), nullptr);
    EXPECT_EQ(l.LayerImage()->GetWidth(), p.nPicWidth);
    EXPECT_EQ(l.LayerImage()->GetHeight(), p.nPicHeight);
    EXPECT_LE(p.nPicTop + p.nPicHeight, 1080);
    EXPECT_LE(p.nPicLeft + p.nPicWidth, 1920);
    // Drawn into an encode image of exactly its size, without clipping.
    CImage encode;
    ASSERT_TRUE(encode.Create(1920, 1080, 24));
    for (int y = 0; y < p.nPicHeight; ++y)
      std::memcpy(encode.GetPixelAddress(p.nPicLeft, p.nPicTop + y), l.LayerImage()->GetPixelAddress(0, y),
                  static_cast<size_t>(p.nPicWidth) * 3);
    EXPECT_EQ(encode.GetPixel(p.nPicLeft + 1, p.nPicTop + p.nPicHeight - 1), 0x00FFFFu);
  }
}

TEST_F(LayerX11Test, RecordChecksUseTheRealWindows) {
  auto stats = std::make_shared<TestLayerStats>();
  CTestLayer<LAYER_PICTURE> l(TestLayerConfig{}, stats);
  PICTURESOURCEINFO r{};
  r.hBgWnd = preview;
  r.hLayerWnd = 0x7FFFFF0;  // no such window
  EXPECT_EQ(l.SetInfo(&r), -29);
  r.hLayerWnd = layerWnd;
  r.hBgWnd = 0x7FFFFF0;
  EXPECT_EQ(l.SetInfo(&r), -28);
  r.hBgWnd = preview;
  EXPECT_EQ(l.SetInfo(&r), 0);
  EXPECT_EQ(l.GetLayerWnd(), layerWnd);
}

}  // namespace
