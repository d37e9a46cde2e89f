// Capture of windows and screen rectangles as bottom-up BGR pictures, and presenting.
#include <gtest/gtest.h>

#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/UiDriver.h"
#include "testbed/gdigame/FrameStamp.h"
#include "TestUtil.h"

using namespace platform;
using wtest::Demo;
using wtest::WaitFor;

namespace {

struct Pixel {
  BYTE b, g, r;
  bool operator==(const Pixel& o) const { return b == o.b && g == o.g && r == o.r; }
};

// Pixel (x, y) counted from the top of a bottom-up BGR picture.
Pixel At(const std::vector<BYTE>& img, int width, int height, int x, int y) {
  const BYTE* p = img.data() + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
  return Pixel{p[0], p[1], p[2]};
}

int CountNot(const std::vector<BYTE>& img, int width, int height, Pixel c) {
  int n = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) n += !(At(img, width, height, x, y) == c);
  return n;
}

class DemoCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--x", "100", "--y", "120", "--width", "203", "--height", "151",
                                                    "--color", "3366CC", "--fps", "50"}));
    SetForegroundWindow(demo.hwnd);
    // wait until the colour is on the screen
    ASSERT_TRUE(WaitFor([&] {
      std::vector<BYTE> img;
      int w, h;
      return CaptureOnce(demo.hwnd, CaptureArea::ClientArea, nullptr, &img, &w, &h) && w > 0 &&
             CountNot(img, w, h, kColour) == 0;
    }));
  }
  static constexpr Pixel kColour{0xCC, 0x66, 0x33};
  testbed::TempDir tmp;
  Demo demo;
};

TEST_F(DemoCapture, WindowAndScreenRectangleInTheKnownColour) {
  struct Case {
    const char* name;
    CaptureArea area;
    RECT rect;
    int width, height;
  } cases[] = {
      {"client area 203x151", CaptureArea::ClientArea, {}, 200, 150},
      {"whole window (no frame without a window manager)", CaptureArea::WholeWindow, {}, 200, 150},
      {"screen rectangle 101x61", CaptureArea::ScreenRect, {110, 130, 211, 191}, 100, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> img;
    int w = 0, h = 0;
    ASSERT_TRUE(CaptureOnce(demo.hwnd, c.area, &c.rect, &img, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    ASSERT_EQ(img.size(), static_cast<size_t>(w) * h * 3);
    EXPECT_EQ(CountNot(img, w, h, kColour), 0);
  }

  // a rectangle reaching past the screen's right edge: the part outside is black
  int sw = GetScreenWidth();
  std::vector<BYTE> img;
  int w = 0, h = 0;
  RECT edge{sw - 8, 130, sw + 8, 140};
  ASSERT_TRUE(CaptureOnce(0, CaptureArea::ScreenRect, &edge, &img, &w, &h));
  ASSERT_EQ(w, 16);
  EXPECT_EQ(At(img, w, h, 12, 5), (Pixel{0, 0, 0}));
}

TEST_F(DemoCapture, CursorDrawnOnlyWhenAskedAndStrictlyInside) {
  WindowCapture cap;
  ASSERT_TRUE(cap.Init(demo.hwnd, CaptureArea::ClientArea));
  std::vector<BYTE> img(cap.ImageSize());
  RECT area;
  ASSERT_TRUE(cap.CurrentArea(&area));
  CursorImage ci;
  ASSERT_TRUE(GetCursorImage(&ci));
  ASSERT_GT(ci.width, 0);

  ASSERT_TRUE(SetCursorPos(area.left + 60, area.top + 50));
  ASSERT_EQ(cap.Capture(img.data()), 0);
  EXPECT_EQ(CountNot(img, cap.Width(), cap.Height(), kColour), 0) << "no cursor unless asked";

  CaptureCursor with;
  with.draw = true;
  ASSERT_EQ(cap.Capture(img.data(), with), 0);
  int changed = CountNot(img, cap.Width(), cap.Height(), kColour);
  EXPECT_GT(changed, 0);
  // the picture's top-left corner sits at the cursor position (hot spot not subtracted)
  for (int y = 0; y < cap.Height(); ++y)
    for (int x = 0; x < cap.Width(); ++x)
      if (!(At(img, cap.Width(), cap.Height(), x, y) == kColour)) {
        EXPECT_GE(x, 60);
        EXPECT_GE(y, 50);
        EXPECT_LT(x, 60 + ci.width);
        EXPECT_LT(y, 50 + ci.height);
      }

  // on the left edge: not drawn; one pixel inside: drawn
  ASSERT_TRUE(SetCursorPos(area.left, area.top + 50));
  ASSERT_EQ(cap.Capture(img.data(), with), 0);
  EXPECT_EQ(CountNot(img, cap.Width(), cap.Height(), kColour), 0);
  ASSERT_TRUE(SetCursorPos(area.left + 1, area.top + 50));
  ASSERT_EQ(cap.Capture(img.data(), with), 0);
  EXPECT_GT(CountNot(img, cap.Width(), cap.Height(), kColour), 0);
  SetCursorPos(0, 0);
}

TEST_F(DemoCapture, FollowsTheWindowAndStopsWhileMinimised) {
  WindowCapture cap;
  ASSERT_TRUE(cap.Init(demo.hwnd, CaptureArea::ClientArea));
  std::vector<BYTE> img(cap.ImageSize());
  ASSERT_TRUE(demo.Command(1, 600, 400));  // move
  SetForegroundWindow(demo.hwnd);
  RECT area;
  ASSERT_TRUE(cap.CurrentArea(&area));
  EXPECT_EQ(area.left, 600);
  EXPECT_EQ(area.top, 400);
  EXPECT_TRUE(WaitFor([&] { return cap.Capture(img.data()) == 0 && CountNot(img, 200, 150, kColour) == 0; }));
  std::vector<BYTE> before = img;
  ASSERT_TRUE(demo.Command(3));  // minimise
  EXPECT_EQ(cap.Capture(img.data()), -1);
  EXPECT_EQ(img, before) << "the buffer keeps the last picture";
  ASSERT_TRUE(demo.Command(4));
  EXPECT_TRUE(WaitFor([&] { return cap.Capture(img.data()) == 0; }));
}

TEST(PatternCapture, FrameNumberReadFromTheTopRow) {
  testbed::TempDir tmp;
  Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--x", "700", "--y", "20", "--width", "320", "--height", "64",
                                                  "--fps", "60"}));
  SetForegroundWindow(demo.hwnd);
  WindowCapture cap;
  ASSERT_TRUE(cap.Init(demo.hwnd, CaptureArea::ClientArea));
  std::vector<BYTE> img(cap.ImageSize());
  auto frame = [&] {
    EXPECT_EQ(cap.Capture(img.data()), 0);
    // the top row is the last one in memory
    const BYTE* top = img.data() + static_cast<size_t>(cap.Height() - 1) * cap.Width() * 3;
    return testbed::ReadFrameStamp(top, -static_cast<intptr_t>(cap.Width()) * 3, 3);
  };
  uint32_t first = 0;
  ASSERT_TRUE(WaitFor([&] { return (first = frame()) > 0; }));
  uint32_t later = 0;
  EXPECT_TRUE(WaitFor([&] { return (later = frame()) > first; }));
  EXPECT_LT(later, first + 600) << "a plausible frame number";
}

LRESULT PlainProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(h, m, wp, lp); }

TEST(Present, ImageReadBackFromTheWindow) {
  WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "PresentTest";
  RegisterClass(wc);
  HWND hwnd = CreateWindowEx(0, "PresentTest", "present", WS_VISIBLE, 1200, 600, 160, 120);
  ASSERT_NE(hwnd, 0u);
  SetForegroundWindow(hwnd);
  WindowPresenter presenter;
  ASSERT_TRUE(presenter.Init(hwnd));

  // bottom-up 24-bit: every pixel different
  std::vector<BYTE> bgr(160 * 120 * 3);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      BYTE* p = &bgr[(static_cast<size_t>(y) * 160 + x) * 3];
      p[0] = static_cast<BYTE>(x);
      p[1] = static_cast<BYTE>(y * 2);
      p[2] = static_cast<BYTE>(x + y);
    }
  ImageView v;
  v.bits = bgr.data();
  v.width = 160;
  v.height = 120;
  v.bitCount = 24;
  v.bottomUp = true;
  std::vector<BYTE> back;
  int w, h;
  ASSERT_TRUE(WaitFor([&] {
    presenter.Present(v);
    return CaptureOnce(hwnd, CaptureArea::ClientArea, nullptr, &back, &w, &h) && back == bgr;
  })) << "the window shows the image, bottom row first in both";

  // top-down 32-bit at half size, stretched to the client area
  std::vector<BYTE> bgrx(80 * 60 * 4);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      BYTE* p = &bgrx[(static_cast<size_t>(y) * 80 + x) * 4];
      p[0] = static_cast<BYTE>(x * 3);
      p[1] = static_cast<BYTE>(y * 4);
      p[2] = 200;
      p[3] = 0;
    }
  ImageView half;
  half.bits = bgrx.data();
  half.width = 80;
  half.height = 60;
  half.bitCount = 32;
  half.bottomUp = false;
  ASSERT_TRUE(presenter.Present(half));
  ASSERT_TRUE(CaptureOnce(hwnd, CaptureArea::ClientArea, nullptr, &back, &w, &h));
  for (int y = 0; y < 120; y += 7)
    for (int x = 0; x < 160; x += 5) {
      const BYTE* s = &bgrx[(static_cast<size_t>(y / 2) * 80 + x / 2) * 4];
      ASSERT_EQ(At(back, w, h, x, y), (Pixel{s[0], s[1], s[2]})) << x << "," << y;
    }
  presenter.Uninit();
  DestroyWindow(hwnd);
  EXPECT_FALSE(presenter.Present(half)) << "after Uninit";
}

// Under a window manager the window sits in a frame: its window rectangle is the frame's (the
// title bar above the client area), its client area its own.
TEST_F(DemoCapture, ManagedWindowMeasuredWithItsFrame) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not start";
  ASSERT_TRUE(testbed::WindowManager::WaitProperty(demo.hwnd, "_NET_FRAME_EXTENTS", "="));
  RECT frame{}, client{};
  POINT origin{};
  ASSERT_TRUE(WaitFor([&] {
    origin = POINT{0, 0};
    return GetWindowRect(demo.hwnd, &frame) && GetClientRect(demo.hwnd, &client) &&
           ClientToScreen(demo.hwnd, &origin) && frame.top < origin.y;
  }));
  EXPECT_LE(frame.left, origin.x);
  EXPECT_GE(frame.right, origin.x + client.right);
  EXPECT_GE(frame.bottom, origin.y + client.bottom);
  EXPECT_EQ(client.right, 203);
  EXPECT_EQ(client.bottom, 151);
}

}  // namespace
