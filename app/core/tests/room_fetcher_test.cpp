#include "app/core/RoomMsgFetcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ServiceTestSupport.h"
#include "hook/room/tests/RoomTestSupport.h"
#include "platform/win/text.h"
#include "testbed/platformserver/PlatformServer.h"

using servicetest::ProgramFolder;
using testbed::PlatformServer;
using servicetest::WaitFor;

namespace {

std::u16string Field(const WCHAR* s) { return std::u16string(s); }

Json::Value Chat(const std::string& user, const std::string& text) { return roomtest::ChatEntry("chat", user, 3, text); }
using roomtest::GiftEntry;

class RoomFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(SetRoomOnlineHost(server.host("webapi")));
    ASSERT_TRUE(SetRoomMsgHost(server.host("room_msg")));
    ASSERT_TRUE(SetAllItemHost(server.host("room_item")));
  }
  ProgramFolder folder;
  PlatformServer server;
};

}  // namespace

TEST_F(RoomFetcherTest, MessagesArriveInOrderFromTheConfiguredHosts) {
  // a text that is no host is refused and the host stays
  EXPECT_FALSE(SetRoomMsgHost("a/b?c"));
  EXPECT_FALSE(SetAllItemHost(""));
  EXPECT_EQ(GetRoomMsgHost(), server.host("room_msg"));

  Json::Value room;
  room["online"] = 321;
  room["from"] = 5;
  room["next"] = 3;
  room["msgs"].append(Chat("ann", "one"));
  room["msgs"].append(GiftEntry("bo", "flower", 3));
  room["msgs"].append(Chat("cy", "three <b>"));
  room["items"][0]["name"] = "flower";
  room["items"][0]["title"] = "鲜花";
  ASSERT_TRUE(server.SetRoom(room));

  CChatMsgThread thread;
  ASSERT_TRUE(thread.Start(u"880001"));
  ASSERT_TRUE(WaitFor(10, [&] { return thread.GetMsgCount() >= 3; }));
  ROOM_MSG_INFO m;
  ASSERT_EQ(thread.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.userName), u"ann");
  EXPECT_EQ(Field(m.content), u"one");
  ASSERT_EQ(thread.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.type), u"gift");
  EXPECT_EQ(Field(m.giftTitle), u"鲜花");
  EXPECT_EQ(Field(m.giftNumber), u"3");
  ASSERT_EQ(thread.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.content), u"three <b>");
  EXPECT_TRUE(WaitFor(10, [&] { return thread.OnlineCount() == 321; }));
  thread.Stop();

  // each request went to its own host; the gift table was saved beside the program
  auto port = [&](const std::string& prefix) {
    auto r = server.Requests(prefix);
    return r.empty() ? std::string() : r[0]["port"].asString();
  };
  EXPECT_EQ(port("/chatroom/msgs/880001/0/0/result"), "room_msg");
  EXPECT_EQ(port("/item/getallitems"), "room_item");
  EXPECT_EQ(port("/api/roomstatus"), "webapi");
  EXPECT_EQ(std::filesystem::file_size(folder.file("RoomGift.cfg")), sizeof(GIFT_ITEM_INFO));
}

TEST_F(RoomFetcherTest, GiftTableIsReadBesideTheProgramAndFailuresReachTheProgramLog) {
  GIFT_ITEM_INFO item{};
  std::memcpy(item.name, u"car", sizeof u"car");
  std::memcpy(item.title, u"跑车", sizeof u"跑车");
  folder.write("RoomGift.cfg", std::string(reinterpret_cast<const char*>(&item), sizeof item));
  ASSERT_TRUE(server.SetPortMode("room_item", "down"));

  CChatMsgProcess process;
  EXPECT_EQ(process.GiftFile(), folder.file("RoomGift.cfg"));
  EXPECT_EQ(process.Init(), 0);
  ASSERT_EQ(process.GiftTable().size(), 1u);
  EXPECT_EQ(Field(process.GiftTable()[0].title), u"跑车");
  EXPECT_NE(folder.Log().find("CChatMsgProcess::InitDynamicGiftNameMap, InternetOpenUrl fail! GetLastError = 7.."),
            std::string::npos);

  Json::Value room;
  room["msgs"].append(GiftEntry("dee", "car", 1));
  ASSERT_TRUE(server.SetRoom(room));
  std::u16string from = u"0", next = u"0";
  ASSERT_EQ(process.RequestRoomMsg(u"880001", from, next), 0);
  ROOM_MSG_INFO m;
  ASSERT_EQ(process.PopRoomMsg(&m), 0);
  EXPECT_EQ(Field(m.giftTitle), u"跑车");
  std::memset(&m, 0x5A, sizeof m);
  EXPECT_EQ(process.PopRoomMsg(&m), -1);  // empty queue: the record stays as it was
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&m)[100], 0x5A);

  // a bad answer is logged at the error level with the function's name
  ASSERT_TRUE(server.Queue("/chatroom/", PlatformServer::List({[] {
                             Json::Value a = PlatformServer::Preset("notjson");
                             a["repeat"] = 4;
                             return a;
                           }()})));
  EXPECT_EQ(process.RequestRoomMsg(u"880001", from, next), -1);
  EXPECT_NE(folder.Log().find("CChatMsgProcess::RequestRoomMsg, The orv respone information is not correct."),
            std::string::npos);
}
