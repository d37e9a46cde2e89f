// Debugger output into the file that ORV_DEBUG_OUTPUT names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/debug.h"
#include "testbed/common/TempDir.h"

TEST(DebugOutput, AppendsTextsToTheNamedFileOnly) {
  testbed::TempDir tmp;
  const std::string file = tmp.file("debug.txt");
  unsetenv("ORV_DEBUG_OUTPUT");
  platform::OutputDebugString("lost\n");
  EXPECT_FALSE(std::filesystem::exists(file));

  setenv("ORV_DEBUG_OUTPUT", file.c_str(), 1);
  platform::OutputDebugString("ChangeGameStatusDisplay.\n");
  platform::DebugOutput("Enter %s\r\n", "WH_Install");
  platform::DebugOutput("%s", std::string(2000, 'x').c_str());  // cut to 1283 characters
  unsetenv("ORV_DEBUG_OUTPUT");
  EXPECT_EQ(tmp.read("debug.txt"), "ChangeGameStatusDisplay.\nEnter WH_Install\r\n" + std::string(1283, 'x'));
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Never through a symbolic link.
  const std::string link = tmp.file("link.txt");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  setenv("ORV_DEBUG_OUTPUT", link.c_str(), 1);
  platform::OutputDebugString("via link\n");
  unsetenv("ORV_DEBUG_OUTPUT");
  EXPECT_EQ(tmp.read("debug.txt").find("via link"), std::string::npos);
}
