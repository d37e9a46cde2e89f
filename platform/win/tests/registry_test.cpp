#include "platform/win/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "testbed/common/TempDir.h"

using namespace platform;

namespace {

// Points the user's config folder at a private temporary folder for one test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old) m_old = old, m_hadOld = true;
    setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
  }
  void TearDown() override {
    if (m_hadOld) setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  testbed::TempDir m_config;
  std::string m_old;
  bool m_hadOld = false;
};

TEST_F(RegistryTest, ValuesSurviveTheFileExactly) {
  struct Case {
    std::string key, name, value;
  } cases[] = {
      {"Software\\Orv\\Test", "", "default value"},
      {"Software\\Orv\\Test", "@", "a value named @"},
      {"Software\\Orv\\Test", "a=b [c]", " spaces kept \r\n%41 ; not a comment "},
      {"Software\\Orv\\Test\\{82CB6200-6F94-478B-9907-694C3B33264F}", "Path", "/home/u/bin/JexInstaller"},
      {"Software\\Orv\\Test", "CJK", "Halvern视频"},
      {"Software\\Orv\\Odd]Key", "x", ""},
  };
  for (const auto& c : cases) ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, c.key, c.name, c.value)) << c.name;
  ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, "Software\\Orv\\Test", "n", 0xFFFFFFFEu));
  for (const auto& c : cases) {
    std::string v;
    ASSERT_TRUE(RegGetString(HKEY_CURRENT_USER, c.key, c.name, &v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  DWORD n = 0;
  EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, "software\\orv\\TEST", "N", &n));
  EXPECT_EQ(n, 0xFFFFFFFEu);
  std::string v;
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, "Software\\Orv\\Test", "n", &v)) << "a DWORD is not a text";
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, "Software\\Orv\\Test", "missing", &v));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Orv"));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "\\Software\\"));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Or"));
}

TEST_F(RegistryTest, ClassesRootIsThePerUserClassesKey) {
  RegistryEdit reg;
  ASSERT_TRUE(reg.Open(HKEY_CLASSES_ROOT));
  reg.SetString("CLSID\\{X}", "", "A Class");
  reg.CreateKey("CLSID\\{X}\\Programmable");
  reg.CreateKey("CLSID\\{Y}");
  ASSERT_TRUE(reg.Commit());
  std::string v;
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{X}", "", &v));
  EXPECT_EQ(v, "A Class");
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{X}\\Programmable"));

  ASSERT_TRUE(reg.Open(HKEY_CLASSES_ROOT));
  EXPECT_EQ(reg.SubKeys("CLSID"), (std::vector<std::string>{"{X}", "{Y}"}));
  EXPECT_TRUE(reg.DeleteTree("CLSID\\{x}"));
  EXPECT_FALSE(reg.DeleteTree("CLSID\\{x}"));
  ASSERT_TRUE(reg.Commit());
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Programmable"));
  EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{X}"));
  EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID\\{Y}"));
  EXPECT_TRUE(RegKeyExists(HKEY_CLASSES_ROOT, "CLSID")) << "the parent stays";
}

TEST_F(RegistryTest, HiveIsPrivateAndNoLinkIsFollowed) {
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, "K", "v", "1"));
  const std::string file = RegistryHiveFile(HKEY_CURRENT_USER);
  EXPECT_EQ(file, m_config.path() + "/orv/registry/HKEY_CURRENT_USER.ini");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((m_config.path() + "/orv/registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted in place of the hive is neither read nor written through.
  testbed::TempDir other;
  other.write("target.ini", "[K]\nv=sz:planted\n");
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(symlink(other.file("target.ini").c_str(), file.c_str()), 0);
  std::string v;
  EXPECT_FALSE(RegGetString(HKEY_CURRENT_USER, "K", "v", &v));
  RegistryEdit reg;
  EXPECT_FALSE(reg.Open(HKEY_CURRENT_USER));
  EXPECT_EQ(other.read("target.ini"), "[K]\nv=sz:planted\n");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        RegSetDword(HKEY_CURRENT_USER, "Software\\T" + std::to_string(t), "v" + std::to_string(i), i);
    });
  for (auto& th : threads) th.join();
  RegistryEdit reg;
  ASSERT_TRUE(reg.Open(HKEY_CURRENT_USER, false));
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      RegValue v;
      ASSERT_TRUE(reg.GetValue("Software\\T" + std::to_string(t), "v" + std::to_string(i), &v)) << t << " " << i;
      EXPECT_EQ(v.number, static_cast<DWORD>(i));
    }
}

}  // namespace
