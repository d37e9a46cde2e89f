#include "app/core/NetworkConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "ServiceTestSupport.h"
#include "app/core/LoginApp.h"
#include "app/core/QueryServerCfg.h"
#include "app/core/RoomMsgFetcher.h"
#include "app/core/TebWebApi.h"
#include "app/core/TipsQuery.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/SpeedTest.h"
#include "platform/win/text.h"
#include "testbed/platformserver/PlatformServer.h"

using servicetest::Clock;
using servicetest::ProgramFolder;
using servicetest::Seconds;
using servicetest::WaitFor;
using testbed::PlatformServer;

namespace {

CSourceControlManager* NoManager() { return nullptr; }

// The login controller's hosts as received, with the tips flag seen at each call.
struct RecordingLogin : IAuthServerHosts {
  explicit RecordingLogin(TipsFlags& f) : flags(f) {}
  void SetAuthServerPort(short port) override { Note("port", std::to_string(static_cast<WORD>(port))); }
  void SetAuthServerDomain(std::string host) override { Note("domain", host); }
  void SetAuthServerBkDomain(std::string host) override { Note("backup", host); }
  void SetAuthServerThirdIp(std::string host) override { Note("third", host); }
  void Note(const std::string& what, const std::string& value) {
    calls.push_back(what + "=" + value);
    allowedAtCall.push_back(flags.allowed.load());
  }
  TipsFlags& flags;
  std::vector<std::string> calls;
  std::vector<int> allowedAtCall;
};

// Positions of the needles in text, in order; the first that is missing or out of order fails.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& needles) {
  size_t at = 0;
  for (const auto& n : needles) {
    size_t p = text.find(n, at);
    if (p == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << n;
    at = p + n.size();
  }
  return ::testing::AssertionSuccess();
}

class NetworkConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    cfg.SetHosts(server.host("config"), server.host("config_bk"));
    cfg.SetTimeoutSec(2);
    api.SetFileDir(folder.file(""));
    // Built-in hosts that answer nothing, so a request that reaches the emulator proves the hand-over.
    builtIn = "127.0.0.1:" + std::to_string(server.port("main"));
    ASSERT_TRUE(SetRoomOnlineHost("builtin.invalid"));
    ASSERT_TRUE(SetRoomMsgHost("builtin.invalid"));
    ASSERT_TRUE(SetAllItemHost("builtin.invalid"));
    tips.SetDomain("builtin.invalid");
    tips.SetBkDomain("builtin.invalid");
    SpeedTestSettings s = UploadServers().Settings();
    s.servers = {"127.0.0.9"};
    s.server = "127.0.0.9";
    s.speedTestPort = static_cast<WORD>(server.port("speedtest"));
    s.checkPort = static_cast<WORD>(server.port("check"));
    s.timeLimitMs = 1500;
    s.replyTimeoutMs = 1000;
    UploadServers().Reset(s);
    admin = std::make_unique<COrvLiveAdmin>(NoManager);
  }

  NetworkTargets Targets() {
    NetworkTargets t;
    t.cfg = &cfg;
    t.admin = admin.get();
    t.webApi = &api;
    t.login = &login;
    t.tips = &tips;
    t.tipsFlags = &flags;
    t.speedInfo = &speed;
    t.networkReady = &ready;
    t.speedTestPollMs = 50;
    return t;
  }
  void Run() {
    CStopSignal stop;
    QueryNetworkThreadProc(Targets(), stop);
  }
  void AllDown() {
    for (const char* p : {"config", "config_bk", "gamelist", "webapi", "speedtest", "check", "tips", "tips_bk"})
      ASSERT_TRUE(server.SetPortMode(p, "down"));
  }

  ProgramFolder folder;
  PlatformServer server;
  CQueryServerCfg cfg;
  CServicesSettings settings;  // built-in hosts
  CTebWebApi api{settings};
  TipsFlags flags;
  RecordingLogin login{flags};
  CTipsQuery tips;
  SERVERSPEEDINFO speed{};
  std::atomic<int> ready{0};
  std::string builtIn;
  std::unique_ptr<COrvLiveAdmin> admin;
};

}  // namespace

TEST_F(NetworkConfigTest, StepsRunInOrderAndEveryHostReachesItsUserBeforeTheTips) {
  // The tips thread runs alongside and asks only once the flag allows it.
  std::atomic<bool> stopTips{false};
  std::thread tipsThread([&] {
    QueryTipsThreadProc(tips, flags, [&](int ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return stopTips.load();
    });
  });
  Run();
  ASSERT_TRUE(WaitFor(20, [&] { return flags.ready.load() == 1; }));
  stopTips = true;
  tipsThread.join();

  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(flags.allowed.load(), 1);
  // Hosts: login controller (before the flag), room requests, web API, tips, engine list.
  std::vector<std::string> wantLogin = {"port=" + std::to_string(server.port("auth")), "domain=" + server.host("auth"),
                                        "backup=" + server.host("auth_bk"), "third=" + server.host("auth_third")};
  EXPECT_EQ(login.calls, wantLogin);
  EXPECT_EQ(login.allowedAtCall, std::vector<int>(4, 0));
  EXPECT_EQ(GetRoomOnlineHost(), server.host("webapi"));
  EXPECT_EQ(GetRoomMsgHost(), server.host("room_msg"));
  EXPECT_EQ(GetAllItemHost(), server.host("room_item"));
  EXPECT_EQ(UploadServers().List(), std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(api.GetGameList().empty());  // fetched from the handed-over game-list host
  EXPECT_EQ(servicetest::Hits(server, "/api/OrvHomeData/GameList", "gamelist"), 1u);
  // The tips request went to the handed-over tips host, so it came after the hand-over.
  EXPECT_EQ(servicetest::Hits(server, "/req_tips", "tips"), 1u);
  // The real speed test measured the configured server.
  EXPECT_EQ(platform::Utf16ToUtf8(speed.szServerIP), "127.0.0.1");
  EXPECT_GT(speed.dwSpeed, 0u);

  std::string p = "QueryNetworkThreadProc";
  EXPECT_TRUE(InOrder(folder.Log(),
                      {p + ", push ip list, index[0], ip[127.0.0.1]",
                       p + ", image snap server(127.0.0.1:" + std::to_string(server.port("snapshot")) + ").",
                       p + ", teb house domain(" + server.host("webapi") + ").",
                       p + ", teb game list domain(" + server.host("gamelist") + ").",
                       p + ", teb Room msg domain(" + server.host("room_msg") + ").",
                       p + ", teb all item domain(" + server.host("room_item") + ").",
                       p + ", auth server port(" + std::to_string(server.port("auth")) + ").",
                       p + ", auth server domain(" + server.host("auth") + ").",
                       p + ", auth server backup domain(" + server.host("auth_bk") + ").",
                       p + ", auth server third ip(" + server.host("auth_third") + ").",
                       p + ", tips server port(" + std::to_string(server.port("tips")) + ").",
                       p + ", tips server domain(" + server.host("tips") + ").",
                       p + ", tips server backup domain(" + server.host("tips_bk") + ").",
                       p + ":Network info uploadServerIP:127.0.0.1, AvgUploadSpeed:",
                       p + ": Run Get Info Finish, nRet=0.", p + ": Run Get teb game list, bRet=1."}));
  EXPECT_EQ(folder.Log().find("read server cfg from local"), std::string::npos);
}

TEST_F(NetworkConfigTest, EveryServiceDownUsesTheCachesOrTheBuiltInsAndStillBecomesReady) {
  // Fill both caches while the services are up.
  {
    CQueryServerCfg first;
    first.SetHosts(server.host("config"), server.host("config_bk"));
    ASSERT_EQ(first.QueryServerCfg(), 0);
    CTebWebApi filler{settings};
    filler.SetFileDir(folder.file(""));
    ASSERT_TRUE(filler.SetGameListDomain(server.host("gamelist")));
    ASSERT_EQ(filler.GetTebGameList(), 1);
  }
  AllDown();
  Run();
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(flags.allowed.load(), 1);
  EXPECT_EQ(GetRoomOnlineHost(), server.host("webapi"));  // from ServerCfgInfo.txt
  EXPECT_EQ(login.calls.size(), 4u);
  EXPECT_FALSE(api.GetGameList().empty());  // from TebGameInfo.txt
  EXPECT_EQ(speed.dwSpeed, 0u);
  std::string p = "QueryNetworkThreadProc";
  EXPECT_TRUE(InOrder(folder.Log(), {p + ", read server cfg from local", p + ", teb house domain(",
                                     p + ": Run Get Info Finish, nRet=-11.", p + ": Run Get teb game list, bRet=0.",
                                     p + ", Get TEB game list failed!"}));

  // Nothing cached: the built-in hosts and the engine's built-in list stay.
  std::remove(folder.file("ServerCfgInfo.txt").c_str());
  std::remove(folder.file("TebGameInfo.txt").c_str());
  ASSERT_TRUE(SetRoomOnlineHost("builtin.invalid"));
  CTebWebApi fresh{settings};
  fresh.SetFileDir(folder.file(""));
  RecordingLogin freshLogin{flags};
  flags.allowed = 0;
  ready = 0;
  admin = std::make_unique<COrvLiveAdmin>(NoManager);
  UploadServers().SetList({"127.0.0.9"});
  CQueryServerCfg freshCfg;
  freshCfg.SetHosts(server.host("config"), server.host("config_bk"));
  NetworkTargets t = Targets();
  t.cfg = &freshCfg;
  t.webApi = &fresh;
  t.login = &freshLogin;
  CStopSignal stop;
  QueryNetworkThreadProc(t, stop);
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(flags.allowed.load(), 1);
  EXPECT_TRUE(freshLogin.calls.empty());
  EXPECT_EQ(GetRoomOnlineHost(), "builtin.invalid");
  EXPECT_EQ(UploadServers().List(), std::vector<std::string>{"127.0.0.9"});
  EXPECT_TRUE(fresh.GetGameList().empty());
}

TEST_F(NetworkConfigTest, ThirtyUploadServersAreNotGivenToTheEngine) {
  Json::Value answer;
  answer["ret"] = 0;
  std::string ips;
  for (int i = 1; i <= 30; ++i) ips += "127.0.1." + std::to_string(i) + ";";
  answer["data"]["PushServerIPs"] = ips;
  Json::Value st;
  st["config"] = answer;
  ASSERT_TRUE(server.SetState(st));
  ASSERT_TRUE(server.SetPortMode("speedtest", "down"));
  ASSERT_TRUE(server.SetPortMode("check", "down"));
  Run();
  EXPECT_EQ(UploadServers().List(), std::vector<std::string>{"127.0.0.9"});
  EXPECT_NE(folder.Log().find("QueryNetworkThreadProc, push ip list, index[29], ip[127.0.1.30]"), std::string::npos);
  EXPECT_EQ(ready.load(), 1);
}

TEST_F(NetworkConfigTest, CloseDuringTheSpeedTestReturnsWithinTheBound) {
  ASSERT_TRUE(server.SetPortMode("speedtest", "stall", 2, 60));
  auto thread = std::make_unique<CAppThread>("network", [&](CStopSignal& stop) { QueryNetworkThreadProc(Targets(), stop); });
  ASSERT_TRUE(WaitFor(20, [&] { return flags.allowed.load() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the stalled test
  auto start = Clock::now();
  thread.reset();  // stop and join
  EXPECT_LT(Seconds(start), 1.0);
  start = Clock::now();
  admin.reset();  // the engine ends its speed test when freed
  EXPECT_LT(Seconds(start), 3.0);
  EXPECT_EQ(ready.load(), 0);
  EXPECT_NE(folder.Log().find("QueryNetworkThreadProc: speed test left at close."), std::string::npos);
  EXPECT_EQ(folder.Log().find("Run Get Info Finish"), std::string::npos);
}

TEST_F(NetworkConfigTest, StalledServicesEndInTheirTimeOutsAndStillReady) {
  cfg.SetTimeoutSec(1);
  for (const char* p : {"config", "config_bk", "gamelist", "speedtest"}) ASSERT_TRUE(server.SetPortMode(p, "stall", 2, 60));
  auto start = Clock::now();
  Run();
  double took = Seconds(start);
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(flags.allowed.load(), 1);
  EXPECT_EQ(speed.dwSpeed, 0u);
  EXPECT_TRUE(api.GetGameList().empty());
  EXPECT_LT(took, 40.0);  // two configuration time-outs and the speed test's limit
  EXPECT_TRUE(InOrder(folder.Log(), {"QueryNetworkThreadProc, read server cfg from local",
                                     "QueryNetworkThreadProc, Get TEB game list failed!"}));
}

TEST_F(NetworkConfigTest, LoginControllerAsksTheHandedOverAuthorisationHosts) {
  CLoginApp app;
  CLoginAuthHosts hosts(app);
  NetworkTargets t = Targets();
  t.login = &hosts;
  CStopSignal stop;
  QueryNetworkThreadProc(t, stop);
  ASSERT_EQ(ready.load(), 1);

  const std::string ticket = PlatformServer::kTicket;
  struct Row {
    std::vector<const char*> down;
    const char* answeredOn;
  } rows[] = {{{}, "auth"}, {{"auth"}, "auth_bk"}, {{"auth", "auth_bk"}, "auth_third"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answeredOn);
    ASSERT_TRUE(server.Reset());
    for (const char* port : row.down) ASSERT_TRUE(server.SetPortMode(port, "down"));
    app.GetLiveLoginVerify().GetLiveVerifyInfo(123456789u, reinterpret_cast<const BYTE*>(ticket.data()),
                                               static_cast<int>(ticket.size()));
    auto reqs = server.Requests("/req_prog_auth");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["port"].asString(), row.answeredOn);
  }
}

TEST_F(NetworkConfigTest, CloseDuringAStalledConfigurationQueryReturnsWithinTheBound) {
  cfg.SetTimeoutSec(30);
  ASSERT_TRUE(server.SetPortMode("config", "stall", 2, 60));
  ASSERT_TRUE(server.SetPortMode("config_bk", "stall", 2, 60));
  auto thread = std::make_unique<CAppThread>("network", [&](CStopSignal& stop) { QueryNetworkThreadProc(Targets(), stop); });
  ASSERT_TRUE(WaitFor(10, [&] { return servicetest::Hits(server, "/checkcfg", "config") > 0; }));
  auto start = Clock::now();
  thread.reset();
  EXPECT_LT(Seconds(start), 1.5);
  EXPECT_EQ(flags.allowed.load(), 0);
  EXPECT_EQ(ready.load(), 0);
  EXPECT_TRUE(login.calls.empty());
}

TEST_F(NetworkConfigTest, CloseDuringAStalledGameListReturnsWithinTheBound) {
  ASSERT_TRUE(server.SetPortMode("gamelist", "stall", 0, 60));
  for (const char* p : {"speedtest", "check"}) ASSERT_TRUE(server.SetPortMode(p, "down"));
  auto thread = std::make_unique<CAppThread>("network", [&](CStopSignal& stop) { QueryNetworkThreadProc(Targets(), stop); });
  ASSERT_TRUE(WaitFor(20, [&] { return !server.Requests("/api/OrvHomeData/GameList").empty(); }));
  auto start = Clock::now();
  thread.reset();
  EXPECT_LT(Seconds(start), 1.5);  // four attempts of ten seconds each before
  EXPECT_EQ(ready.load(), 0);
  EXPECT_EQ(folder.Log().find("Get TEB game list failed!"), std::string::npos);
}
