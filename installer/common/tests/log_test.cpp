#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "installer/common/InstallLog.h"
#include "testbed/common/TempDir.h"

namespace {

const std::string kSeparator = "\r\r\r\r*********************************\r";
const std::string kStamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{3} ";

// UTF-16LE bytes of an ASCII text.
std::string Le(const std::string& ascii) {
  std::string b;
  for (char c : ascii) {
    b += c;
    b += '\0';
  }
  return b;
}

// The UTF-16LE bytes as text (ASCII only; other units become '?').
std::string FromLe(const std::string& bytes) {
  std::string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    s += u < 0x80 ? static_cast<char>(u) : '?';
  }
  return s;
}

}  // namespace

TEST(InstallLog, EntriesOfAnEmptyFileAreUtf16WithOneCarriageReturn) {
  struct Case {
    const char* name;
    std::function<void(CInstallLog&)> write;
    std::string expected;  // after the separator; regex, time stamps as @
  } cases[] = {
      {"CR LF", [](CInstallLog& l) { l.Write("abc\r\n"); }, "@abc\r"},
      {"no line end", [](CInstallLog& l) { l.Write("abc"); }, "@abc\r"},
      {"line feeds inside", [](CInstallLog& l) { l.Write("a\nb\n"); }, "@a\rb\r"},
      {"three line feeds", [](CInstallLog& l) { l.Write("abc\n\n\n"); }, "@abc\r\r"},
      {"empty message", [](CInstallLog& l) { l.Write("%s", ""); }, ""},
      {"arguments", [](CInstallLog& l) { l.Write("[%d]NotifyState: nState(%d), lpszResult(\"%s\")", 7, -3, "0"); },
       "@\\[7\\]NotifyState: nState\\(-3\\), lpszResult\\(\"0\"\\)\r"},
      {"two entries",
       [](CInstallLog& l) {
         l.Write("DownloadSetup");
         l.Write("Setup exit with %d!", 3010);
       },
       "@DownloadSetup\r@Setup exit with 3010!\r"},
      {"long message cut at 1023 characters", [](CInstallLog& l) { l.Write("%s", std::string(3000, 'x').c_str()); },
       "@" + std::string(1023, 'x') + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testbed::TempDir dir;
    dir.write("install.log", "");
    CInstallLog log(dir.dir());
    c.write(log);
    EXPECT_TRUE(log.IsOn());
    const std::string bytes = dir.read("install.log");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(bytes.find('\n'), std::string::npos);  // no LF byte at all (nor U+000A)
    const std::string text = FromLe(bytes.substr(2));
    ASSERT_EQ(text.substr(0, kSeparator.size()), kSeparator);
    std::string re = std::regex_replace(c.expected, std::regex("@"), kStamp);
    EXPECT_TRUE(std::regex_match(text.substr(kSeparator.size()), std::regex(re)))
        << "got: " << text.substr(kSeparator.size());
  }
}

TEST(InstallLog, ExactBytes) {
  testbed::TempDir dir;
  dir.write("install.log", "");
  CInstallLog log(dir.dir());
  log.Write("abc\r\n");
  log.Write("%s", "关闭");
  const std::string bytes = dir.read("install.log");
  const size_t head = 2 + Le(kSeparator).size();
  ASSERT_EQ(bytes.substr(0, head), "\xFF\xFE" + Le(kSeparator));
  // time stamp of 24 characters, then the text
  ASSERT_EQ(bytes.size(), head + 2 * (24 + 4) + 2 * (24 + 3));
  EXPECT_EQ(bytes.substr(head + 48, 8), Le("abc\r"));
  EXPECT_EQ(bytes.substr(head + 56 + 48), std::string("\x73\x51\xED\x95\r\0", 6));
}

TEST(InstallLog, EncodingFollowsTheFile) {
  {
    testbed::TempDir dir;  // a file with a UTF-8 BOM gets UTF-8
    dir.write("install.log", "\xEF\xBB\xBF");
    CInstallLog log(dir.dir());
    log.Write("ab\n");
    const std::string text = dir.read("install.log");
    const std::string head = "\xEF\xBB\xBF" + kSeparator;
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(text.substr(head.size()), std::regex(kStamp + "ab\r"))) << text;
  }
  {
    testbed::TempDir dir;  // a file with text and no BOM: UTF-16LE, no BOM added
    dir.write("install.log", "old");
    CInstallLog log(dir.dir());
    log.Write("ab");
    const std::string bytes = dir.read("install.log");
    EXPECT_EQ(bytes.substr(0, 3 + Le(kSeparator).size()), "old" + Le(kSeparator));
  }
}

TEST(InstallLog, AbsentAtTheFirstEntryMeansOffForTheRun) {
  testbed::TempDir dir;
  CInstallLog log(dir.dir());
  log.Write("DownloadSetup");
  EXPECT_FALSE(log.IsOn());
  EXPECT_FALSE(std::filesystem::exists(dir.file("install.log")));
  dir.write("install.log", "");
  log.Write("UpdataP2PModule begin!");
  EXPECT_EQ(dir.read("install.log"), "");

  // a folder or a symbolic link of that name does not switch it on either
  testbed::TempDir d2;
  std::filesystem::create_directory(d2.file("install.log"));
  CInstallLog l2(d2.dir());
  l2.Write("x");
  EXPECT_FALSE(l2.IsOn());
  testbed::TempDir d3;
  d3.write("target", "");
  std::filesystem::create_symlink(d3.file("target"), d3.file("install.log"));
  CInstallLog l3(d3.dir());
  l3.Write("x");
  EXPECT_FALSE(l3.IsOn());
  EXPECT_EQ(d3.read("target"), "");
}

TEST(InstallLog, TwoThreadsNeverInterleaveLines) {
  testbed::TempDir dir;
  dir.write("install.log", "");
  CInstallLog log(dir.dir());
  const int kPerThread = 400;
  auto writer = [&log](char tag) {
    for (int i = 0; i < kPerThread; ++i)
      log.Write("%c%04d %s", tag, i, std::string(200 + i % 50, tag).c_str());
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  const std::string text = FromLe(dir.read("install.log").substr(2)).substr(kSeparator.size());
  const std::regex entry(kStamp + "([AB])([0-9]{4}) ([AB]+)");
  int count[2] = {0, 0};
  size_t start = 0;
  for (size_t end; (end = text.find('\r', start)) != std::string::npos; start = end + 1) {
    std::smatch m;
    const std::string line = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
    const char tag = m[1].str()[0];
    const int i = std::stoi(m[2]);
    EXPECT_EQ(m[3].str(), std::string(200 + i % 50, tag));
    EXPECT_EQ(i, count[tag - 'A']++);  // each thread's entries in its order
  }
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(count[0], kPerThread);
  EXPECT_EQ(count[1], kPerThread);
}

// The log is written only into a folder of ours reached without a link, and only into a plain
// file that has no other name.
TEST(InstallLog, NeverWrittenThroughALink) {
  testbed::TempDir dir;
  std::filesystem::create_directories(dir.file("elsewhere"));
  dir.write("elsewhere/install.log", "");
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("cache"));
  CInstallLog viaLink(dir.file("cache/"));
  viaLink.Write("DownloadSetup");
  EXPECT_EQ(dir.read("elsewhere/install.log"), "");

  testbed::TempDir d2;
  d2.write("victim", "");
  std::filesystem::create_directories(d2.file("cache"));
  std::filesystem::create_hard_link(d2.file("victim"), d2.file("cache/install.log"));
  CInstallLog hardLinked(d2.file("cache/"));
  hardLinked.Write("DownloadSetup");
  EXPECT_EQ(d2.read("victim"), "");
}
