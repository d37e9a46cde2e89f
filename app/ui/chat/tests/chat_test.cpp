// The chat window offscreen: emoticon segments, runs per message kind, the pop period per
// queue length, the 30-entry list, plain texts, auto-scroll and the lock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <climits>
#include <cmath>
#include <deque>
#include <mutex>

#include "app/core/tests/FakeAdmin.h"
#include "app/ui/chat/ChatWnd.h"
#include "outside/yx/yx_internal.h"
#include "platform/win/text.h"

namespace {

using chat::ChatRun;
using chat::ChatSegment;

void UseProgramResources() {
  const char* bin = std::getenv("ORV_BIN_DIR");
  Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : ".").toStdU16String() + u"/res/");
}

template <size_t N>
void Put(WCHAR (&field)[N], const std::u16string& s) {
  std::fill(std::begin(field), std::end(field), 0);
  std::copy_n(s.begin(), std::min(s.size(), N - 1), field);
}

ROOM_MSG_INFO Msg(const std::u16string& type, const std::u16string& name, int grade, const std::u16string& content,
                  const std::u16string& title = u"", const std::u16string& number = u"") {
  ROOM_MSG_INFO m{};
  Put(m.type, type);
  Put(m.userName, name);
  Put(m.gradeText, u"【Lv" + platform::Utf8ToUtf16(std::to_string(grade)) + u"】");
  m.grade = grade;
  Put(m.content, content);
  Put(m.giftTitle, title);
  Put(m.giftNumber, number);
  return m;
}

const std::u16string kFaces = u"/faces/";
bool HasFace(const std::u16string& path) { return path == u"/faces/12.gif" || path == u"/faces/a.gif"; }

TEST(ChatContent, SegmentsOfTheContent) {
  struct Case {
    const char16_t* content;
    std::vector<ChatSegment> want;
  } cases[] = {
      {u"[em_12]", {{1, u"", u"/faces/12.gif"}}},
      {u"[em_123]", {{0, u"[em_123]", u""}}},
      {u"hi [em_x", {{0, u"hi [em_x", u""}}},
      {u"[em_.]", {{0, u"[em_.]", u""}}},
      {u"[em_]", {{0, u"[em_]", u""}}},
      {u"[em_zz] no file", {{0, u"[em_zz] no file", u""}}},
      {u"a[em_12]b[em_a][em_12]", {{0, u"a", u""}, {1, u"", u"/faces/12.gif"}, {0, u"b", u""},
                                   {1, u"", u"/faces/a.gif"}, {1, u"", u"/faces/12.gif"}}},
      {u"[em_[em_12]", {{0, u"[em_", u""}, {1, u"", u"/faces/12.gif"}}},
      {u"[em_../x]", {{0, u"[em_../x]", u""}}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.content));
    const std::vector<ChatSegment> got = chat::SegmentContent(c.content, kFaces, HasFace);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].nKind, c.want[i].nKind) << i;
      EXPECT_EQ(got[i].text, c.want[i].text) << i;
      EXPECT_EQ(got[i].image, c.want[i].image) << i;
    }
  }
  // A long text segment is cut to 1,023 characters.
  const std::vector<ChatSegment> got = chat::SegmentContent(std::u16string(1500, u'x'), kFaces, HasFace);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text.size(), chat::kMaxSegmentText);
}

TEST(ChatContent, RunsPerMessageKind) {
  struct Case {
    const char* name;
    ROOM_MSG_INFO msg;
    std::vector<ChatRun> want;
  } cases[] = {
      {"chat below grade 11",
       Msg(u"chat", u"<b>x</b>", 3, u"hi[em_12]"),
       {{false, u"  <b>x</b>：", chat::kNameColor, u""},
        {false, u"hi", chat::kContentColor, u""},
        {true, u"", 0, u"/faces/12.gif"}}},
      {"chat from grade 11",
       Msg(u"chat", u"王", 11, u"好"),
       {{false, u"【Lv11】", chat::kGradeColor, u""}, {false, u"王：", chat::kNameColor, u""},
        {false, u"好", chat::kContentColor, u""}}},
      {"flowers",
       Msg(u"gift", u"王", 2, u"", u"鲜花", u"3"),
       {{false, u"  王", chat::kNameColor, u""}, {false, u"  送出了 ", chat::kContentColor, u""},
        {false, u"【鲜花】3朵", chat::kFlowerColor, u""}}},
      {"flower in capitals, grade 20",
       Msg(u"gift", u"王", 20, u"", u"FLOWER", u"9"),
       {{false, u"【Lv20】", chat::kGradeColor, u""}, {false, u"王", chat::kNameColor, u""},
        {false, u"  送出了 ", chat::kContentColor, u""}, {false, u"【FLOWER】9朵", chat::kFlowerColor, u""}}},
      {"other gift",
       Msg(u"gift", u"王", 1, u"", u"<i>火箭</i>", u"1"),
       {{false, u"  王", chat::kNameColor, u""}, {false, u"  送出了 ", chat::kContentColor, u""},
        {false, u"【<i>火箭</i>】1", chat::kGiftColor, u""}}},
      {"other type", Msg(u"notice", u"王", 1, u"x"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ChatRun> got = chat::MessageRuns(c.msg, kFaces, HasFace);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].image, c.want[i].image) << i;
      EXPECT_EQ(got[i].text, c.want[i].text) << i;
      EXPECT_EQ(got[i].argb, c.want[i].argb) << i;
      EXPECT_EQ(got[i].path, c.want[i].path) << i;
    }
  }
}

// Messages handed to the window by the test.
struct FakeSource : IChatMsgSource {
  std::deque<ROOM_MSG_INFO> queue;
  int32_t online = 0;
  bool started = false;
  bool* stopped = nullptr;  // outlives the window
  bool Start(const std::u16string&) override { return started = true; }
  void Stop() override {
    if (stopped) *stopped = true;
  }
  int PopRoomMsg(ROOM_MSG_INFO* p) override {
    if (queue.empty()) return -1;
    *p = queue.front();
    queue.pop_front();
    return 0;
  }
  unsigned GetMsgCount() override { return static_cast<unsigned>(queue.size()); }
  int32_t OnlineCount() override { return online; }
};

struct SpeedAdmin : CRecordingAdmin {
  int rc = 0;
  int speed = 0;
  int GetCurUploadSpeed(int* p) override {
    *p = speed;
    return rc;
  }
};

class ChatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UseProgramResources();
    auto s = std::make_unique<FakeSource>();
    source = s.get();
    source->stopped = &stopped;
    wnd = std::make_unique<CChatWnd>(&admin, std::move(s));
    wnd->SetClock([this] { return now; });
    wnd->SetFaceFolder(kFaces);
    wnd->SetRoomID(u"1001");
    ASSERT_TRUE(wnd->Create());
  }
  void TearDown() override {
    wnd.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  void Queue(int n, const std::u16string& prefix = u"m") {
    for (int i = 0; i < n; ++i)
      source->queue.push_back(Msg(u"chat", prefix + platform::Utf8ToUtf16(std::to_string(source->queue.size())), 1, u"x"));
  }
  UINT PopInterval() const { return KrTimer::GetInterval(wnd->TimerSink(), CChatWnd::kPopTimer); }
  static QString TextOf(IYxRichText* t) { return static_cast<yx::YxRichText*>(t->Widget())->PlainText(); }

  SpeedAdmin admin;
  FakeSource* source = nullptr;
  bool stopped = false;
  std::unique_ptr<CChatWnd> wnd;
  int64_t now = 100000;
};

TEST_F(ChatWindow, PopPeriodFollowsTheQueue) {
  EXPECT_EQ(PopInterval(), 1000u);
  Queue(60);
  std::vector<std::pair<size_t, UINT>> seen;  // queued after the pop, interval armed
  while (!source->queue.empty()) {
    wnd->OnPopTimer();
    seen.emplace_back(source->queue.size(), PopInterval());
  }
  for (const auto& [left, ms] : seen) {
    SCOPED_TRACE(left);
    const UINT want = left > 50 ? 50 : left > 25 ? 100 : left > 15 ? 200 : left > 5 ? 500 : left > 0 ? 1000 : 1000;
    EXPECT_EQ(ms, want);
  }
  // An empty queue keeps the level; a single message pops at 1,000 ms.
  Queue(1);
  wnd->OnPopTimer();
  EXPECT_EQ(PopInterval(), 1000u);
}

TEST_F(ChatWindow, ThirtyFirstMessageRemovesTheFirstAndTextsStayPlain) {
  source->queue.push_back(Msg(u"chat", u"<b>x</b>", 1, u"<font color=red>hi</font>&amp;"));
  Queue(30);
  for (int i = 0; i < 30; ++i) wnd->OnPopTimer();
  ASSERT_EQ(wnd->Entries().size(), 30u);
  EXPECT_EQ(TextOf(wnd->Entries().front().Get()), QString::fromUtf8("  <b>x</b>：<font color=red>hi</font>&amp;"));
  wnd->OnPopTimer();
  ASSERT_EQ(wnd->Entries().size(), 30u);
  EXPECT_EQ(TextOf(wnd->Entries().front().Get()), QString::fromUtf8("  m1：x"));
  EXPECT_EQ(TextOf(wnd->Entries().back().Get()), QString::fromUtf8("  m30：x"));
  // A type that is not shown adds nothing.
  source->queue.push_back(Msg(u"notice", u"n", 1, u"x"));
  wnd->OnPopTimer();
  EXPECT_EQ(TextOf(wnd->Entries().back().Get()), QString::fromUtf8("  m30：x"));
}

// Every text run of every kind of line reads against what is drawn behind it: its own
// background, else the list's (WCAG 2 AA, 4.5:1).
TEST_F(ChatWindow, EveryRunReadsAgainstWhatIsBehindIt) {
  auto luminance = [](QRgb c) {
    auto lin = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
  };
  auto ratio = [&](QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  source->queue.push_back(Msg(u"chat", u"低级", 3, u"你好"));
  source->queue.push_back(Msg(u"chat", u"高级", 15, u"好"));
  source->queue.push_back(Msg(u"gift", u"送花", 2, u"", u"鲜花", u"3"));
  source->queue.push_back(Msg(u"gift", u"火箭", 20, u"", u"火箭", u"1"));
  for (int i = 0; i < 4; ++i) wnd->OnPopTimer();
  ASSERT_EQ(wnd->Entries().size(), 4u);
  // The list's own colour, where no entry is drawn.
  QWidget* panel = wnd->Entries().front()->Widget()->parentWidget();
  ASSERT_NE(panel, nullptr);
  QWidget* top = panel->window();
  top->resize(top->size());
  const QImage shot = top->grab().toImage();
  const QPoint corner = panel->mapTo(top, QPoint(panel->width() - 2, panel->height() - 2));
  const QRgb listBack = shot.pixel(corner);
  int runs = 0;
  for (const auto& entry : wnd->Entries()) {
    for (int i = 0; i < entry->GetRunCount(); ++i) {
      YxRichRun run;
      ASSERT_TRUE(entry->GetRun(i, &run));
      if (run.bImage) continue;
      ++runs;
      const QRgb behind = (run.back >> 24) ? static_cast<QRgb>(run.back) : listBack;
      EXPECT_GE(ratio(static_cast<QRgb>(run.argb), behind), 4.5)
          << QString::fromStdU16String(run.text).toStdString() << " #" << std::hex << (run.argb & 0xFFFFFF)
          << " on #" << (behind & 0xFFFFFF);
      EXPECT_EQ(run.argb >> 24, 0xFFu);
    }
  }
  EXPECT_GE(runs, 10);
}

TEST_F(ChatWindow, ScrollingBackStopsAutoScrollUntilFiveSecondsAfterLeaving) {
  ComPtr<IYxElement> view = ComPtr<IYxElement>::Attach(wnd->GetWnd()->FindChild(u"ChatScrollView"));
  ASSERT_TRUE(view);
  auto raise = [&](UINT id) {
    YxEventArgs a;
    a.id = id;
    view->RaiseEvent(a);
  };
  EXPECT_TRUE(wnd->IsAutoScroll());
  raise(YxEvent::ScrollValue);
  EXPECT_FALSE(wnd->IsAutoScroll());
  raise(YxEvent::PointerLeave);  // left at `now`
  now += 5000;
  Queue(1);
  wnd->OnPopTimer();
  EXPECT_FALSE(wnd->IsAutoScroll());  // not more than 5 s
  now += 1;
  Queue(1);
  wnd->OnPopTimer();
  EXPECT_TRUE(wnd->IsAutoScroll());
  // While the pointer is over the list nothing resumes.
  raise(YxEvent::PointerEnter);
  now += 60000;
  Queue(1);
  wnd->OnPopTimer();
  EXPECT_FALSE(wnd->IsAutoScroll());
  raise(YxEvent::ScrollWheel);
  EXPECT_FALSE(wnd->IsAutoScroll());
}

TEST_F(ChatWindow, FollowsTheEndWhileAutoScrolling) {
  auto* area = wnd->GetWnd()->Widget()->findChild<QScrollArea*>("ChatScrollView");
  ASSERT_NE(area, nullptr);
  Queue(30);
  for (int i = 0; i < 30; ++i) wnd->OnPopTimer();
  QApplication::processEvents();
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ChatWindow, LockStatusAndShowButton) {
  IYxWin* w = wnd->GetWnd();
  auto label = [&](const char* name) { return w->Widget()->findChild<QLabel*>(name)->text(); };
  auto button = [&](const char16_t* name) {
    ComPtr<IYxButton> b;
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(w->FindChild(name));
    e.As(IID_IYxButton, &b);
    return b;
  };
  // Created locked and shown.
  EXPECT_TRUE(wnd->IsLocked());
  EXPECT_TRUE(w->IsVisible());
  EXPECT_TRUE(w->GetExStyle() & WS_EX_TRANSPARENT);
  EXPECT_EQ(label("F10"), QString::fromUtf8("F10解锁"));
  EXPECT_TRUE(button(u"ChatLockBtn")->GetCheck());
  EXPECT_TRUE(source->started);
  EXPECT_FALSE(wnd->GetMiniWnd()->IsVisible());
  wnd->ToggleLock();
  EXPECT_FALSE(wnd->IsLocked());
  EXPECT_FALSE(w->GetExStyle() & WS_EX_TRANSPARENT);
  EXPECT_EQ(label("F10"), QString::fromUtf8("F10锁定"));
  EXPECT_FALSE(button(u"ChatLockBtn")->GetCheck());
  EXPECT_TRUE(w->IsVisible());
  // The show button hides and shows the message area.
  ComPtr<IYxElement> bottom = ComPtr<IYxElement>::Attach(w->FindChild(u"BottomFrame"));
  static_cast<QAbstractButton*>(button(u"ChatShowBtn")->Widget())->click();
  EXPECT_FALSE(bottom->IsVisible());
  EXPECT_TRUE(button(u"ChatShowBtn")->GetCheck());
  static_cast<QAbstractButton*>(button(u"ChatShowBtn")->Widget())->click();
  EXPECT_TRUE(bottom->IsVisible());
  EXPECT_FALSE(button(u"ChatShowBtn")->GetCheck());
  // Status: upload speed and online count.
  admin.speed = 321;
  source->online = 4567;
  wnd->OnStatusTimer();
  EXPECT_EQ(label("ChatUploadStatic"), QString::fromUtf8("321KB/s"));
  EXPECT_EQ(label("ChatOnlineStatic"), QString::fromUtf8("4567人"));
  // The fetching ends before the window goes.
  wnd.reset();
  EXPECT_TRUE(stopped);
}

// The speed field for each engine answer: a failed call or a negative speed (the engine's -1
// while nothing takes the stream) reads 0; the widest text fits its field, clear of "F10解锁".
TEST_F(ChatWindow, UploadSpeedForEachEngineAnswer) {
  QWidget* top = wnd->GetWnd()->Widget();
  QLabel* field = top->findChild<QLabel*>("ChatUploadStatic");
  QLabel* f10 = top->findChild<QLabel*>("F10");
  ASSERT_TRUE(field && f10);
  EXPECT_LT(field->geometry().right(), f10->geometry().left());
  // Both texts of the lock label fit too (the field's room came from it).
  for (const char* text : {"F10解锁", "F10锁定"})
    EXPECT_LE(f10->fontMetrics().horizontalAdvance(QString::fromUtf8(text)), f10->contentsRect().width()) << text;
  struct Case {
    const char* name;
    int rc;
    int speed;
    const char* text;
  } cases[] = {
      {"call fails", -1, 77, "0KB/s"},
      {"nothing takes the stream", 0, -1, "0KB/s"},
      {"most negative", 0, INT_MIN, "0KB/s"},
      {"idle", 0, 0, "0KB/s"},
      {"typical", 0, 321, "321KB/s"},
      {"largest", 0, INT_MAX, "2147483647KB/s"},
  };
  for (const Case& c : cases) {
    admin.rc = c.rc;
    admin.speed = c.speed;
    wnd->OnStatusTimer();
    EXPECT_EQ(field->text().toStdString(), c.text) << c.name;
    EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->contentsRect().width())
        << c.name << ": " << field->text().toStdString() << " in " << field->contentsRect().width() << " px";
  }
}

}  // namespace
