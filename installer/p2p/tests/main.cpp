#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/common/tests/TestFiles.h"
#include "installer/p2p/tests/P2PTestEnv.h"
#include "platform/crypto/signature.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace p2p_test {

static testbed::TempDir* g_home;
static testbed::TestPki* g_pki;
static size_t g_logRead = 0;

const std::string& CacheHome() { return g_home->path(); }
const testbed::TestPki& Pki() { return *g_pki; }

std::vector<std::string> TakeLogEntries() {
  const std::vector<std::string> out =
      installer_test::InstallLogEntries(CacheHome() + "/Halvern/JexInstallCache/install.log");
  std::vector<std::string> fresh(out.begin() + static_cast<long>(std::min(g_logRead, out.size())), out.end());
  g_logRead = out.size();
  return fresh;
}

bool Mapped(const std::string& text) {
  std::istringstream maps(ReadFile("/proc/self/maps"));
  for (std::string line; std::getline(maps, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace p2p_test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  p2p_test::g_home = new testbed::TempDir;
  setenv("XDG_CACHE_HOME", p2p_test::CacheHome().c_str(), 1);
  std::filesystem::create_directories(p2p_test::CacheHome() + "/Halvern/JexInstallCache");
  std::ofstream(p2p_test::CacheHome() + "/Halvern/JexInstallCache/install.log").close();
  p2p_test::g_pki = new testbed::TestPki;
  platform::crypto::SetTrustFolder(p2p_test::g_pki->trustDir());
  // The driver's timer runs on this (the main) thread.
  QCoreApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();
  delete p2p_test::g_pki;
  delete p2p_test::g_home;
  return rc;
}
