// The speed test against real peers on 127.0.0.2, .3 and .4.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/AdminGlobals.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/SpeedTest.h"
#include "platform/win/text.h"
#include "testbed/common/Ports.h"
#include "testbed/speedpeer/SpeedPeer.h"

namespace {

using testbed::SpeedPeer;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// KB/s of a peer that answers each block after delayMs.
double Pace(int delayMs) { return 15.0 * 1000 / delayMs; }

SpeedTestSettings Settings(std::vector<std::string> servers, uint16_t port, uint16_t checkPort = 0) {
  SpeedTestSettings s;
  s.servers = std::move(servers);
  s.server = "127.0.0.9";
  s.speedTestPort = port;
  s.checkPort = checkPort ? checkPort : port;
  return s;
}

// The speed-test payload is filled by the engine object; these tests may run without one.
const bool g_payload = (FillSpeedTestPayload(), true);

// Runs one test to its end; the per-server results.
std::vector<DWORD> RunTest(CUploadServers& state) {
  CSpeedTestRun run(state);
  run.Start();
  EXPECT_TRUE(run.WaitDone(60000));
  return run.Results();
}

TEST(SpeedTestRates, RoundRateSelectionAndGrades) {
  EXPECT_EQ(RoundRate(16100, 10), 1500u);
  EXPECT_EQ(RoundRate(16100, 0), 5000u);  // 0 ms counts as 3
  EXPECT_EQ(RoundRate(16100, 7), 2142u);
  EXPECT_EQ(RoundRate(0, 10), 0u);
  EXPECT_EQ(RoundRate(1023, 10), 0u);

  struct {
    std::vector<DWORD> speeds;
    int selected;
  } sel[] = {{{500, 500}, 0}, {{0, 0, 0}, 0}, {{1, 2, 2}, 1}, {{0xFFFFFFFF, 7}, 0}, {{}, -1}};
  for (auto& c : sel) EXPECT_EQ(SelectFastest(c.speeds), c.selected);

  struct {
    float diff;
    DWORD grade;
  } grades[] = {{1000.0f, 10}, {999.9f, 9}, {700.0f, 9}, {699.99f, 8}, {400.0f, 8}, {200.0f, 7}, {100.0f, 6},
                {50.0f, 5},    {49.9f, 4},  {0.0f, 4},   {-0.1f, 3},   {-100.0f, 3}, {-100.1f, 2}, {-300.0f, 2},
                {-300.1f, 1},  {-1e9f, 1}};
  for (auto& g : grades) EXPECT_EQ(GradeUploadDifference(g.diff), g.grade) << g.diff;
}

TEST(SpeedTestSettingsFile, ServicesIniUploadSection) {
  EXPECT_EQ(SplitServerList(" 1.2.3.4;;5.6.7.8 ;"), (std::vector<std::string>{"1.2.3.4", "5.6.7.8"}));
  SpeedTestSettings d = LoadSpeedTestSettings("/nonexistent/Services.ini");
  EXPECT_EQ(d.servers.size(), 15u);
  EXPECT_EQ(d.speedTestPort, 1864);
  EXPECT_EQ(d.checkPort, 1865);
  EXPECT_FALSE(d.server.empty());
}

TEST(SpeedTest, FastestPeerSelected) {
  SpeedPeer p2({SpeedPeer::Mode::Read, 10}), p3({SpeedPeer::Mode::Read, 40}), p4({SpeedPeer::Mode::Read, 40});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&p2, &p3, &p4}, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, &port));
  CUploadServers state(Settings({"127.0.0.3", "127.0.0.2", "127.0.0.4"}, port));
  std::vector<DWORD> r = RunTest(state);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(state.Server(), "127.0.0.2");
  EXPECT_EQ(state.Speed(), r[1]);
  EXPECT_GT(r[1], 2 * Pace(40));
  EXPECT_NEAR(r[0], Pace(40), Pace(40) * 0.2);
  EXPECT_NEAR(r[2], Pace(40), Pace(40) * 0.2);
  // Nine rounds per server, every block well formed.
  EXPECT_EQ(p2.Blocks(), 9);
  EXPECT_EQ(p3.Blocks(), 9);
  EXPECT_EQ(p2.BadBlocks() + p3.BadBlocks() + p4.BadBlocks(), 0);
}

TEST(SpeedTest, SpeedsFollowThePace) {
  // Paces slow enough that a loaded machine's scheduling delays stay small beside them.
  SpeedPeer a({SpeedPeer::Mode::Read, 60}), b({SpeedPeer::Mode::Read, 120});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&a, &b}, {"127.0.0.2", "127.0.0.4"}, &port));
  CUploadServers state(Settings({"127.0.0.4", "127.0.0.2"}, port));
  std::vector<DWORD> r = RunTest(state);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_NEAR(r[0], Pace(120), Pace(120) * 0.2);
  EXPECT_NEAR(r[1], Pace(60), Pace(60) * 0.2);
  EXPECT_EQ(state.Server(), "127.0.0.2");
}

TEST(SpeedTest, DuplicateAddressesKeepTheirOwnResults) {
  SpeedPeer slow({SpeedPeer::Mode::Read, 80}), fast({SpeedPeer::Mode::Read, 20});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&slow, &fast}, {"127.0.0.3", "127.0.0.2"}, &port));
  CUploadServers state(Settings({"127.0.0.3", "127.0.0.2", "127.0.0.3"}, port));
  std::vector<DWORD> r = RunTest(state);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_NEAR(r[0], Pace(80), Pace(80) * 0.2);
  EXPECT_NEAR(r[2], Pace(80), Pace(80) * 0.2);  // not written into the first entry's place
  EXPECT_GT(r[1], 2 * Pace(80));
  EXPECT_EQ(slow.Connections(), 2);
}

TEST(SpeedTest, AllRefusedSelectsTheFirstWithZero) {
  uint16_t port = static_cast<uint16_t>(testbed::ClosedPort());
  CUploadServers state(Settings({"127.0.0.4", "127.0.0.2", "127.0.0.3"}, port));
  state.Select("127.0.0.9", 777);
  auto t0 = Clock::now();
  std::vector<DWORD> r = RunTest(state);
  EXPECT_EQ(r, (std::vector<DWORD>{0, 0, 0}));
  EXPECT_EQ(state.Server(), "127.0.0.4");
  EXPECT_EQ(state.Speed(), 0u);
  EXPECT_LT(Seconds(t0), 10.0);
}

TEST(SpeedTest, SilentPeerEndsAtTheTimeLimit) {
  SpeedPeer silent({SpeedPeer::Mode::Stall}), good({SpeedPeer::Mode::Read, 20});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&silent, &good}, {"127.0.0.2", "127.0.0.3"}, &port));
  // Built-in bounds: a 3 s wait for each reply, 20 s per worker.
  CUploadServers state(Settings({"127.0.0.2", "127.0.0.3"}, port));
  auto t0 = Clock::now();
  std::vector<DWORD> r = RunTest(state);
  double s = Seconds(t0);
  EXPECT_GE(s, 20.0);
  EXPECT_LT(s, 20.0 + 2 * 3.0 + 3.0);  // the limit, one round's send and receive waits, slack
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(state.Server(), "127.0.0.3");
  EXPECT_EQ(silent.Connections(), 1);
}

TEST(SpeedTest, StopEndsARunAtOnce) {
  SpeedPeer silent({SpeedPeer::Mode::Stall});
  ASSERT_TRUE(silent.Listen("127.0.0.4", 0));
  CUploadServers state(Settings({"127.0.0.4", "127.0.0.4"}, silent.Port()));
  state.Select("127.0.0.9", 5);
  CSpeedTestRun run(state);
  run.Start();
  EXPECT_FALSE(run.WaitDone(700));  // blocked in a reply wait
  auto t0 = Clock::now();
  run.Stop();
  EXPECT_TRUE(run.WaitDone(2000));
  EXPECT_LT(Seconds(t0), 1.0);
  // A stopped run selects nothing.
  EXPECT_EQ(state.Server(), "127.0.0.9");
  EXPECT_EQ(state.Speed(), 5u);
}

TEST(SpeedTest, ListClampedAndAListReplacedDuringATestDoesNotMix) {
  CUploadServers state(Settings({}, 1));
  state.SetList(std::vector<std::string>(31, "127.0.0.2"));
  EXPECT_EQ(state.List().size(), 30u);

  SpeedPeer a({SpeedPeer::Mode::Read, 30}), b({SpeedPeer::Mode::Read, 5});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&a, &b}, {"127.0.0.2", "127.0.0.3"}, &port));
  state.Reset(Settings({"127.0.0.2"}, port));
  CSpeedTestRun run(state);
  run.Start();
  state.SetList({"127.0.0.3", "127.0.0.3"});
  ASSERT_TRUE(run.WaitDone(30000));
  EXPECT_EQ(run.Results().size(), 1u);
  EXPECT_EQ(state.Server(), "127.0.0.2");
  EXPECT_EQ(b.Connections(), 0);
}

TEST(SpeedTestSingle, ConnectionCheckAndOneServerMeasurement) {
  SpeedPeer check({SpeedPeer::Mode::Close}), paced({SpeedPeer::Mode::Read, 100}), silent({SpeedPeer::Mode::Stall});
  uint16_t checkPort = 0, port = 0;
  ASSERT_TRUE(check.Listen("127.0.0.2", 0));
  checkPort = check.Port();
  ASSERT_TRUE(SpeedPeer::ListenGroup({&paced, &silent}, {"127.0.0.2", "127.0.0.3"}, &port));
  SpeedTestSettings s = Settings({}, port, checkPort);
  s.replyTimeoutMs = 400;
  CUploadServers state(s);

  EXPECT_EQ(CheckServerConnection(state, "127.0.0.2"), 0);
  EXPECT_EQ(check.Blocks(), 0);  // nothing sent
  EXPECT_EQ(CheckServerConnection(state, "127.0.0.4"), -11);
  EXPECT_EQ(CheckServerConnection(state, ""), -7);
  EXPECT_EQ(CheckServerConnection(state, "not-an-address"), -11);

  DWORD speed = 99;
  EXPECT_EQ(CalculateServerUploadSpeed(&speed, "127.0.0.2", state), 0);
  EXPECT_NEAR(speed, Pace(100), Pace(100) * 0.2);
  EXPECT_EQ(paced.Blocks(), 3);
  speed = 99;
  EXPECT_EQ(CalculateServerUploadSpeed(&speed, "127.0.0.4", state), -11);
  EXPECT_EQ(speed, 0u);
  EXPECT_EQ(CalculateServerUploadSpeed(nullptr, "127.0.0.2", state), -7);
  EXPECT_EQ(CalculateServerUploadSpeed(&speed, "", state), -7);
  // A silent server costs three bounded reply waits and measures 0.
  auto t0 = Clock::now();
  EXPECT_EQ(CalculateServerUploadSpeed(&speed, "127.0.0.3", state), 0);
  EXPECT_EQ(speed, 0u);
  EXPECT_LT(Seconds(t0), 3 * 0.4 + 2.0);
}

// ---- through the engine object (the library's one list and selection) ----

class SpeedTestAdmin : public ::testing::Test {
 protected:
  void TearDown() override { UploadServers().Reset(LoadSpeedTestSettings("/nonexistent")); }
  static void SetList(COrvLiveAdmin& admin, const std::vector<std::string>& servers, int n = -1) {
    std::vector<WCHAR[kServerNameChars]> list(servers.size());
    for (size_t i = 0; i < servers.size(); ++i) platform::WStrCopy(list[i], kServerNameChars, platform::Utf8ToUtf16(servers[i]));
    ASSERT_EQ(admin.InitUploadServerList(list.data(), n < 0 ? static_cast<int>(servers.size()) : n), 0);
  }
  static std::string Ip(const SERVERSPEEDINFO& info) {
    return platform::Utf16ToUtf8(std::u16string_view(info.szServerIP, platform::WStrLen(info.szServerIP, 30)));
  }
};

TEST_F(SpeedTestAdmin, ServerListReplacedCheckedAndClamped) {
  COrvLiveAdmin admin(nullptr);
  UploadServers().Reset(Settings({"127.0.0.2"}, 1));
  WCHAR one[1][kServerNameChars] = {u"127.0.0.3"};
  EXPECT_EQ(admin.InitUploadServerList(one, 0), -7);
  EXPECT_EQ(admin.InitUploadServerList(nullptr, 1), -7);
  EXPECT_EQ(UploadServers().List(), std::vector<std::string>{"127.0.0.2"});  // kept
  std::vector<std::string> many;
  for (int i = 0; i < 31; ++i) many.push_back("127.0.1." + std::to_string(i));
  SetList(admin, many);
  std::vector<std::string> got = UploadServers().List();
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got.back(), "127.0.1.29");
  // An entry without its terminator is read up to 49 characters.
  WCHAR full[1][kServerNameChars];
  for (auto& c : full[0]) c = u'7';
  EXPECT_EQ(admin.InitUploadServerList(full, 1), 0);
  EXPECT_EQ(UploadServers().List().front(), std::string(49, '7'));
}

TEST_F(SpeedTestAdmin, WithoutWaitReturnsRunningAndALaterCallWaitsForTheSameTest) {
  SpeedPeer p2({SpeedPeer::Mode::Read, 10}), p3({SpeedPeer::Mode::Read, 40}), p4({SpeedPeer::Mode::Read, 40});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&p2, &p3, &p4}, {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, &port));
  UploadServers().Reset(Settings({}, port));
  COrvLiveAdmin admin(nullptr);
  SetList(admin, {"127.0.0.3", "127.0.0.4", "127.0.0.2"});
  EXPECT_EQ(admin.TestServerSpeed(nullptr, TRUE), -7);
  SERVERSPEEDINFO info{};
  auto t0 = Clock::now();
  EXPECT_EQ(admin.TestServerSpeed(&info, FALSE), 1);
  EXPECT_LT(Seconds(t0), 1.0);
  EXPECT_EQ(admin.TestServerSpeed(&info, TRUE), 0);
  EXPECT_EQ(Ip(info), "127.0.0.2");
  EXPECT_GT(info.dwSpeed, 2 * Pace(40));
  EXPECT_EQ(p2.Connections(), 1);  // one test, not two
  // After a finished test the next call starts a fresh one.
  EXPECT_EQ(admin.TestServerSpeed(&info, TRUE), 0);
  EXPECT_EQ(p2.Connections(), 2);
}

TEST_F(SpeedTestAdmin, AllRefusedGivesMinusElevenWithTheFirstServer) {
  UploadServers().Reset(Settings({}, static_cast<uint16_t>(testbed::ClosedPort())));
  COrvLiveAdmin admin(nullptr);
  SetList(admin, {"127.0.0.4", "127.0.0.3"});
  SERVERSPEEDINFO info{};
  EXPECT_EQ(admin.TestServerSpeed(&info, TRUE), -11);
  EXPECT_EQ(Ip(info), "127.0.0.4");
  EXPECT_EQ(info.dwSpeed, 0u);
}

TEST_F(SpeedTestAdmin, DestructorEndsATestOnASilentServerAndReleasesTheWaiter) {
  SpeedPeer silent({SpeedPeer::Mode::Stall});
  ASSERT_TRUE(silent.Listen("127.0.0.3", 0));
  UploadServers().Reset(Settings({"127.0.0.3"}, silent.Port()));
  auto admin = std::make_unique<COrvLiveAdmin>(nullptr);
  SERVERSPEEDINFO info{};
  std::atomic<int> result{99};
  std::thread waiter([&] { result = admin->TestServerSpeed(&info, TRUE); });
  while (silent.Connections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside a reply wait
  auto t0 = Clock::now();
  admin.reset();
  EXPECT_LT(Seconds(t0), 2.0);
  waiter.join();
  EXPECT_EQ(result, -11);
}

TEST_F(SpeedTestAdmin, UploadStatusNeedsTheRunTimeBlock) {
  UploadServers().Reset(Settings({"127.0.0.2"}, 1));
  UploadServers().Select("127.0.0.2", 500);
  COrvLiveAdmin admin(nullptr);
  DWORD status = 77;
  EXPECT_EQ(admin.GetCurUploadStatus(&status), -7);
  EXPECT_EQ(admin.GetCurUploadStatus(nullptr), -7);
}

// ---- the grade of the current upload ----

struct FakeEncoder {
  EncoderRates rates{};
  int reads = 0;
  static EncoderRates Read(void* self) {
    auto* e = static_cast<FakeEncoder*>(self);
    ++e->reads;
    return e->rates;
  }
};

TEST(UploadGrade, BoundariesInSinglePrecision) {
  CUploadServers state(Settings({}, 1));
  struct {
    DWORD speed;
    float video, audio;
    DWORD grade;
  } cases[] = {
      {1000, 0.0f, 0.0f, 10},      // difference 1000
      {1000, 0.8f, 0.0f, 9},       // 999.9
      {500, 3200.0f, 800.0f, 4},   // 0
      {100, 3000.0f, 200.0f, 2},   // -300
      {100, 3000.0f, 200.8f, 1},   // -300.1
      {2000, 800.0f, 64.0f, 10},   // 1892
      {120, 900.0f, 100.0f, 3},    // -5
  };
  for (auto& c : cases) {
    state.Select("127.0.0.2", c.speed);
    FakeEncoder enc{{50.0f, c.video, c.audio}};
    DWORD status = 0;
    EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &enc), 0);
    EXPECT_EQ(status, c.grade) << c.speed << " " << c.video << " " << c.audio;
  }
  // No upload running: 1.0 is not above 1.0.
  FakeEncoder idle{{1.0f, 500.0f, 64.0f}};
  DWORD status = 9;
  EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &idle), -11);
  EXPECT_EQ(status, 0u);
  state.Select("", 0);
  status = 9;
  EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &idle), -13);
  EXPECT_EQ(status, 0u);
}

TEST(UploadGrade, MeasuresTheSelectedServerOnceWhenItHasNoSpeed) {
  SpeedPeer paced({SpeedPeer::Mode::Read, 100});
  ASSERT_TRUE(paced.Listen("127.0.0.4", 0));
  CUploadServers state(Settings({}, paced.Port()));
  state.Select("127.0.0.4", 0);
  FakeEncoder enc{{300.0f, 1000.0f, 64.0f}};
  DWORD status = 0;
  EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &enc), 0);
  EXPECT_NEAR(state.Speed(), Pace(100), Pace(100) * 0.2);
  EXPECT_EQ(status, GradeUploadDifference(static_cast<float>(state.Speed()) - 1064.0f * 0.125f));
  EXPECT_EQ(paced.Blocks(), 3);
  EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &enc), 0);
  EXPECT_EQ(paced.Blocks(), 3);  // measured once
  paced.Stop();
  // A selection that cannot be reached: its failure, status 0, no encoder read.
  state.Select("127.0.0.4", 0);
  FakeEncoder unread{{300.0f, 0, 0}};
  status = 5;
  EXPECT_EQ(GradeCurrentUpload(&status, state, FakeEncoder::Read, &unread), -11);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(unread.reads, 0);
}

}  // namespace
