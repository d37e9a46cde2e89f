// The real OrvLive in a program folder of its own that talks to the test's emulator: at its
// first start or past it, watching no game of another test, with a home of its own.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/profile.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace testbed {

enum class StartKind { Later, First };

struct OrvLiveFolder {
  explicit OrvLiveFolder(StartKind kind = StartKind::Later) : folder(server.servicesIni()) {
    if (kind == StartKind::First)
      std::filesystem::remove(folder.Bin("FirstStart.ini"));
    else
      folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=0\nUserGuide=0\nWndTipsGuide=0\n");
    // No game of another test minimises the window.
    platform::ProfileWriteString(folder.Bin("Services.ini"), "Games", "Watch", "orv_no_such_game");
    std::filesystem::create_directories(folder.root.file("home"));
  }
  std::vector<std::string> Env() const { return {"HOME=" + folder.root.file("home")}; }
  // env: entries over Env().
  std::unique_ptr<UiProgram> Start(std::vector<std::string> args = {"--ui-geometry"},
                                   const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all = env;
    for (const std::string& e : Env()) all.push_back(e);
    return std::make_unique<UiProgram>(folder.Bin("OrvLive"), args, all);
  }
  std::string Log() const { return folder.Log("OrvLive.log"); }
  // Waits until the log holds text (after `from` characters).
  bool WaitLog(const std::string& text, int ms = 20000, size_t from = 0) const {
    for (int i = 0; i < ms / 50; ++i) {
      const std::string log = Log();
      if (log.size() > from && log.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  PlatformServer server;
  ProgramFolderCopy folder;
};

}  // namespace testbed
