// The engine's own region, picture and text layers in one scene, made by the engine's layer
// factory and composed into "ShareEncodeRGB24" as the encoder process reads it: the demo game's
// colour from a desktop rectangle, a PNG with an alpha ramp blended over it, and text in the
// record's colour filling the height of its layer (twice the layer, twice the text; an unknown
// font still draws).
#include <gtest/gtest.h>

#include "engine/tests/support/CaptureEnv.h"
#include "engine/tests/support/CompositorEnv.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"

using namespace enginetest;

namespace {

constexpr int W = 640, H = 360;

class LayerSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 1);  // 30 fps, 640 x 360 over a 640-wide preview: one pixel each
    platform::SetCursorPos(1900, 1070);
    ASSERT_TRUE(reader.Started());
    scene = std::make_unique<CSourceManager>();  // the engine's own layer factory
    ASSERT_EQ(scene->UpdateEncodeImage(W, H), 0);
    ASSERT_EQ(scene->InitOverlayEncode(), 0);
    ASSERT_TRUE(reader.Open(W, H));
  }
  HWND Window(RECT rc) {
    windows.push_back(std::make_unique<TestSurface>(
        RECT{1200 + rc.left, 600 + rc.top, 1200 + rc.left + rc.right, 600 + rc.top + rc.bottom}));
    return windows.back()->Hwnd();
  }
  Picture Compose() {
    EXPECT_TRUE(LayersReady(*scene));
    scene->ComposeFrame();
    return reader.Read();
  }

  TestSurface bg{RECT{1200, 600, 1200 + W, 600 + H}};  // off the captured part of the screen
  std::vector<std::unique_ptr<TestSurface>> windows;   // x, y, width, height in the preview
  FrameReader reader;
  std::unique_ptr<CSourceManager> scene;
  testbed::TempDir tmp;
};

TEST_F(LayerSceneTest, RegionPictureAndTextComposed) {
  DemoWindow game;
  ASSERT_TRUE(game.Start(100, 120, 400, 300));
  ASSERT_EQ(testbed::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=256x4", "-vf",
                              "format=rgba,geq=r='200':g='100':b='50':a='X'", "-frames:v", "1", tmp.file("ramp.png")}),
            0);

  // The whole picture: a 320 x 180 rectangle of the game, 16:9 like the preview.
  REGIONSOURCEINFO region = LayerRecord<REGIONSOURCEINFO>(bg.Hwnd(), Window(RECT{0, 0, W, H}));
  region.left = 150;
  region.top = 150;
  region.right = 470;
  region.bottom = 330;
  ASSERT_EQ(scene->AddRegionSource(&region), 0);
  PICTURESOURCEINFO pic = LayerRecord<PICTURESOURCEINFO>(bg.Hwnd(), Window(RECT{100, 300, 256, 4}));
  platform::WStrCopy(pic.szPictureFile, 512, platform::Utf8ToUtf16(tmp.file("ramp.png")));
  ASSERT_EQ(scene->AddPicSource(&pic), 0);
  const HWND textWnd = Window(RECT{20, 100, 400, 40});
  TEXTSOURCEINFO text = TextRecord(bg.Hwnd(), textWnd, u"ÅQuilsta|gy", u"DejaVu Sans", 20, 0x0000FF);
  ASSERT_EQ(scene->AddTextSource(&text), 0);
  EXPECT_EQ(scene->LayerCount(), 3u);

  Picture p;
  ASSERT_TRUE(WaitFor([&] {
    p = Compose();
    return NearColour(p.Pixel(600, 20), kDemoColour, 2);
  }));
  // The ramp over the game: transparent at its left, its own colour at its right.
  EXPECT_TRUE(NearColour(p.Pixel(100, 301), kDemoColour, 2));
  EXPECT_TRUE(NearColour(p.Pixel(355, 301), RGB(200, 100, 50), 2));
  const int a = 128;  // column 128: half the picture's colour over half the game's
  const COLORREF mid = p.Pixel(228, 301);
  EXPECT_NEAR(GetRValue(mid), 200 * a / 255 + 0x33 * (255 - a) / 255, 3);
  EXPECT_NEAR(GetBValue(mid), 50 * a / 255 + 0x99 * (255 - a) / 255, 3);

  // Red ink (0x0000FF: red in the low byte) inside the text layer; from the ring of the Å to
  // the descenders the ink is about as high as the layer.
  RECT ink, everywhere;
  ASSERT_TRUE(InkBounds(p, RECT{20, 100, 420, 140}, RGB(255, 0, 0), &ink));
  ASSERT_TRUE(InkBounds(p, RECT{0, 0, W, H}, RGB(255, 0, 0), &everywhere));
  EXPECT_GE(everywhere.left, 20);
  EXPECT_GE(everywhere.top, 100);
  EXPECT_LE(everywhere.right, 420);
  EXPECT_LE(everywhere.bottom, 140);
  const int h1 = ink.bottom - ink.top;
  EXPECT_NEAR(h1, 40, 40 * 0.15);

  // Twice the layer: twice the text.
  windows.back()->Move(RECT{1220, 700, 1620, 780});
  ASSERT_TRUE(WaitFor([&] {
    LAYER_POSITIONS pos{};
    scene->ForEachLayer([&](int t, CLayerBase* l) {
      if (t == LAYER_TEXT) pos = l->GetPositions();
    });
    return pos.nPicHeight == 80;
  }));
  p = Compose();
  RECT ink2;
  ASSERT_TRUE(InkBounds(p, RECT{20, 100, 420, 180}, RGB(255, 0, 0), &ink2));
  EXPECT_NEAR(static_cast<double>(ink2.bottom - ink2.top) / h1, 2.0, 0.3);
  EXPECT_NEAR(ink2.bottom - ink2.top, 80, 80 * 0.15);

  // A font that does not exist still draws.
  TEXTSOURCEINFO other = TextRecord(bg.Hwnd(), textWnd, u"Quilsta live", u"No Such Font Family", 20, 0x00FF00);
  ASSERT_EQ(scene->UpdateTextSource(&other), 0);
  p = Compose();
  EXPECT_TRUE(InkBounds(p, RECT{20, 100, 420, 180}, RGB(0, 255, 0), &ink));

  // The region's update replaces the record only: the capture keeps its rectangle.
  region.left = region.top = region.right = region.bottom = 0;
  EXPECT_EQ(scene->UpdateRegionSource(&region), 0);
  p = Compose();
  EXPECT_TRUE(NearColour(p.Pixel(600, 20), kDemoColour, 2));

  EXPECT_EQ(scene->DelSource(textWnd), 0);
  EXPECT_TRUE(LogHas("CSourceControlManager::DelSource Del Text Source."));
}

}  // namespace
