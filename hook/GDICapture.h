// GDI window capture inside the game: subclasses the game's main window and, on its window
// thread, copies the client area into a 24-bit bottom-up bitmap and from there into the frame
// memory when the engine has asked for a frame.
#pragma once
#include <cstdint>
#include <vector>

#include "hook/FrameMemory.h"
#include "platform/window/host.h"

namespace glint {

// The bitmap header of the capture (as a device-independent bitmap's).
struct GDI_BITMAP_HEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows bottom-up
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(GDI_BITMAP_HEADER) == 40);

class CGDICapture {
 public:
  static constexpr uintptr_t kTimerId = 1275;
  static constexpr UINT kTimerPeriodMs = 33;

  CGDICapture() = default;
  ~CGDICapture();  // runs Detach
  CGDICapture(const CGDICapture&) = delete;
  CGDICapture& operator=(const CGDICapture&) = delete;

  // 1 when attached, 0 otherwise.
  int Attach(const platform::HostWindowLayer* host);
  // Always 0; harmless when not attached.
  int Detach();
  HRESULT InitGDI();
  int CheckGameResolutionChange();
  bool IsAttached() const { return m_bAttached; }
  HWND Window() const { return m_hWnd; }
  // Republishes the frame description of the current bitmap (after a new install).
  void Republish();

 private:
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT CallPrevious(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // One frame into the bitmap and the frame memory; false when none could be taken.
  bool TakeFrame();
  void ServeRequest();
  void ReleaseBitmap();
  // Timer off, previous procedure back, bitmap and frame memory freed, description cleared.
  void Release(bool restoreProc);
  bool RoundedClientSize(int* width, int* height) const;

  const platform::HostWindowLayer* m_host = nullptr;
  HWND m_hWnd = 0;
  platform::WNDPROC m_prevProc = nullptr;
  uintptr_t m_timer = 0;
  platform::WindowCapture* m_capture = nullptr;  // the host's capture object
  GDI_BITMAP_HEADER m_header{};
  std::vector<uint8_t> m_bits;  // the bitmap's pixels
  uint32_t m_bitmapSize = 0;
  CFrameMemory m_frame;
  bool m_bAttached = false;
};

// The process-wide GDI capture object.
CGDICapture& GdiCapture();

}  // namespace glint
