#include "hook/room/ChatMsgProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "RoomTestSupport.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

using roomtest::RecordingLog;
using testbed::RoomServer;
using Clock = std::chrono::steady_clock;

namespace {

template <size_t N>
std::u16string Field(const WCHAR (&f)[N]) {
  return std::u16string(f, platform::WStrLen(f, N));
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

class RoomProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  room::RoomServiceConfig Config() { return roomtest::ConfigFor(server.host(), tmp.file("RoomGift.cfg")); }
  room::RoomServiceConfig Unreachable() {
    return roomtest::ConfigFor("127.0.0.1:" + std::to_string(roomtest::ClosedPort()), tmp.file("RoomGift.cfg"));
  }
  void SetItems() {
    Json::Value room;
    Json::Value& items = room["items"];
    items[0]["name"] = "flower";
    items[0]["title"] = "鲜花";
    items[1]["name"] = "star";
    items[1]["title"] = "星星";
    ASSERT_TRUE(server.SetRoom(room));
  }

  testbed::TempDir tmp;
  RoomServer server;
  RecordingLog log;
};

}  // namespace

TEST_F(RoomProcessTest, MessagesQueuedInOrderAndPoppedOneAtATime) {
  SetItems();
  Json::Value room;
  room["from"] = 5;
  room["next"] = 3;
  room["msgs"].append(roomtest::ChatEntry("chat", "ann", 12, "hello"));
  room["msgs"].append(roomtest::ChatEntry("system", "sys", 0, "ignored"));
  room["msgs"].append(roomtest::GiftEntry("bo", "Flower", 9));
  room["msgs"].append(roomtest::ChatEntry("chat", "cy", 1, "second"));
  ASSERT_TRUE(server.SetRoom(room));

  room::CChatMsgProcess p(Config(), &log.policy);
  EXPECT_EQ(p.Init(), 0);
  ASSERT_EQ(p.GiftTable().size(), 2u);
  std::u16string from = u"0", next = u"0";
  ASSERT_EQ(p.RequestRoomMsg(u"8899", from, next), 0);
  EXPECT_EQ(from, u"5");
  EXPECT_EQ(next, u"3");

  auto reqs = roomtest::Requests(server, "/chatroom/");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"].asString(), "/chatroom/msgs/8899/0/0/result");
  EXPECT_EQ(reqs[0]["headers"]["User-Agent"].asString(), "Mozilla/4.0 (Compatible; MSIE 6.0;)");
  EXPECT_EQ(log.count("count = 4, nFrom = 5, nNext = 3.\n"), 1);
  EXPECT_EQ(log.count("Receive one room msg.\n"), 3);

  ASSERT_EQ(p.GetMsgCount(), 3u);
  ROOM_MSG_INFO m;
  ASSERT_EQ(p.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.userName), u"ann");
  EXPECT_EQ(Field(m.content), u"hello");
  EXPECT_EQ(p.GetMsgCount(), 2u);
  ASSERT_EQ(p.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.type), u"gift");
  EXPECT_EQ(Field(m.giftTitle), u"鲜花");
  EXPECT_EQ(Field(m.giftNumber), u"9");
  ASSERT_EQ(p.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.content), u"second");

  // empty queue: -1 and the output untouched; null: -1
  ROOM_MSG_INFO untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  ROOM_MSG_INFO copy = untouched;
  EXPECT_EQ(p.PopRoomMsg(&untouched), -1);
  EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
  EXPECT_EQ(p.PopRoomMsg(nullptr), -1);

  // the next request carries the answer's from and next
  ASSERT_EQ(p.RequestRoomMsg(u"8899", from, next), 0);
  reqs = roomtest::Requests(server, "/chatroom/");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1]["path"].asString(), "/chatroom/msgs/8899/5/3/result");
}

TEST_F(RoomProcessTest, RoomIdIsPercentEncoded) {
  room::CChatMsgProcess p(Config(), &log.policy);
  std::u16string from = u"0", next = u"0";
  const std::u16string roomId = u"a/b c?d#房&x=1";
  ASSERT_EQ(p.RequestRoomMsg(roomId, from, next), 0);
  int count = -1;
  ASSERT_EQ(p.RequestRoomOnlineCount(roomId, &count), 0);
  auto log = server.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"].asString(), "/chatroom/msgs/a%2Fb%20c%3Fd%23%E6%88%BF%26x%3D1/0/0/result");
  EXPECT_EQ(log[1]["path"].asString(), "/api/roomstatus?pagetype=live&roomid=a%2Fb%20c%3Fd%23%E6%88%BF%26x%3D1");
}

TEST_F(RoomProcessTest, OnlineCountReadAndMissingCountIsZero) {
  room::CChatMsgProcess p(Config(), &log.policy);
  Json::Value room;
  room["online"] = 1234;
  ASSERT_TRUE(server.SetRoom(room));
  int count = -1;
  ASSERT_EQ(p.RequestRoomOnlineCount(u"42", &count), 0);
  EXPECT_EQ(count, 1234);
  EXPECT_EQ(roomtest::Requests(server, "/api/")[0]["path"].asString(), "/api/roomstatus?pagetype=live&roomid=42");

  room["online"] = Json::Value();  // the member is left out
  ASSERT_TRUE(server.SetRoom(room));
  count = -1;
  ASSERT_EQ(p.RequestRoomOnlineCount(u"42", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(log.count("Room online count request respone information successful.\n"), 2);
}

TEST_F(RoomProcessTest, BadAnswersRetriedFourTimes) {
  struct Case {
    const char* name;
    Json::Value answer;
  } cases[] = {
      {"not json", RoomServer::Preset("notjson")},
      {"too short", RoomServer::Answer("res")},
      {"error page", RoomServer::Answer("<html>busy</html>", 503)},
      {"larger than the cap", RoomServer::Preset("huge")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server.Reset());
    Json::Value bad = c.answer;
    bad["repeat"] = 10;
    ASSERT_TRUE(server.Queue("/chatroom/", RoomServer::List({bad})));
    ASSERT_TRUE(server.Queue("/api/", RoomServer::List({bad})));
    room::CChatMsgProcess p(Config(), &log.policy);
    std::u16string from = u"7", next = u"2";
    EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), -1);
    EXPECT_EQ(from, u"7");  // kept on failure
    EXPECT_EQ(next, u"2");
    int count = 55;
    EXPECT_EQ(p.RequestRoomOnlineCount(u"1", &count), -1);
    EXPECT_EQ(roomtest::Requests(server, "/chatroom/").size(), 4u);
    EXPECT_EQ(roomtest::Requests(server, "/api/").size(), 4u);
    EXPECT_EQ(p.GetMsgCount(), 0u);
  }
  EXPECT_EQ(log.count("Room msg info request the respone information is not correct.\n"), 16);

  // three bad answers, then a good one: success on the fourth attempt
  ASSERT_TRUE(server.Reset());
  Json::Value bad = RoomServer::Preset("notjson");
  bad["repeat"] = 3;
  ASSERT_TRUE(server.Queue("/chatroom/", RoomServer::List({bad})));
  room::CChatMsgProcess p(Config(), &log.policy);
  std::u16string from = u"0", next = u"0";
  EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), 0);
  EXPECT_EQ(roomtest::Requests(server, "/chatroom/").size(), 4u);
}

TEST_F(RoomProcessTest, TransportFailuresAreNotRetried) {
  struct Case {
    const char* name;
    Json::Value answer;
  } cases[] = {
      {"cut short", RoomServer::Preset("truncated")},
      {"closed without answer", RoomServer::Preset("close")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server.Reset());
    ASSERT_TRUE(server.Queue("/chatroom/", RoomServer::List({c.answer})));
    room::CChatMsgProcess p(Config(), &log.policy);
    std::u16string from = u"0", next = u"0";
    EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), -2);
    EXPECT_EQ(roomtest::Requests(server, "/chatroom/").size(), 1u);
  }
}

TEST_F(RoomProcessTest, UnreachableHostFailsAtOnce) {
  room::CChatMsgProcess p(Unreachable(), &log.policy);
  auto start = Clock::now();
  int count = 99;
  EXPECT_EQ(p.RequestRoomOnlineCount(u"1", &count), -2);
  EXPECT_EQ(count, 0);
  std::u16string from = u"0", next = u"0";
  EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), -2);
  EXPECT_LT(Seconds(start), 1.0);
  EXPECT_EQ(log.count("InternetOpenUrl fail! GetLastError = 7."), 2);  // one line per request: no retry
}

TEST_F(RoomProcessTest, StalledServerEndsWithinTimeOut) {
  Json::Value stall = RoomServer::Preset("stall");
  stall["seconds"] = 30;
  ASSERT_TRUE(server.Queue("/chatroom/", RoomServer::List({stall})));
  auto config = Config();
  config.timeoutMs = 1000;
  room::CChatMsgProcess p(config, &log.policy);
  auto start = Clock::now();
  std::u16string from = u"0", next = u"0";
  EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), -2);
  EXPECT_LT(Seconds(start), 3.0);
  EXPECT_EQ(log.count("InternetOpenUrl fail! GetLastError = 28."), 1);
}

TEST_F(RoomProcessTest, GiftTableFromServiceIsSavedAndLoadedWhenServiceFails) {
  SetItems();
  {
    room::CChatMsgProcess p(Config(), &log.policy);
    ASSERT_EQ(p.InitDynamicGiftNameMap(), 0);
    ASSERT_EQ(p.GiftTable().size(), 2u);
    ASSERT_EQ(std::filesystem::file_size(tmp.file("RoomGift.cfg")), 256u);
    // filled already: no second request
    ASSERT_EQ(p.InitDynamicGiftNameMap(), 0);
    EXPECT_EQ(roomtest::Requests(server, "/item/").size(), 1u);
    EXPECT_EQ(roomtest::Requests(server, "/item/")[0]["path"].asString(), "/item/getallitems?callback=result");
  }
  std::string saved = tmp.read("RoomGift.cfg");
  std::u16string title;
  title.resize(32);
  std::memcpy(title.data(), saved.data() + 64, 64);
  EXPECT_EQ(title.c_str(), std::u16string(u"鲜花"));

  // no service: the table comes from the file
  room::CChatMsgProcess offline(Unreachable(), &log.policy);
  ASSERT_EQ(offline.InitDynamicGiftNameMap(), 0);
  ASSERT_EQ(offline.GiftTable().size(), 2u);
  EXPECT_EQ(std::memcmp(offline.GiftTable().data(), saved.data(), saved.size()), 0);

  // bad answers four times: the file as well
  Json::Value bad = RoomServer::Preset("notjson");
  bad["repeat"] = 4;
  ASSERT_TRUE(server.Queue("/item/", RoomServer::List({bad})));
  room::CChatMsgProcess badService(Config(), &log.policy);
  ASSERT_EQ(badService.InitDynamicGiftNameMap(), 0);
  EXPECT_EQ(badService.GiftTable().size(), 2u);
  EXPECT_EQ(log.count("Gift all item request the respone information is not correct.\n"), 4);
}

TEST_F(RoomProcessTest, NoFileAndNoServiceKeepsRawItemType) {
  room::CChatMsgProcess p(Unreachable(), &log.policy);
  EXPECT_EQ(p.InitDynamicGiftNameMap(), -1);
  EXPECT_TRUE(p.GiftTable().empty());

  Json::Value room;
  room["msgs"].append(roomtest::GiftEntry("bo", "Flower", 3));
  ASSERT_TRUE(server.SetRoom(room));
  room::CChatMsgProcess online(Config(), &log.policy);  // gift service answers an empty table
  std::u16string from = u"0", next = u"0";
  ASSERT_EQ(online.RequestRoomMsg(u"1", from, next), 0);
  ROOM_MSG_INFO m;
  ASSERT_EQ(online.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.giftTitle), u"Flower");
}

TEST_F(RoomProcessTest, GiftFileRecordsAreUntrusted) {
  // 300 bytes: two whole records and a remainder, the first record without any terminator
  std::string file(300, '\0');
  std::memset(file.data(), 'A', 128);
  const char16_t name[] = u"flower";
  const char16_t title[] = u"鲜花";
  std::memcpy(file.data() + 128, name, sizeof name);
  std::memcpy(file.data() + 192, title, sizeof title);
  tmp.write("RoomGift.cfg", file);

  room::CChatMsgProcess p(Config(), &log.policy);
  ASSERT_EQ(p.LoadGiftNameMap(), 0);
  ASSERT_EQ(p.GiftTable().size(), 2u);
  const GIFT_ITEM_INFO& raw = p.GiftTable()[0];
  EXPECT_EQ(raw.name[31], 0);
  EXPECT_EQ(raw.title[31], 0);
  EXPECT_EQ(Field(raw.name), std::u16string(31, u'\x4141'));

  // the loaded table is used for lookups and saved again as it stands
  Json::Value room;
  room["msgs"].append(roomtest::GiftEntry("bo", "FLOWER", 1));
  room["msgs"].append(roomtest::GiftEntry("cy", std::string(40, 'A'), 1));
  ASSERT_TRUE(server.SetRoom(room));
  std::u16string from = u"0", next = u"0";
  ASSERT_EQ(p.RequestRoomMsg(u"1", from, next), 0);
  ROOM_MSG_INFO m;
  ASSERT_EQ(p.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.giftTitle), u"鲜花");
  ASSERT_EQ(p.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.giftTitle).size(), 31u);

  ASSERT_EQ(p.SaveGiftNameMap(), 0);
  std::string saved = tmp.read("RoomGift.cfg");
  ASSERT_EQ(saved.size(), 256u);
  EXPECT_EQ(saved.substr(128), file.substr(128, 128));
  room::CChatMsgProcess again(Config(), &log.policy);
  ASSERT_EQ(again.LoadGiftNameMap(), 0);
  EXPECT_EQ(std::memcmp(again.GiftTable().data(), p.GiftTable().data(), 256), 0);
}

TEST_F(RoomProcessTest, GiftFileErrors) {
  auto config = Config();
  config.giftFile = tmp.file("missing/RoomGift.cfg");
  room::CChatMsgProcess p(config, &log.policy);
  EXPECT_EQ(p.SaveGiftNameMap(), 0);  // empty table: nothing to do
  EXPECT_EQ(p.LoadGiftNameMap(), -1);
  SetItems();
  EXPECT_EQ(p.InitDynamicGiftNameMap(), 0);  // the service answered; saving failed quietly
  EXPECT_EQ(p.SaveGiftNameMap(), -1);
  EXPECT_FALSE(std::filesystem::exists(config.giftFile));
}

TEST_F(RoomProcessTest, ProgramLogPolicyWritesFailures) {
  tmp.write("dolog_1.txt", "");
  CAppLog appLog;
  appLog.Open("OrvLive.log", "dolog_1.txt", nullptr, 1 << 20, LOG_MODE_GROW, 40, 3, tmp.dir());
  ASSERT_TRUE(appLog.IsOpened());
  std::vector<std::string> debug;
  room::CProgramRoomLog policy(appLog, [&](const std::string& t) { debug.push_back(t); });

  room::CChatMsgProcess offline(Unreachable(), &policy);
  int count = 0;
  EXPECT_EQ(offline.RequestRoomOnlineCount(u"1", &count), -2);

  ASSERT_TRUE(server.Queue("/chatroom/", RoomServer::List({RoomServer::Preset("notjson"),
                                                            RoomServer::Answer(R"(result({"count":0,"from":-4,"next":-9,"msgs":[]}))")})));
  room::CChatMsgProcess p(Config(), &policy);
  std::u16string from = u"0", next = u"0";
  EXPECT_EQ(p.RequestRoomMsg(u"1", from, next), 0);
  EXPECT_EQ(from, u"-4");
  EXPECT_EQ(next, u"-9");
  appLog.Close();

  std::string text = tmp.read("Log/OrvLive.log");
  EXPECT_NE(text.find("CChatMsgProcess::RequestRoomOnlineCount, InternetOpenUrl fail! GetLastError = 7.."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CChatMsgProcess::RequestRoomMsg, The orv respone information is not correct."),
            std::string::npos);
  EXPECT_NE(text.find("CChatMsgProcess::RequestRoomMsg nFrom(-4) < 0 || nNext(-9) < 0"), std::string::npos);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "nFrom < 0 || nNext < 0"), 1);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "Receive one room msg.\n"), 0);
}
