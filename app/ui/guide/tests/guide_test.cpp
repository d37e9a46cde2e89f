// The first-run guide pages, the guide tips and the network tip against the program's layouts,
// driven as a user would, over a stand-in main window.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/guide/ChildTipWnd.h"
#include "app/ui/guide/GuideWnd.h"
#include "app/ui/tests/FakeMainWndHost.h"

namespace {

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    host.CreateMainWindow();
    // Anchors where the main window has them: the preview and two buttons.
    QWidget* main = host.MainWidget();
    preview = new QWidget(main);
    preview->setGeometry(20, 40, 400, 226);
    record = new QPushButton(QStringLiteral("开始录制"), main);
    record->setGeometry(300, 420, 120, 36);
    network = new QPushButton(QStringLiteral("网络"), main);
    network->setGeometry(500, 430, 40, 30);
    for (QWidget* w : {preview, record, network}) w->show();
    main->resize(900, 520);
    uitest::Pump(50);
  }
  void TearDown() override {
    host.DestroyMainWindow();
    uitest::DeleteClosedWindows();
  }
  ComPtr<IYxElement> Elem(QWidget* w) { return ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w)); }

 public:

  FakeMainWndHost host;
  QWidget* preview = nullptr;
  QWidget* record = nullptr;
  QWidget* network = nullptr;
};

// Presses buttons on the pages as they come; returns the page names seen.
std::vector<std::string> RunGuide(const std::vector<const char*>& presses, int* visibleAtOnce) {
  std::vector<std::string> seen;
  *visibleAtOnce = 0;
  static const char* const kNames[] = {"TabGuideWnd", "PreviewGuide", "GameGuide", "InsertGuide", "StartGuide"};
  std::function<void(size_t)> step = [&](size_t i) {
    if (i >= presses.size()) return;
    QWidget* page = nullptr;
    for (const char* name : kNames)
      if ((page = uitest::FindModalWindow(name, 50))) break;
    if (!page) return;
    seen.push_back(page->objectName().toStdString());
    int visible = 0;
    for (const char* name : kNames)
      if (uitest::FindWindow(name, 0)) ++visible;
    *visibleAtOnce = std::max(*visibleAtOnce, visible);
    if (i + 1 < presses.size()) uitest::Later([&, i] { step(i + 1); }, 10);
    uitest::ClickElement(page, presses[i]);
  };
  uitest::Later([&] { step(0); }, 10);
  CTabGuideWnd first;
  first.Create();
  return seen;
}

}  // namespace

TEST_F(GuideTest, PagesRunInOrderOneAtATimeAndExitEndsTheChain) {
  struct Row {
    std::vector<const char*> presses;
    std::vector<std::string> pages;
  } rows[] = {
      {{"next", "next", "next", "next", "finish"},
       {"TabGuideWnd", "PreviewGuide", "GameGuide", "InsertGuide", "StartGuide"}},
      {{"next", "exit"}, {"TabGuideWnd", "PreviewGuide"}},
      {{"exit"}, {"TabGuideWnd"}},
  };
  for (const Row& row : rows) {
    int visibleAtOnce = 0;
    EXPECT_EQ(RunGuide(row.presses, &visibleAtOnce), row.pages);
    EXPECT_EQ(visibleAtOnce, 1);
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
    // No page is left, or comes later.
    uitest::Pump(100);
    for (const char* name : {"TabGuideWnd", "PreviewGuide", "GameGuide", "InsertGuide", "StartGuide"})
      EXPECT_EQ(uitest::FindWindow(name, 0), nullptr) << name;
    uitest::DeleteClosedWindows();
  }
}

TEST_F(GuideTest, TipsArePlacedByTheirFormulasInsideTheMainWindow) {
  struct Row {
    const char* name;
    CChildTipWnd* (*make)(IMainWndHost*);
    QWidget* GuideTest::*anchor;
    int dx;  // the centred formulas' offset; -1: right edge, middle
  } rows[] = {
      {"WndTipsGuide", [](IMainWndHost* h) -> CChildTipWnd* { return new CWndTipsGuideWnd(h); }, &GuideTest::preview, -1},
      {"RecordTipsGuide", [](IMainWndHost* h) -> CChildTipWnd* { return new CRecordTipsGuideWnd(h); }, &GuideTest::record, 95},
      {"LiveTipsGuide", [](IMainWndHost* h) -> CChildTipWnd* { return new CLiveTipsGuideWnd(h); }, &GuideTest::record, 110},
      {"NetworkTips", [](IMainWndHost* h) -> CChildTipWnd* { return new CNetworkTipsWnd(h); }, &GuideTest::network, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CChildTipWnd* slot = row.make(&host);
    slot->SetOwnerSlot(&slot);
    slot->SetAnchor(Elem(this->*row.anchor));
    ASSERT_TRUE(slot->Create());
    slot->Reposition();
    slot->Show(TRUE);
    uitest::Pump(50);
    QWidget* tip = slot->GetWnd()->Widget();
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->isWindow());  // a child of the main window
    EXPECT_EQ(tip->parentWidget(), host.MainWidget());
    EXPECT_TRUE(tip->isVisible());
    const QRect a = (this->*row.anchor)->geometry();
    const int cx = tip->width(), cy = tip->height();
    QPoint expect = row.dx < 0 ? QPoint(a.x() + a.width() - cx - 8, a.y() + (a.height() - cy) / 2)
                               : QPoint((a.x() + a.x() + a.width()) / 2 - cx / 2 - row.dx, a.y() - cy - (row.dx ? 5 : 0));
    EXPECT_EQ(tip->pos(), expect);
    // The main window moves: the tip keeps its place relative to the anchor.
    host.MainWidget()->move(host.MainWidget()->pos() + QPoint(37, 11));
    slot->Reposition();
    EXPECT_EQ(tip->pos(), expect);
    slot->CloseTip();
    EXPECT_EQ(slot, nullptr);
    uitest::Pump(20);
  }
}

TEST_F(GuideTest, KnowOnTheLiveTipLeavesTheRecordTipAndItsSlot) {
  CChildTipWnd* recordSlot = new CRecordTipsGuideWnd(&host);
  CChildTipWnd* liveSlot = new CLiveTipsGuideWnd(&host);
  for (CChildTipWnd** s : {&recordSlot, &liveSlot}) {
    (*s)->SetOwnerSlot(s);
    (*s)->SetAnchor(Elem(record));
    ASSERT_TRUE((*s)->Create());
    (*s)->Reposition();
    (*s)->Show(TRUE);
  }
  CChildTipWnd* keptRecord = recordSlot;
  QWidget* liveWidget = liveSlot->GetWnd()->Widget();
  ASSERT_TRUE(uitest::ClickElement(liveWidget, "know"));
  uitest::Pump(50);
  EXPECT_EQ(liveSlot, nullptr);
  EXPECT_EQ(recordSlot, keptRecord);
  EXPECT_TRUE(recordSlot->GetWnd()->Widget()->isVisible());
  // exit closes the record tip the same way.
  ASSERT_TRUE(uitest::ClickElement(recordSlot->GetWnd()->Widget(), "exit"));
  uitest::Pump(50);
  EXPECT_EQ(recordSlot, nullptr);
}

TEST_F(GuideTest, OwnerDestroyedAfterACloseAndWithAnOpenTip) {
  // The owner deletes what its slots still hold when it goes; a closed tip is already gone.
  CChildTipWnd* closed = new CLiveTipsGuideWnd(&host);
  CChildTipWnd* open = new CWndTipsGuideWnd(&host);
  for (CChildTipWnd** s : {&closed, &open}) {
    (*s)->SetOwnerSlot(s);
    (*s)->SetAnchor(Elem(preview));
    ASSERT_TRUE((*s)->Create());
  }
  closed->CloseTip();
  EXPECT_EQ(closed, nullptr);
  delete closed;  // null: nothing
  delete open;
  EXPECT_EQ(open, nullptr);
  uitest::Pump(50);
  host.DestroyMainWindow();
  uitest::Pump(50);
}

TEST_F(GuideTest, NetworkTipCloseForgetsItAndMinimisedKeepsItHidden) {
  CChildTipWnd* slot = new CNetworkTipsWnd(&host);
  slot->SetOwnerSlot(&slot);
  slot->SetAnchor(Elem(network));
  ASSERT_TRUE(slot->Create());
  slot->Reposition();
  QWidget* tip = slot->GetWnd()->Widget();
  EXPECT_FALSE(tip->isVisible());  // created hidden

  host.display.minimised = true;
  slot->Show(TRUE);
  EXPECT_FALSE(tip->isVisible());
  host.display.minimised = false;
  slot->Show(TRUE);
  EXPECT_TRUE(tip->isVisible());
  slot->Show(FALSE);
  EXPECT_FALSE(tip->isVisible());
  slot->Show(TRUE);

  QPointer<QWidget> guard(tip);
  ASSERT_TRUE(uitest::ClickElement(tip, "close"));
  uitest::Pump(50);
  EXPECT_EQ(slot, nullptr);  // the main window forgets it: nothing shows it again this run
  uitest::DeleteClosedWindows();
  EXPECT_TRUE(guard.isNull() || !guard->isVisible());
}
