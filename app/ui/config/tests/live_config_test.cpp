// The live settings dialog against its layout, driven as a user would: type, choose, press.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <fstream>
#include <sstream>

#include "app/core/AppSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/config/LiveConfigWnd.h"
#include "app/ui/tests/FakeMainWndHost.h"
#include "base/log/AppLog.h"
#include "app/core/tests/ServiceTestSupport.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class LiveConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    host.CreateMainWindow();
    host.games = {{101, CKrStringW(u"英雄联盟")}, {202, CKrStringW(u"DOTA2")}, {303, CKrStringW(u"炉石传说")}};
  }
  void TearDown() override {
    host.DestroyMainWindow();
    uitest::DeleteClosedWindows();
  }
  std::string UserInfo() { return ReadFile(folder.file("userinfo.ini")); }

  struct Seen {
    bool open = false;
    std::string error;
    std::string okText;
    bool typeShown = false, comboEnabled = false, titleShown = false;
    std::string comboText;
    int comboCount = 0;
  };
  // Runs the dialog; script acts on it; after `press` the state is taken and, if the dialog is
  // still open, it is cancelled.
  Seen Run(CLiveConfigWnd& wnd, int mode, std::function<void(QWidget*)> script, const char* press) {
    Seen seen;
    uitest::Later([&] {
      QWidget* dlg = uitest::FindModalWindow("LiveConfig", 3000);
      if (!dlg) return;
      if (script) script(dlg);
      auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "livegamecombo"));
      seen.comboText = combo ? combo->currentText().toStdString() : "";
      seen.comboCount = combo ? combo->count() : -1;
      seen.comboEnabled = combo && combo->isEnabled();
      seen.typeShown = uitest::FindElement(dlg, "testlive")->isVisible();
      seen.titleShown = uitest::FindElement(dlg, "livetitleedit")->isVisible();
      seen.okText = static_cast<QPushButton*>(uitest::FindElement(dlg, "ok"))->text().toStdString();
      if (press) uitest::ClickElement(dlg, press);
      uitest::Pump(20);
      seen.open = dlg->isVisible();
      seen.error = static_cast<QLabel*>(uitest::FindElement(dlg, "ErrorInfo"))->text().toStdString();
      if (seen.open) uitest::ClickElement(dlg, "cancel");
    });
    wnd.Create(mode);
    return seen;
  }
  static void Type(QWidget* dlg, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "livetitleedit"));
    e->setFocus();
    e->selectAll();
    e->insert(text);
  }
  static void Choose(QWidget* dlg, const char* type) { uitest::ClickElement(dlg, type); }

  servicetest::ProgramFolder folder;
  FakeMainWndHost host;
};

}  // namespace

TEST_F(LiveConfigTest, NormalBroadcastTitleAndGameTable) {
  struct Row {
    const char* name;
    QString title;
    bool emptyGames;
    const char* error;  // "" accepted
    int gameId;
    int byteCount;  // the logged count (-1: none logged)
  } rows[] = {
      {"four Chinese characters", QStringLiteral("测试直播"), false, "错误：直播标题不得短于5个汉字！", -1, 8},
      {"five Chinese characters", QStringLiteral("我的第一次"), false, "", 101, 10},
      {"ten Latin letters", QStringLiteral("abcdefghij"), false, "", 101, 10},
      {"nine Latin letters", QStringLiteral("abcdefghi"), false, "错误：直播标题不得短于5个汉字！", -1, 9},
      {"empty title", QString(), false, "错误：请输入直播标题！", -1, -1},
      {"empty game list", QStringLiteral("我的第一次直播"), true, "错误：请选择直播游戏！", -1, 14},
      // Four GBK characters and one outside GBK (one byte): 9 bytes, refused.
      {"character outside GBK", QStringLiteral("测试直播") + QString::fromUcs4(U"\U0001F600"), false,
       "错误：直播标题不得短于5个汉字！", -1, 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteLiveType(0);
    WriteLiveTitleName(CKrStringW(u"旧标题"));
    WriteTebGameName(CKrStringW(u"dota2"));
    host.games = row.emptyGames ? std::vector<TEBGAMEINFO>{}
                                : std::vector<TEBGAMEINFO>{{101, CKrStringW(u"英雄联盟")}, {202, CKrStringW(u"DOTA2")}};
    const std::string before = UserInfo();
    const size_t logAt = folder.Log().size();
    CLiveConfigWnd wnd(&host);
    Seen seen = Run(
        wnd, CLiveConfigWnd::kModeStart,
        [&](QWidget* dlg) {
          Choose(dlg, "normallive");
          Type(dlg, row.title);
          // Saved "dota2" matched case-insensitively; the first game when nothing matches.
          auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "livegamecombo"));
          if (!row.emptyGames) combo->setCurrentIndex(0);
        },
        "ok");
    EXPECT_EQ(seen.error, row.error);
    if (*row.error) {
      EXPECT_TRUE(seen.open);
      EXPECT_EQ(wnd.GetResult(), 0);
      EXPECT_EQ(UserInfo(), before);  // byte-identical: nothing written, cancelled afterwards
    } else {
      EXPECT_FALSE(seen.open);
      EXPECT_EQ(wnd.GetResult(), 1);
      EXPECT_EQ(wnd.GetLiveType(), 1);
      EXPECT_EQ(wnd.GetSelectGameId(), row.gameId);
      EXPECT_EQ(QString::fromStdU16String(wnd.GetLiveTitle().str()), row.title);
      CKrStringW title, game;
      ReadLiveTitleName(title);
      ReadTebGameName(game);
      EXPECT_EQ(QString::fromStdU16String(title.str()), row.title);
      EXPECT_EQ(game.str(), u"英雄联盟");
      unsigned type = 9;
      ReadLiveType(&type);
      EXPECT_EQ(type, 1u);
    }
    if (row.byteCount >= 0)
      EXPECT_NE(folder.Log().find("CLiveConfigWnd::OnBtnOkClick, live title byte cnt:" + std::to_string(row.byteCount) + "\r\n", logAt),
                std::string::npos);
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
    uitest::DeleteClosedWindows();
  }
}

TEST_F(LiveConfigTest, FillPreselectsTheSavedGameCaseInsensitivelyElseTheFirst) {
  struct Row {
    const char16_t* saved;
    const char* expect;
  } rows[] = {{u"dota2", "DOTA2"}, {u"炉石传说", "炉石传说"}, {u"不存在的游戏", "英雄联盟"}, {u"", "英雄联盟"}};
  for (const Row& row : rows) {
    WriteTebGameName(CKrStringW(row.saved));
    if (!*row.saved) std::remove(folder.file("userinfo.ini").c_str());
    CLiveConfigWnd wnd(&host);
    Seen seen = Run(wnd, CLiveConfigWnd::kModeStart, nullptr, "cancel");
    EXPECT_EQ(seen.comboText, row.expect);
    EXPECT_EQ(seen.comboCount, 3);
    uitest::DeleteClosedWindows();
  }
}

TEST_F(LiveConfigTest, TestBroadcastNeedsNoTitleAndTypeTogglesTheFields) {
  WriteLiveType(1);
  CLiveConfigWnd wnd(&host);
  bool shownBefore = false, hiddenAfter = false;
  Seen seen = Run(
      wnd, CLiveConfigWnd::kModeStart,
      [&](QWidget* dlg) {
        shownBefore = uitest::FindElement(dlg, "livetitleedit")->isVisible();
        Type(dlg, QString());
        Choose(dlg, "testlive");
        hiddenAfter = !uitest::FindElement(dlg, "livegamecombo")->isVisible();
      },
      "ok");
  EXPECT_TRUE(shownBefore);
  EXPECT_TRUE(hiddenAfter);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(wnd.GetResult(), 1);
  EXPECT_EQ(wnd.GetLiveType(), 0);
  unsigned type = 9;
  ReadLiveType(&type);
  EXPECT_EQ(type, 0u);
}

TEST_F(LiveConfigTest, ModeOneChangesOnlyTheTitle) {
  WriteLiveType(1);
  WriteTebGameName(CKrStringW(u"DOTA2"));
  WriteLiveTitleName(CKrStringW(u"正在直播的标题"));
  CLiveConfigWnd wnd(&host);
  Seen seen = Run(wnd, CLiveConfigWnd::kModeTitle, [&](QWidget* dlg) { Type(dlg, QStringLiteral("新的直播标题啊")); }, "ok");
  EXPECT_FALSE(seen.typeShown);
  EXPECT_FALSE(seen.comboEnabled);
  EXPECT_EQ(seen.comboText, "DOTA2");
  EXPECT_NE(seen.okText, "开始直播");
  EXPECT_EQ(wnd.GetResult(), 1);
  EXPECT_EQ(wnd.GetSelectGameId(), 202);
  CKrStringW title, game;
  ReadLiveTitleName(title);
  ReadTebGameName(game);
  unsigned type = 9;
  ReadLiveType(&type);
  EXPECT_EQ(title.str(), u"新的直播标题啊");
  EXPECT_EQ(game.str(), u"DOTA2");
  EXPECT_EQ(type, 1u);
}

TEST_F(LiveConfigTest, CancelWritesNothingAndTheOpenDialogRecordFollowsTheDialog) {
  WriteLiveType(1);
  WriteLiveTitleName(CKrStringW(u"原来的标题文字"));
  const std::string before = UserInfo();
  CLiveConfigWnd wnd(&host);
  HWND during = 0;
  Seen seen = Run(
      wnd, CLiveConfigWnd::kModeStart,
      [&](QWidget* dlg) {
        during = UiShared::GetOpenDlg();
        Type(dlg, QStringLiteral("改过但取消了的标题"));
      },
      "cancel");
  EXPECT_NE(during, 0u);
  EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
  EXPECT_FALSE(seen.open);
  EXPECT_EQ(wnd.GetResult(), 0);
  EXPECT_EQ(UserInfo(), before);
}

TEST_F(LiveConfigTest, TitleKeptTo511UnitsWithoutSplittingAPair) {
  // 510 letters and one character outside the basic plane: the pair would straddle unit 511.
  std::u16string title(510, u'a');
  title += u"\U0001F600";
  EXPECT_EQ(CLiveConfigWnd::TitleAnsiByteCount(title), 511);
  CLiveConfigWnd wnd(&host);
  Run(wnd, CLiveConfigWnd::kModeStart,
      [&](QWidget* dlg) {
        Choose(dlg, "normallive");
        auto* e = qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "livetitleedit"));
        e->setMaxLength(1000);
        e->setText(QString::fromStdU16String(title));
      },
      "ok");
  EXPECT_EQ(wnd.GetResult(), 1);
  EXPECT_EQ(wnd.GetLiveTitle().str(), std::u16string(510, u'a'));
}
