// The add-game dialog offscreen over a recording engine.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/scene/AddGameDlg.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "app/ui/scene/SceneWnd.h"
#include "app/ui/scene/tests/SceneTestHost.h"
#include "testbed/common/TempDir.h"

namespace {

class AddGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    SetAppSettingsDir(dir.path());
    host = std::make_unique<CSceneTestHost>();
  }
  void TearDown() override {
    host.reset();
    SetAppSettingsDir("");
  }
  CDisplayWnd* Scene() { return static_cast<CDisplayWnd*>(host->DisplayWnd()); }

  // Opens the dialog, lets `drive` act on its window, returns the dialog's result.
  int Run(const std::function<void(QWidget*)>& drive) {
    uitest::Later([drive] {
      QWidget* w = uitest::FindModalWindow("AddGame");
      ASSERT_TRUE(w);
      drive(w);
    });
    CAddGameDlg dlg(*host);
    return dlg.Create();
  }
  static void Choose(QWidget* w, int index) {
    auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(w, "gamename"));
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(index);
    uitest::ClickElement(w, "ok");
  }

  testbed::TempDir dir;
  std::unique_ptr<CSceneTestHost> host;
};

TEST_F(AddGameTest, FillingByModeAndSavedName) {
  host->AddGame(u"Alpha");
  host->AddGame(u"Beta");
  host->AddGame(u"Gamma");
  host->MakeScene();
  WriteGameName(CKrStringW(std::u16string(u"BETA")));
  struct Case {
    int mode;
    const char* info;
  };
  for (Case c : {Case{1, "请选择你想录制的游戏："}, Case{2, "请选择你想直播的游戏："}}) {
    host->mode = c.mode;
    int shown = -1;
    QString text;
    QStringList items;
    Run([&](QWidget* w) {
      auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(w, "gamename"));
      shown = combo->currentIndex();
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      text = qobject_cast<QLabel*>(uitest::FindElement(w, "selectinfo"))->text();
      uitest::ClickElement(w, "cancel");
    });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(text, QString::fromUtf8(c.info));
    EXPECT_EQ(items, QStringList({"Alpha", "Beta", "Gamma"}));
  }
  // No saved name matching: the first item.
  WriteGameName(CKrStringW(std::u16string(u"Nothing")));
  int shown = -1;
  Run([&](QWidget* w) {
    shown = qobject_cast<QComboBox*>(uitest::FindElement(w, "gamename"))->currentIndex();
    uitest::ClickElement(w, "cancel");
  });
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(host->admin.SceneCalls().size() == 1);  // InitSourceManager only
}

TEST_F(AddGameTest, SameTwiceOtherGameAndRefusal) {
  host->AddGame(u"Alpha");
  host->AddGame(u"Beta");
  host->MakeScene();
  host->admin.Clear();
  EXPECT_EQ(Run([](QWidget* w) { Choose(w, 0); }), 1);
  EXPECT_EQ(host->admin.OpCount("AddGameSource"), 1u);
  EXPECT_EQ(host->gameIndex, 0);
  ASSERT_EQ(Scene()->GetChildCount(), 1);
  RECT r, p;
  Scene()->Children()[0]->GetRect(&r);
  Scene()->GetPreviewRect(&p);
  EXPECT_EQ(r.left, p.left);
  EXPECT_EQ(r.right - r.left, 880);
  CKrStringW saved;
  ReadGameName(saved);
  EXPECT_EQ(saved.str(), u"Alpha");

  // The same game again: nothing new.
  host->admin.Clear();
  Run([](QWidget* w) { Choose(w, 0); });
  EXPECT_EQ(host->admin.SceneCalls().size(), 0u);
  EXPECT_EQ(Scene()->GetChildCount(), 1);

  // Another game: the old layer leaves the engine, one new add.
  host->admin.Clear();
  const HWND old = Scene()->Children()[0]->GetHWND();
  Run([](QWidget* w) { Choose(w, 1); });
  auto calls = host->admin.SceneCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "DelSource");
  EXPECT_EQ(calls[0].layer, old);
  EXPECT_EQ(calls[1].op, "AddGameSource");
  EXPECT_EQ(calls[1].text, u"Beta");
  EXPECT_EQ(host->gameIndex, 1);
  ASSERT_EQ(Scene()->GetChildCount(), 1);
  EXPECT_EQ(Scene()->Children()[0]->GameInfo().szGameName, std::u16string(u"Beta"));

  // Refused by the engine: the old layer is gone and no game layer stays.
  host->admin.results["AddGameSource"] = -1;
  Run([](QWidget* w) { Choose(w, 0); });
  EXPECT_EQ(Scene()->GetChildCount(), 0);
  EXPECT_FALSE(Scene()->HasGameLayer());
}

TEST_F(AddGameTest, EmptyTableOkDoesNothing) {
  host->MakeScene();
  host->admin.Clear();
  int count = -1;
  const int result = Run([&](QWidget* w) {
    count = qobject_cast<QComboBox*>(uitest::FindElement(w, "gamename"))->count();
    uitest::ClickElement(w, "ok");
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());  // OK with nothing chosen changes nothing
    uitest::ClickElement(w, "cancel");
  });
  EXPECT_EQ(count, 0);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(host->admin.SceneCalls().size(), 0u);
  EXPECT_EQ(host->gameIndex, -1);
}

}  // namespace
