#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

std::vector<std::string> TakeLogEntries() {
  const std::string raw = ReadFile(CacheHome() + "/Halvern/JexInstallCache/install.log");
  std::u16string text;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') continue;
    const std::string line = platform::Utf16ToUtf8(text.substr(start, i - start));
    start = i + 1;
    // "YYYY-MM-DD hh:mm:ss mmm " before the text
    if (line.size() > 24 && line[4] == '-') out.push_back(line.substr(24));
  }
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
