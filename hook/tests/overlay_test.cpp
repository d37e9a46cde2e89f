// Overlay line selection, colours and chat pacing with a recording canvas and a set clock;
// the version table of the Direct3D 9 library.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "hook/D3D9VersionTable.h"
#include "hook/Overlay.h"

using namespace glint;

namespace {

struct Drawn {
  bool bold;
  int x, y;
  std::u16string text;
  D3DCOLOR color;
};

class Canvas : public IOverlayCanvas {
 public:
  std::vector<Drawn> drawn;
  int batches = 0;
  void Begin() override { ++batches; }
  void End() override {}
  void Draw(bool bold, int x, int y, const std::u16string& text, D3DCOLOR color) override {
    drawn.push_back({bold, x, y, text, color});
  }
  int Measure(bool, const std::u16string& text) override { return static_cast<int>(text.size()) * 10; }
};

class Queue : public IChatQueue {
 public:
  std::deque<ROOM_MSG_INFO> items;
  int Pop(ROOM_MSG_INFO* out) override {
    if (items.empty()) return -1;
    *out = items.front();
    items.pop_front();
    return 0;
  }
  unsigned Count() override { return static_cast<unsigned>(items.size()); }
};

template <size_t N>
void Set(WCHAR (&f)[N], const std::u16string& s) {
  size_t n = std::min(s.size(), N - 1);
  std::copy_n(s.data(), n, f);
  f[n] = 0;
}

ROOM_MSG_INFO Chat(const std::u16string& user, const std::u16string& text, int grade = 1) {
  ROOM_MSG_INFO m{};
  Set(m.type, u"Chat");
  Set(m.userName, user);
  Set(m.content, text);
  Set(m.gradeText, u"【Lv" + std::u16string(1, static_cast<char16_t>(u'0' + grade % 10)) + u"】");
  m.grade = grade;
  return m;
}

const D3DCOLOR kYellow = 0xFFE6E600u, kGreen = 0xFF00E600u, kWhite = 0xFFFFFFFFu;

TEST(OverlayColour, ComponentsAreClampedAndRounded) {
  EXPECT_EQ(ColorByte(1.0f), 255);
  EXPECT_EQ(ColorByte(1.5f), 255);
  EXPECT_EQ(ColorByte(0.0f), 0);
  EXPECT_EQ(ColorByte(-0.2f), 0);
  EXPECT_EQ(ColorByte(0.9f), 230);
  EXPECT_EQ(ColorByte(0.5f), 128);
  EXPECT_EQ(OverlayColor(0.9f, 0.9f, 0.0f, 1.0f), kYellow);
  EXPECT_EQ(OverlayColor(0.0f, 0.9f, 0.0f, 1.0f), kGreen);
}

TEST(OverlayFont, HeightFollowsTheBackBufferWidth) {
  const struct { int width, previous, want; } cases[] = {
      {640, 15, 13}, {800, 15, 13}, {1280, 13, 15}, {1366, 15, 18}, {1600, 15, 18}, {1920, 15, 20}, {2560, 15, 15}, {2560, 20, 20}};
  for (const auto& c : cases) EXPECT_EQ(OverlayFontHeight(c.width, c.previous), c.want) << c.width;
}

TEST(OverlayStatusBlock, LinesFollowStatusTypeAndFlags) {
  struct Case {
    const char* name;
    OverlayStatus s;
    std::vector<std::u16string> texts;
    std::vector<D3DCOLOR> colors;
  };
  OverlayStatus live;
  live.nCurStatus = 1;
  live.dUploadSpeed = 512.9;
  OverlayStatus liveChat = live;
  liveChat.bEnableChat = 1;
  liveChat.nOnlineCount = 42;
  OverlayStatus rec;
  rec.nCurStatus = 1;
  rec.nLiveRecordType = 1;
  OverlayStatus paused = rec;
  paused.bDisplayPause = 1;
  OverlayStatus unread = live;  // the engine's -1: nothing takes the stream
  unread.dUploadSpeed = -1;
  OverlayStatus both = live;
  both.nLiveRecordType = 2;
  OverlayStatus odd;
  odd.nCurStatus = 3;
  const Case cases[] = {
      {"ready", OverlayStatus{}, {u"OrvLive准备中"}, {kYellow}},
      {"live", live, {u"OrvLive直播中", u"上传速度：512KB/s"}, {kGreen, kGreen}},
      {"live with chat", liveChat, {u"OrvLive直播中", u"上传速度：512KB/s", u"房间在线：42人"}, {kGreen, kGreen, kGreen}},
      {"live, speed unknown", unread, {u"OrvLive直播中", u"上传速度：0KB/s"}, {kGreen, kGreen}},
      {"recording", rec, {u"OrvLive录制中"}, {kGreen}},
      {"recording paused", paused, {u"OrvLive暂停录制"}, {kYellow}},
      {"live and recording", both, {u"OrvLive直播&录制中", u"上传速度：512KB/s"}, {kGreen, kGreen}},
      {"other status", odd, {u""}, {kWhite}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COverlay o([] { return uint64_t{0}; });
    Canvas canvas;
    o.DrawStatus(canvas, c.s);
    ASSERT_EQ(canvas.drawn.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_TRUE(canvas.drawn[i].text == c.texts[i]) << i;
      EXPECT_EQ(canvas.drawn[i].color, c.colors[i]) << i;
      EXPECT_EQ(canvas.drawn[i].y, 7 + 15 * static_cast<int>(i));
      EXPECT_TRUE(canvas.drawn[i].bold);
    }
    EXPECT_EQ(canvas.batches, 1);
  }
}

TEST(OverlaySnapshot, ShownForFiftyFramesOnEitherPath) {
  for (bool statusOn : {true, false}) {
    SCOPED_TRACE(statusOn ? "status block" : "alone");
    COverlay o([] { return uint64_t{0}; });
    OverlayStatus s;
    s.nCurStatus = 1;
    o.StartSnapshot();
    int frames = 0;
    for (int i = 0; i < 60; ++i) {
      Canvas canvas;
      statusOn ? o.DrawStatus(canvas, s) : o.DrawSnapshot(canvas, s);
      for (auto& d : canvas.drawn)
        if (d.text == u"截图成功！") {
          ++frames;
          EXPECT_EQ(d.color, kGreen);
        }
    }
    EXPECT_EQ(frames, 50);
    EXPECT_FALSE(o.SnapshotRunning());
  }
}

TEST(OverlayChat, PaceFollowsTheBacklog) {
  const struct { unsigned remaining; uint64_t want; } cases[] = {
      {0, 777}, {1, 1000}, {5, 1000}, {6, 500}, {15, 500}, {16, 200}, {25, 200}, {26, 100}, {50, 100}, {51, 50}};
  for (const auto& c : cases) EXPECT_EQ(COverlay::PaceFor(c.remaining, 777), c.want) << c.remaining;
}

TEST(OverlayChat, ThirtyQueuedMessagesPopFasterThenSlower) {
  uint64_t now = 0;
  COverlay o([&] { return now; });
  Queue q;
  for (int i = 0; i < 30; ++i) q.items.push_back(Chat(u"u", u"m"));
  std::vector<uint64_t> pops;
  now = 2000;
  o.ChatStarted();  // the overlay is older than the chat: the pace counts from the start
  for (; now <= 7000; now += 10) {
    const unsigned before = q.Count();
    Canvas canvas;
    o.DrawChat(canvas, &q, 720);
    if (q.Count() != before) pops.push_back(now);
  }
  ASSERT_GE(pops.size(), 10u);
  EXPECT_EQ(pops[0], 3010u) << "the first a pace after the chat started";
  // 29 left after the first pop: 100 ms until 25 or fewer remain, then 200 ms, then 500 ms.
  EXPECT_EQ(pops[1] - pops[0], 110u);
  EXPECT_EQ(pops[4] - pops[3], 110u);
  EXPECT_EQ(pops[5] - pops[4], 210u);
  EXPECT_EQ(pops[15] - pops[14], 510u);
  EXPECT_EQ(o.Lines().size(), COverlay::kMaxLines) << "never more than ten lines";
}

TEST(OverlayChat, OldestLineScrollsAwayEveryTenSeconds) {
  uint64_t now = 0;
  COverlay o([&] { return now; });
  Queue q;
  q.items = {Chat(u"a", u"1"), Chat(u"b", u"2")};
  Canvas canvas;
  now = 1001;
  o.DrawChat(canvas, &q, 720);
  now = 2002;
  o.DrawChat(canvas, &q, 720);
  ASSERT_EQ(o.Lines().size(), 2u);
  now = 2002 + 10000;
  o.DrawChat(canvas, &q, 720);
  EXPECT_EQ(o.Lines().size(), 2u);
  now = 2002 + 10001;
  o.DrawChat(canvas, &q, 720);
  ASSERT_EQ(o.Lines().size(), 1u);
  EXPECT_TRUE(std::u16string(o.Lines()[0].userName) == u"b");
  now += 10001;
  o.DrawChat(canvas, &q, 720);
  EXPECT_TRUE(o.Lines().empty());
}

TEST(OverlayChat, LinePiecesColoursAndPlaces) {
  uint64_t now = 0;
  COverlay o([&] { return now; });
  Queue q;
  ROOM_MSG_INFO gift{};
  Set(gift.type, u"gift");
  Set(gift.userName, u"ann");
  Set(gift.gradeText, u"【Lv12】");
  gift.grade = 12;
  Set(gift.giftTitle, u"鲜花");
  Set(gift.giftNumber, u"5");
  ROOM_MSG_INFO other = gift;
  Set(other.type, u"enter");
  ROOM_MSG_INFO car = gift;
  Set(car.giftTitle, u"car");
  car.grade = 10;
  q.items = {gift, other, car, Chat(u"bo", u"hi", 11)};
  for (int i = 0; i < 4; ++i) {
    now += 1001;
    Canvas c;
    o.DrawChat(c, &q, 800);
  }
  Canvas c;
  o.DrawChat(c, &q, 800);
  std::vector<Drawn> want = {
      {false, 0, 200, u"【Lv12】", 0xFFFF5A00u},
      {false, 60, 200, u"ann", 0xFF1A92FFu},
      {false, 90, 200, u" 送出了", 0xFFFFFFFFu},
      {false, 130, 200, u"【鲜花】5朵", 0xFFD00000u},
      // the "enter" line draws nothing but takes its place
      {false, 0, 244, u"ann", 0xFF1A92FFu},
      {false, 30, 244, u" 送出了", 0xFFFFFFFFu},
      {false, 70, 244, u"【car】5", 0xFFFF9600u},
      {false, 0, 266, u"【Lv1】", 0xFFFF5A00u},
      {false, 50, 266, u"bo：", 0xFF1A92FFu},
      {false, 80, 266, u"hi", 0xFFFFFFFFu},
  };
  ASSERT_EQ(c.drawn.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(c.drawn[i].text == want[i].text) << i;
    EXPECT_EQ(c.drawn[i].x, want[i].x) << i;
    EXPECT_EQ(c.drawn[i].y, want[i].y) << i;
    EXPECT_EQ(c.drawn[i].color, want[i].color) << i;
  }
}

TEST(D3D9Versions, RowsWildcardsAndNotSupportedTexts) {
  const CD3D9VersionTable t = CD3D9VersionTable::BuiltIn();
  const WORD win7[4] = {6, 1, 7601, 17514}, win8[4] = {6, 2, 9200, 12345}, unknown81[4] = {6, 3, 9600, 1};
  ASSERT_NE(t.Find(win7), nullptr);
  EXPECT_EQ(t.Find(win7)->endScene, 0x2279Fu);
  ASSERT_NE(t.Find(win8), nullptr) << "any revision of that build";
  EXPECT_EQ(t.Find(win8)->resetEx, 0x7BB0Au);
  EXPECT_EQ(t.Find(unknown81), nullptr);
  const struct { WORD v[4]; const char* text; } cases[] = {
      {{4, 0, 0, 0}, "D3D9.dll version is not support.\r\n"},
      {{5, 2, 2600, 1}, "D3D9.dll version is not support.\r\n"},
      {{6, 4, 1, 1}, "D3D9.dll version is not support.\r\n"},
      {{5, 3, 2600, 1}, "win xp D3D9.dll version is not support.\r\n"},
      {{6, 0, 6000, 1}, "win vista D3D9.dll version is not support.\r\n"},
      {{6, 1, 7601, 1}, "win7 D3D9.dll version is not support.\r\n"},
      {{6, 2, 9201, 1}, "win8 D3D9.dll version is not support.\r\n"},
      {{6, 3, 9600, 1}, "win8.1 D3D9.dll version is not support.\r\n"},
  };
  for (const auto& c : cases) EXPECT_STREQ(CD3D9VersionTable::NotSupportedText(c.v), c.text);
}

TEST(D3D9Versions, TableTextKeepsGoodLinesOnly) {
  CD3D9VersionTable t;
  EXPECT_FALSE(t.Parse("# comment\n6.3.9600.20000 0x10 0x20 0x30\n6.2.9200.* 0x1 0x2 0x3 # any\n"
                       "bad line\n6.3.9600.1 0x10 0x20\n70000.1.1.1 0x1 0x2 0x3\n6.1.1.1 0x0 0x2 0x3\n"));
  EXPECT_EQ(t.Size(), 2u);
  const WORD ours[4] = {6, 3, 9600, 20000}, any[4] = {6, 2, 9200, 7};
  ASSERT_NE(t.Find(ours), nullptr);
  EXPECT_EQ(t.Find(ours)->reset, 0x20u);
  EXPECT_NE(t.Find(any), nullptr);
}

}  // namespace
