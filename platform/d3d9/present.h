// The window side of the software device: client sizes and showing a frame in a window.
#pragma once
#include "platform/win/types.h"

namespace orv_d3d9 {

// Client-area size of a window; false when the window does not exist.
bool WindowClientSize(HWND hwnd, UINT* width, UINT* height);

// Full-screen presentation: the window covers the screen's top-left corner at the given size.
bool MakeWindowFullScreen(HWND hwnd, UINT width, UINT height);

// Shows a 32-bit BGRX frame (top row first, rows pitch bytes apart) at (x, y) of the window's
// client area.
bool ShowFrame(HWND hwnd, int x, int y, const BYTE* bgrx, int width, int height, int pitch);

}  // namespace orv_d3d9
