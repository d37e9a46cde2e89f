// The region layer on the Xvfb screen: its record checks and start codes, a desktop rectangle
// shown in the layer, and a followed window that is resized (the capture rebuilt within two
// frames, also at an odd width), minimised (the last picture stays), killed (black), and a
// rebuild that cannot open the display (the old capture goes on instead of a black layer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/layers/RegionManager.h"
#include "engine/tests/support/CaptureEnv.h"
#include "engine/tests/support/TestEnv.h"
#include "testbed/common/RunTool.h"

using namespace enginetest;

namespace {

class RegionLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 5);  // 30 fps, 1920 x 1080: a 640-wide preview maps 1 to 3
    platform::SetCursorPos(1900, 1070);
  }
  REGIONSOURCEINFO Record(HWND hWnd, RECT rc = RECT{}) {
    REGIONSOURCEINFO r{};
    r.hBgWnd = bg.Hwnd();
    r.hLayerWnd = layer.Hwnd();
    r.left = rc.left;
    r.top = rc.top;
    r.right = rc.right;
    r.bottom = rc.bottom;
    r.hWnd = hWnd;
    return r;
  }
  // The layer image's pixel at the middle of the picture (black without an image).
  static COLORREF Middle(CRegionManager& l) {
    platform::AutoLock lock(l.ImageLock());
    const CImage* image = l.LayerImage();
    if (!image) return 0;
    return image->GetPixel(image->GetWidth() / 2, image->GetHeight() / 2);
  }
  static bool SourceIs(CRegionManager& l, int w, int h) {
    int sw = 0, sh = 0;
    l.GetSourceImageSize(&sw, &sh);
    return sw == w && sh == h;
  }
  // Preview and layer window: in-process surfaces, not on the screen being captured.
  TestSurface bg{RECT{1200, 600, 1840, 960}};
  TestSurface layer{RECT{1200, 600, 1520, 780}};  // 320 x 180
};

TEST_F(RegionLayerTest, RecordChecksAndStartCodes) {
  DemoWindow game;
  ASSERT_TRUE(game.Start(100, 120, 200, 150));
  struct Case {
    const char* name;
    HWND hWnd;
    RECT rc;
    int result;
    const char* line;
  } cases[] = {
      {"negative coordinate", 0, {-1, 0, 10, 10}, -37, "CRegionManager::SetInfo. Invalid screen region.(-1,0,10,10)."},
      {"left greater than right", 0, {20, 0, 10, 10}, -37, "Invalid screen region.(20,0,10,10)."},
      {"top greater than bottom", 0, {0, 20, 10, 10}, -37, "Invalid screen region.(0,20,10,10)."},
      {"negative bottom", 0, {0, 0, 10, -1}, -37, "Invalid screen region.(0,0,10,-1)."},
      {"window that does not exist", 0x7FFFFF0, {}, -7, "CRegionManager::SetInfo Invalid window. hWnd = 0x7fffff0"},
      {"empty rectangle", 0, {0, 0, 0, 0}, 0, "Region Pos: (0,0,0,0), hWnd = 0x0"},
      {"the game's window", game.Hwnd(), {}, 0, "CRegionManager::SetInfo Layer Window:0x"},
  };
  CRegionManager l;
  EXPECT_EQ(l.Start(), -34);
  EXPECT_TRUE(LogHas("CRegionManager::Start: Region Information has not been initialized."));
  EXPECT_EQ(l.SetInfo(nullptr), -7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REGIONSOURCEINFO r = Record(c.hWnd, c.rc);
    EXPECT_EQ(l.SetInfo(&r), c.result);
    EXPECT_TRUE(LogHas(c.line));
  }
  // A refused record leaves the previous one in force.
  REGIONSOURCEINFO bad = Record(0, RECT{5, 5, 1, 1});
  EXPECT_EQ(l.SetInfo(&bad), -37);
  REGIONSOURCEINFO kept{};
  ASSERT_TRUE(l.GetInfo(&kept));
  EXPECT_EQ(kept.hWnd, game.Hwnd());

  // The empty rectangle: started, a capture of no size, nothing to show.
  CRegionManager empty;
  REGIONSOURCEINFO r = Record(0, RECT{0, 0, 0, 0});
  ASSERT_EQ(empty.SetInfo(&r), 0);
  ASSERT_EQ(empty.Start(), 0);
  EXPECT_EQ(empty.Start(), 2);
  ASSERT_TRUE(WaitFor([&] { return empty.FramesProduced() >= 3; }));
  {
    platform::AutoLock lock(empty.ImageLock());
    EXPECT_EQ(empty.LayerImage(), nullptr);
  }
  EXPECT_TRUE(LogHas("CRegionManager::UpdateRenderEncodePosSize, nRegionImageWidth == 0 || nRegionImageHeight == 0"));
}

TEST_F(RegionLayerTest, ADesktopRectangleFillsTheLayer) {
  DemoWindow game;
  ASSERT_TRUE(game.Start(100, 120, 400, 300));
  CRegionManager l;
  REGIONSOURCEINFO r = Record(0, RECT{150, 170, 351, 321});  // 201 x 151 inside the game
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return NearColour(Middle(l), kDemoColour, 2); }));
  EXPECT_TRUE(SourceIs(l, 200, 150));
  // 4:3 in a 16:9 layer of 960 x 540 encoded pixels: full height, centred.
  const LAYER_POSITIONS p = l.GetPositions();
  EXPECT_EQ(p.nPicHeight, 540);
  EXPECT_EQ(p.nPicWidth, 720);
  EXPECT_EQ(p.nPicLeft, 120);
  {
    platform::AutoLock lock(l.ImageLock());
    ASSERT_NE(l.LayerImage(), nullptr);
    EXPECT_EQ(CountOther(*l.LayerImage(), kDemoColour, 2), 0);
  }
  EXPECT_TRUE(LogHas("CRegionManager::FrameDataThread Start."));
}

TEST_F(RegionLayerTest, AFollowedWindowIsResizedMinimisedAndKilled) {
  SetSettings(0, 5);  // 10 fps: frames long enough to count on a loaded machine
  DemoWindow game;
  ASSERT_TRUE(game.Start(100, 100, 800, 600));
  CRegionManager l;
  REGIONSOURCEINFO r = Record(game.Hwnd());
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return SourceIs(l, 800, 600) && NearColour(Middle(l), kDemoColour, 2); }));

  struct Resize {
    int w, h;        // new window size
    int sw, sh;      // captured size
  } resizes[] = {{1024, 768, 1024, 768}, {1001, 601, 1000, 600}};
  for (const Resize& z : resizes) {
    SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h));
    ASSERT_EQ(testbed::RunTool({"xdotool", "windowsize", std::to_string(game.Hwnd()), std::to_string(z.w),
                                std::to_string(z.h)}),
              0);
    // From the frame at which the window has its new size, the capture follows within two frames.
    unsigned seen = 0;
    ASSERT_TRUE(WaitFor([&] {
      RECT rc;
      seen = l.FramesProduced();
      return platform::GetWindowRect(game.Hwnd(), &rc) && rc.right - rc.left == z.w && rc.bottom - rc.top == z.h;
    }));
    ASSERT_TRUE(WaitFor([&] { return SourceIs(l, z.sw, z.sh); }));
    EXPECT_LE(l.FramesProduced() - seen, 2u);
    // The picture takes the new aspect ratio (full height of the 16:9 layer) and the colour.
    ASSERT_TRUE(WaitFor([&] {
      const LAYER_POSITIONS p = l.GetPositions();
      return p.nPicHeight == 540 && p.nPicWidth == (z.sw * 540 / z.sh) / 4 * 4;
    }));
    EXPECT_TRUE(WaitFor([&] { return NearColour(Middle(l), kDemoColour, 2); }));
  }

  // Minimised: the last picture stays.
  ASSERT_TRUE(game.Command(3));
  ASSERT_TRUE(game.Command(5, 0xFFFFFF));
  unsigned frames = l.FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l.FramesProduced() >= frames + 5; }));
  EXPECT_TRUE(NearColour(Middle(l), kDemoColour, 2));
  EXPECT_TRUE(SourceIs(l, 1000, 600));
  ASSERT_TRUE(game.Command(4));
  EXPECT_TRUE(WaitFor([&] { return NearColour(Middle(l), RGB(255, 255, 255), 2); }));

  // Killed: black from the next frames on, and it stays black.
  game.Kill();
  ASSERT_TRUE(WaitFor([&] { return Middle(l) == 0; }));
  frames = l.FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l.FramesProduced() >= frames + 5; }));
  {
    platform::AutoLock lock(l.ImageLock());
    ASSERT_NE(l.LayerImage(), nullptr);
    EXPECT_EQ(CountOther(*l.LayerImage(), 0), 0);
  }
}

TEST_F(RegionLayerTest, ARebuildThatCannotOpenTheDisplayKeepsTheOldCapture) {
  DemoWindow game;
  ASSERT_TRUE(game.Start(100, 100, 400, 300));
  CRegionManager l;
  REGIONSOURCEINFO r = Record(game.Hwnd());
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return SourceIs(l, 400, 300) && NearColour(Middle(l), kDemoColour, 2); }));

  // New connections fail from now on (the layer's window queries use a connection of their own).
  const std::string display = getenv("DISPLAY");
  setenv("DISPLAY", ":9999", 1);
  ASSERT_TRUE(game.Command(2, 600, 400));
  ASSERT_TRUE(WaitFor([] { return LogHas("could not be rebuilt at 600x400"); }, 10000));
  const unsigned frames = l.FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l.FramesProduced() >= frames + 3; }));
  EXPECT_TRUE(SourceIs(l, 400, 300));
  EXPECT_TRUE(NearColour(Middle(l), kDemoColour, 2)) << "the old capture goes on, not a black layer";

  // The display back: rebuilt at the new size.
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_TRUE(WaitFor([&] { return SourceIs(l, 600, 400) && NearColour(Middle(l), kDemoColour, 2); }));
}

}  // namespace
