// Small helpers of the engine's scene tests: windows as in-process surfaces, the engine log
// in a private folder, the global settings.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/log/AppLog.h"
#include "engine/GlobalSetting.h"
#include "platform/window/surface.h"

namespace enginetest {

// A surface standing for a window at a screen rectangle; unregistered when it goes.
class TestSurface {
 public:
  explicit TestSurface(RECT rc) {
    platform::SurfaceInfo info;
    info.screenRect = rc;
    info.clientRect = rc;
    info.className = "EngineTestSurface";
    m_hwnd = platform::RegisterSurface(info);
  }
  ~TestSurface() {
    if (m_hwnd) platform::UnregisterSurface(m_hwnd);
  }
  TestSurface(const TestSurface&) = delete;
  TestSurface& operator=(const TestSurface&) = delete;
  HWND Hwnd() const { return m_hwnd; }
  void Move(RECT rc) { platform::UpdateSurface(m_hwnd, rc, rc, true, false); }

 private:
  HWND m_hwnd = 0;
};

// Waits (bounded) until pred() holds.
template <class F>
bool WaitFor(F pred, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Opens the engine log (level 50) in a private folder of this test process, once.
inline std::string OpenTestLog() {
  static std::string path = [] {
    std::string dir = std::string(getenv("ORV_TEST_DIR") ? getenv("ORV_TEST_DIR") : "/tmp") + "/enginelog-" +
                      std::to_string(getpid()) + "/";
    std::string cmd = dir.substr(0, dir.size() - 1);
    mkdir(cmd.c_str(), 0700);
    std::ofstream(dir + "dolog_1.txt") << "[Log]\nLevel=50\nSize=8192\n";
    g_AppLog.Open("OrvLiveAdmin.log", "dolog_1.txt", (dir + "Log/").c_str(), 8u << 20, 2, 50, 3, dir);
    return g_AppLog.LogPath();
  }();
  return path;
}

inline std::string ReadLog() {
  std::ifstream in(OpenTestLog());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool LogHas(const std::string& text) { return ReadLog().find(text) != std::string::npos; }

// Two colours differ by at most tol in each of red, green and blue.
inline bool NearColour(COLORREF a, COLORREF b, int tol) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

// Settings with a frame-rate and a resolution index (everything else zero).
inline void SetSettings(int nFrameRate, int nResolution, BOOL bGameFullFill = 0) {
  GLOBALSETTING gs{};
  gs.VideoSetting.FrameRate = nFrameRate;
  gs.VideoSetting.Resolution = nResolution;
  gs.SaveSetting.GameFullFill = bGameFullFill;
  SetGlobalSetting(gs);
}

}  // namespace enginetest
