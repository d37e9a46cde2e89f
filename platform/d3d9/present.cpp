#include "platform/d3d9/present.h"

namespace orv_d3d9 {

bool WindowClientSize(HWND hwnd, UINT* width, UINT* height) { return false; }
bool MakeWindowFullScreen(HWND hwnd, UINT width, UINT height) { return false; }
bool ShowFrame(HWND hwnd, int x, int y, const BYTE* bgrx, int width, int height, int pitch) { return false; }

}  // namespace orv_d3d9
