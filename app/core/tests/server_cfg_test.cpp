#include "app/core/QueryServerCfg.h"

#include <gtest/gtest.h>

#include <chrono>

#include "ServiceTestSupport.h"
#include "platform/win/text.h"
#include "testbed/common/HostileJson.h"
#include "testbed/platformserver/PlatformServer.h"

using servicetest::ProgramFolder;
using testbed::PlatformServer;
using servicetest::Clock;
using servicetest::Seconds;
using servicetest::WaitFor;

namespace {

std::string Dump(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// An answer with ret 0 and the given data members.
Json::Value Answer(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value a;
  a["ret"] = 0;
  a["data"] = Json::Value(Json::objectValue);
  for (const auto& [k, v] : members) a["data"][k] = v;
  return a;
}

// Every value of the object as text, the form the tables compare.
std::map<std::string, std::string> Values(CQueryServerCfg& cfg) {
  std::map<std::string, std::string> out;
  std::string s;
  WORD port = 0;
  if (cfg.GetTebImageSnatIP(&s, &port)) out["TebImageSnatIP"] = s + ":" + std::to_string(port);
  if (cfg.GetTebHouseDomain(&s)) out["TebHouseDomain"] = s;
  if (cfg.GetTebGameListDomain(&s)) out["TebGameListDomain"] = s;
  if (cfg.GetTebRoomMsgDomain(&s)) out["TebRoomMsgDomain"] = s;
  if (cfg.GetTebAllItemDomain(&s)) out["TebAllItemDomain"] = s;
  if (cfg.GetAuthServerPort(&port)) out["AuthServerPort"] = std::to_string(port);
  if (cfg.GetAuthServerDomain(&s)) out["AuthServerDomain"] = s;
  if (cfg.GetAuthServerBkDomain(&s)) out["AuthServerBkDomain"] = s;
  if (cfg.GetAuthServerThirdIp(&s)) out["AuthServerThirdIp"] = s;
  if (cfg.GetTipsServerPort(&port)) out["TipsServerPort"] = std::to_string(port);
  if (cfg.GetTipsServerDomain(&s)) out["TipsServerDomain"] = s;
  if (cfg.GetTipsServerBkDomain(&s)) out["TipsServerBkDomain"] = s;
  int count = 0;
  WCHAR list[30][50];
  if (cfg.GetPushServerIPList(&count, list)) {
    for (int i = 0; i < count; ++i) out["PushServerIPs"] += platform::Utf16ToUtf8(list[i]) + ";";
  }
  return out;
}

class ServerCfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    cfg.SetHosts(server.host("config"), server.host("config_bk"));
    cfg.SetTimeoutSec(2);
  }
  size_t Hits(const std::string& port) { return servicetest::Hits(server, "/checkcfg", port); }

  ProgramFolder folder;
  PlatformServer server;
  CQueryServerCfg cfg;
};

}  // namespace

TEST_F(ServerCfgTest, ExactQueryToThePrimaryTakesEveryValueAndSavesTheAnswer) {
  ASSERT_EQ(cfg.QueryServerCfg(), 0);

  auto reqs = server.Requests("/checkcfg");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["port"].asString(), "config");
  EXPECT_EQ(reqs[0]["method"].asString(), "GET");
  EXPECT_EQ(reqs[0]["path"].asString(),
            std::string("/checkcfg?proto_ver=1&type=3&pla=0&app_type=0&os_ver=windows&app_ver=2.1.5&app_build_ver=37"
                        "&miv=123456789&guid=") + servicetest::kGuidEncoded);
  EXPECT_EQ(reqs[0]["params"]["guid"].asString(), servicetest::kGuid);  // decoded back as written

  std::string p = "127.0.0.1:";
  std::map<std::string, std::string> want = {
      {"PushServerIPs", "127.0.0.1;"},
      {"TebImageSnatIP", server.host("snapshot")},
      {"TebHouseDomain", server.host("webapi")},
      {"TebGameListDomain", server.host("gamelist")},
      {"TebRoomMsgDomain", server.host("room_msg")},
      {"TebAllItemDomain", server.host("room_item")},
      {"AuthServerPort", std::to_string(server.port("auth"))},
      {"AuthServerDomain", server.host("auth")},
      {"AuthServerBkDomain", server.host("auth_bk")},
      {"AuthServerThirdIp", server.host("auth_third")},
      {"TipsServerPort", std::to_string(server.port("tips"))},
      {"TipsServerDomain", server.host("tips")},
      {"TipsServerBkDomain", server.host("tips_bk")},
  };
  EXPECT_EQ(Values(cfg), want);
  EXPECT_EQ(cfg.GetRet(), 0);
  EXPECT_EQ(folder.read("ServerCfgInfo.txt"), cfg.GetAnswer());
  struct stat st {};
  ASSERT_EQ(stat(folder.file("ServerCfgInfo.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a per-user cache
  EXPECT_EQ(platform::Utf16ToUtf8(CQueryServerCfg::GetServerCfgFilePath().str()), folder.file("ServerCfgInfo.txt"));

  std::string log = folder.Log();
  EXPECT_NE(log.find("CQueryServerCfg::GetServerCfgInfo, Version info, Version num:2.1.5, builderVersion:37"),
            std::string::npos);
  EXPECT_NE(log.find("CQueryServerCfg::GetServerCfgInfo, commondline:/checkcfg?proto_ver=1&type=3"), std::string::npos);
}

TEST_F(ServerCfgTest, AnswerWithoutRetEndsTheQueryWithoutTheBackup) {
  folder.write("ServerCfgInfo.txt", "cached");
  Json::Value noRet;
  noRet["data"]["TebHouseDomain"] = "evil.example";
  ASSERT_TRUE(server.SetState([&] { Json::Value s; s["config"] = noRet; return s; }()));

  EXPECT_EQ(cfg.QueryServerCfg(), -2);
  EXPECT_EQ(Hits("config"), 1u);
  EXPECT_EQ(Hits("config_bk"), 0u);
  EXPECT_EQ(folder.read("ServerCfgInfo.txt"), "cached");
  EXPECT_TRUE(Values(cfg).empty());
  EXPECT_NE(folder.Log().find("CheckQueryServerCfgResult failed !"), std::string::npos);

  // not JSON at all: the same
  ASSERT_TRUE(server.Queue("/checkcfg", PlatformServer::List({PlatformServer::Answer("<html>busy</html>")})));
  EXPECT_EQ(cfg.QueryServerCfg(), -2);
  EXPECT_EQ(Hits("config_bk"), 0u);
}

TEST_F(ServerCfgTest, ClosedPrimaryFallsBackToTheBackupAndNoHostGivesMinusOne) {
  ASSERT_TRUE(server.SetPortMode("config", "down"));
  ASSERT_EQ(cfg.QueryServerCfg(), 0);
  EXPECT_EQ(Hits("config_bk"), 1u);
  std::string host;
  EXPECT_TRUE(cfg.GetTebHouseDomain(&host));
  EXPECT_EQ(host, server.host("webapi"));
  EXPECT_NE(folder.Log().find("Access the cgi[" + server.host("config") + "/checkcfg?"), std::string::npos);

  folder.write("ServerCfgInfo.txt", "kept");
  ASSERT_TRUE(server.SetPortMode("config_bk", "down"));
  EXPECT_EQ(cfg.QueryServerCfg(), -1);
  EXPECT_EQ(folder.read("ServerCfgInfo.txt"), "kept");
}

TEST_F(ServerCfgTest, StalledHostsEndWithinTheirTimeOut) {
  ASSERT_TRUE(server.SetPortMode("config", "stall", 0, 60));
  auto start = Clock::now();
  EXPECT_EQ(cfg.QueryServerCfg(), 0);  // the backup answered
  double one = Seconds(start);
  EXPECT_GE(one, 1.5);
  EXPECT_LT(one, 8.0);
  EXPECT_EQ(Hits("config_bk"), 1u);

  ASSERT_TRUE(server.SetPortMode("config_bk", "stall", 0, 60));
  start = Clock::now();
  EXPECT_EQ(cfg.QueryServerCfg(), -1);
  EXPECT_LT(Seconds(start), 12.0);
}

TEST_F(ServerCfgTest, RetNotZeroLeavesValuesEmptyAndTheCacheUntouched) {
  ASSERT_EQ(cfg.QueryServerCfg(), 0);
  const std::string good = folder.read("ServerCfgInfo.txt");
  auto stamp = folder.Stamp("ServerCfgInfo.txt");

  Json::Value bad = Answer({{"TebHouseDomain", "other.example"}});
  bad["ret"] = 5;
  Json::Value st;
  st["config"] = bad;
  ASSERT_TRUE(server.SetState(st));
  EXPECT_EQ(cfg.QueryServerCfg(), 0);
  EXPECT_EQ(cfg.GetRet(), 5);
  EXPECT_TRUE(Values(cfg).empty());
  EXPECT_EQ(folder.read("ServerCfgInfo.txt"), good);
  EXPECT_EQ(folder.Stamp("ServerCfgInfo.txt"), stamp);
  EXPECT_NE(folder.Log().find("CQueryServerCfg::ParseQueryServerCfgInfo: ret[5] is invalid!"), std::string::npos);
}

TEST_F(ServerCfgTest, CachedAnswerIsUsedWithoutSavingItAgain) {
  EXPECT_EQ(cfg.ReadServerCfg(), -2);  // no file yet
  ASSERT_EQ(cfg.QueryServerCfg(), 0);
  auto online = Values(cfg);
  auto stamp = folder.Stamp("ServerCfgInfo.txt");

  CQueryServerCfg later;  // a start without the service
  ASSERT_TRUE(server.SetPortMode("config", "down"));
  ASSERT_TRUE(server.SetPortMode("config_bk", "down"));
  later.SetHosts(server.host("config"), server.host("config_bk"));
  ASSERT_EQ(later.QueryServerCfg(), -1);
  ASSERT_EQ(later.ReadServerCfg(), 0);
  EXPECT_EQ(Values(later), online);
  EXPECT_EQ(folder.Stamp("ServerCfgInfo.txt"), stamp);

  // a damaged cache: -2 and the log line; bytes after a NUL are not read
  folder.write("ServerCfgInfo.txt", "{\"ret\":0,");
  EXPECT_EQ(later.ReadServerCfg(), -2);
  EXPECT_NE(folder.Log().find("Get server cfg from loacal failed!"), std::string::npos);
  folder.write("ServerCfgInfo.txt", Dump(Answer({{"TebHouseDomain", "a.example"}})) + std::string(1, '\0') + "junk");
  ASSERT_EQ(later.ReadServerCfg(), 0);
  std::string host;
  EXPECT_TRUE(later.GetTebHouseDomain(&host));
  EXPECT_EQ(host, "a.example");

  // a link in its place is not followed
  folder.write("elsewhere.txt", Dump(Answer({{"TebHouseDomain", "b.example"}})));
  std::filesystem::remove(folder.file("ServerCfgInfo.txt"));
  std::filesystem::create_symlink(folder.file("elsewhere.txt"), folder.file("ServerCfgInfo.txt"));
  EXPECT_EQ(later.ReadServerCfg(), -2);
  // saving replaces the link, the file it pointed at stays
  ASSERT_EQ(cfg.QueryServerCfg(), -1);  // the service is still down: nothing saved
  ASSERT_TRUE(server.SetPortMode("config", "up"));
  ASSERT_EQ(cfg.QueryServerCfg(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(folder.file("ServerCfgInfo.txt")));
  EXPECT_EQ(folder.read("elsewhere.txt"), Dump(Answer({{"TebHouseDomain", "b.example"}})));
  EXPECT_EQ(folder.read("ServerCfgInfo.txt"), cfg.GetAnswer());
}

TEST_F(ServerCfgTest, HostsThatAreNoHostsKeepTheBuiltInOnes) {
  // from the service
  Json::Value st;
  st["config"] = Answer({{"TebHouseDomain", "a/b?c"},
                         {"AuthServerDomain", "auth.example:8080"},
                         {"AuthServerBkDomain", "user@evil.example"},
                         {"AuthServerThirdIp", "http://1.2.3.4"},
                         {"TipsServerDomain", "tips.example:0"},
                         {"TipsServerBkDomain", "tips bk"},
                         {"TebRoomMsgDomain", "msg.example\r\nX: y"},
                         {"TebGameListDomain", 42},
                         {"AuthServerPort", 70000},
                         {"TipsServerPort", "80"}});
  ASSERT_TRUE(server.SetState(st));
  ASSERT_EQ(cfg.QueryServerCfg(), 0);
  std::map<std::string, std::string> want = {{"AuthServerDomain", "auth.example:8080"}};
  EXPECT_EQ(Values(cfg), want);
  EXPECT_NE(folder.Log().find("TebHouseDomain[a/b?c] is no host, ignored!"), std::string::npos);

  // from the cache
  folder.write("ServerCfgInfo.txt", Dump(Answer({{"AuthServerDomain", "evil/x"}, {"TebAllItemDomain", "item.example"}})));
  ASSERT_EQ(cfg.ReadServerCfg(), 0);
  want = {{"TebAllItemDomain", "item.example"}};
  EXPECT_EQ(Values(cfg), want);
}

// The value tables, through the cache file (no service needed).
TEST_F(ServerCfgTest, PushServerAndSnapshotTables) {
  std::string thirty, thirtyOne;
  for (int i = 0; i < 30; ++i) thirty += "10.0.0." + std::to_string(i) + ";";
  thirtyOne = thirty + "10.0.1.1;";
  std::string long49(49, '1'), long50(50, '2');
  struct Case {
    std::string text;
    bool ok;
    std::string list;  // entries joined by ';'
  } push[] = {
      {"1.2.3.4;5.6.7.8;", true, "1.2.3.4;5.6.7.8;"},
      {"1.2.3.4;5.6.7.8", true, "1.2.3.4;5.6.7.8;"},       // the last entry is kept
      {"1.2.3.4;;5.6.7.8;", true, "1.2.3.4;5.6.7.8;"},     // no empty entry
      {"1.2.3.4:8080 5.6.7.8", true, "1.2.3.4;8080;5.6.7.8;"},  // any other character separates
      {long49 + ";" + long50 + ";9.9.9.9", true, long49 + ";9.9.9.9;"},  // over 49 characters skipped
      {";;;", false, ""},
      {"", false, ""},
      {thirty, true, thirty},
      {thirtyOne, false, thirty},  // more than 30: refused, the first 30 listed
  };
  for (const auto& c : push) {
    folder.write("ServerCfgInfo.txt", Dump(Answer({{"PushServerIPs", c.text}})));
    ASSERT_EQ(cfg.ReadServerCfg(), 0);
    int count = -1;
    WCHAR list[30][50];
    EXPECT_EQ(cfg.GetPushServerIPList(&count, list) != FALSE, c.ok) << c.text;
    std::string got;
    for (int i = 0; i < count; ++i) got += platform::Utf16ToUtf8(list[i]) + ";";
    EXPECT_EQ(got, c.list) << c.text;
  }

  struct Snap {
    const char* text;
    bool ok;
    const char* host;
    WORD port;
  } snaps[] = {
      {"1.2.3.4:8080", true, "1.2.3.4", 8080},
      {"snap.example:91", true, "snap.example", 91},
      {"1.2.3.4:0", false, "", 0},
      {":8080", false, "", 0},
      {"1.2.3.4", false, "", 0},
      {"1.2.3.4:65536", false, "", 0},
      {"1.2.3.4:80x", false, "", 0},
      {"1.2.3.4:80:90", false, "", 0},
      {"a/b:80", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : snaps) {
    folder.write("ServerCfgInfo.txt", Dump(Answer({{"TebImageSnatIP", c.text}})));
    ASSERT_EQ(cfg.ReadServerCfg(), 0);
    std::string host = "x";
    WORD port = 7;
    EXPECT_EQ(cfg.GetTebImageSnatIP(&host, &port) != FALSE, c.ok) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ServiceHost, Check) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"cfg.teb.example", true}, {"127.0.0.1:8080", true}, {"a-b.c", true}, {"h:65535", true},
               {"", false},  {"h:", false},  {":80", false}, {"h:0", false}, {"h:65536", false}, {"a/b?c", false},
               {"a_b", false}, {"h:80:81", false}, {"user@h", false}, {"h h", false}, {"[::1]:80", false},
               {"h:+80", false}};
  for (const auto& c : cases) EXPECT_EQ(IsServiceHost(c.text), c.ok) << c.text;
}

// Hostile answers, from the service and from the cache: nothing taken, nothing thrown.
TEST_F(ServerCfgTest, HostileAnswersAreRefusedWithoutThrowing) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(server.Queue("/checkcfg", PlatformServer::List({PlatformServer::Answer(h.body)})));
    ASSERT_TRUE(server.SetPortMode("config_bk", "down"));
    EXPECT_NO_THROW(cfg.QueryServerCfg());
    std::string host;
    WORD port = 0;
    EXPECT_FALSE(cfg.GetTebHouseDomain(&host));
    EXPECT_FALSE(cfg.GetAuthServerPort(&port));
    folder.write("ServerCfgInfo.txt", h.body);
    EXPECT_NO_THROW(cfg.ReadServerCfg());
    EXPECT_FALSE(cfg.GetAuthServerDomain(&host));
    EXPECT_FALSE(cfg.GetTipsServerPort(&port));
  }
}
