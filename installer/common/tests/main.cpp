#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "installer/common/InstallFiles.h"
#include "testbed/common/TempDir.h"
#include "installer/common/tests/InstallerTestEnv.h"

namespace installer_test {

static testbed::TempDir* g_home;

const std::string& CacheHome() { return g_home->path(); }
std::string InstallLogPath() { return CacheHome() + "/Halvern/JexInstallCache/install.log"; }

}  // namespace installer_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  installer_test::g_home = new testbed::TempDir;
  setenv("XDG_CACHE_HOME", installer_test::CacheHome().c_str(), 1);
  std::filesystem::create_directories(installer_test::CacheHome() + "/Halvern/JexInstallCache");
  std::ofstream(installer_test::InstallLogPath()).close();
  const int rc = RUN_ALL_TESTS();
  delete installer_test::g_home;
  return rc;
}
