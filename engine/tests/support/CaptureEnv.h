// Helpers of the capture and region layer tests: the demo game in a known colour on the Xvfb
// screen, pictures of a CImage counted by colour.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/GDIWndCapture.h"
#include "engine/tests/support/TestEnv.h"
#include "platform/window/tests/TestUtil.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"

namespace enginetest {

constexpr COLORREF kDemoColour = RGB(0x33, 0x66, 0x99);  // GdiGame --color 336699

// Pixels of a rectangle of the image that differ from c by more than tol.
inline int CountOther(const CImage& image, COLORREF c, int tol = 0, RECT rc = RECT{0, 0, 0, 0}) {
  if (rc.right == 0) rc = RECT{0, 0, image.GetWidth(), image.GetHeight()};
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) n += !NearColour(image.GetPixel(x, y), c, tol);
  return n;
}

// Bounding box of the pixels that differ from c; false when there are none.
inline bool OtherBounds(const CImage& image, COLORREF c, RECT* out) {
  RECT b{image.GetWidth(), image.GetHeight(), -1, -1};
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (image.GetPixel(x, y) != c) {
        b.left = std::min<LONG>(b.left, x);
        b.top = std::min<LONG>(b.top, y);
        b.right = std::max<LONG>(b.right, x + 1);
        b.bottom = std::max<LONG>(b.bottom, y + 1);
      }
  *out = b;
  return b.right >= 0;
}

// The demo game as a solid-colour window; killed when this goes.
struct DemoWindow {
  testbed::TempDir tmp;
  wtest::Demo demo;
  bool Start(int x, int y, int w, int h, const char* colour = "336699") {
    if (!demo.Start(tmp.file("demo.log"), {"--x", std::to_string(x), "--y", std::to_string(y), "--width",
                                          std::to_string(w), "--height", std::to_string(h), "--color", colour,
                                          "--fps", "30"}))
      return false;
    platform::SetForegroundWindow(demo.hwnd);
    return true;
  }
  HWND Hwnd() const { return demo.hwnd; }
  bool Command(UINT cmd, WPARAM wp = 0, LPARAM lp = 0) { return demo.Command(cmd, wp, lp); }
  void Kill() {
    if (demo.pid > 0) {
      platform::TerminateProcess(demo.pid);
      platform::WaitForProcessExit(demo.pid, 5000);
      demo.pid = -1;
    }
  }
};

// One picture through a prepared capture: grabbed now and copied out.
inline bool GrabOnce(CGDIWndCapture& cap, CImage* out) {
  int w = 0, h = 0, bpp = 0;
  if (cap.GetFrameInfo(&w, &h, &bpp) != 0 || w <= 0 || h <= 0) return false;
  if (out->GetWidth() != w || out->GetHeight() != h) {
    out->Destroy();
    if (!out->Create(w, h, bpp)) return false;
  }
  return cap.CaptureFrame() == 0 && cap.GetFrame(out) == 0;
}

}  // namespace enginetest
