#include "outside/report/ReportOutbox.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <thread>

#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using namespace nefreport;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::vector<std::string> Collected(testbed::PlatformServer& server) {
  std::vector<std::string> lines;
  const Json::Value state = server.State();
  for (const auto& l : state["reports"]) lines.push_back(l.asString());
  return lines;
}

OutboxOptions Options(const testbed::TempDir& dir, const std::string& url) {
  OutboxOptions o;
  o.folder = dir.file("spool");
  o.url = url;
  o.retryMinMs = 200;
  o.retryMaxMs = 400;
  return o;
}

std::string Format(size_t max, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatReportLine(max, format, args);
  va_end(args);
  return s;
}

TEST(ReportLine, OneLineCutBetweenCharacters) {
  EXPECT_EQ(Format(100, "%s,%d,%llu", "a\r\nb", -3, 18446744073709551615ull), "a%0D%0Ab,-3,18446744073709551615");
  // "漢" is three bytes: a cut never splits it.
  EXPECT_EQ(Format(7, "%s", "ab漢字"), "ab漢");
  EXPECT_EQ(Format(5, "%s", "ab漢字"), "ab漢");
  EXPECT_EQ(Format(4, "%s", "ab漢字"), "ab");
  EXPECT_EQ(Format(100, nullptr), "");
}

TEST(ReportOutbox, LinesReachTheCollectorInOrder) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::TempDir dir;
  CReportOutbox box(Options(dir, server.url("report", "/report")));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(box.Append("line " + std::to_string(i) + ",with,commas"));
  EXPECT_TRUE(box.Flush(10000));
  EXPECT_EQ(Collected(server), (std::vector<std::string>{"line 0,with,commas", "line 1,with,commas", "line 2,with,commas"}));
  EXPECT_FALSE(fs::exists(dir.file("spool/report.sending")));
  // The folder is private.
  struct stat st;
  ASSERT_EQ(stat(dir.file("spool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Each post is one request with the lines as its body.
  const auto posts = server.Requests("/report");
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts[0]["method"].asString(), "POST");
}

// A line that met the spool lock held (as the sender holds it to take the spool) waits for the
// sender thread; the lines after it never overtake it.
TEST(ReportOutbox, ALineThatMetABusySpoolIsNotOvertaken) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::TempDir dir;
  CReportOutbox box(Options(dir, server.url("report", "/report")));
  ASSERT_TRUE(box.Append("first"));
  ASSERT_TRUE(box.Flush(10000));
  const int lockFd = open(dir.file("spool/spool.lock").c_str(), O_RDWR);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(flock(lockFd, LOCK_EX), 0);
  EXPECT_TRUE(box.Append("second"));
  ASSERT_EQ(flock(lockFd, LOCK_UN), 0);
  close(lockFd);
  EXPECT_TRUE(box.Append("third"));
  EXPECT_TRUE(box.Append("fourth"));
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) done = box.Flush(10000) && Collected(server).size() == 4;
  EXPECT_EQ(Collected(server), (std::vector<std::string>{"first", "second", "third", "fourth"}));
}

TEST(ReportOutbox, CollectorDownTheLineWaitsInTheSpoolAndFlushDeliversIt) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  // Sends never wait for the network: with the collector holding the sender's post, each
  // returns long before the post could end (how fast they are: outside_report_outbox_bench).
  {
    testbed::TempDir stallDir;
    ASSERT_TRUE(server.SetPortMode("report", "stall", 2, 60));
    CReportOutbox stalled(Options(stallDir, server.url("report", "/report")));
    double worstMs = 0;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = Clock::now();
      EXPECT_TRUE(stalled.Append("held " + std::to_string(i)));
      worstMs = std::max(worstMs, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    EXPECT_LT(worstMs, 2000.0);
  }  // its end aborts the held post

  ASSERT_TRUE(server.SetPortMode("report", "down"));
  testbed::TempDir dir;
  CReportOutbox box(Options(dir, server.url("report", "/report")));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(box.Append("waiting " + std::to_string(i)));

  // A flush against a refused collector ends at once with false.
  auto t0 = Clock::now();
  EXPECT_FALSE(box.Flush(5000));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
  EXPECT_GE(box.PostsFailed(), 1u);
  std::string spool;
  // The lines of a failed post (older) come before those appended since.
  for (const char* name : {"spool/report.sending", "spool/report.spool"}) spool += dir.read(name);
  EXPECT_EQ(spool, "waiting 0\nwaiting 1\nwaiting 2\nwaiting 3\nwaiting 4\n");
  for (const char* name : {"spool/report.spool", "spool/report.sending"}) {
    struct stat st;
    if (stat(dir.file(name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
  }
  EXPECT_TRUE(Collected(server).empty());

  // A stalled collector: the flush still returns within its bound.
  ASSERT_TRUE(server.SetPortMode("report", "stall", 2, 30));
  t0 = Clock::now();
  EXPECT_FALSE(box.Flush(1500));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500 + 5000)) << "far less than the stall";

  // Back up: the next flush delivers everything once.
  ASSERT_TRUE(server.SetPortMode("report", "up"));
  bool delivered = false;
  for (int i = 0; i < 10 && !delivered; ++i) delivered = box.Flush(15000);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(Collected(server), (std::vector<std::string>{"waiting 0", "waiting 1", "waiting 2", "waiting 3", "waiting 4"}));
  EXPECT_FALSE(fs::exists(dir.file("spool/report.spool")) && !dir.read("spool/report.spool").empty());
}

TEST(ReportOutbox, SpoolLeftByAnEarlierRunIsSentByTheNextFlush) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::TempDir dir;
  {
    CReportOutbox offline(Options(dir, ""));  // no collector: spool only
    EXPECT_TRUE(offline.Append("from before"));
    EXPECT_FALSE(offline.Flush(1000));
  }
  CReportOutbox box(Options(dir, server.url("report", "/report")));
  EXPECT_TRUE(box.Flush(10000));
  EXPECT_EQ(Collected(server), (std::vector<std::string>{"from before"}));
}

TEST(ReportOutbox, SpoolIsCappedAndNeverFollowsALink) {
  testbed::TempDir dir;
  OutboxOptions o = Options(dir, "");
  o.maxSpoolBytes = 100;
  {
    CReportOutbox box(o);
    int taken = 0;
    for (int i = 0; i < 20; ++i) taken += box.Append(std::string(20, 'a' + i)) ? 1 : 0;
    EXPECT_EQ(taken, 4);  // 4 x 21 bytes fit in 100
    EXPECT_EQ(box.Dropped(), 16u);
    EXPECT_LE(dir.read("spool/report.spool").size(), 100u);
  }
  fs::remove(dir.file("spool/report.spool"));
  dir.write("target", "keep");
  fs::create_symlink(dir.file("target"), dir.file("spool/report.spool"));
  CReportOutbox box(o);
  EXPECT_FALSE(box.Append("never"));
  EXPECT_EQ(dir.read("target"), "keep");
}

TEST(ReportOutbox, TwoWritersShareOneSpoolAndEveryLineArrivesOnce) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::TempDir dir;
  OutboxOptions o = Options(dir, server.url("report", "/report"));
  CReportOutbox a(o), b(o);  // separate lock descriptions, as two processes have
  constexpr int kEach = 150;
  std::thread ta([&] {
    for (int i = 0; i < kEach; ++i) a.Append("a" + std::to_string(i));
  });
  std::thread tb([&] {
    for (int i = 0; i < kEach; ++i) b.Append("b" + std::to_string(i));
  });
  ta.join();
  tb.join();
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) done = a.Flush(10000) && b.Flush(10000);
  EXPECT_TRUE(done);
  std::vector<std::string> got = Collected(server);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want;
  for (int i = 0; i < kEach; ++i) {
    want.push_back("a" + std::to_string(i));
    want.push_back("b" + std::to_string(i));
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(ReportOutbox, StopEndsAPostToAStalledCollector) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(server.SetPortMode("report", "stall", 2, 60));
  testbed::TempDir dir;
  auto box = std::make_unique<CReportOutbox>(Options(dir, server.url("report", "/report")));
  box->Append("stuck");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the post is in flight
  const auto t0 = Clock::now();
  box.reset();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(dir.read("spool/report.sending") + dir.read("spool/report.spool"), "stuck\n");
}

}  // namespace
