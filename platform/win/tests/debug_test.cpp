#include "platform/win/debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "testbed/common/TempDir.h"

namespace {

TEST(DebugOutput, AppendsToTheNamedFileCutToTheCapacity) {
  testbed::TempDir dir;
  const std::string path = dir.file("debug.txt");
  unsetenv("ORV_DEBUG_OUTPUT");
  platform::DebugPrintf("lost %d\n", 1);  // no file named: nowhere
  setenv("ORV_DEBUG_OUTPUT", path.c_str(), 1);
  platform::OutputDebugStringA("one\n");
  platform::DebugPrintf("Server:%s, Speed = %d KB/s.\n", "127.0.0.2", 1500);
  platform::DebugPrintf("%s", std::string(5000, 'x').c_str());
  unsetenv("ORV_DEBUG_OUTPUT");
  EXPECT_EQ(dir.read("debug.txt"), "one\nServer:127.0.0.2, Speed = 1500 KB/s.\n" + std::string(1023, 'x'));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
