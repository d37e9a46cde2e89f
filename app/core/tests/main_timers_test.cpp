// The main window's periodic work without a window: the game watch over the real /proc, the
// elapsed-time text, the network bars with their tip and report, and the snapshot upload that
// a stop aborts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/core/GameWatch.h"
#include "app/core/MainWndStatus.h"
#include "app/core/MainWndThreads.h"
#include "app/core/TebWebApi.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/core/tests/ServiceTestSupport.h"
#include "platform/win/process.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/ThrowawayUser.h"
#include "testbed/platformserver/PlatformServer.h"

using servicetest::RecordingReports;
using servicetest::WaitFor;
using testbed::PlatformServer;

namespace {

TEST(GameWatch, EntryIsAPrefixOfTheNameInAnyCase) {
  struct Case {
    const char* name;
    const char* entry;
    bool match;
  };
  const Case cases[] = {
      {"GdiGame", "GdiGame", true},        {"gdigame", "GDIGAME", true},     {"GdiGame_x64", "GdiGame", true},
      {"cs2.exe", "CS2", true},            {"Gdi", "GdiGame", false},        {"MyGdiGame", "GdiGame", false},
      {"orv_d3d9", "orv_d3d9_demo", false}, {"dota2", "", false},             {"", "dota2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GameNameMatches(c.name, c.entry), c.match) << c.name << " / " << c.entry;
}

// The real process table: the executable's own name counts, not the kernel's 15-character
// short name, and a game that ends is gone at the next look.
TEST(GameWatch, SeesThisUsersGameByItsExecutableName) {
  testbed::TempDir dir;
  const std::string game = "QuilstaWatchedGameWithALongName";
  std::filesystem::copy_file(std::string(std::getenv("ORV_TEST_DIR")) + "/orv_test_sleeper", dir.file(game));
  std::filesystem::permissions(dir.file(game), std::filesystem::perms::owner_all);
  auto running = [](const std::vector<std::string>& watch) { return ScanForWatchedGame(watch); };

  const std::vector<std::string> watch = {"no-such-game", "quilstawatchedgamewithalongname"};
  EXPECT_EQ(running(watch), 0);
  pid_t pid = platform::StartProcess(dir.file(game), {"0", "60000"}, dir.path(), nullptr);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor(10, [&] { return running(watch) == 1; }));
  EXPECT_EQ(running({"QuilstaWatchedGameWithALongNameAndMore"}), 0);  // longer than the name
  EXPECT_EQ(running({"QuilstaWatchedGameWithALong"}), 1);
  EXPECT_EQ(running({}), 0);

  kill(pid, SIGKILL);
  platform::WaitForProcessExit(pid, 10000);
  EXPECT_TRUE(WaitFor(10, [&] { return running(watch) == 0; }));
}

// Another user's game on the same machine does not minimise this user's window (also one run
// through a set-user-ID root helper, whose effective user is root).
TEST(GameWatch, AnotherUsersGameDoesNotCount) {
  testbed::ThrowawayUser other;
  if (!other.ok()) GTEST_SKIP() << "needs root to make a second user";
  testbed::TempDir dir;
  chmod(dir.dir().c_str(), 0711);
  const std::string sleeper = std::string(std::getenv("ORV_TEST_DIR")) + "/orv_test_sleeper";
  std::filesystem::copy_file(sleeper, dir.file("QuilstaTheirsGame"));
  chmod(dir.file("QuilstaTheirsGame").c_str(), 0711);
  std::filesystem::copy_file(sleeper, dir.file("QuilstaOursGame"));
  chmod(dir.file("QuilstaOursGame").c_str(), 0700);

  std::vector<pid_t> theirs;
  for (bool rootEffective : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!other.Become(rootEffective)) _exit(97);
      const std::string exe = dir.file("QuilstaTheirsGame");
      execl(exe.c_str(), exe.c_str(), "0", "30000", static_cast<char*>(nullptr));
      _exit(98);
    }
    theirs.push_back(pid);
  }
  const pid_t mine = platform::StartProcess(dir.file("QuilstaOursGame"), {"0", "30000"}, dir.path(), nullptr);
  ASSERT_GT(mine, 0);
  auto started = [&] {
    bool all = platform::ProcessImageName(mine) == "QuilstaOursGame";
    for (pid_t p : theirs) all = all && platform::ProcessImageName(p) == "QuilstaTheirsGame";
    return all;
  };
  EXPECT_TRUE(WaitFor(10, started));
  EXPECT_EQ(ScanForWatchedGame({"QuilstaTheirsGame"}), 0);
  EXPECT_EQ(ScanForWatchedGame({"QuilstaTheirsGame", "QuilstaOursGame"}), 1);
  for (pid_t p : theirs) kill(p, SIGKILL);
  kill(mine, SIGKILL);
  for (pid_t p : theirs) waitpid(p, nullptr, 0);
  platform::WaitForProcessExit(mine, 10000);
}

TEST(GameWatch, FirstListedMatchAmongAllProcesses) {
  const std::vector<std::string> watch = {"orv_d3d9_demo", "GdiGame", "cs2", "dota2"};
  EXPECT_TRUE(FindWatchedGame({"bash", "systemd", "dota2.exe"}, watch));
  EXPECT_TRUE(FindWatchedGame({"GDIGAME"}, watch));
  EXPECT_FALSE(FindWatchedGame({"bash", "OrvLive", "cs"}, watch));
  EXPECT_FALSE(FindWatchedGame({}, watch));
}

TEST(ElapsedTime, WholeSecondsOfTheMonotonicClockAsHoursMinutesSeconds) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  const Case cases[] = {{0, "00:00:00"},          {999, "00:00:00"},           {1000, "00:00:01"},
                        {59999, "00:00:59"},      {60000, "00:01:00"},         {3725000, "01:02:05"},
                        {3725999, "01:02:05"},    {86399000, "23:59:59"},      {360000000, "100:00:00"},
                        {-5000, "00:00:00"}};
  const int64_t start = 5'000'000'000;  // far from zero: only the difference counts
  for (const auto& c : cases) EXPECT_EQ(FormatElapsedTime(ElapsedSeconds(start, start + c.ms)), c.text) << c.ms;
  EXPECT_EQ(FormatElapsedTime(-1), "00:00:00");
}

struct RecordingNetworkView : INetworkStatusView {
  void SetNetworkBarImage(int bar, const char* image) override { bars.at(bar - 1) = image ? image : "<null>"; }
  bool HasNetworkTip() const override { return tipExists; }
  void ShowNetworkTip(BOOL bShow) override { tip.push_back(bShow ? 'S' : 'H'); }
  // One letter per bar: B bad, N normal, G good, D default, - untouched.
  std::string Letters() const {
    std::string out;
    for (const auto& b : bars)
      out += b == kNetworkBadImage ? 'B' : b == kNetworkNormalImage ? 'N' : b == kNetworkGoodImage ? 'G'
           : b == kNetworkDefaultImage ? 'D' : '-';
    return out;
  }
  std::array<std::string, kNetworkBarCount> bars;
  bool tipExists = true;
  std::string tip;
};

TEST(NetworkStatus, BarsTipAndReportByGradeTimeAndBroadcast) {
  struct Case {
    int value;
    int elapsed;
    bool live;
    bool tipExists;
    bool shown;  // the bars were changed
    const char* bars;
    const char* tip;  // S shown, H hidden, empty: untouched
    int reports;      // 800s sent
  };
  const Case cases[] = {
      {6, 20, true, true, true, "NNNNNNDDDD", "H", 0},
      {3, 8, true, true, true, "BBBDDDDDDD", "", 0},
      {3, 20, true, true, true, "BBBDDDDDDD", "S", 0},
      {4, 15, true, true, true, "BBBBDDDDDD", "S", 0},
      {4, 14, true, true, true, "BBBBDDDDDD", "", 0},
      {0, 16, true, true, true, "DDDDDDDDDD", "S", 1},
      {0, 16, false, true, true, "DDDDDDDDDD", "H", 0},
      {0, 16, true, false, true, "DDDDDDDDDD", "", 0},
      {3, 20, false, true, true, "BBBDDDDDDD", "H", 0},
      {5, 30, true, true, true, "NNNNNDDDDD", "H", 0},
      {7, 30, true, true, true, "NNNNNNNDDD", "H", 0},
      {8, 30, true, true, true, "GGGGGGGGDD", "H", 0},
      {10, 30, true, true, true, "GGGGGGGGGG", "H", 0},
      {1, 30, true, true, true, "BDDDDDDDDD", "S", 0},
      {-1, 30, true, true, false, "----------", "", 0},
      {11, 30, true, true, false, "----------", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.elapsed) + " s");
    RecordingReports reports;
    RecordingNetworkView view;
    view.tipExists = c.tipExists;
    EXPECT_EQ(ShowNetworkStatus(c.value, c.elapsed, c.live, view), c.shown);
    EXPECT_EQ(view.Letters(), c.bars);
    EXPECT_EQ(view.tip, c.tip);
    auto sent = reports.All();
    ASSERT_EQ(sent.size(), static_cast<size_t>(c.reports));
    for (const auto& r : sent) {
      EXPECT_EQ(r.first, 800);
      EXPECT_EQ(r.second, "Network exception, nValue == 0.");
    }
  }
}

TEST(NetworkStatus, OutOfRangeGradesLeaveTheLastPicture) {
  RecordingReports reports;
  RecordingNetworkView view;
  ASSERT_TRUE(ShowNetworkStatus(0, 16, true, view));
  ASSERT_TRUE(ShowNetworkStatus(0, 19, true, view));  // every tick at grade 0 reports again
  ASSERT_TRUE(ShowNetworkStatus(9, 22, true, view));
  EXPECT_FALSE(ShowNetworkStatus(-1, 25, true, view));
  EXPECT_FALSE(ShowNetworkStatus(11, 28, true, view));
  EXPECT_EQ(view.Letters(), "GGGGGGGGGD");
  EXPECT_EQ(view.tip, "SSH");
  EXPECT_EQ(reports.All().size(), 2u);
}

// The engine writes the snapshot file; the web API uploads it to the snapshot port.
class SnapshotAdmin : public CRecordingAdmin {
 public:
  explicit SnapshotAdmin(std::string file) : m_file(std::move(file)) {}
  int GenerateSnatshot() override {
    std::ofstream(m_file, std::ios::binary) << std::string(4000, 's');
    Note("GenerateSnatshot");
    return 0;
  }

 private:
  std::string m_file;
};

// A stalled snapshot server holds the upload; a stop ends it at once instead of after the
// upload's own time-outs, and nothing is uploaded or generated afterwards.
TEST(MainWndThreads, StopAbortsAStalledSnapshotUpload) {
  PlatformServer server;
  ASSERT_TRUE(server.ok());
  CServicesSettings settings;
  ASSERT_TRUE(settings.Load(server.servicesIni()));
  testbed::TempDir files;
  std::filesystem::create_directories(files.file("Temp"));
  CTebWebApi api(settings);
  api.SetUser(PlatformServer::kUid, 12345);
  api.SetFileDir(files.dir());
  SnapshotAdmin admin(files.file("Temp/temp"));

  // Sanity: with the port up the same chain uploads.
  std::atomic<int> posts{0}, uploaded{0};
  auto config = [&] {
    MainWndThreadsConfig c;
    c.admin = &admin;
    c.liveRunning = [] { return true; };
    c.normalLiveRunning = [] { return true; };
    c.storeUploadStatus = [](int) {};
    c.postSnapshot = [&] {
      ++posts;
      int r = api.PostImageSnatToTeb();
      uploaded += r;
      return r;
    };
    return c;
  };
  auto start = [&] {
    auto cfg = std::make_shared<MainWndThreadsConfig>(config());
    return std::make_unique<CAppThread>("Snapshot", [cfg](CStopSignal& stop) { RunSnapshotLoop(*cfg, stop); });
  };
  {
    auto thread = start();
    ASSERT_TRUE(WaitFor(20, [&] { return uploaded.load() == 1; }));
    StopAndJoinThreads({&thread});
  }
  EXPECT_EQ(server.Requests("/UploadImageService/Add/").size(), 1u);

  ASSERT_TRUE(server.SetPortMode("snapshot", "stall"));
  posts = 0;
  uploaded = 0;
  auto thread = start();
  ASSERT_TRUE(WaitFor(20, [&] { return posts.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the upload is held by now
  const auto before = servicetest::Clock::now();
  StopAndJoinThreads({&thread});
  EXPECT_FALSE(thread);
  const double took = servicetest::Seconds(before);
  EXPECT_LT(took, kTebUploadTimeoutMs / 1000.0 / 2) << "the upload ran into its own time-out";
  EXPECT_EQ(uploaded.load(), 0);
  const size_t generated = admin.Count("GenerateSnatshot");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(admin.Count("GenerateSnatshot"), generated);
  EXPECT_EQ(posts.load(), 1);
}

}  // namespace
