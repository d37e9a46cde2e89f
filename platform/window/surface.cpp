#include "platform/window/surface.h"

#include <map>
#include <mutex>

namespace platform {

namespace {
std::mutex g_surfaceMu;
std::map<HWND, SurfaceInfo> g_surfaces;
uint32_t g_nextSurface = 1;
}  // namespace

HWND RegisterSurface(const SurfaceInfo& info) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  for (uint32_t i = 0; i < 0x7FFFFFFFu; ++i) {
    uint32_t n = g_nextSurface;
    g_nextSurface = g_nextSurface >= 0x7FFFFFFFu ? 1 : g_nextSurface + 1;
    HWND h = SURFACE_HANDLE_BIT | n;
    if (g_surfaces.count(h)) continue;
    g_surfaces[h] = info;
    return h;
  }
  return 0;
}

BOOL UpdateSurface(HWND hwnd, const RECT& screenRect, const RECT& clientRect, bool visible, bool iconic) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  auto it = g_surfaces.find(hwnd);
  if (it == g_surfaces.end()) return FALSE;
  it->second.screenRect = screenRect;
  it->second.clientRect = clientRect;
  it->second.visible = visible;
  it->second.iconic = iconic;
  return TRUE;
}

BOOL UnregisterSurface(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  return g_surfaces.erase(hwnd) ? TRUE : FALSE;
}

BOOL GetSurfaceInfo(HWND hwnd, SurfaceInfo* info) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  auto it = g_surfaces.find(hwnd);
  if (it == g_surfaces.end()) return FALSE;
  if (info) *info = it->second;
  return TRUE;
}

}  // namespace platform
