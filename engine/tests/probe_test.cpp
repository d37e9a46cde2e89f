// The engine in a private program folder: [Root] MicCaptureMode of that folder's
// MivLiveCodec.ini, and the library log under that folder's "Log/".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace {

// Copies the probe into a fresh folder with the given files and runs it there.
std::string RunInPrivateFolder(testbed::TempDir& dir, const std::string& ini, bool logSwitch) {
  const std::string probe = dir.file("engine_probe");
  std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/engine_probe", probe);
  if (!ini.empty()) dir.write("MivLiveCodec.ini", ini);
  if (logSwitch) dir.write("dolog_1.txt", "");
  // The copy finds the libraries of the program folder through the search path.
  setenv("LD_LIBRARY_PATH", getenv("ORV_BIN_DIR"), 1);
  std::string out;
  const int code = testbed::RunTool({probe}, &out, true);
  unsetenv("LD_LIBRARY_PATH");
  EXPECT_EQ(code, 0) << out;
  return out;
}

TEST(EngineFolder, MicCaptureModeFromTheProgramFoldersIni) {
  struct Case {
    std::string ini;
    std::string expected;
  };
  const Case cases[] = {
      {"", "MicCaptureMode=0\n"},
      {"[Root]\nMicCaptureMode=1\n", "MicCaptureMode=1\n"},
      {"[ROOT]\nmiccapturemode = 7\n", "MicCaptureMode=7\n"},
      {"[Root]\nRenderMode=1\n", "MicCaptureMode=0\n"},
      {"[Root]\nMicCaptureMode=abc\n", "MicCaptureMode=0\n"},
  };
  for (const Case& c : cases) {
    testbed::TempDir dir;
    EXPECT_EQ(RunInPrivateFolder(dir, c.ini, false), c.expected) << c.ini;
    EXPECT_FALSE(std::filesystem::exists(dir.file("Log"))) << "no switch file, no log folder";
  }
}

TEST(EngineFolder, TheLibraryLogsToOrvLiveAdminLog) {
  testbed::TempDir dir;
  EXPECT_EQ(RunInPrivateFolder(dir, "[Root]\nMicCaptureMode=2\n", true), "MicCaptureMode=2\n");
  const std::string log = dir.read("Log/OrvLiveAdmin.log");
  EXPECT_EQ(log.find("\r\n" + std::string(206, '-') + "\r\n"), 0u) << log;
  EXPECT_NE(log.find("< TRACE ><"), std::string::npos);
  EXPECT_NE(log.find(">COrvLiveAdmin::COrvLiveAdmin Enter\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">COrvLiveAdmin::~COrvLiveAdmin Enter\r\n"), std::string::npos) << log;
}

}  // namespace
