// In-process surfaces: handles with the top bit set for windows that are not X11 windows of
// this layer (the widgets of our Qt user interface). The owner registers the surface and keeps
// its geometry up to date; the queries, capture, PostMessage/SendMessage and presenting
// resolve such handles through this table.
#pragma once
#include <functional>
#include <string>

#include "platform/win/types.h"

namespace platform {

// A picture handed to a surface's frame sink or presented into a window.
struct ImageView {
  const BYTE* bits = nullptr;
  int width = 0;
  int height = 0;
  int bitCount = 24;   // 24 (BGR) or 32 (BGRX / BGRA)
  int stride = 0;      // bytes per row; 0 = width * bitCount / 8 rounded up to 4 bytes
  bool bottomUp = true;  // first row in memory is the bottom row
  int Stride() const { return stride ? stride : ((width * bitCount + 31) / 32) * 4; }
  const BYTE* Row(int y) const {  // y counted from the top
    return bits + static_cast<size_t>(bottomUp ? height - 1 - y : y) * Stride();
  }
};

struct SurfaceInfo {
  RECT screenRect{};        // window rectangle in screen coordinates
  RECT clientRect{};        // client area in screen coordinates
  bool visible = true;
  bool iconic = false;
  std::string className;
  std::string title;
  HWND parent = 0;
  // Called on the presenting thread with the picture; the owner copies it.
  std::function<void(const ImageView&)> frameSink;
  // Called on the posting/sending thread; the owner hands the message to its own thread.
  std::function<LRESULT(UINT, WPARAM, LPARAM)> messageHandler;
  // Called by PostMessage when set (instead of messageHandler): the owner queues the message
  // and returns at once; FALSE when it cannot take it.
  std::function<BOOL(UINT, WPARAM, LPARAM)> postHandler;
};

constexpr HWND SURFACE_HANDLE_BIT = 0x80000000u;
inline bool IsSurfaceHandle(HWND hwnd) { return (hwnd & SURFACE_HANDLE_BIT) != 0; }

// The table lives in libOrvWindowSurfaces.so, once per process, whichever module asks.
// Returns a new handle (top bit set) or 0 when the table is full.
ORV_EXPORT HWND RegisterSurface(const SurfaceInfo& info);
// Replaces geometry and state (not the sink or handler, unless given).
ORV_EXPORT BOOL UpdateSurface(HWND hwnd, const RECT& screenRect, const RECT& clientRect, bool visible, bool iconic);
ORV_EXPORT BOOL UnregisterSurface(HWND hwnd);
// A copy of the registered record; FALSE for an unknown handle.
ORV_EXPORT BOOL GetSurfaceInfo(HWND hwnd, SurfaceInfo* info);
// Hands a picture to the surface's frame sink on the calling thread, without copying the
// record (nothing is allocated per call). FALSE for an unknown handle or a surface without sink.
ORV_EXPORT BOOL PresentToSurface(HWND hwnd, const ImageView& image);
// InvalidateRect on a surface posts WM_PAINT to its message handler, wParam the erase flag:
// with erase the owner repaints itself without the last presented picture.

}  // namespace platform
