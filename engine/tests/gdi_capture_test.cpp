// The window capture against the Xvfb screen: the demo game in a known colour grabbed as its
// client area, as the whole window and as a desktop rectangle (sizes rounded), the cursor drawn
// only strictly inside and moved by its offset, the capture thread keeping the newest picture
// (and the last one while the window is minimised) at a rate changed on the fly, and the
// argument and target checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "engine/tests/support/CaptureEnv.h"
#include "engine/tests/support/TestEnv.h"

using namespace enginetest;

namespace {

class GdiCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    platform::SetCursorPos(1900, 1070);  // away from the windows
    ASSERT_TRUE(game.Start(100, 120, 400, 300));
    // The colour on the screen.
    ASSERT_TRUE(WaitFor([&] {
      CGDIWndCapture cap;
      CImage img;
      return cap.Init(game.Hwnd(), 30, TRUE, nullptr) == 0 && GrabOnce(cap, &img) && CountOther(img, kDemoColour) == 0;
    }));
  }
  DemoWindow game;
};

TEST_F(GdiCaptureTest, TheDemoColourExactlyInEveryArea) {
  struct Case {
    const char* name;
    BOOL bClientArea;
    bool desktop;
    RECT region;
    int width, height;
    RECT inside;  // where the game lies in the picture
  } cases[] = {
      {"client area", TRUE, false, {}, 400, 300, {0, 0, 400, 300}},
      {"whole window (no frame without a window manager)", FALSE, false, {}, 400, 300, {0, 0, 400, 300}},
      {"desktop rectangle 1001 x 601", FALSE, true, {50, 60, 1051, 661}, 1000, 600, {50, 60, 450, 360}},
      {"desktop rectangle inside the game, 203 x 151", FALSE, true, {110, 130, 313, 281}, 200, 150, {0, 0, 200, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGDIWndCapture cap;
    ASSERT_EQ(cap.Init(c.desktop ? platform::GetDesktopWindow() : game.Hwnd(), 30, c.bClientArea,
                       c.desktop ? &c.region : nullptr),
              0);
    int w = 0, h = 0, bpp = 0;
    ASSERT_EQ(cap.GetFrameInfo(&w, &h, &bpp), 0);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(bpp, 24);
    CImage img;
    ASSERT_TRUE(GrabOnce(cap, &img));
    EXPECT_EQ(CountOther(img, kDemoColour, 0, c.inside), 0);
    EXPECT_EQ(img.GetPixel(c.inside.left, c.inside.top), kDemoColour);
  }
  EXPECT_TRUE(LogHas("CGDIWndCapture::Init, Init successful, width = 1000, height = 600, biBitCount = 24, "
                     "Region = (50,60,1051,661), CaptureFps = 30, WindowClientAera = 0."));
}

TEST_F(GdiCaptureTest, TheCursorIsDrawnStrictlyInsideAtItsOffset) {
  CGDIWndCapture cap;
  ASSERT_EQ(cap.Init(game.Hwnd(), 30, TRUE, nullptr), 0);
  RECT area;
  ASSERT_TRUE(platform::GetWindowRect(game.Hwnd(), &area));
  CImage img;
  struct Case {
    const char* name;
    int dx, dy;  // cursor position in the area
    POINT offset;
    bool drawn;
    POINT topLeft;  // where the cursor's picture starts
  } cases[] = {
      {"on the left edge", 0, 50, {0, 0}, false, {}},
      {"on the top edge", 60, 0, {0, 0}, false, {}},
      {"one pixel inside the left edge", 1, 50, {0, 0}, true, {1, 50}},
      {"inside", 60, 50, {0, 0}, true, {60, 50}},
      {"inside, offset -16 as for the listed games", 60, 50, {-16, -16}, true, {44, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.m_ptCursorOffset = c.offset;
    ASSERT_TRUE(platform::SetCursorPos(area.left + c.dx, area.top + c.dy));
    ASSERT_TRUE(GrabOnce(cap, &img));
    RECT ink;
    ASSERT_EQ(OtherBounds(img, kDemoColour, &ink), c.drawn);
    if (c.drawn) {
      // The picture's top-left corner lands at the place (its first rows or columns may be clear).
      EXPECT_GE(ink.left, c.topLeft.x);
      EXPECT_GE(ink.top, c.topLeft.y);
      EXPECT_LT(ink.left, c.topLeft.x + 4);
      EXPECT_LT(ink.top, c.topLeft.y + 4);
    }
  }
  platform::SetCursorPos(1900, 1070);
}

TEST_F(GdiCaptureTest, TheThreadKeepsTheNewestPictureAndTheLastWhileMinimised) {
  CGDIWndCapture cap;
  ASSERT_EQ(cap.Init(game.Hwnd(), 30, TRUE, nullptr), 0);
  CImage img;
  ASSERT_TRUE(img.Create(400, 300, 24));
  ASSERT_EQ(cap.GetFrame(&img), 0);
  EXPECT_EQ(CountOther(img, RGB(0, 0, 0)), 0) << "black until the first grab";
  ASSERT_EQ(cap.Start(), 0);
  EXPECT_EQ(cap.Start(), 2);
  auto ShowsColour = [&](COLORREF c) {
    return WaitFor([&] { return cap.GetFrame(&img) == 0 && CountOther(img, c) == 0; });
  };
  ASSERT_TRUE(ShowsColour(kDemoColour));

  // Only the thread grabs here: a new colour arrives by itself.
  ASSERT_TRUE(game.Command(5, 0xCC2211));
  ASSERT_TRUE(ShowsColour(RGB(0xCC, 0x22, 0x11)));

  // Minimised: the last picture stays while the game changes colour; restored: it follows again.
  ASSERT_TRUE(game.Command(3));
  ASSERT_TRUE(game.Command(5, 0x22CC11));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(cap.GetFrame(&img), 0);
  EXPECT_EQ(CountOther(img, RGB(0xCC, 0x22, 0x11)), 0);
  ASSERT_TRUE(game.Command(4));
  ASSERT_TRUE(ShowsColour(RGB(0x22, 0xCC, 0x11)));

  // The rate is read on every pass.
  cap.m_nFps.store(10);
  EXPECT_TRUE(WaitFor([] { return LogHas("CGDIWndCapture::CaptureThreadProc change frame rate: 10"); }));
  EXPECT_TRUE(LogHas("CGDIWndCapture::CaptureThreadProc begin frame rate: 30"));
}

// A grab is taken whole without a copy once; until the next grab or until it is given back the
// buffer has no picture to give, and a target of another layout is refused untouched.
TEST_F(GdiCaptureTest, ANewGrabIsSwappedOutOnceAndReadInPlaceOtherwise) {
  CGDIWndCapture cap;
  ASSERT_EQ(cap.Init(game.Hwnd(), 30, TRUE, nullptr), 0);
  CImage layer;
  ASSERT_TRUE(layer.Create(400, 300, 24));
  EXPECT_EQ(cap.SwapFrame(&layer), 0) << "no grab yet";
  int seen = -1;
  EXPECT_EQ(cap.ReadFrame([&](const CImage& f) { seen = CountOther(f, RGB(0, 0, 0)); }), 0);
  EXPECT_EQ(seen, 0) << "black until the first grab";

  ASSERT_EQ(cap.CaptureFrame(), 0);
  EXPECT_EQ(cap.ReadFrame([&](const CImage& f) { seen = CountOther(f, kDemoColour); }), 0);
  EXPECT_EQ(seen, 0);
  ASSERT_EQ(cap.SwapFrame(&layer), 1);
  EXPECT_EQ(CountOther(layer, kDemoColour), 0);
  EXPECT_EQ(cap.SwapFrame(&layer), 0) << "taken already";
  EXPECT_EQ(CountOther(layer, kDemoColour), 0);
  CImage copy;
  ASSERT_TRUE(copy.Create(400, 300, 24));
  EXPECT_EQ(cap.GetFrame(&copy), -7) << "the newest picture is in the layer";
  EXPECT_EQ(cap.ReadFrame([](const CImage&) {}), -7);
  // Given back, it is the newest picture again, to read or to take once more.
  ASSERT_EQ(cap.ReturnFrame(&layer), 1);
  EXPECT_EQ(cap.ReturnFrame(&layer), 0);
  ASSERT_EQ(cap.GetFrame(&copy), 0);
  EXPECT_EQ(CountOther(copy, kDemoColour), 0);
  ASSERT_EQ(cap.SwapFrame(&layer), 1);
  EXPECT_EQ(CountOther(layer, kDemoColour), 0);

  ASSERT_TRUE(game.Command(5, 0xCC2211));
  ASSERT_TRUE(WaitFor([&] {
    return cap.CaptureFrame() == 0 && cap.GetFrame(&copy) == 0 && CountOther(copy, RGB(0xCC, 0x22, 0x11)) == 0;
  }));
  EXPECT_EQ(cap.ReturnFrame(&layer), 0) << "a newer grab is there: nothing to give back";
  ASSERT_EQ(cap.SwapFrame(&layer), 1);
  EXPECT_EQ(CountOther(layer, RGB(0xCC, 0x22, 0x11)), 0);

  for (DWORD flags : {DWORD(0), CImage::createTopDown}) {
    CImage other;
    ASSERT_TRUE(other.Create(flags ? 400 : 200, flags ? 300 : 150, 24, flags));
    ASSERT_EQ(cap.CaptureFrame(), 0);
    EXPECT_EQ(cap.SwapFrame(&other), -7);
    EXPECT_EQ(CountOther(other, RGB(0, 0, 0)), 0);
  }
  EXPECT_EQ(cap.SwapFrame(nullptr), -7);
}

TEST_F(GdiCaptureTest, ArgumentsAndTargetsAreChecked) {
  CGDIWndCapture cap;
  EXPECT_EQ(cap.CaptureFrame(), -1) << "nothing prepared";
  CImage img;
  ASSERT_TRUE(img.Create(400, 300, 24));
  EXPECT_EQ(cap.GetFrame(&img), -7) << "no frame buffer";

  ASSERT_EQ(cap.Init(game.Hwnd(), 30, TRUE, nullptr), 0);
  int w = -5, h = -5, bpp = -5;
  EXPECT_EQ(cap.GetFrameInfo(nullptr, &h, &bpp), -7);
  EXPECT_EQ(cap.GetFrameInfo(&w, nullptr, &bpp), -7);
  EXPECT_EQ(cap.GetFrameInfo(&w, &h, nullptr), -7);
  EXPECT_EQ(w, -5);
  EXPECT_EQ(h, -5);
  EXPECT_EQ(bpp, -5);

  // Targets of another layout are refused and left as they are.
  EXPECT_EQ(cap.GetFrame(nullptr), -7);
  ASSERT_EQ(cap.CaptureFrame(), 0);
  struct Target {
    const char* name;
    int w, h, bpp;
    DWORD flags;
  } targets[] = {{"smaller", 200, 150, 24, 0},
                 {"wider", 404, 300, 24, 0},
                 {"32-bit", 400, 300, 32, 0},
                 {"top-down", 400, 300, 24, CImage::createTopDown}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    CImage other;
    ASSERT_TRUE(other.Create(t.w, t.h, t.bpp, t.flags));
    EXPECT_EQ(cap.GetFrame(&other), -7);
    EXPECT_EQ(other.GetPixel(0, 0), 0u);
  }

  // A window that does not exist: Init reports it after its tries; nothing is grabbed.
  CGDIWndCapture gone;
  EXPECT_EQ(gone.Init(0x7FFFFF0, 30, FALSE, nullptr), -1);
  EXPECT_EQ(gone.CaptureFrame(), -1);
  EXPECT_EQ(gone.GetFrame(&img), -7);
  EXPECT_TRUE(LogHas("CGDIWndCapture::Init, Init failed, hWnd = 0x7fffff0"));
}

}  // namespace
