// Capture of a window or a screen rectangle into 24-bit bottom-up BGR pictures, and presenting
// pictures into windows. Each object has its own X11 connection (XShm where available) and
// allocates nothing per frame.
#pragma once
#include <memory>
#include <vector>

#include "platform/window/surface.h"
#include "platform/window/window.h"

namespace platform {

enum class CaptureArea {
  ClientArea,    // the window's client area
  WholeWindow,   // the window rectangle (with its frame)
  ScreenRect,    // a rectangle of the screen (window ignored)
};

struct CaptureCursor {
  bool draw = false;   // draw the cursor when it lies strictly inside the captured area
  POINT offset{0, 0};  // added to the position of the cursor picture's top-left corner
  bool atHotSpot = false;  // true: the hot spot is subtracted (the picture lands as seen)
};

class WindowCapture {
 public:
  WindowCapture();
  ~WindowCapture();
  WindowCapture(const WindowCapture&) = delete;
  WindowCapture& operator=(const WindowCapture&) = delete;

  // Prepares the capture. Size: the area's width rounded down to a multiple of 4 and its
  // height rounded down to an even number (width/height >= 0). FALSE without a display or for
  // a window that does not exist.
  BOOL Init(HWND hwnd, CaptureArea area, const RECT* screenRect = nullptr);
  void Uninit();
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int ImageSize() const { return m_width * 3 * m_height; }
  // The captured area now, in screen coordinates (follows a moved window).
  BOOL CurrentArea(RECT* area) const;

  // Grabs one picture into dst (ImageSize() bytes, rows bottom-up, BGR, no padding as the
  // width is a multiple of 4). Parts of the area outside the screen are black. -1 when the
  // window is gone or minimised, or nothing is prepared; 0 otherwise.
  int Capture(BYTE* dst, const CaptureCursor& cursor = CaptureCursor());
  bool UsesShm() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
  HWND m_hwnd = 0;
  CaptureArea m_area = CaptureArea::ClientArea;
  RECT m_rect{};
  int m_width = 0, m_height = 0;
};

// Capture once (convenience): fills *out (bottom-up BGR) and its size.
BOOL CaptureOnce(HWND hwnd, CaptureArea area, const RECT* screenRect, std::vector<BYTE>* out, int* width,
                 int* height, const CaptureCursor& cursor = CaptureCursor());

// Presents pictures into one window: X11 windows through XShmPutImage (XPutImage without
// shared memory), surfaces through their frame sink. The picture is stretched (nearest
// neighbour) to the destination, by default the whole client area.
class WindowPresenter {
 public:
  WindowPresenter();
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  BOOL Init(HWND hwnd);
  void Uninit();
  // dst: client coordinates, nullptr = the whole client area. FALSE when the window is gone.
  BOOL Present(const ImageView& image, const RECT* dst = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
  HWND m_hwnd = 0;
};

// Present once (convenience; keeps no state between calls).
BOOL PresentImage(HWND hwnd, const ImageView& image, const RECT* dst = nullptr);

}  // namespace platform
