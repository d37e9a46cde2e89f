#include "hook/room/RoomParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/win/text.h"

using room::RoomMsgAnswer;

namespace {

template <size_t N>
std::u16string Field(const WCHAR (&f)[N]) {
  return std::u16string(f, platform::WStrLen(f, N));
}

GIFT_ITEM_INFO Gift(std::u16string_view name, std::u16string_view title) {
  GIFT_ITEM_INFO g{};
  platform::WStrCopy(g.name, 32, name);
  platform::WStrCopy(g.title, 32, title);
  return g;
}

}  // namespace

TEST(RoomParse, MessageAnswerShapes) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  const std::string chat = R"({"type":"chat","msg":{"user":{"username":"a","grade":1},"content":"x"}})";
  struct Case {
    const char* name;
    std::string answer;
    bool ok;
    unsigned count;
    long long from, next;
    size_t queued;
  } cases[] = {
      {"empty list", R"(result({"count":0,"from":5,"next":3,"msgs":[]}))", true, 0, 5, 3, 0},
      {"count beyond array", "result({\"count\":5,\"from\":1,\"next\":2,\"msgs\":[" + chat + "," + chat + "]})", true,
       5, 1, 2, 2},
      {"count below array", "result({\"count\":1,\"from\":1,\"next\":2,\"msgs\":[" + chat + "," + chat + "]})", true,
       1, 1, 2, 1},
      {"other types skipped", "result({\"count\":3,\"from\":1,\"next\":2,\"msgs\":[{\"type\":\"system\"}," + chat +
                                  ",{\"type\":7}]})",
       true, 3, 1, 2, 1},
      {"wrong member kinds", R"(result({"count":"2","from":"7","next":[4],"msgs":{"type":"chat"}}))", true, 0, 0, 0,
       0},
      {"non-object entries", R"(result({"count":3,"from":1,"next":1,"msgs":[1,null,"chat"]}))", true, 3, 1, 1, 0},
      {"from and next truncated", R"(result({"count":0,"from":12.9,"next":-3.7,"msgs":[]}))", true, 0, 12, -3, 0},
      {"huge next saturates", R"(result({"count":0,"from":1,"next":1e300,"msgs":[]}))", true, 0, 1, kMax, 0},
      {"negative count takes none", "result({\"count\":-1,\"from\":1,\"next\":1,\"msgs\":[" + chat + "]})", true, 0,
       1, 1, 0},
      {"too short", "result()", false, 0, 0, 0, 0},
      {"not json", "result(<html>oops</html>)", false, 0, 0, 0, 0},
      {"array root", "result([1,2])", false, 0, 0, 0, 0},
      {"truncated json", R"(result({"count":1,"from":1,"ne)", false, 0, 0, 0, 0},
      {"deep nesting", "result(" + std::string(5000, '[') + std::string(5000, ']') + ")", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomMsgAnswer a;
    ASSERT_EQ(room::ParseRoomMsgAnswer(c.answer, {}, &a), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.count, c.count);
    EXPECT_EQ(a.from, c.from);
    EXPECT_EQ(a.next, c.next);
    EXPECT_EQ(a.msgs.size(), c.queued);
  }
}

TEST(RoomParse, RecordsFilledAsDocumented) {
  std::string longText(3000, 'z');
  std::string answer = R"(result({"count":5,"from":1,"next":1,"msgs":[)"
                       R"({"type":"chat","msg":{"user":{"username":"安娜","grade":12},"content":"hi [em_1]"}},)"
                       R"({"type":"gift","msg":{"user":{"username":"bo","grade":3},"itemType":"Flower","number":9}},)"
                       R"({"type":"gift","msg":{"user":{"username":"cy"},"itemType":"rocket","number":"2"}},)"
                       R"({"type":"CHAT","msg":{"user":{"username":"dee","grade":"4"},"content":"lost"}},)"
                       R"({"type":"chat","msg":{"user":{"username":")" +
                       longText + R"("},"content":")" + longText + R"("}}]}))";
  std::vector<GIFT_ITEM_INFO> gifts = {Gift(u"flower", u"鲜花"), Gift(u"star", u"星星")};
  RoomMsgAnswer a;
  ASSERT_TRUE(room::ParseRoomMsgAnswer(answer, gifts, &a));
  ASSERT_EQ(a.msgs.size(), 5u);

  const ROOM_MSG_INFO& chat = a.msgs[0];
  EXPECT_EQ(Field(chat.type), u"chat");
  EXPECT_EQ(Field(chat.reserved), u"");
  EXPECT_EQ(Field(chat.userName), u"安娜");
  EXPECT_EQ(chat.grade, 12);
  EXPECT_EQ(Field(chat.gradeText), u"【Lv12】");
  EXPECT_EQ(Field(chat.content), u"hi [em_1]");
  EXPECT_EQ(Field(chat.giftTitle), u"");
  EXPECT_EQ(Field(chat.giftNumber), u"");

  const ROOM_MSG_INFO& gift = a.msgs[1];
  EXPECT_EQ(Field(gift.type), u"gift");
  EXPECT_EQ(Field(gift.giftTitle), u"鲜花");  // found without regard to case
  EXPECT_EQ(Field(gift.giftNumber), u"9");
  EXPECT_EQ(Field(gift.content), u"");
  EXPECT_EQ(Field(gift.gradeText), u"【Lv3】");

  const ROOM_MSG_INFO& unknownGift = a.msgs[2];
  EXPECT_EQ(Field(unknownGift.giftTitle), u"rocket");  // not in the table: the raw item type
  EXPECT_EQ(Field(unknownGift.giftNumber), u"0");     // number of another kind
  EXPECT_EQ(unknownGift.grade, 0);
  EXPECT_EQ(Field(unknownGift.gradeText), u"【Lv0】");

  const ROOM_MSG_INFO& upper = a.msgs[3];
  EXPECT_EQ(Field(upper.type), u"CHAT");
  EXPECT_EQ(Field(upper.content), u"");  // only "chat" exactly fills the content
  EXPECT_EQ(upper.grade, 0);

  const ROOM_MSG_INFO& cut = a.msgs[4];
  EXPECT_EQ(Field(cut.userName), std::u16string(255, u'z'));
  EXPECT_EQ(Field(cut.content), std::u16string(1023, u'z'));
}

TEST(RoomParse, OnlineCountAnswers) {
  struct Case {
    std::string answer;
    bool ok;
    int count;
  } cases[] = {
      {R"({"OnlineCount":1234})", true, 1234},
      {R"({"roomid":"9"})", true, 0},
      {R"({"OnlineCount":"1234"})", true, 0},
      {R"({"OnlineCount":1e20})", true, 0},
      {"[1234]", false, -1},
      {"online: 5", false, -1},
      {"", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    int count = -1;
    EXPECT_EQ(room::ParseOnlineCount(c.answer, &count), c.ok);
    EXPECT_EQ(count, c.count);
  }
}

TEST(RoomParse, GiftItemAnswers) {
  std::vector<GIFT_ITEM_INFO> items;
  ASSERT_TRUE(room::ParseGiftItems(
      R"(result([{"name":"flower","title":"鲜花"},{"name":"rose"},3,{"name":"a_very_long_item_type_name_beyond_32","title":7}]))",
      &items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(Field(items[0].name), u"flower");
  EXPECT_EQ(Field(items[0].title), u"鲜花");
  EXPECT_EQ(Field(items[1].title), u"");
  EXPECT_EQ(Field(items[2].name), u"a_very_long_item_type_name_beyo");
  EXPECT_EQ(Field(items[2].title), u"");

  for (const char* bad : {"result({\"name\":\"x\"})", "result(nope)", "res"}) {
    std::vector<GIFT_ITEM_INFO> none;
    EXPECT_FALSE(room::ParseGiftItems(bad, &none)) << bad;
  }
}

TEST(RoomParse, PollIntervalFromNextIsClamped) {
  struct Case {
    std::u16string next;
    int seconds;
  } cases[] = {
      {u"3", 3},     {u"60", 60},   {u"61", 60}, {u"0", 1}, {u"-5", 1}, {u"", 1}, {u"  7abc", 7},
      {u"+9", 9},    {u"x9", 1},    {u"9223372036854775807", 60}, {u"99999999999999999999999", 60},
  };
  for (const auto& c : cases)
    EXPECT_EQ(room::PollIntervalFromNext(c.next), c.seconds) << platform::Utf16ToUtf8(c.next);
}

TEST(RoomParse, AnswerEndsAtFirstZeroByte) {
  EXPECT_EQ(room::AnswerText(std::string_view("abc\0def", 7)), "abc");
  EXPECT_EQ(room::AnswerText("abc"), "abc");
}

TEST(RoomRecords, CopyIsBoundedAndTerminated) {
  ROOM_MSG_INFO src;
  std::memset(&src, 0x41, sizeof src);  // no terminator anywhere
  src.grade = 77;
  ROOM_MSG_INFO dst;
  std::memset(&dst, 0x55, sizeof dst);
  room::CopyRoomMsg(&dst, src);
  EXPECT_EQ(dst.grade, 77);
  EXPECT_EQ(Field(dst.type), std::u16string(31, u'\x4141'));
  EXPECT_EQ(Field(dst.content), std::u16string(1023, u'\x4141'));
  EXPECT_EQ(dst.giftNumber[31], 0);
}
