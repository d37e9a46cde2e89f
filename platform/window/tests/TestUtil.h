// Helpers of the window layer's tests: the demo game as a child process and its log.
#pragma once
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "platform/window/window.h"

namespace wtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Waits (bounded) until pred() holds.
template <class F>
bool WaitFor(F pred, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

inline bool LogHas(const std::string& path, const std::string& line) {
  for (auto& l : Lines(path))
    if (l == line) return true;
  return false;
}

// The demo game, ended when this goes away.
struct Demo {
  pid_t pid = -1;
  HWND hwnd = 0;
  DWORD tid = 0;
  std::string log;

  bool Start(const std::string& logPath, std::vector<std::string> args) {
    log = logPath;
    args.push_back("--log");
    args.push_back(logPath);
    pid = platform::StartProcess(std::string(getenv("ORV_BIN_DIR")) + "/GdiGame", args);
    if (pid <= 0) return false;
    if (!WaitFor([&] {
          for (auto& l : Lines(log))
            if (l.rfind("ready ", 0) == 0) {
              unsigned long long h = 0, t = 0;
              sscanf(l.c_str(), "ready %llu %llu", &h, &t);
              hwnd = static_cast<HWND>(h);
              tid = static_cast<DWORD>(t);
              return true;
            }
          return false;
        }))
      return false;
    return hwnd != 0;
  }
  // Posts a command and waits until the demo has carried it out.
  bool Command(UINT cmd, WPARAM wp = 0, LPARAM lp = 0) {
    size_t before = Lines(log).size();
    if (!platform::PostMessage(hwnd, platform::WM_USER + cmd, wp, lp)) return false;
    std::string done = "done " + std::to_string(cmd);
    return WaitFor([&] {
      auto lines = Lines(log);
      for (size_t i = before; i < lines.size(); ++i)
        if (lines[i] == done) return true;
      return false;
    });
  }
  ~Demo() {
    if (pid > 0) {
      platform::TerminateProcess(pid);
      platform::WaitForProcessExit(pid, 5000);
    }
  }
};

}  // namespace wtest
