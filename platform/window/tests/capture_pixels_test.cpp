// Captured pixels byte for byte: the packed row conversion against the plain per-byte one, and
// whole captures of patterned windows (odd sizes, partly off the screen, with the cursor inside
// and at the edges) against the screen's own pixels read back and packed one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/packrow.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "TestUtil.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

using namespace platform;

namespace {

TEST(CapturePixels, RowConversionMatchesThePlainOneForEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::vector<BYTE> src(4 * 80 + 8);
  for (BYTE& b : src) b = static_cast<BYTE>(rng());
  for (int n = 0; n <= 70; ++n)
    for (int srcOff = 0; srcOff < 4; ++srcOff)
      for (int dstOff = 0; dstOff < 4; ++dstOff) {
        SCOPED_TRACE("n " + std::to_string(n) + " offsets " + std::to_string(srcOff) + "/" + std::to_string(dstOff));
        std::vector<BYTE> want(3 * 80 + 16, 0xA5), got(3 * 80 + 16, 0xA5);
        const BYTE* s = src.data() + srcOff;
        for (int x = 0; x < n; ++x)
          for (int c = 0; c < 3; ++c) want[dstOff + 3 * x + c] = s[4 * x + c];
        platform::gdi::kernels::PackBgrxRow(s, got.data() + dstOff, n);
        ASSERT_EQ(got, want) << "the bytes before and after the row stay untouched";
      }
}

// A top-level window whose background is a random pattern (the server repaints it itself).
class PatternWindow {
 public:
  PatternWindow(Display* dpy, int x, int y, int w, int h, unsigned seed) : m_dpy(dpy) {
    const int scr = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, scr);
    const Pixmap pm = XCreatePixmap(dpy, root, w, h, DefaultDepth(dpy, scr));
    XImage* img = XCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, 0, nullptr, w, h, 32, 0);
    img->data = static_cast<char*>(malloc(static_cast<size_t>(img->bytes_per_line) * h));
    std::mt19937 rng(seed);
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) XPutPixel(img, xx, yy, rng() & 0xFFFFFF);
    const GC gc = XCreateGC(dpy, pm, 0, nullptr);
    XPutImage(dpy, pm, gc, img, 0, 0, 0, 0, w, h);
    XFreeGC(dpy, gc);
    XDestroyImage(img);
    XSetWindowAttributes a{};
    a.background_pixmap = pm;
    a.override_redirect = True;
    m_wnd = XCreateWindow(dpy, root, x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixmap | CWOverrideRedirect, &a);
    XFreePixmap(dpy, pm);
    XMapRaised(dpy, m_wnd);
    XSync(dpy, False);
  }
  ~PatternWindow() {
    XDestroyWindow(m_dpy, m_wnd);
    XSync(m_dpy, False);
  }
  HWND Handle() const { return static_cast<HWND>(m_wnd); }

 private:
  Display* m_dpy;
  Window m_wnd = 0;
};

// The screen over `area` (black outside the screen) packed to bottom-up BGR one byte at a time,
// with the cursor drawn as the capture draws it: premultiplied over the picture, only when it
// lies strictly inside the area.
std::vector<BYTE> Expected(Display* dpy, const RECT& area, int w, int h, bool cursor) {
  std::vector<BYTE> out(static_cast<size_t>(w) * h * 3, 0);
  const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  const int x0 = std::max<int>(area.left, 0), y0 = std::max<int>(area.top, 0);
  const int x1 = std::min<int>(area.left + w, sw), y1 = std::min<int>(area.top + h, sh);
  if (x1 > x0 && y1 > y0) {
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned long p = XGetPixel(img, x - x0, y - y0);
        BYTE* o = out.data() + (static_cast<size_t>(h - 1 - (y - area.top)) * w + (x - area.left)) * 3;
        o[0] = p & 0xFF;
        o[1] = (p >> 8) & 0xFF;
        o[2] = (p >> 16) & 0xFF;
      }
    XDestroyImage(img);
  }
  if (!cursor) return out;
  XFixesCursorImage* ci = XFixesGetCursorImage(dpy);
  if (!ci) return out;
  if (ci->x > area.left && ci->y > area.top && ci->x < area.left + w && ci->y < area.top + h) {
    for (int cy = 0; cy < ci->height; ++cy)
      for (int cx = 0; cx < ci->width; ++cx) {
        const int x = ci->x - area.left + cx, y = ci->y - area.top + cy;
        const uint32_t p = static_cast<uint32_t>(ci->pixels[cy * ci->width + cx]), a = p >> 24;
        if (x < 0 || y < 0 || x >= w || y >= h || !a) continue;
        BYTE* o = out.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
        for (int c = 0; c < 3; ++c)
          o[c] = static_cast<BYTE>(std::min<uint32_t>(255, ((p >> (8 * c)) & 0xFF) + o[c] * (255 - a) / 255));
      }
  }
  XFree(ci);
  return out;
}

TEST(CapturePixels, PatternedWindowsIdenticalToTheScreenByteForByte) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  enum Cursor { kNone, kInside, kRightEdge, kBottomRight, kOnLeftEdge };
  struct Case {
    const char* name;
    int x, y, w, h;
    Cursor cursor;
  } cases[] = {
      {"203x151, no cursor", 100, 120, 203, 151, kNone},
      {"203x151, cursor inside", 100, 120, 203, 151, kInside},
      {"37x9 (tail of a few pixels)", 40, 40, 37, 9, kNone},
      {"645x363, cursor over the right edge", 30, 50, 645, 363, kRightEdge},
      {"1283x721, cursor near the bottom-right corner", 0, 0, 1283, 721, kBottomRight},
      {"1921x1081 (the whole screen and more)", 0, 0, 1921, 1081, kNone},
      {"odd width left past the right edge of the screen", sw - 101, 200, 203, 150, kInside},
      {"past the left and the bottom edge", -57, sh - 77, 333, 155, kNone},
      {"cursor exactly on the left edge (not drawn)", 200, 300, 161, 99, kOnLeftEdge},
      {"3x3 (nothing to capture)", 10, 10, 3, 3, kNone},
  };
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternWindow wnd(dpy, c.x, c.y, c.w, c.h, seed++);
    WindowCapture cap;
    ASSERT_TRUE(cap.Init(wnd.Handle(), CaptureArea::ClientArea));
    const int w = cap.Width(), h = cap.Height();
    EXPECT_EQ(w, c.w - c.w % 4);
    EXPECT_EQ(h, c.h - c.h % 2);
    if (w == 0 || h == 0) continue;
    RECT area{};
    ASSERT_TRUE(cap.CurrentArea(&area));
    switch (c.cursor) {
      case kNone: SetCursorPos(sw - 1, sh - 1); break;
      case kInside: SetCursorPos(std::min<int>(area.left + 17, sw - 2), area.top + 23); break;
      case kRightEdge: SetCursorPos(area.left + w - 3, area.top + h / 2); break;
      case kBottomRight: SetCursorPos(area.left + w - 2, area.top + h - 2); break;
      case kOnLeftEdge: SetCursorPos(area.left, area.top + 20); break;
    }
    CaptureCursor cursor;
    cursor.draw = c.cursor != kNone;
    std::vector<BYTE> got(cap.ImageSize(), 0x5A), want;
    // The window's background is painted by the server shortly after it is mapped.
    const bool same = wtest::WaitFor([&] {
      XSync(dpy, False);
      if (cap.Capture(got.data(), cursor) != 0) return false;
      want = Expected(dpy, area, w, h, cursor.draw);
      return got == want;
    });
    EXPECT_TRUE(same);
    if (!same && got.size() == want.size()) {
      size_t i = 0;
      while (i < got.size() && got[i] == want[i]) ++i;
      ADD_FAILURE() << "first difference at byte " << i << " (row " << h - 1 - static_cast<int>(i / (3 * w))
                    << " from the top, x " << (i % (3 * w)) / 3 << ")";
    }
  }
  SetCursorPos(0, 0);
  XCloseDisplay(dpy);
}

}  // namespace
