// The real OrvLiveCheck beside a stand-in main program: a copy of the test sleeper named
// "OrvLive", ended with kill -9 or a Ctrl+C to its process group, and the platform emulator.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/core/AppBlocks.h"
#include "app/core/TebWebApi.h"
#include "base/shm/SharedMemory.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "testbed/common/HostileJson.h"
#include "testbed/common/Ports.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/ThrowawayUser.h"
#include "testbed/platformserver/PlatformServer.h"
#include "watchdog/LiveCheck.h"

extern char** environ;

using testbed::PlatformServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kIndex = "/API/MivPlaySynchronization/Index";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The parent of a process (from its stat line), or -1.
pid_t ParentOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line) || line.rfind(')') == std::string::npos) return -1;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  char state = 0;
  long ppid = -1;
  rest >> state >> ppid;
  return static_cast<pid_t>(ppid);
}

// Starts path with args; pgid 0 puts it in a new group, > 0 into that group, < 0 leaves it.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, pid_t pgid, const std::string& errFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!errFile.empty()) posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGINT);
  sigaddset(&def, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &def);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (pgid >= 0) {
    posix_spawnattr_setpgroup(&attr, pgid);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  std::vector<std::string> store{path};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    std::error_code ec;
    std::filesystem::copy_file(Env("ORV_TEST_DIR") + "/orv_test_sleeper", dir.file("OrvLive"), ec);
    ASSERT_FALSE(ec) << ec.message();
    chmod(dir.file("OrvLive").c_str(), 0700);
  }
  void TearDown() override {
    for (pid_t p : {helper, watchdog})
      if (p > 0) {
        kill(p, SIGKILL);
        platform::WaitForProcessExit(p, 5000);
      }
  }

  LIVE_STATUS_INFO* Block() {
    if (!mem) {
      mem = std::make_unique<CSharedMemory>(kLiveStatusBlockName, sizeof(LIVE_STATUS_INFO));
      info = static_cast<LIVE_STATUS_INFO*>(mem->Create());
    }
    return info;
  }

  // The stand-in main program, then the watchdog; returns once the watchdog reset the block.
  void Start(bool sameGroup = false) {
    helper = Spawn(dir.file("OrvLive"), {"0", "120000"}, sameGroup ? 0 : -1, "");
    ASSERT_GT(helper, 0);
    ASSERT_NE(Block(), nullptr);
    info->nStatus = 7;
    watchdog = Spawn(Env("ORV_BIN_DIR") + "/OrvLiveCheck", {"ignored"}, sameGroup ? helper : -1, dir.file("err.txt"));
    ASSERT_GT(watchdog, 0);
    auto start = Clock::now();
    while (std::atomic_ref<int32_t>(info->nStatus).load() != kLiveStatusNone && Seconds(start) < 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(info->nStatus, kLiveStatusNone);
    for (WCHAR c : info->szStopUrl) ASSERT_EQ(c, 0);
  }
  void SetUrl(const std::u16string& url, int32_t status = kLiveStatusRunning) {
    std::memset(info->szStopUrl, 0, sizeof info->szStopUrl);
    std::memcpy(info->szStopUrl, url.data(), std::min<size_t>(url.size(), kStopUrlChars) * sizeof(WCHAR));
    info->nStatus = status;
  }
  // The end-of-broadcast address the main program would store.
  std::u16string StopUrl() {
    CServicesSettings settings;
    settings.Load(server.servicesIni());
    CTebWebApi api(settings);
    api.SetUser(PlatformServer::kUid, 12345);
    api.SetLiveTitle(CKrStringW(u"a+b&c 中文"));
    CKrStringW url;
    api.MakeLiveStopUrl(url);
    return url.str();
  }
  // Ends the stand-in by signal and waits for the watchdog: its exit code, -1 when it ran on.
  int Finish(int sig = SIGKILL, double bound = 90) {
    if (sig == SIGINT)
      kill(-helper, SIGINT);
    else
      kill(helper, sig);
    platform::WaitForProcessExit(helper, 10000);
    helper = -1;
    killedAt = Clock::now();
    int code = -1;
    if (!platform::WaitForProcessExit(watchdog, static_cast<DWORD>(bound * 1000), &code)) return -1;
    watchdog = -1;
    return code;
  }
  std::string Err() { return dir.read("err.txt"); }

  PlatformServer server;
  testbed::TempDir dir;
  std::unique_ptr<CSharedMemory> mem;
  LIVE_STATUS_INFO* info = nullptr;
  pid_t helper = -1, watchdog = -1;
  Clock::time_point killedAt;
};

}  // namespace

// The whole road: the main program's start fills the block, the main program is killed, the
// watchdog ends the broadcast with one request.
TEST_F(WatchdogTest, KilledProgramDuringABroadcastSendsTheEndOnce) {
  Start();
  CServicesSettings settings;
  ASSERT_TRUE(settings.Load(server.servicesIni()));
  CTebWebApi api(settings);
  api.SetUser(PlatformServer::kUid, 12345);
  api.SetLiveTitle(CKrStringW(u"a+b&c 中文"));
  api.SetLiveStatusView(info);
  int err = 7;
  ASSERT_EQ(api.PostLiveInfoToTeb(TRUE, &err), 1);
  ASSERT_EQ(info->nStatus, kLiveStatusRunning);
  ASSERT_TRUE(server.State()["living"][std::to_string(PlatformServer::kUid)].asBool());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // several polls: it waits
  EXPECT_GT(watchdog, 0);
  EXPECT_TRUE(platform::IsProcessRunning(watchdog));
  EXPECT_EQ(server.Requests(kIndex).size(), 1u);

  EXPECT_EQ(Finish(SIGKILL), 0);
  auto reqs = server.Requests(kIndex);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["params"]["BroardCastIsLiving"].asString(), "false");
  EXPECT_EQ(reqs[1]["params"]["BroardCastTitle"].asString(), "a%2Bb&c 中文");
  EXPECT_FALSE(reqs[1]["params"].isMember("GameId"));
  std::string agent;
  for (const auto& key : reqs[1]["headers"].getMemberNames())
    if (strcasecmp(key.c_str(), "User-Agent") == 0) agent = reqs[1]["headers"][key].asString();
  EXPECT_EQ(agent, "Mozilla/4.0 (Compatible; MSIE 6.0;)");
  EXPECT_FALSE(server.State()["living"][std::to_string(PlatformServer::kUid)].asBool());
  EXPECT_EQ(Err(), "Send the Orv Status information Successfuly.\n");
}

TEST_F(WatchdogTest, WhatTheBlockAndTheAnswerDecide) {
  const std::u16string good = StopUrl();
  std::u16string unterminated = good;
  unterminated.resize(kStopUrlChars, u'a');
  std::u16string refused = platform::Utf8ToUtf16("http://127.0.0.1:" + std::to_string(testbed::ClosedPort()) + kIndex);
  struct Case {
    const char* name;
    int32_t status;
    std::u16string url;
    Json::Value sticky;  // the status path's answer (null: the service's own)
    size_t requests;
    std::string err;  // a line of the debug output
  } cases[] = {
      {"clean stop", kLiveStatusNone, u"", Json::Value(), 0, "No use to send Stop status info to teb.\n"},
      {"status -1 with an address", kLiveStatusNone, good, Json::Value(), 0, "No use to send Stop status info to teb.\n"},
      {"never started", kLiveStatusRunning, u"", Json::Value(), 0,
       "Have not initialize the url address,Live has not been Started.\n"},
      {"not JSON", kLiveStatusRunning, good, PlatformServer::Preset("notjson"), 6,
       "The orv respone information is not correct.\n"},
      {"cut answer", kLiveStatusRunning, good, PlatformServer::Preset("truncated"), 6,
       "The orv respone information is not correct.\n"},
      {"other flag", kLiveStatusRunning, good, PlatformServer::Answer(R"({"Flag":"2","ErrorInfo":"no"})"), 1,
       "{\"Flag\":\"2\",\"ErrorInfo\":\"no\"}\n"},
      {"long answer", kLiveStatusRunning, good,
       PlatformServer::Answer(R"({"ErrorInfo":")" + std::string(400, 'x') + R"(","Flag":"0"})"), 1,
       "Send the Orv Status information Successfuly.\n"},
      {"file address", kLiveStatusRunning, u"file:///etc/passwd", Json::Value(), 0,
       "The stop url address is not a web address, nothing sent.\n"},
      {"unterminated", kLiveStatusRunning, unterminated, Json::Value(), 0,
       "The stop url address is not terminated, nothing sent.\n"},
      {"refused", kLiveStatusRunning, refused, Json::Value(), 0, "InternetOpenUrl fail! GetLastError = 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Reset();
    if (!c.sticky.isNull()) {
      ASSERT_TRUE(server.Sticky(kIndex, c.sticky));
    }
    Start();
    SetUrl(c.url, c.status);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(server.Requests(kIndex).size(), c.requests);
    EXPECT_NE(Err().find(c.err), std::string::npos) << Err();
  }
}

TEST_F(WatchdogTest, StalledHostEndsWithinTheBound) {
  Start();
  SetUrl(StopUrl());
  ASSERT_TRUE(server.SetPortMode("webapi", "stall", 0, 120));
  int code = Finish();
  double took = Seconds(killedAt);
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, (kTebConnectTimeoutMs + kTebRequestTimeoutMs) / 1000.0 + 10);
  server.SetPortMode("webapi", "up");
  EXPECT_EQ(server.Requests(kIndex).size(), 1u);
  EXPECT_NE(Err().find("InternetOpenUrl fail! GetLastError = 28\n"), std::string::npos) << Err();
}

// A Ctrl+C in the terminal reaches the whole foreground group; the watchdog left it at start.
TEST_F(WatchdogTest, SurvivesACtrlCToTheProgramsGroup) {
  Start(true);
  EXPECT_EQ(getpgid(helper), helper);
  SetUrl(StopUrl());
  EXPECT_EQ(Finish(SIGINT), 0);
  EXPECT_EQ(server.Requests(kIndex).size(), 1u);
  EXPECT_EQ(Err(), "Send the Orv Status information Successfuly.\n");
}

TEST_F(WatchdogTest, BlockThatCannotBeHadEndsWithMinusOne) {
  // A block of the name that is too small for the record.
  CSharedMemory small(kLiveStatusBlockName, 16);
  ASSERT_NE(small.Create(), nullptr);
  pid_t pid = Spawn(Env("ORV_BIN_DIR") + "/OrvLiveCheck", {}, -1, dir.file("err.txt"));
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcessExit(pid, 20000, &code));
  EXPECT_EQ(code, 255);
  EXPECT_EQ(Err(), "Create shared memory(TEB Status Info) failed.\n");
}

// Started by a main program, the watchdog follows that program alone: another main program
// of the same user does not keep it waiting.
TEST_F(WatchdogTest, FollowsTheMainProgramThatStartedIt) {
  ASSERT_NE(Block(), nullptr);
  info->nStatus = 7;
  const pid_t second = Spawn(dir.file("OrvLive"), {"0", "120000"}, -1, "");
  ASSERT_GT(second, 0);
  helper = Spawn(dir.file("OrvLive"), {"0", "120000", Env("ORV_BIN_DIR") + "/OrvLiveCheck"}, -1, dir.file("err.txt"));
  ASSERT_GT(helper, 0);
  auto start = Clock::now();
  while ((watchdog <= 0 || std::atomic_ref<int32_t>(info->nStatus).load() != kLiveStatusNone) && Seconds(start) < 20) {
    for (pid_t p : platform::FindProcessesByName("OrvLiveCheck"))
      if (ParentOf(p) == helper) watchdog = p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(watchdog, 0);
  ASSERT_EQ(info->nStatus, kLiveStatusNone);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // several polls: it waits
  EXPECT_TRUE(platform::IsProcessRunning(watchdog));

  kill(helper, SIGKILL);
  platform::WaitForProcessExit(helper, 10000);
  helper = -1;
  EXPECT_TRUE(platform::WaitForProcessExit(watchdog, 30000));
  EXPECT_TRUE(platform::IsProcessRunning(second));
  EXPECT_EQ(Err(), "No use to send Stop status info to teb.\n");
  kill(second, SIGKILL);
  platform::WaitForProcessExit(second, 5000);
}

// Two users on one machine: the other user's main program does not keep our watchdog waiting,
// also when it runs with root as its effective user (started through a set-user-ID helper).
TEST_F(WatchdogTest, AnotherUsersMainProgramIsNotOurs) {
  testbed::ThrowawayUser other;
  if (!other.ok()) GTEST_SKIP() << "needs root to make a second user";
  chmod(dir.dir().c_str(), 0711);
  std::filesystem::create_directories(dir.file("their"));
  chmod(dir.file("their").c_str(), 0711);
  std::filesystem::copy_file(dir.file("OrvLive"), dir.file("their/OrvLive"));
  chmod(dir.file("their/OrvLive").c_str(), 0711);
  const std::string theirs = dir.file("their/OrvLive");
  const pid_t their = fork();
  ASSERT_GE(their, 0);
  if (their == 0) {
    if (!other.Become(true)) _exit(97);
    execl(theirs.c_str(), theirs.c_str(), "0", "120000", static_cast<char*>(nullptr));
    _exit(98);
  }
  auto start = Clock::now();
  while (platform::ProcessImageName(their) != "OrvLive" && Seconds(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(platform::ProcessImageName(their), "OrvLive");

  Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(platform::IsProcessRunning(watchdog));
  EXPECT_EQ(Finish(SIGKILL, 30), 0);
  EXPECT_TRUE(platform::IsProcessRunning(their));
  kill(their, SIGKILL);
  platform::WaitForProcessExit(their, 5000);
}

TEST(WatchdogProcesses, FoundByExecutableNameOnly) {
  testbed::TempDir dir;
  // A name of this run's own: every process of the user counts, also another suite's.
  const std::string name = "QuilstaProbe" + std::to_string(getpid());
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::filesystem::copy_file(Env("ORV_TEST_DIR") + "/orv_test_sleeper", dir.file(name));
  chmod(dir.file(name).c_str(), 0700);
  EXPECT_FALSE(watchdog::IsProcessRunning((name + ".exe").c_str()));
  pid_t pid = platform::StartProcess(dir.file(name), {"0", "30000"});
  ASSERT_GT(pid, 0);
  auto start = Clock::now();
  while (!watchdog::IsProcessRunning((lower + ".exe").c_str()) && Seconds(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(watchdog::IsProcessRunning((lower + ".exe").c_str()));
  EXPECT_FALSE(watchdog::IsProcessRunning((name.substr(0, name.size() - 1) + ".exe").c_str()));  // a prefix is not the name
  kill(pid, SIGKILL);
  // A zombie no longer counts, even before it is reaped.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(watchdog::IsProcessRunning((name + ".exe").c_str()));
  platform::WaitForProcessExit(pid, 5000);
}

// Hostile status answers (one that is no JSON to us, one of members of the wrong kind; the
// reader has the whole table): the watchdog takes them as not sent and ends with 0.
TEST_F(WatchdogTest, HostileAnswersEndCleanly) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    if (h.name != "arrays 5,000 deep" && h.name != "every member an object") continue;
    SCOPED_TRACE(h.name);
    server.Reset();
    ASSERT_TRUE(server.Sticky(kIndex, PlatformServer::Answer(h.body)));
    Start();
    SetUrl(StopUrl());
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(Err().find("Send the Orv Status information Successfuly."), std::string::npos) << Err();
  }
}
