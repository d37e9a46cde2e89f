// The camera preview on a real X11 window: the built-in "no camera" picture stretched to the
// client area, and to the new size once the window is resized.
#include <gtest/gtest.h>

#include <vector>

#include "engine/CameraCapture.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/tests/support/TestEnv.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "platform/win/text.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); }

struct Screen {
  std::vector<BYTE> bottomUp;
  int w = 0, h = 0;
  COLORREF Pixel(int x, int y) const {  // y from the top
    const BYTE* p = &bottomUp[(static_cast<size_t>(h - 1 - y) * w + x) * 3];
    return RGB(p[2], p[1], p[0]);
  }
};

Screen Grab(HWND hwnd) {
  Screen s;
  if (!platform::CaptureOnce(hwnd, platform::CaptureArea::ClientArea, nullptr, &s.bottomUp, &s.w, &s.h)) s.w = s.h = 0;
  return s;
}

// The window shows the no-camera picture at its size: background around, orange in the band.
bool ShowsNoCameraPicture(HWND hwnd, int w, int h) {
  platform::MSG msg;
  while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  Screen s = Grab(hwnd);
  if (s.w != w || s.h != h) return false;
  const COLORREF background = RGB(0x14, 0x13, 0x18);
  for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 8}})
    if (s.Pixel(x, y) != background) return false;
  const int bandTop = 150 * h / 360, bandBottom = 210 * h / 360;
  for (int y = bandTop; y < bandBottom; ++y)
    for (int x = 0; x < w; ++x)
      if (GetRValue(s.Pixel(x, y)) > 0xC0 && GetGValue(s.Pixel(x, y)) < 0xA0) return true;
  return false;
}

TEST(CameraPreviewX11, TheWindowIsFilledAtItsSizeAndAtItsNewSize) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  enginetest::OpenTestLog();
  static bool registered = platform::RegisterClass(platform::WNDCLASS{0, Proc, "EngineCameraX11Test"});
  (void)registered;
  HWND hwnd = platform::CreateWindowEx(0, "EngineCameraX11Test", "camera preview",
                                       platform::WS_POPUP | platform::WS_VISIBLE, 40, 40, 160, 90);
  ASSERT_NE(hwnd, 0u);
  {
    COrvLiveAdmin admin(nullptr);
    CAPTUREDEVICEINFO none{};
    platform::WStrCopy(none.szFriendlyName, 256, kNoCameraName);
    ASSERT_EQ(admin.StartPreviewCamera(&none, hwnd), 0);
    EXPECT_TRUE(enginetest::WaitFor([&] { return ShowsNoCameraPicture(hwnd, 160, 90); }));
    platform::MoveWindow(hwnd, 40, 40, 480, 270);
    EXPECT_TRUE(enginetest::WaitFor([&] { return ShowsNoCameraPicture(hwnd, 480, 270); }))
        << "stretched to the new client area";
    EXPECT_EQ(admin.StopPreviewCamera(), 0);
  }
  EXPECT_EQ(g_pVideoCaptureDump, nullptr);
  platform::DestroyWindow(hwnd);
}

}  // namespace
