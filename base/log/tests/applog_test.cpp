#include "base/log/AppLog.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/time.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeparator = "\r\n" + std::string(206, '-') + "\r\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t e = text.find("\r\n", pos);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(pos, e - pos));
    pos = e + 2;
  }
  return out;
}

std::vector<std::string> Rotated(const testbed::TempDir& tmp, const std::string& base) {
  std::vector<std::string> names;
  if (!fs::exists(tmp.file("Log"))) return names;
  for (auto& e : fs::directory_iterator(tmp.file("Log"))) {
    std::string n = e.path().filename().string();
    if (n.rfind(base + "-", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens a log as the main program does, with the executable folder set to tmp.
void OpenLike(CAppLog& log, const testbed::TempDir& tmp, int mode = 4, uint32_t sizeBytes = 1024000) {
  log.Open("OrvLive.log", "dolog_1.txt", nullptr, sizeBytes, mode, 40, 3, tmp.dir());
}

}  // namespace

TEST(AppLog, OffWithoutSwitchFile) {
  testbed::TempDir tmp;
  CAppLog log;
  OpenLike(log, tmp);
  log.Write(LOG_ALLWAYS, "%s hello", "X");
  EXPECT_FALSE(log.IsOpened());
  EXPECT_FALSE(fs::exists(tmp.file("Log")));

  // A folder named like the switch file does not count.
  fs::create_directory(tmp.file("dolog_1.txt"));
  CAppLog log2;
  OpenLike(log2, tmp);
  EXPECT_FALSE(log2.IsOpened());
  EXPECT_FALSE(fs::exists(tmp.file("Log")));

  // The program form looks beside the real executable (the test folder has no switch file).
  std::string exeLog = platform::GetProgramFolder() + "Log";
  bool hadLogDir = fs::exists(exeLog);
  CAppLog prog("OrvLiveTest.log", "dolog_1.txt", nullptr, 1000, 4, 40);
  EXPECT_FALSE(prog.IsOpened());
  EXPECT_EQ(fs::exists(exeLog), hadLogDir);
  CAppLog noName(nullptr, "dolog_1.txt", nullptr, 1000, 4, 40);
  EXPECT_FALSE(noName.IsOpened());
}

// The program form starts beside the real process image. An image path longer than the
// 512-character path buffer keeps the log off, even where the switch and log paths would fit.
TEST(AppLog, ProgramFormBesideTheImageUpToItsPathLimit) {
  const std::string probe = std::string(getenv("ORV_TEST_DIR") ? getenv("ORV_TEST_DIR") : ".") + "/orv_applog_probe";
  struct Case {
    size_t imageLength;  // 0: a short path
    bool on;
  } cases[] = {{0, true}, {512, true}, {513, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imageLength);
    testbed::TempDir tmp;
    std::string dir = tmp.dir();
    std::string name = "orv_applog_probe";
    if (c.imageLength) {
      // A folder of about 400 characters and a name that makes up the rest.
      while (400 - dir.size() > 1) {
        dir += std::string(std::min<size_t>(200, 400 - dir.size() - 1), 'd') + "/";
        ASSERT_TRUE(fs::create_directory(dir));
      }
      name = std::string(c.imageLength - dir.size(), 'p');
    }
    const std::string image = dir + name;
    ASSERT_TRUE(c.imageLength == 0 || image.size() == c.imageLength);
    fs::copy_file(probe, image);
    std::ofstream(dir + "dolog_1.txt").flush();
    pid_t pid = platform::StartProcess(image, {});
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(platform::WaitForProcessExit(pid, 10000, &code));
    EXPECT_EQ(code, c.on ? 0 : 3);
    if (c.on) {
      std::ifstream in(dir + "Log/OrvLive.log", std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_NE(text.str().find(">probe Start.\r\n"), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(dir + "Log"));
    }
  }
}

TEST(AppLog, HeaderAndStartBytes) {
  testbed::TempDir tmp;
  tmp.write("dolog_1.txt", "");
  CAppLog log;
  OpenLike(log, tmp);
  ASSERT_TRUE(log.IsOpened());
  log.Write(LOG_TRACE, "%s Start.", "CMainWnd::Create");
  log.Close();
  std::string text = tmp.read("Log/OrvLive.log");
  ASSERT_EQ(text.substr(0, kSeparator.size()), kSeparator);
  std::string line = text.substr(kSeparator.size());
  std::regex re(R"(^< TRACE ><(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})>CMainWnd::Create Start\.\r\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, re)) << line;
  SYSTEMTIME st;
  platform::GetLocalTime(&st);
  EXPECT_EQ(std::stoi(m[1]), st.wYear);
}

// A closed log writes nothing more and can be opened again, into the file of the new opening.
TEST(AppLog, ClosedLogOpensAgain) {
  testbed::TempDir tmp;
  tmp.write("dolog_1.txt", "");
  CAppLog log;
  OpenLike(log, tmp);
  log.Write(LOG_TRACE, "first");
  log.Close();
  EXPECT_FALSE(log.IsOpened());
  log.Write(LOG_TRACE, "while closed");
  log.Open("Second.log", "dolog_1.txt", nullptr, 1024000, 4, 40, 3, tmp.dir());
  ASSERT_TRUE(log.IsOpened());
  log.Write(LOG_TRACE, "second");
  log.Close();
  const std::string first = tmp.read("Log/OrvLive.log");
  EXPECT_NE(first.find(">first\r\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("while closed"), std::string::npos) << first;
  const std::string second = tmp.read("Log/Second.log");
  EXPECT_NE(second.find(">second\r\n"), std::string::npos) << second;
}

TEST(AppLog, LevelsAndNames) {
  struct Case {
    const char* switchText;
    std::vector<uint32_t> written;
  } cases[] = {
      {"", {1, 10, 20, 30, 35, 40}},
      {"[Log]\r\nLevel=50\r\n", {1, 10, 20, 30, 35, 40, 50}},
      {"[log]\r\nlevel=20\r\n", {1, 10, 20}},
      {"[Log]\r\nLevel=0\r\n", {1, 10, 20, 30, 35, 40}},
  };
  for (const auto& c : cases) {
    testbed::TempDir tmp;
    tmp.write("dolog_1.txt", c.switchText);
    CAppLog log;
    OpenLike(log, tmp);
    for (uint32_t level : {1u, 10u, 20u, 30u, 35u, 40u, 50u, 51u}) log.Write(level, "L%u", level);
    log.Close();
    std::vector<uint32_t> seen;
    for (const auto& l : Lines(tmp.read("Log/OrvLive.log"))) {
      size_t p = l.find(">L");
      if (p != std::string::npos) seen.push_back(std::stoul(l.substr(p + 2)));
    }
    EXPECT_EQ(seen, c.written) << c.switchText;
  }
  struct Name {
    uint32_t level;
    const char* name;
  } names[] = {{1, "ALLWAYS"}, {10, " FATAL "}, {20, " ERROR "}, {30, "WARNING"}, {40, " TRACE "},
               {50, " DETAIL"}, {35, "UNKNOWN"}, {0, "UNKNOWN"},  {51, "UNKNOWN"}, {2, "UNKNOWN"}};
  for (const auto& n : names) EXPECT_STREQ(CAppLog::LevelName(n.level), n.name) << n.level;
}

TEST(AppLog, RotationModes) {
  const std::string payload(300, 'x');
  struct Case {
    int mode;
    int count;
    size_t rotatedFiles;  // after 5 rotations
  } cases[] = {{1, 3, 0}, {2, 3, 0}, {3, 3, 5}, {4, 3, 3}, {4, 1, 1}, {7, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " count " + std::to_string(c.count));
    testbed::TempDir tmp;
    tmp.write("dolog_1.txt", "[Log]\r\nSize=1\r\nMode=" + std::to_string(c.mode) + "\r\nCount=" +
                                 std::to_string(c.count) + "\r\n");
    CAppLog log;
    OpenLike(log, tmp, 2, 5000);
    ASSERT_TRUE(log.IsOpened());
    EXPECT_EQ(log.SizeLimit(), 1024u);
    std::vector<std::set<std::string>> afterEach;
    // The start block is 210 bytes and each line about 335: the third line reaches 1024.
    for (int r = 0; r < 5; ++r) {
      for (int i = 0; i < 3; ++i) log.Write(LOG_TRACE, "%d %s", r, payload.c_str());
      auto names = Rotated(tmp, "OrvLive");
      afterEach.emplace_back(names.begin(), names.end());
    }
    log.Close();
    std::string current = tmp.read("Log/OrvLive.log");
    auto rotated = Rotated(tmp, "OrvLive");
    EXPECT_EQ(rotated.size(), c.rotatedFiles);
    if (c.mode == 1) {
      EXPECT_GT(current.size(), 5000u);
    } else {
      // Each new file begins with the blank line and the separator.
      EXPECT_EQ(current, kSeparator);
    }
    if (c.mode == 4) {
      // The newest files remain: the last ones created.
      std::vector<std::string> created;
      std::set<std::string> prev;
      for (auto& s : afterEach) {
        for (auto& n : s)
          if (!prev.count(n)) created.push_back(n);
        prev = s;
      }
      std::vector<std::string> newest(created.end() - c.count, created.end());
      std::sort(newest.begin(), newest.end());
      EXPECT_EQ(rotated, newest);
    }
    std::regex stamped(R"(OrvLive-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}-\d{3}\.log)");
    for (auto& n : rotated) {
      EXPECT_TRUE(std::regex_match(n, stamped)) << n;
      std::string body = tmp.read("Log/" + n);
      EXPECT_EQ(body.substr(0, kSeparator.size()), kSeparator);
      EXPECT_GE(body.size(), 1024u);
      EXPECT_LT(body.size(), 1024u + 400u);  // over the limit by at most one line
    }
  }
}

TEST(AppLog, PruneOrdersByCreationTime) {
  testbed::TempDir tmp;
  tmp.write("dolog_1.txt", "[Log]\r\nSize=1\r\nMode=4\r\nCount=3\r\n");
  fs::create_directory(tmp.file("Log"));
  // Created first, but its name sorts last: the oldest by creation time.
  const char* stale[] = {"OrvLive-2099-01-01-00-00-00-000.log", "OrvLive-2000-01-01-00-00-00-000.log",
                         "OrvLive-2001-01-01-00-00-00-000.log"};
  long long sec = 1000000000;
  for (const char* name : stale) {
    tmp.write(std::string("Log/") + name, "old");
    struct timeval tv[2] = {{sec, 0}, {sec, 0}};
    utimes(tmp.file(std::string("Log/") + name).c_str(), tv);  // for file systems without birth time
    sec += 1000;
    platform::Sleep(15);
  }
  CAppLog log;
  OpenLike(log, tmp);
  for (int i = 0; i < 5; ++i) log.Write(LOG_TRACE, "%s", std::string(300, 'y').c_str());
  log.Close();
  auto rotated = Rotated(tmp, "OrvLive");
  ASSERT_EQ(rotated.size(), 3u);
  EXPECT_EQ(std::count(rotated.begin(), rotated.end(), stale[0]), 0);
  EXPECT_EQ(std::count(rotated.begin(), rotated.end(), stale[1]), 1);
  EXPECT_EQ(std::count(rotated.begin(), rotated.end(), stale[2]), 1);
}

TEST(AppLog, ThreadsNeverInterleaveAndLongLinesAreCut) {
  testbed::TempDir tmp;
  tmp.write("dolog_1.txt", "[Log]\r\nSize=100000\r\n");
  CAppLog log;
  OpenLike(log, tmp, 1);
  auto worker = [&log](char c) {
    std::string body(200, c);
    for (int i = 0; i < 2000; ++i) log.Write(LOG_TRACE, "%c%04d%s", c, i, body.c_str());
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  std::string huge(100000, 'h');
  log.Write(LOG_ERROR, "%s", huge.c_str());
  log.Close();
  auto lines = Lines(tmp.read("Log/OrvLive.log"));
  int counts[2] = {0, 0};
  std::regex ok(R"(^< TRACE ><[0-9: .-]{23}>([ab])(\d{4})([ab]{200})$)");
  bool sawHuge = false;
  for (const auto& l : lines) {
    if (l.empty() || l[0] == '-') continue;
    if (l.rfind("< ERROR >", 0) == 0) {
      sawHuge = true;
      EXPECT_EQ(l.size(), 9 + 25 + CAppLog::kLineBuffer - 1);
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, ok)) << l.substr(0, 80);
    char c = m[1].str()[0];
    EXPECT_EQ(m[3].str(), std::string(200, c));
    ++counts[c - 'a'];
  }
  EXPECT_TRUE(sawHuge);
  EXPECT_EQ(counts[0], 2000);
  EXPECT_EQ(counts[1], 2000);
}
