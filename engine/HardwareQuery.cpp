#include "engine/HardwareInfo.h"

namespace {

constexpr const char* kLow360 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:15fps, Resolution:360P, Quality:Low";
constexpr const char* kMid360 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:15fps, Resolution:360P, Quality:Mid";
constexpr const char* kMid450 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:450P, Quality:Mid";
constexpr const char* kMid540 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:540P, Quality:Mid";
constexpr const char* kMid720 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:720P, Quality:Mid";
constexpr const char* kMid1080 =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:1080P, Quality:Mid";
constexpr const char* kFallback =
    "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:5400P, Quality:Mid";

}  // namespace

VideoProposal FallbackVideoSetting() { return {2, 3, 1, kFallback}; }

VideoProposal ProposeVideoSetting(DWORD c, DWORD n, DWORD l) {
  const bool slow = c <= 2800;
  if (slow && n == 1 && l <= 2) return {1, 1, 0, kLow360};
  if (slow && (n == 2 || n == 3) && l <= 4) return {1, 1, 1, kMid360};
  if (!slow && n == 1 && l <= 2) return {1, 1, 1, kMid360};
  if (slow && n == 4 && l <= 4) return {2, 2, 1, kMid450};
  if (!slow && (n == 2 || n == 3) && l <= 4) return {2, 2, 1, kMid450};
  if (slow && n == 4 && l >= 6) return {2, 3, 1, kMid540};
  if (!slow && n == 4 && l <= 4) return {2, 3, 1, kMid540};
  if (slow && n >= 6 && l >= 6) return {2, 4, 1, kMid720};
  if (c >= 2801 && c <= 3199 && n >= 4 && l >= 6) return {2, 4, 1, kMid720};
  if (c >= 3200 && n >= 4 && l >= 6) return {2, 5, 1, kMid1080};
  return FallbackVideoSetting();
}

const char* OsVersionName(DWORD code) {
  static const char* names[] = {"Unknown", "XP", "Vista", "Win7", "Win8", "Win8.1"};
  return code < sizeof(names) / sizeof(names[0]) ? names[code] : "Unknown";
}
