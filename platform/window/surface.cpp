#include "platform/window/surface.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex g_surfaceMu;
std::map<HWND, SurfaceInfo> g_surfaces;
uint32_t g_nextSurface = 1;
// The frame sinks again, shared, so that presenting copies a pointer instead of the record.
using FrameSink = std::function<void(const ImageView&)>;
std::map<HWND, std::shared_ptr<const FrameSink>> g_sinks;
}  // namespace

HWND RegisterSurface(const SurfaceInfo& info) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  for (uint32_t i = 0; i < 0x7FFFFFFFu; ++i) {
    uint32_t n = g_nextSurface;
    g_nextSurface = g_nextSurface >= 0x7FFFFFFFu ? 1 : g_nextSurface + 1;
    HWND h = SURFACE_HANDLE_BIT | n;
    if (g_surfaces.count(h)) continue;
    g_surfaces[h] = info;
    if (info.frameSink) g_sinks[h] = std::make_shared<const FrameSink>(info.frameSink);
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
  g_sinks.erase(hwnd);
  return g_surfaces.erase(hwnd) ? TRUE : FALSE;
}

BOOL GetSurfaceInfo(HWND hwnd, SurfaceInfo* info) {
  std::lock_guard<std::mutex> lock(g_surfaceMu);
  auto it = g_surfaces.find(hwnd);
  if (it == g_surfaces.end()) return FALSE;
  if (info) *info = it->second;
  return TRUE;
}

BOOL PresentToSurface(HWND hwnd, const ImageView& image) {
  std::shared_ptr<const FrameSink> sink;
  {
    std::lock_guard<std::mutex> lock(g_surfaceMu);
    auto it = g_sinks.find(hwnd);
    if (it == g_sinks.end()) return FALSE;
    sink = it->second;
  }
  (*sink)(image);
  return TRUE;
}

}  // namespace platform
