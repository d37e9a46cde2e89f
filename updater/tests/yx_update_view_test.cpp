// The updater's windows on the UI framework, offscreen: the modal run, clicks, timers, the
// close box, progress, plain texts and the prompt's modes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "outside/yx/yx.h"
#include "updater/YxUpdateView.h"

namespace {

void UseProgramResources() {
  const char* bin = std::getenv("ORV_BIN_DIR");
  Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : ".").toStdU16String() + u"/res/");
}

template <class T>
T* Widget(IYxWin* win, const char* name) {
  return win && win->Widget() ? win->Widget()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// A window handler whose steps are given by the test.
struct ScriptedHandler : IUpdateWindowHandler {
  std::function<void()> onInit;
  std::function<void(int)> onTimer;
  std::vector<std::string> clicks;
  int sysCloses = 0;
  void OnInit() override {
    if (onInit) onInit();
  }
  void OnClick(const std::string& e) override { clicks.push_back(e); }
  void OnTimer(int id) override {
    if (onTimer) onTimer(id);
  }
  void OnSysClose() override { ++sysCloses; }
};

class YxUpdateView : public ::testing::Test {
 protected:
  void SetUp() override { UseProgramResources(); }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  CYxUpdateView view;
};

TEST_F(YxUpdateView, ManualWindowRunsItsScriptAndOnlyReportsTheCloseBox) {
  ScriptedHandler h;
  bool shownAtInit = true;
  std::vector<int> ticks;
  bool openAfterClose = false;
  h.onInit = [&] {
    shownAtInit = view.Window()->IsVisible() != FALSE;
    view.SetTimer(100, 20);
    view.SetTimer(102, 20);
    view.SetVisible("no_version", false);
    view.SetVisible("update_version", true);
    view.SetVisible("progress", true);
    view.SetVisible("update", true);
    view.SetText("versionNo", u"2.1.6");
    view.SetText("versionDesc", u"<b>x</b> & 修复");
  };
  h.onTimer = [&](int id) {
    ticks.push_back(id);
    if (id == 102) view.KillTimer(102);  // from its own handler
    if (ticks.size() != 3) return;
    IYxWin* w = view.Window();
    w->Widget()->close();  // the close box
    openAfterClose = w->IsVisible() != FALSE;
    QTest::mouseClick(Widget<QAbstractButton>(w, "update"), Qt::LeftButton);
    view.SetProgressRange("progress", 0, 200);
    view.SetProgressPos("progress", 100);
    view.SetPressed("update", true);
    QProgressBar* bar = Widget<QProgressBar>(w, "progress");
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(Widget<QAbstractButton>(w, "update")->isChecked());
    QLabel* desc = Widget<QLabel>(w, "versionDesc");
    EXPECT_EQ(desc->text(), QString::fromUtf8("<b>x</b> & 修复"));
    EXPECT_EQ(desc->textFormat(), Qt::PlainText);
    EXPECT_FALSE(Widget<QWidget>(w, "no_version")->isVisible());
    EXPECT_TRUE(Widget<QWidget>(w, "update_version")->isVisible());
    view.EndModal(7);
  };
  EXPECT_EQ(view.RunModal(kUpdateMainWndLayout, &h), 7);
  EXPECT_FALSE(shownAtInit);
  EXPECT_TRUE(openAfterClose);
  EXPECT_EQ(h.sysCloses, 1);
  EXPECT_EQ(h.clicks, std::vector<std::string>{"update"});
  // 102 once (it removed itself), 100 on.
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 102), 1);
  EXPECT_EQ(ticks.back(), 100);
  EXPECT_EQ(view.Window(), nullptr);
}

TEST_F(YxUpdateView, WindowEndedDuringInitNeverShows) {
  ScriptedHandler h;
  h.onInit = [&] { view.EndModal(4); };
  EXPECT_EQ(view.RunModal(kAutoUpdateWndLayout, &h), 4);
}

TEST_F(YxUpdateView, MissingLayoutIsReportedAndEnds) {
  ScriptedHandler h;
  bool init = false;
  h.onInit = [&] { init = true; };
  EXPECT_EQ(view.RunModal("platformxtml:OrvLiveUp.xml|NoSuchWnd", &h), 0);
  EXPECT_FALSE(init);
}

TEST_F(YxUpdateView, PromptModesAndAnswers) {
  struct Case {
    int mode;
    const char* press;  // null: the close box
    int result;
    bool okShown, cancelShown, sureShown;
  } cases[] = {
      {kPromptModeAsk, "ok", kPromptOk, true, true, false},
      {kPromptModeAsk, "cancel", kPromptCancel, true, true, false},
      {kPromptModeSure, "sure", kPromptSure, false, false, true},
      {kPromptModeAsk, nullptr, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press ? c.press : "close box");
    ScriptedHandler h;
    int answer = -1;
    h.onInit = [&] { view.SetTimer(100, 10); };
    h.onTimer = [&](int) {
      view.KillTimer(100);
      QTimer::singleShot(30, [&] {
        IYxWin* p = view.PromptWindow();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetTitle(), u"提示");
        EXPECT_EQ(Widget<QLabel>(p, "info")->text(), QString::fromUtf8("正在为您更新Quilsta，是否现在退出更新程序？"));
        EXPECT_EQ(Widget<QWidget>(p, "ok")->isVisible(), c.okShown);
        EXPECT_EQ(Widget<QWidget>(p, "cancel")->isVisible(), c.cancelShown);
        EXPECT_EQ(Widget<QWidget>(p, "sure")->isVisible(), c.sureShown);
        if (c.press)
          QTest::mouseClick(Widget<QAbstractButton>(p, c.press), Qt::LeftButton);
        else
          p->Widget()->close();
      });
      answer = view.Prompt(u"提示", u"正在为您更新Quilsta，是否现在退出更新程序？", c.mode);
      EXPECT_TRUE(view.Window()->IsVisible());  // the window stays under its prompt
      view.EndModal(0);
    };
    view.RunModal(kUpdateMainWndLayout, &h);
    EXPECT_EQ(answer, c.result);
    TearDown();
  }
}

}  // namespace
