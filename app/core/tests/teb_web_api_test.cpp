#include "app/core/TebWebApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "app/core/tests/LogTail.h"
#include "platform/net/http/http.h"
#include "platform/win/text.h"
#include "testbed/common/HostileJson.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

using testbed::PlatformServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr DWORD kUid = PlatformServer::kUid;
constexpr DWORD kStream = 12345;
constexpr const char* kIndex = "/API/MivPlaySynchronization/Index";

std::string U8(const CKrStringW& s) { return platform::Utf16ToUtf8(s.str()); }
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The parameter's raw (still encoded) value in a logged request.
std::string RawParam(const Json::Value& entry, const std::string& name) {
  std::string q = "&" + entry["query"].asString();
  size_t p = q.find("&" + name + "=");
  if (p == std::string::npos) return "<none>";
  p += name.size() + 2;
  size_t e = q.find('&', p);
  return q.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

std::string Header(const Json::Value& entry, const std::string& name) {
  for (const auto& key : entry["headers"].getMemberNames())
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return entry["headers"][key].asString();
  return "<none>";
}

class TebWebApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(settings.Load(server.servicesIni()));
    api = std::make_unique<CTebWebApi>(settings);
    api->SetUser(kUid, kStream);
    api->SetLiveTitle(CKrStringW(u"Quilsta live"));
    api->SetGameId(102);
    api->SetFileDir(files.dir());
    std::memset(&block, 0x5A, sizeof block);
    block.nStatus = kLiveStatusNone;
    std::memset(block.szStopUrl, 0, sizeof block.szStopUrl);
    api->SetLiveStatusView(&block);
  }
  size_t Count(const std::string& prefix) { return server.Requests(prefix).size(); }
  std::string BlockUrl() const {
    return platform::Utf16ToUtf8(std::u16string(block.szStopUrl, platform::WStrLen(block.szStopUrl, kStopUrlChars)));
  }
  // Sends the address as the watchdog would and returns the emulator's Flag.
  std::string Replay(const std::string& url) {
    platform::http::Options o;
    o.userAgent = kTebUserAgent;
    auto r = platform::http::Get(url, o);
    Json::Value v;
    Json::Reader().parse(r.body, v);
    return v.isObject() ? v["Flag"].asString() : "<not json>";
  }
  Json::Value Living() { return server.State()["living"][std::to_string(kUid)]; }

  PlatformServer server;
  CServicesSettings settings;
  testbed::TempDir files;
  std::unique_ptr<CTebWebApi> api;
  LIVE_STATUS_INFO block;
};

}  // namespace

TEST(TebUrlEncode, CharactersAndBytes) {
  struct Case {
    std::u16string in;
    BOOL reserved;
    std::string want;
  } cases[] = {
      {u"abcXYZ019", FALSE, "abcXYZ019"},
      {u"a+b&c", FALSE, "a+b&c"},
      {u"a+b&c", TRUE, "a%2Bb%26c"},
      {u"$&+,./:;=?@-_!*()'", FALSE, "$&+,./:;=?@-_!*()'"},
      {u"$&+,./:;=?@-_!*()'", TRUE, "%24%26%2B%2C%2E%2F%3A%3B%3D%3F%40%2D%5F%21%2A%28%29%27"},
      {u" \"<>#{}|\\^~[]`", FALSE, "%20%22%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60"},
      {u"100%", FALSE, "100%25"},
      {u"%25", FALSE, "%2525"},
      {u"\x01\x1F\x7F", FALSE, "%01%1F%7F"},
      {u"中文", FALSE, "%E4%B8%AD%E6%96%87"},
      {u"é", FALSE, "%C3%A9"},
      {u"\U0001F600", FALSE, "%F0%9F%98%80"},  // a pair: the four bytes of the one character
      {u"", FALSE, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(UrlEncode(CKrStringW(c.in), c.reserved)), c.want) << U8(CKrStringW(c.in));
  EXPECT_EQ(U8(UrlEncodeByte(0xAB)), "%AB");
  EXPECT_EQ(U8(UrlEncodeByte(5)), "%05");
  EXPECT_EQ(U8(EncodeLiveTitle(CKrStringW(u"a+b&c 中"))), "a%252Bb%26c%20%E4%B8%AD");
}

TEST(TebUrlEncode, SignatureIsTheMd5OfTheLowerCaseFields) {
  EXPECT_EQ(TebSign({CKrStringW(u"123456789"), CKrStringW(u"880001"), CKrStringW(u"ABC")}, "orvlive_sign2014k"),
            "2a4c556a85571c671036f16d80ee2a8d");
  EXPECT_EQ(TebSign({CKrStringW(u"中文"), CKrStringW(u"Ä")}, "KEY"), "884fce5039671bf2e73e1fd97b113ef1");
}

// Titles reach the emulator, which checks every Sign over the plain lower-case title.
TEST_F(TebWebApiTest, TitlesAreEncodedAndSignedAsThePlatformChecks) {
  struct Case {
    std::u16string title;
    std::string raw;
  } cases[] = {
      {u"a+b&c", "a%252Bb%26c"},
      {u"中文", "%E4%B8%AD%E6%96%87"},
      {u"Big Title", "Big%20Title"},
      {u"50% #1", "50%25%20%231"},
  };
  for (const auto& c : cases) {
    std::string title = U8(CKrStringW(c.title));
    server.Reset();
    api->SetLiveTitle(CKrStringW(c.title));
    int err = 7;
    EXPECT_EQ(api->PostLiveTitleToTeb(&err), 1) << title;
    EXPECT_EQ(err, 0);
    auto reqs = server.Requests("/MivPlaySynchronization/ChangeBroadTitle");
    ASSERT_EQ(reqs.size(), 1u) << title;
    EXPECT_EQ(RawParam(reqs[0], "broardCastTitle"), c.raw);
    EXPECT_EQ(RawParam(reqs[0], "userMiv"), std::to_string(kUid));
    EXPECT_EQ(Header(reqs[0], "User-Agent"), kTebUserAgent);
    EXPECT_EQ(server.State()["titles"][std::to_string(kUid)].asString(), title);

    // The same title in a start announcement.
    EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 1) << title;
    EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1) << title;
    reqs = server.Requests(kIndex);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(RawParam(reqs[1], "BroardCastTitle"), c.raw);
    EXPECT_EQ(RawParam(reqs[1], "BroardCastIsLiving"), "true");
    EXPECT_EQ(RawParam(reqs[1], "GameId"), "102");
    EXPECT_EQ(RawParam(reqs[1], "BroardCastAddress"), "12345");
    EXPECT_TRUE(Living().asBool());
    EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 1);
    EXPECT_FALSE(Living().asBool());
  }
}

TEST_F(TebWebApiTest, AccountAboveTheSignedRangeIsWrittenUnsigned) {
  Json::Value acc;
  acc["uid"] = Json::UInt(3000000000u);
  ASSERT_TRUE(server.SetAccount(acc));
  api->SetUser(3000000000u, 4000000000u);
  int err = 7;
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1);
  auto reqs = server.Requests(kIndex);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(RawParam(reqs[0], "UserMiv"), "3000000000");
  EXPECT_EQ(RawParam(reqs[0], "BroardCastAddress"), "4000000000");
  EXPECT_NE(BlockUrl().find("UserMiv=3000000000&"), std::string::npos);
}

// A start fills the block before it is sent, a confirmed end clears it, an unconfirmed start
// keeps it for the watchdog; the stored address is one the platform accepts.
TEST_F(TebWebApiTest, LiveStatusBlockFollowsStartAndEnd) {
  LogTail log;
  api->SetLiveTitle(CKrStringW(u"a+b&c 中文"));
  int err = 7;
  ASSERT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(api->GetLiveInfoSynced(), 1);
  EXPECT_EQ(U8(api->GetUsrRoomID()), PlatformServer::kRoom);
  EXPECT_EQ(block.nStatus, kLiveStatusRunning);
  CKrStringW made;
  EXPECT_EQ(api->MakeLiveStopUrl(made), 1);
  EXPECT_EQ(BlockUrl(), U8(made));
  EXPECT_EQ(BlockUrl().rfind("http://" + server.host("webapi") + kIndex + "?UserMiv=123456789&", 0), 0u) << BlockUrl();
  EXPECT_EQ(BlockUrl().find("GameId"), std::string::npos);
  EXPECT_NE(BlockUrl().find("&BroardCastIsLiving=false&Sign="), std::string::npos);

  // A second start while synced sends nothing.
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1);
  EXPECT_EQ(Count(kIndex), 1u);

  // The stored address ends the broadcast on the platform.
  EXPECT_EQ(Replay(BlockUrl()), "0");
  EXPECT_FALSE(Living().asBool());

  // A confirmed end: -1 and zeros.
  EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 1);
  EXPECT_EQ(api->GetLiveInfoSynced(), 0);
  EXPECT_EQ(block.nStatus, kLiveStatusNone);
  for (WCHAR c : block.szStopUrl) ASSERT_EQ(c, 0);

  // A start the platform refuses leaves status 0 and the address until an end is confirmed.
  Json::Value acc;
  acc["uid"] = kUid;
  acc["flags"]["status"] = "2";
  ASSERT_TRUE(server.SetAccount(acc));
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(api->GetLiveInfoSynced(), 0);
  EXPECT_EQ(block.nStatus, kLiveStatusRunning);
  EXPECT_FALSE(BlockUrl().empty());
  EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 0);  // the end refused too: still kept
  EXPECT_EQ(block.nStatus, kLiveStatusRunning);
  acc["flags"]["status"] = "0";
  ASSERT_TRUE(server.SetAccount(acc));
  EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 1);
  EXPECT_EQ(block.nStatus, kLiveStatusNone);
  EXPECT_NE(log.Tail().find("CMainWnd::PostLiveInfoToTeb, get ORV  return Status information 2, {"), std::string::npos);
  EXPECT_EQ(log.Tail().find(PlatformServer::kSignKey), std::string::npos);

  // Without a block nothing is written anywhere.
  api->SetLiveStatusView(nullptr);
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1);
}

// A long title outside ASCII would make an address the block cannot hold: the title is cut.
TEST_F(TebWebApiTest, LongTitleIsCutSoTheStopUrlFits) {
  LogTail log;
  std::u16string title(511, u'直');
  title[100] = 0xD83D;  // a pair somewhere inside
  title[101] = 0xDE00;
  api->SetLiveTitle(CKrStringW(title));
  int err = 7;
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 1);
  auto reqs = server.Requests(kIndex);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_GT(reqs[0]["query"].asString().size(), 4000u);  // the start carries the whole title
  EXPECT_EQ(block.nStatus, kLiveStatusRunning);
  std::string url = BlockUrl();
  EXPECT_LT(url.size(), static_cast<size_t>(kStopUrlChars));
  EXPECT_GT(url.size(), 900u);
  EXPECT_EQ(Replay(url), "0");
  EXPECT_NE(log.Tail().find("< ERROR >"), std::string::npos) << log.Tail();
  EXPECT_NE(log.Tail().find("does not fit, title cut."), std::string::npos);
}

TEST_F(TebWebApiTest, FlagsAndBadAnswers) {
  struct Case {
    const char* name;
    std::vector<Json::Value> queue;  // answers of the status path, then the service's own
    std::string flag;                // the account's Flag
    int want, wantErr;
    size_t requests;
  } cases[] = {
      {"three bad then good", {PlatformServer::Preset("notjson"), PlatformServer::Preset("truncated"),
                               PlatformServer::Answer("", 500)}, "0", 1, 0, 4},
      {"four bad", {PlatformServer::Preset("notjson"), PlatformServer::Preset("notjson"),
                    PlatformServer::Preset("notjson"), PlatformServer::Preset("notjson")}, "0", 0, 0, 4},
      {"over the answer cap", {PlatformServer::Preset("huge")}, "0", 1, 0, 2},
      {"no room", {}, "-1", 0, -3, 1},
      {"refused", {}, "2", 0, 0, 1},
      {"closed without an answer", {PlatformServer::Preset("close")}, "0", 0, -2, 1},
  };
  for (const auto& c : cases) {
    server.Reset();
    Json::Value acc;
    acc["uid"] = kUid;
    acc["flags"]["status"] = c.flag;
    acc["flags"]["title"] = c.flag;
    ASSERT_TRUE(server.SetAccount(acc));
    Json::Value list(Json::arrayValue);
    for (const auto& a : c.queue) list.append(a);
    if (!c.queue.empty()) {
      ASSERT_TRUE(server.Queue(kIndex, list));
    }
    int err = 7;
    EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), c.want) << c.name;
    EXPECT_EQ(err, c.wantErr) << c.name;
    EXPECT_EQ(Count(kIndex), c.requests) << c.name;
    // The title request shares the transport and the Flag reading.
    if (c.queue.empty()) {
      EXPECT_EQ(api->PostLiveTitleToTeb(&err), c.want) << c.name;
      EXPECT_EQ(err, c.wantErr) << c.name;
    }
  }
}

TEST_F(TebWebApiTest, RefusedAndStalledHostsEndAtOnce) {
  int err = 7;
  LogTail log;
  ASSERT_TRUE(server.SetPortMode("webapi", "down"));
  ASSERT_TRUE(server.SetPortMode("gamelist", "down"));
  EXPECT_EQ(api->GetTebGameList(), 0);
  EXPECT_EQ(Count("/api/OrvHomeData/GameList"), 0u);
  auto start = Clock::now();
  EXPECT_EQ(api->PostLiveInfoToTeb(TRUE, &err), 0);
  EXPECT_EQ(err, -2);
  EXPECT_EQ(api->PostLiveTitleToTeb(&err), 0);
  EXPECT_EQ(err, -2);
  EXPECT_LT(Seconds(start), 3.0);
  EXPECT_EQ(Count(kIndex), 0u);
  EXPECT_NE(log.Tail().find("CMainWnd::PostLiveInfoToTeb, InternetOpenUrl fail! GetLastError = 7..\r\n"),
            std::string::npos) << log.Tail();
  EXPECT_NE(log.Tail().find("CMainWnd::GetTebGameList, InternetOpenUrl fail! GetLastError = 7.\r\n"), std::string::npos);
  // A start that was not sent still leaves its end address for the watchdog.
  EXPECT_EQ(block.nStatus, kLiveStatusRunning);

  ASSERT_TRUE(server.SetPortMode("webapi", "stall", 0, 60));
  start = Clock::now();
  EXPECT_EQ(api->PostLiveInfoToTeb(FALSE, &err), 0);
  double took = Seconds(start);
  EXPECT_EQ(err, -2);
  EXPECT_GE(took, kTebRequestTimeoutMs / 1000.0 - 0.5);
  EXPECT_LT(took, (kTebConnectTimeoutMs + kTebRequestTimeoutMs) / 1000.0 + 5);
  server.SetPortMode("webapi", "up");
  EXPECT_EQ(Count(kIndex), 1u);  // held by the stalled port, never asked again
}

TEST_F(TebWebApiTest, RoomPageThroughAHostWithItsPort) {
  CKrStringW url(u"old");
  ASSERT_NE(server.host("webapi").find(':'), std::string::npos);
  EXPECT_EQ(api->GetTebRoomUrlByMiv(url), 1);
  EXPECT_EQ(U8(url), "http://" + server.host("web") + "/room/" + PlatformServer::kRoom);
  auto reqs = server.Requests("/api/MivPlaySynchronization/GetRoomUrlByMiv");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Header(reqs[0], "Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(Header(reqs[0], "User-Agent"), kTebUserAgent);

  // Only a web address is handed out; other flags give nothing.
  struct Case {
    std::string body;
  } refused[] = {{R"({"Flag":"0","ErrorInfo":"file:///etc/passwd"})"},
                 {R"j({"Flag":"0","ErrorInfo":"javascript:alert(1)"})j"},
                 {R"({"Flag":"3","ErrorInfo":"http://x/"})"},
                 {R"(["Flag"])"}};
  for (const auto& c : refused) {
    ASSERT_TRUE(server.Queue("/api/MivPlaySynchronization/GetRoomUrlByMiv",
                             PlatformServer::List({PlatformServer::Answer(c.body)})));
    url = CKrStringW(u"old");
    EXPECT_EQ(api->GetTebRoomUrlByMiv(url), 0) << c.body;
    EXPECT_TRUE(url.IsEmpty());
  }

  LogTail log;
  EXPECT_EQ(api->SetHouseDomain("no-such-host.invalid:8080"), TRUE);
  EXPECT_EQ(api->GetTebRoomUrlByMiv(url), 0);
  EXPECT_NE(log.Tail().find("CMainWnd::GetTebRoomUrlByMiv, gethostbyname no-such-host.invalid:8080 Server fail."),
            std::string::npos);
  EXPECT_EQ(api->SetHouseDomain("http://evil/"), FALSE);
}

TEST_F(TebWebApiTest, SnapshotUploadsTheFileWhole) {
  EXPECT_EQ(api->PostImageSnatToTeb(), 0);  // no Temp/temp yet
  EXPECT_EQ(Count("/UploadImageService/"), 0u);

  std::string data(70000, '\0');
  std::mt19937 rng(7);
  for (auto& ch : data) ch = static_cast<char>(rng());
  std::filesystem::create_directories(files.file("Temp"));
  files.write("Temp/temp", data);
  EXPECT_EQ(api->PostImageSnatToTeb(), 1);
  auto reqs = server.Requests("/UploadImageService/Add/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"].asString(), "POST");
  EXPECT_EQ(PlatformServer::Body(reqs[0]), data);
  EXPECT_EQ(Header(reqs[0], "Content-Type"), "application/octet-stream");
  Json::Value shot = server.State()["snapshots"][std::to_string(kUid)];
  std::string sum = testbed::ToolOutput({"sha256sum", files.file("Temp/temp")});
  EXPECT_EQ(shot["sha256"].asString(), sum.substr(0, 64));
  EXPECT_EQ(files.read("Temp/temp"), data);  // the file stays

  // Answers other than "0" are retried, four attempts in all.
  server.Reset();
  ASSERT_TRUE(server.Queue("/UploadImageService/Add/",
                           PlatformServer::List({PlatformServer::Answer("1"), PlatformServer::Answer("0 "),
                                                 PlatformServer::Preset("close")})));
  EXPECT_EQ(api->PostImageSnatToTeb(), 1);
  EXPECT_EQ(Count("/UploadImageService/Add/"), 4u);
  server.Reset();
  ASSERT_TRUE(server.Sticky("/UploadImageService/Add/", PlatformServer::Answer("1")));
  EXPECT_EQ(api->PostImageSnatToTeb(), 0);
  EXPECT_EQ(Count("/UploadImageService/Add/"), 4u);

  // A server that takes no connection is not asked over HTTP.
  server.Reset();
  ASSERT_TRUE(server.SetPortMode("snapshot", "down"));
  LogTail log;
  EXPECT_EQ(api->PostImageSnatToTeb(), 0);
  EXPECT_NE(log.Tail().find("CMainWnd::PostImageSnatToTeb, Connect to TEB Server(127.0.0.1:" +
                            std::to_string(server.port("snapshot")) + ") fail."),
            std::string::npos);
  EXPECT_EQ(api->SetImageSnatServer("snap.example", 91), FALSE);
}

TEST_F(TebWebApiTest, GameListIsCachedByteForByte) {
  const std::string body = "[{\"GameId\":7,\"GameName\":\"英雄联盟\"} , {\"GameId\":8,\"GameName\":\"Dota 2\"}]";
  ASSERT_TRUE(server.Queue("/api/OrvHomeData/GameList", PlatformServer::List({PlatformServer::Answer(body)})));
  EXPECT_EQ(api->GetTebGameList(), 1);
  EXPECT_EQ(files.read("TebGameInfo.txt"), body);
  auto list = api->GetGameList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].GameId, 7);
  EXPECT_EQ(U8(list[0].GameName), "英雄联盟");
  EXPECT_EQ(U8(list[1].GameName), "Dota 2");
  auto reqs = server.Requests("/api/OrvHomeData/GameList");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(Header(reqs[0], "Content-Type"), "application/x-www-form-urlencoded");

  // An empty array: list empty, 0, the file rewritten.
  ASSERT_TRUE(server.Queue("/api/OrvHomeData/GameList", PlatformServer::List({PlatformServer::Answer("[]")})));
  EXPECT_EQ(api->GetTebGameList(), 0);
  EXPECT_TRUE(api->GetGameList().empty());
  EXPECT_EQ(files.read("TebGameInfo.txt"), "[]");

  // Bad answers leave the cache alone; the cache is read back when asked.
  files.write("TebGameInfo.txt", body);
  ASSERT_TRUE(server.Sticky("/api/OrvHomeData/GameList", PlatformServer::Preset("notjson")));
  EXPECT_EQ(api->GetTebGameList(), 0);
  EXPECT_EQ(files.read("TebGameInfo.txt"), body);
  EXPECT_EQ(api->ReadTebGameList(), 0);
  EXPECT_EQ(api->GetGameList().size(), 2u);

  // An answer over the cache's size is no answer.
  ASSERT_TRUE(server.Sticky("/api/OrvHomeData/GameList",
                            PlatformServer::Answer("[" + std::string(kTebGameListCap, ' ') + "]")));
  EXPECT_EQ(api->GetTebGameList(), 0);
  EXPECT_EQ(files.read("TebGameInfo.txt"), body);

  LogTail log;
  files.write("TebGameInfo.txt", "not json");
  EXPECT_EQ(api->ReadTebGameList(), 0);
  EXPECT_TRUE(api->GetGameList().empty());
  EXPECT_NE(log.Tail().find("CMainWnd::ReadTebGameList, Get TEB game list from loacal failed!"), std::string::npos);

  // Odd members do not upset the parser.
  EXPECT_EQ(api->ParseTebGameInfoList(R"([1, {"GameId":"x","GameName":5}, {"GameId":9}])"), 1);
  list = api->GetGameList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].GameId, 0);
  EXPECT_EQ(list[1].GameId, 9);
  EXPECT_EQ(api->ParseTebGameInfoList(R"({"GameId":1})"), 0);
  EXPECT_EQ(api->ParseTebGameInfoList(nullptr), 0);
}

// The snapshot thread and the UI thread call at once.
TEST_F(TebWebApiTest, SnapshotAndTitleCallsRunTogether) {
  std::filesystem::create_directories(files.file("Temp"));
  files.write("Temp/temp", std::string(5000, 'j'));
  std::atomic<int> ok{0};
  std::thread snap([&] {
    for (int i = 0; i < 8; ++i) ok += api->PostImageSnatToTeb();
  });
  for (int i = 0; i < 8; ++i) {
    api->SetLiveTitle(CKrStringW(i % 2 ? u"one" : u"two 中"));
    int err;
    ok += api->PostLiveTitleToTeb(&err);
    api->SetUser(kUid, kStream + i);
  }
  snap.join();
  EXPECT_EQ(ok.load(), 16);
}

// Hostile game lists and hostile title answers: nothing of a wrong kind taken, no success,
// nothing thrown.
TEST_F(TebWebApiTest, HostileAnswersGiveNoGameAndNoSuccess) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    // Every attempt gets the same answer.
    ASSERT_TRUE(server.Sticky("/api/OrvHomeData/GameList", PlatformServer::Answer(h.body)));
    int rc = -1;
    EXPECT_NO_THROW(api->GetTebGameList());
    EXPECT_NO_THROW(api->ParseTebGameInfoList(h.body.c_str()));
    // An entry whose members are of the wrong kind is a game without id and name.
    for (const auto& game : api->GetGameList()) {
      EXPECT_EQ(game.GameId, 0);
      EXPECT_TRUE(game.GameName.IsEmpty());
    }
    ASSERT_TRUE(server.Sticky("/MivPlaySynchronization/ChangeBroadTitle", PlatformServer::Answer(h.body)));
    int err = 0;
    EXPECT_NO_THROW(rc = api->PostLiveTitleToTeb(&err));
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(server.Reset());
  }
}
