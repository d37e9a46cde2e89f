// Unpacking of module archives, good and hostile (made with Python's zipfile).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "installer/p2p/P2PModule.h"
#include "installer/p2p/tests/P2PTestEnv.h"
#include "testbed/common/TempDir.h"
#include "testbed/p2parchive/P2PArchive.h"

namespace fs = std::filesystem;
using p2p_test::ReadFile;
using p2p_test::WriteFile;

namespace {

// Every path below root, relative.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    // sandbox/in/ holds the archive, sandbox/a/b/P2P/ is the target: "../" and "../../" land
    // inside the sandbox where they can be seen.
    fs::create_directories(m_box.file("in"));
    fs::create_directories(m_box.file("a/b"));
    m_target = m_box.file("a/b/P2P/");
    m_module = m_box.file("in/libSwarmapi.so");
    ASSERT_TRUE(WriteFile(m_module, std::string(200000, 'm') + "module"));
  }
  testbed::TempDir m_box;
  std::string m_target;
  std::string m_module;
};

TEST_F(Unpack, ASignedArchiveIsUnpackedWhole) {
  const std::string zip = m_box.file("in/good.zip");
  ASSERT_TRUE(testbed::P2PArchive::Make(zip, p2p_test::Pki().dir(), "maker", {m_module}));
  EXPECT_EQ(UnCompressP2P(zip, m_target), -100);  // the end of the list was reached
  EXPECT_EQ(ReadFile(m_target + "libSwarmapi.so"), ReadFile(m_module));
  EXPECT_FALSE(ReadFile(m_target + "libSwarmapi.so.sig").empty());
  struct stat st;
  ASSERT_EQ(stat((m_target + "libSwarmapi.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Unpack, HostileArchivesFailAndWriteNothingOutside) {
  struct Case {
    const char* kind;
    const char* outside;  // where the entry would land, relative to the sandbox ("" none)
  };
  const Case cases[] = {
      {"dotdot", "a/b/e.so"}, {"abs", ""}, {"backslash", "a/b/x.so"},
      {"link", ""},           {"hugesize", ""}, {"crc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(m_target);
    const std::string zip = m_box.file(std::string("in/") + c.kind + ".zip");
    ASSERT_TRUE(testbed::P2PArchive::Evil(zip, c.kind, {m_module}));
    const std::set<std::string> before = Tree(m_box.path());
    const bool absBefore = fs::exists("/abs.so");
    EXPECT_EQ(UnCompressP2P(zip, m_target), 0);
    std::set<std::string> after = Tree(m_box.path());
    // Only the target folder's own files may be new.
    for (const std::string& p : after) {
      if (before.count(p)) continue;
      EXPECT_EQ(p.rfind("a/b/P2P", 0), 0u) << p;
      EXPECT_EQ(p.find(".."), std::string::npos) << p;
    }
    if (*c.outside) EXPECT_FALSE(fs::exists(m_box.file(c.outside)));
    EXPECT_EQ(fs::exists("/abs.so"), absBefore);
    // The hostile entry itself never exists in the target.
    for (const char* name : {"e.so", "abs.so", "..\\x.so", "libSwarmapi.so.1", "big.so", "bad.so"})
      EXPECT_FALSE(fs::exists(m_target + name)) << name;
  }
}

TEST_F(Unpack, ArchivesThatCannotBeReadFail) {
  EXPECT_EQ(UnCompressP2P(m_box.file("in/missing.zip"), m_target), 0);
  ASSERT_TRUE(WriteFile(m_box.file("in/garbage.zip"), std::string(4096, 'x')));
  EXPECT_EQ(UnCompressP2P(m_box.file("in/garbage.zip"), m_target), 0);
  // Cut in the middle: the entries cannot be read to their end.
  const std::string zip = m_box.file("in/good.zip");
  ASSERT_TRUE(testbed::P2PArchive::Make(zip, p2p_test::Pki().dir(), "-", {m_module}));
  const std::string whole = ReadFile(zip);
  ASSERT_TRUE(WriteFile(m_box.file("in/cut.zip"), whole.substr(0, whole.size() / 2)));
  EXPECT_EQ(UnCompressP2P(m_box.file("in/cut.zip"), m_target), 0);
}

TEST_F(Unpack, NoFileIsWrittenThroughALink) {
  const std::string zip = m_box.file("in/good.zip");
  ASSERT_TRUE(testbed::P2PArchive::Make(zip, p2p_test::Pki().dir(), "-", {m_module}));
  fs::create_directories(m_target);
  ASSERT_TRUE(WriteFile(m_box.file("victim"), "keep"));
  fs::create_symlink(m_box.file("victim"), m_target + "libSwarmapi.so");
  EXPECT_EQ(UnCompressP2P(zip, m_target), 0);
  EXPECT_EQ(ReadFile(m_box.file("victim")), "keep");
  // The target folder itself may not be a link either.
  fs::remove_all(m_target);
  fs::create_directories(m_box.file("elsewhere"));
  fs::create_directory_symlink(m_box.file("elsewhere"), m_box.file("a/b/P2P"));
  EXPECT_EQ(UnCompressP2P(zip, m_target), 0);
  EXPECT_TRUE(fs::is_empty(m_box.file("elsewhere")));
}

}  // namespace
