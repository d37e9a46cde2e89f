#include "encoder/common/ModuleLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

TEST(ModuleLog, OffWithoutSwitchFile) {
  testbed::TempDir tmp;
  {
    CModuleLog log("Outlets.log", tmp.dir(), CModuleLog::kDefaultLimit);
    EXPECT_EQ(log.Level(), 0u);
    log.Write(1, "%s\r\n", "nothing");
  }
  EXPECT_FALSE(fs::exists(tmp.file("Outlets.log")));
  // The library form looks beside the library holding it (here the test program).
  CModuleLog beside("ModuleLogTest.log");
  EXPECT_FALSE(beside.IsOn());
}

TEST(ModuleLog, HeaderLevelsAndCutting) {
  testbed::TempDir tmp;
  tmp.write("dolog.txt", "");
  {
    CModuleLog log("MivLiveCodec.log", tmp.dir(), CModuleLog::kDefaultLimit);
    EXPECT_EQ(log.Level(), 40u);
    log.Write(40, "%s Start.\r\n", "CMivLiveCodec::Encode");
    log.Write(50, "never\r\n");
    log.Write(20, "no line end");
    log.Write(35, "|\r\n");
    log.Write(20, "%s", std::string(40000, 'z').c_str());
  }
  std::string text = tmp.read("MivLiveCodec.log");
  size_t zpos = text.find('z');
  ASSERT_NE(zpos, std::string::npos);
  std::string head = text.substr(0, zpos), tail = text.substr(zpos);
  std::regex first(R"(^\r\n<TRACE  ><\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}>CMivLiveCodec::Encode Start\.\r\n<ERROR  ><[^>]*>no line end<\?\?\?\?\?\?\?><[^>]*>\|\r\n<ERROR  ><[^>]*>$)");
  EXPECT_TRUE(std::regex_match(head, first)) << head;
  EXPECT_EQ(tail, std::string(CModuleLog::kLineBuffer - 1, 'z'));
  EXPECT_EQ(text.find("never"), std::string::npos);
  struct Name {
    uint32_t level;
    const char* name;
  } names[] = {{1, "ALLWAYS"}, {10, "FATAL  "}, {20, "ERROR  "}, {30, "WARNING"},
               {40, "TRACE  "}, {50, "DETAIL "}, {0, "???????"}, {99, "???????"}};
  for (const auto& n : names) EXPECT_STREQ(CModuleLog::LevelName(n.level), n.name);
}

TEST(ModuleLog, ThreadsAndSizeLimit) {
  testbed::TempDir tmp;
  tmp.write("dolog.txt", "");
  {
    CModuleLog log("Outlets.log", tmp.dir(), CModuleLog::kDefaultLimit);
    auto worker = [&log](char c) {
      for (int i = 0; i < 1000; ++i) log.Write(40, "%s\r\n", std::string(100, c).c_str());
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
  }
  std::string text = tmp.read("Outlets.log");
  std::regex line(R"(<TRACE  ><[0-9: -]{23}>(a{100}|b{100})\r\n)");
  size_t lines = std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator());
  EXPECT_EQ(lines, 2000u);

  // At the limit the file starts again with a blank line.
  {
    CModuleLog log("Small.log", tmp.dir(), 300);
    for (int i = 0; i < 2; ++i) log.Write(40, "%s\r\n", std::string(120, 'q').c_str());
  }
  std::string small = tmp.read("Small.log");
  EXPECT_EQ(small, "\r\n");
}
