#include "platform/win/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testbed/common/TempDir.h"

using namespace platform;

namespace {

const char kIni[] =
    "\xEF\xBB\xBF; comment line\r\n"
    "[Main]\r\n"
    "Width = 1280\r\n"
    "Neg=-42\r\n"
    "Mixed=12abc\r\n"
    "Alpha=abc\r\n"
    "Hex=0x1F\r\n"
    "Empty=\r\n"
    "Spaced =  hello world  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Plus=+7\r\n"
    "Lead=   33\r\n"
    "Big=4294967295\r\n"
    "\r\n"
    "[other]\n"
    "Name=second\n"
    "[MAIN]\n"
    "Width=999\n";

}  // namespace

TEST(Profile, IntegersAsWindowsReadsThem) {
  testbed::TempDir tmp;
  tmp.write("a.ini", kIni);
  std::string f = tmp.file("a.ini");
  struct Case {
    const char* section;
    const char* key;
    int def;
    int expected;
  } cases[] = {
      {"Main", "Width", 5, 1280},   {"main", "WIDTH", 5, 1280}, {"Main", "Neg", 5, -42},
      {"Main", "Mixed", 5, 12},     {"Main", "Alpha", 5, 0},    {"Main", "Hex", 5, 31},
      {"Main", "Empty", 5, 5},      {"Main", "Missing", 5, 5},  {"Nowhere", "Width", -3, -3},
      {"Main", "Plus", 5, 7},       {"Main", "Lead", 5, 33},    {"Main", "Big", 5, -1},
      {"Other", "Name", 8, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(c.section, c.key, c.def, f.c_str())), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ProfileInt(tmp.file("missing.ini"), "Main", "Width", 77), 77);
}

TEST(Profile, StringsDefaultsAndCutting) {
  testbed::TempDir tmp;
  tmp.write("a.ini", kIni);
  std::string f = tmp.file("a.ini");
  char buf[64];
  EXPECT_EQ(GetPrivateProfileString("main", "spaced", "x", buf, sizeof(buf), f.c_str()), 11u);
  EXPECT_STREQ(buf, "hello world");
  GetPrivateProfileString("Main", "Quoted", "x", buf, sizeof(buf), f.c_str());
  EXPECT_STREQ(buf, "  padded  ");
  // The first section of a name wins.
  GetPrivateProfileString("MAIN", "Width", "x", buf, sizeof(buf), f.c_str());
  EXPECT_STREQ(buf, "1280");
  GetPrivateProfileString("Main", "Nope", "fallback  ", buf, sizeof(buf), f.c_str());
  EXPECT_STREQ(buf, "fallback");
  GetPrivateProfileString("Main", "Nope", nullptr, buf, sizeof(buf), f.c_str());
  EXPECT_STREQ(buf, "");

  char small[6];
  memset(small, 'Z', sizeof(small));
  EXPECT_EQ(GetPrivateProfileString("Main", "Spaced", "", small, sizeof(small), f.c_str()), 5u);
  EXPECT_STREQ(small, "hello");

  char list[256];
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", list, sizeof(list), f.c_str());
  EXPECT_EQ(std::string(list, n), std::string("Main\0other\0MAIN\0", 16));
  EXPECT_EQ(list[n], 0);
  EXPECT_EQ(ProfileKeys(f, "OTHER"), std::vector<std::string>{"Name"});
}

TEST(Profile, WriteThenReadKeepsTheRest) {
  testbed::TempDir tmp;
  tmp.write("a.ini", kIni);
  std::string f = tmp.file("a.ini");
  ASSERT_TRUE(ProfileWriteString(f, "main", "width", "640"));
  ASSERT_TRUE(ProfileWriteInt(f, "Main", "NewKey", -9));
  ASSERT_TRUE(ProfileWriteString(f, "Fresh", "K", "v"));
  EXPECT_EQ(ProfileInt(f, "Main", "Width", 0), 640);
  EXPECT_EQ(ProfileInt(f, "Main", "NewKey", 0), -9);
  EXPECT_EQ(ProfileString(f, "fresh", "k"), "v");
  EXPECT_EQ(ProfileString(f, "Other", "Name"), "second");
  EXPECT_NE(tmp.read("a.ini").find("; comment line"), std::string::npos);

  ASSERT_TRUE(WritePrivateProfileString("Main", "Neg", nullptr, f.c_str()));
  EXPECT_EQ(ProfileInt(f, "Main", "Neg", 123), 123);
  ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, f.c_str()));
  EXPECT_EQ(ProfileString(f, "Other", "Name", "gone"), "gone");

  // A file that did not exist is created.
  std::string g = tmp.file("new.ini");
  ASSERT_TRUE(ProfileWriteString(g, "S", "Path", "/a b/c"));
  EXPECT_EQ(ProfileString(g, "s", "PATH"), "/a b/c");
}

TEST(Profile, ReadOnlyFolderFailsAndKeepsTheOldFile) {
  if (geteuid() == 0) {
    // root writes into read-only folders; a folder that does not exist shows the same failure
    testbed::TempDir tmp;
    EXPECT_FALSE(ProfileWriteString(tmp.file("no/such/dir.ini"), "S", "K", "v"));
  }
  testbed::TempDir tmp;
  tmp.write("ro.ini", "[S]\r\nK=old\r\n");
  std::string f = tmp.file("ro.ini");
  chmod(tmp.path().c_str(), 0555);
  bool wrote = ProfileWriteString(f, "S", "K", "new");
  chmod(tmp.path().c_str(), 0755);
  if (geteuid() != 0) {
    EXPECT_FALSE(wrote);
  }
  if (!wrote) {
    EXPECT_EQ(tmp.read("ro.ini"), "[S]\r\nK=old\r\n");
  }
  // No temporary file is left behind.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}
