// The real program: the platform file from the parent of its folder, and the close path.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/win/process.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A copy of the program folder's OrvLive and libBrisk.so in <root>/bin, logging on.
struct ProgramCopy {
  ProgramCopy() {
    std::string bin = std::getenv("ORV_BIN_DIR");
    fs::create_directories(root.file("bin"));
    for (const char* f : {"OrvLive", "libBrisk.so"}) fs::copy_file(bin + "/" + f, root.file("bin/") + f);
    fs::create_directories(root.file("bin/res/layout"));
    root.write("bin/dolog_1.txt", "");
  }
  std::string Log() const { return root.read("bin/Log/OrvLive.log"); }
  size_t Count(const std::string& text) const {
    std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  // Starts it, waits for its start line, ends it with SIGTERM; its exit code (-1: hung).
  int RunAndTerminate() {
    size_t started = Count("process start!");
    pid_t pid = platform::StartProcess(root.file("bin/OrvLive"), {"--headless"});
    if (pid <= 0) return -2;
    for (int i = 0; i < 1000 && Count("process start!") == started; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    int code = -1;
    if (!platform::WaitForProcessExit(pid, 15000, &code)) {
      kill(pid, SIGKILL);
      platform::WaitForProcessExit(pid, 5000);
      return -1;
    }
    return code;
  }

  testbed::TempDir root;
};

}  // namespace

TEST(OrvLiveProgram, MissingPlatformFileIsLoggedAndStartUpGoesOn) {
  ProgramCopy prog;
  EXPECT_EQ(prog.RunAndTerminate(), 0);
  std::string log = prog.Log();
  EXPECT_NE(log.find("InitPlatform: platform file " + prog.root.file("OrvLiveApp.tpc") + " not found, defaults used"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("process end!"), std::string::npos);  // SIGTERM took the normal close path
  EXPECT_EQ(log.find("KrAssert"), std::string::npos);      // the core object was made from the file
}

TEST(OrvLiveProgram, PlatformFileFromTheParentFolder) {
  ProgramCopy prog;
  prog.root.write("OrvLiveApp.tpc", "[Platform]\nName=OrvLive\nResDir=res/\n");
  EXPECT_EQ(prog.RunAndTerminate(), 0);
  std::string log = prog.Log();
  EXPECT_EQ(log.find("InitPlatform"), std::string::npos) << log;
  EXPECT_EQ(log.find("InitPlatformFileSystem"), std::string::npos) << log;
  EXPECT_NE(log.find("process end!"), std::string::npos);

  // A resource folder that is not there is named in the log.
  prog.root.write("OrvLiveApp.tpc", "[Platform]\nResDir=skins/\n");
  EXPECT_EQ(prog.RunAndTerminate(), 0);
  EXPECT_NE(prog.Log().find("InitPlatformFileSystem: resource folder " + prog.root.file("bin/skins/") + " missing"),
            std::string::npos);
}
