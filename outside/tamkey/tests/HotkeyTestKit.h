// Helpers of the hotkey tests: keys typed through xdotool, auto-repeat switched on, and an
// in-process surface that collects the messages posted to it.
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/surface.h"
#include "testbed/common/RunTool.h"

namespace hotkeytest {

inline bool Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testbed::RunTool(argv) == 0;
}

// Auto-repeat on, with a short delay, so that a held key repeats within the test.
bool EnableAutoRepeat();

struct SurfaceInbox {
  std::mutex mu;
  std::vector<std::pair<UINT, WPARAM>> messages;
  HWND handle = 0;

  SurfaceInbox() {
    platform::SurfaceInfo info;
    info.className = "HotkeyInbox";
    info.messageHandler = [this](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      std::lock_guard<std::mutex> lock(mu);
      messages.emplace_back(msg, wp);
      return 0;
    };
    handle = platform::RegisterSurface(info);
  }
  ~SurfaceInbox() { platform::UnregisterSurface(handle); }
  std::vector<std::pair<UINT, WPARAM>> Take() {
    std::lock_guard<std::mutex> lock(mu);
    return messages;
  }
};

}  // namespace hotkeytest
