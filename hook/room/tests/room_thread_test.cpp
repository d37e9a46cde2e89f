#include "hook/room/ChatMsgThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RoomTestSupport.h"
#include "platform/win/text.h"

using roomtest::RecordingLog;
using testbed::RoomServer;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Waits up to seconds for pred.
template <class Pred>
bool WaitFor(double seconds, Pred pred) {
  auto start = Clock::now();
  while (Seconds(start) < seconds) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

class ChatThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  room::ChatThreadConfig Config(const std::string& host) {
    room::ChatThreadConfig c;
    c.roomId = u"777";
    c.service = roomtest::ConfigFor(host, tmp.file("RoomGift.cfg"));
    return c;
  }

  testbed::TempDir tmp;
  RoomServer server;
  RecordingLog log;
};

}  // namespace

TEST_F(ChatThreadTest, PollsAsTheServiceSaysAndQueuesMessages) {
  Json::Value room;
  room["online"] = 1234;
  room["from"] = 5;
  room["next"] = 3;
  room["msgs"].append(roomtest::ChatEntry("chat", "ann", 12, "one"));
  room["msgs"].append(roomtest::ChatEntry("chat", "bo", 2, "two"));
  room["items"][0]["name"] = "flower";
  room["items"][0]["title"] = "鲜花";
  ASSERT_TRUE(server.SetRoom(room));

  room::CChatMsgThread t(&log.policy);
  EXPECT_EQ(t.PopRoomMsg(nullptr), -1);
  ASSERT_TRUE(t.Start(Config(server.host())));
  EXPECT_FALSE(t.Start(Config(server.host())));  // one at a time
  ASSERT_TRUE(WaitFor(10, [&] { return roomtest::Requests(server, "/chatroom/").size() >= 2; }));
  ASSERT_TRUE(WaitFor(2, [&] { return t.OnlineCount() == 1234; }));

  auto msgs = roomtest::Requests(server, "/chatroom/");
  EXPECT_EQ(msgs[0]["path"].asString(), "/chatroom/msgs/777/0/0/result");
  EXPECT_EQ(msgs[1]["path"].asString(), "/chatroom/msgs/777/5/3/result");
  double gap = msgs[1]["t"].asDouble() - msgs[0]["t"].asDouble();
  EXPECT_GE(gap, 2.9);
  EXPECT_LT(gap, 4.0);

  // the gift table is fetched first, once; the online count once (next after 60 s)
  auto all = server.Log();
  EXPECT_EQ(all[0]["path"].asString(), "/item/getallitems?callback=result");
  EXPECT_EQ(roomtest::Requests(server, "/item/").size(), 1u);
  EXPECT_EQ(roomtest::Requests(server, "/api/").size(), 1u);

  EXPECT_EQ(t.GetMsgCount(), 2u);
  ROOM_MSG_INFO m;
  ASSERT_EQ(t.PopRoomMsg(&m), 0);
  EXPECT_EQ(platform::Utf16ToUtf8(m.content), "one");
  ASSERT_EQ(t.PopRoomMsg(&m), 0);
  EXPECT_EQ(platform::Utf16ToUtf8(m.content), "two");
  EXPECT_EQ(t.PopRoomMsg(&m), -1);

  auto start = Clock::now();
  t.Stop();
  EXPECT_LT(Seconds(start), 1.0);
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(t.PopRoomMsg(&m), -1);  // the run's queue is gone with it
  EXPECT_EQ(t.OnlineCount(), 1234);  // the last count stays
  EXPECT_EQ(log.count("Enter GetChatMsgThread\r\n"), 1);
  EXPECT_EQ(log.count("Exit GetChatMsgThread\r\n"), 1);
}

TEST_F(ChatThreadTest, IntervalFromNextIsAtLeastOneSecond) {
  Json::Value room;
  room["next"] = -5;
  ASSERT_TRUE(server.SetRoom(room));
  room::CChatMsgThread t(&log.policy);
  ASSERT_TRUE(t.Start(Config(server.host())));
  ASSERT_TRUE(WaitFor(6, [&] { return roomtest::Requests(server, "/chatroom/").size() >= 3; }));
  t.Stop();
  auto msgs = roomtest::Requests(server, "/chatroom/");
  EXPECT_EQ(msgs[1]["path"].asString(), "/chatroom/msgs/777/0/-5/result");
  for (size_t i = 1; i < msgs.size(); ++i) EXPECT_GE(msgs[i]["t"].asDouble() - msgs[i - 1]["t"].asDouble(), 0.95);
}

TEST_F(ChatThreadTest, FailedPollsRepeatEveryPass) {
  room::CChatMsgThread t(&log.policy);
  ASSERT_TRUE(t.Start(Config("127.0.0.1:" + std::to_string(roomtest::ClosedPort()))));
  // gift table, then message and online polls each pass
  ASSERT_TRUE(WaitFor(5, [&] { return log.count("InternetOpenUrl fail! GetLastError = 7.") >= 9; }));
  EXPECT_EQ(t.OnlineCount(), 0);
  EXPECT_EQ(t.GetMsgCount(), 0u);
  auto start = Clock::now();
  t.Stop();
  EXPECT_LT(Seconds(start), 1.0);
}

TEST_F(ChatThreadTest, StopEndsARequestInFlight) {
  Json::Value stall = RoomServer::Preset("stall");
  stall["seconds"] = 30;
  ASSERT_TRUE(server.Sticky("/chatroom/", stall));
  auto config = Config(server.host());
  config.service.timeoutMs = 20000;
  room::CChatMsgThread t(&log.policy);
  ASSERT_TRUE(t.Start(config));
  ASSERT_TRUE(WaitFor(5, [&] { return roomtest::Requests(server, "/chatroom/").size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = Clock::now();
  t.Stop();
  EXPECT_LT(Seconds(start), 2.0);

  // and it can run again afterwards
  ASSERT_TRUE(server.Sticky("/chatroom/", Json::Value()));
  ASSERT_TRUE(t.Start(Config(server.host())));
  ASSERT_TRUE(WaitFor(5, [&] { return roomtest::Requests(server, "/chatroom/").size() >= 2; }));
  t.Stop();
}
