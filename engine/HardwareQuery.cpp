#include "engine/HardwareInfo.h"

#include <algorithm>

#include "base/log/AppLog.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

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

int QueryHardwareInfo(HARDWAREINFO* pInfo, const platform::sysinfo::Roots& roots, const std::string& d3d9Folder) {
  static const char* kFunc = "COrvLiveAdmin::GetHardwareInfo";
  *pInfo = HARDWAREINFO{};
  platform::sysinfo::ProcessorInfo cpu;
  std::string error;
  if (!platform::sysinfo::ReadProcessorInfo(roots, &cpu, &error)) {
    ORV_LOG(LOG_ERROR, "%s %s", kFunc, cpu.logical == 0 && error.rfind("no processor", 0) == 0 ? "Enumeration empty." : "ExecQuery fail!");
    return -1;
  }
  platform::WStrCopy(pInfo->szCPUName, 256, platform::Utf8ToUtf16(cpu.name));
  pInfo->dwMaxClockSpeed = cpu.maxClockMHz;
  pInfo->dwNumberOfCores = cpu.cores;
  pInfo->dwNumberOfLogicalProcessors = cpu.logical;
  pInfo->dwAddressWidth = cpu.addressWidth;
  pInfo->dwMemorySize = static_cast<DWORD>(platform::sysinfo::ReadPhysicalMemoryBytes(roots) / 1048576);
  // Only Windows workstation versions have codes of their own.
  pInfo->dwOSVersion = OSVERSION_UNKNOWN;

  void* d3d9 = platform::LoadLibraryAbs(d3d9Folder + platform::LibraryFileName("d3d9.dll"));
  if (!d3d9) {
    ORV_LOG(LOG_TRACE, "%s LoadLibrary d3d9.dll fail.", kFunc);
    platform::OutputDebugString("LoadLibrary d3d9.dll fail.\n");
  } else {
    auto create = reinterpret_cast<PFN_Direct3DCreate9>(platform::GetProcAddress(d3d9, "Direct3DCreate9"));
    if (IDirect3D9* d3d = create ? create(D3D_SDK_VERSION) : nullptr) {
      D3DADAPTER_IDENTIFIER9 id{};
      if (d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id) == D3D_OK)
        platform::WStrCopy(pInfo->szVideoAdapter, 256,
                           platform::Utf8ToUtf16(platform::FixedStr(id.Description, sizeof id.Description)));
      d3d->Release();
    }
    platform::FreeLibrary(d3d9);
  }

  pInfo->dwScreenWidth = static_cast<DWORD>(std::max(0, platform::GetScreenWidth()));
  pInfo->dwScreenHeight = static_cast<DWORD>(std::max(0, platform::GetScreenHeight()));
  return 0;
}
