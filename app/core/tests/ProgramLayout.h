// A copy of the real OrvLive with every library of the program folder in <root>/bin, logging
// on, a home folder of its own; start, signal and read its logs.
#pragma once
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "testbed/common/TempDir.h"

struct ProgramLayout {
  ProgramLayout() {
    namespace fs = std::filesystem;
    const std::string bin = std::getenv("ORV_BIN_DIR");
    fs::create_directories(root.file("bin/res/layout"));
    fs::create_directories(root.file("home"));
    fs::copy_file(bin + "/OrvLive", root.file("bin/OrvLive"));
    for (const auto& e : fs::directory_iterator(bin)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
        fs::copy_file(e.path(), root.file("bin/" + name));
    }
    root.write("bin/dolog_1.txt", "");
  }
  // A test that stops early leaves no program of its copy running.
  ~ProgramLayout() {
    const std::string exe = root.file("bin/OrvLive");
    for (pid_t pid : started) {
      std::error_code ec;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string() != exe) continue;
      kill(pid, SIGKILL);
      platform::WaitForProcessExit(pid, 5000);
    }
  }

  // Puts the named helper of the test folder into bin/ under another name.
  void AddHelper(const std::string& helper, const std::string& as) const {
    std::filesystem::copy_file(std::string(std::getenv("ORV_TEST_DIR")) + "/" + helper, root.file("bin/" + as));
  }

  std::string Log(const std::string& name = "OrvLive.log") const { return root.read("bin/Log/" + name); }
  size_t Count(const std::string& text) const {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Waits (bounded) until the log holds text `count` times.
  bool WaitFor(const std::string& text, size_t count = 1, int ms = 20000) const {
    for (int waited = 0; waited < ms; waited += 10) {
      if (Count(text) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Starts the program with its own home folder.
  pid_t Start() const {
    std::string home = root.file("home");
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    pid_t pid = platform::StartProcess(root.file("bin/OrvLive"), {"--headless"});
    setenv("HOME", oldHome.c_str(), 1);
    if (pid > 0) started.push_back(pid);
    return pid;
  }
  // Waits for the end; the exit code, -1 when it had to be killed.
  static int Finish(pid_t pid, DWORD ms = 15000) {
    int code = -1;
    if (!platform::WaitForProcessExit(pid, ms, &code)) {
      kill(pid, SIGKILL);
      platform::WaitForProcessExit(pid, 5000);
      return -1;
    }
    return code;
  }
  // Starts it, waits until it runs, sends sig; its exit code (-1: hung, -2: did not come up).
  int RunAndSignal(int sig = SIGTERM) const {
    size_t running = Count("running without windows.");
    pid_t pid = Start();
    if (pid <= 0) return -2;
    if (!WaitFor("running without windows.", running + 1)) {
      Finish(pid, 0);
      return -2;
    }
    kill(pid, sig);
    return Finish(pid);
  }

  testbed::TempDir root;
  mutable std::vector<pid_t> started;
};

// Milliseconds since the epoch of the first log line (at or after `from`) that holds text; -1 when
// there is none. Lines start "<LEVEL><YYYY-MM-DD HH:MM:SS.mmm>" in local time.
inline long long LogLineTime(const std::string& log, const std::string& text, size_t from = 0,
                             size_t* at = nullptr) {
  size_t pos = log.find(text, from);
  if (pos == std::string::npos) return -1;
  size_t start = log.rfind('\n', pos);
  start = start == std::string::npos ? 0 : start + 1;
  size_t open = log.find("><", start);
  if (open == std::string::npos || open > pos) return -1;
  std::tm tm{};
  int ms = 0;
  if (sscanf(log.c_str() + open + 2, "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
             &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  if (at) *at = pos;
  return static_cast<long long>(mktime(&tm)) * 1000 + ms;
}
