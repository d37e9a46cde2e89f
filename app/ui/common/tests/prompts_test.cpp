// The prompt and about dialogs against the program's layouts, driven like a user would.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/ui/common/AboutDlg.h"
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/LiveAuthPromptDlg.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"

namespace {

ComPtr<IYxWin> MakeWindow(const char* name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  w->resize(300, 200);
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
  ComPtr<IYxWin> win;
  e.As(IID_IYxWin, &win);
  return win;
}

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    m_main = MakeWindow("MainWnd");
    m_main->Run(0);
    UiShared::SetMainYxWin(m_main);
    UiShared::SetOpenDlg(0);
  }
  void TearDown() override {
    UiShared::SetMainYxWin(nullptr);
    UiShared::SetWebOpener(nullptr);
    if (QWidget* w = m_main->Widget()) w->deleteLater();
    uitest::DeleteClosedWindows();
  }
  ComPtr<IYxWin> m_main;
};

TEST_F(PromptTest, CommonPromptResultsByButtonAndCloseBox) {
  struct Row {
    int mode;
    const char* press;  // element name, or null for the close box
    int result;
    bool okShown, cancelShown, sureShown;
  } rows[] = {
      {0, "ok", 1, true, true, false},
      {0, "cancel", 2, true, true, false},
      {2, "sure", 3, false, false, true},
      {0, nullptr, 0, true, true, false},
      {2, nullptr, 0, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.press ? row.press : "close box") + " mode " + std::to_string(row.mode));
    CCommonPromptDlg dlg;
    dlg.DoModal(m_main, row.mode);
    ASSERT_TRUE(dlg.GetWnd());
    dlg.SetTitle(u"提示");
    dlg.SetInfo(u"<b>您真的要删除当前帐号吗？</b>");
    bool seen = false;
    uitest::Later([&] {
      QWidget* w = uitest::FindModalWindow("ExitPrompt");
      ASSERT_TRUE(w);
      seen = true;
      EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u"提示"));
      EXPECT_EQ(uitest::FindElement(w, "ok")->isVisible(), row.okShown);
      EXPECT_EQ(uitest::FindElement(w, "cancel")->isVisible(), row.cancelShown);
      EXPECT_EQ(uitest::FindElement(w, "sure")->isVisible(), row.sureShown);
      auto* info = qobject_cast<QLabel*>(uitest::FindElement(w, "info"));
      ASSERT_TRUE(info);
      EXPECT_EQ(info->textFormat(), Qt::PlainText);
      EXPECT_EQ(info->text(), QString::fromUtf16(u"<b>您真的要删除当前帐号吗？</b>"));
      EXPECT_EQ(UiShared::GetOpenDlg(), dlg.GetWnd()->GetHWND());
      if (row.press)
        EXPECT_TRUE(uitest::ClickElement(w, row.press));
      else
        w->close();
    });
    dlg.RunModal();
    EXPECT_TRUE(seen);
    EXPECT_EQ(dlg.GetResult(), row.result);
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
  }
}

TEST_F(PromptTest, OpenDialogRecordChangesOnlyOverTheMainWindow) {
  ComPtr<IYxWin> page = MakeWindow("SettingsPage");
  page->Run(0);
  UiShared::SetOpenDlg(0x80000077u);  // the settings dialog is the open one
  CCommonPromptDlg dlg;
  dlg.DoModal(page, 0);
  HWND during = 0;
  uitest::Later([&] {
    during = UiShared::GetOpenDlg();
    uitest::ClickElement(uitest::FindModalWindow("ExitPrompt"), "ok");
  });
  dlg.RunModal();
  EXPECT_EQ(dlg.GetResult(), 1);
  EXPECT_EQ(during, 0x80000077u);
  EXPECT_EQ(UiShared::GetOpenDlg(), 0x80000077u);
  page->Widget()->deleteLater();
}

TEST_F(PromptTest, MissingOrMalformedLayoutIsReported) {
  QTemporaryDir empty, broken;
  ASSERT_TRUE(QDir(broken.path()).mkpath("layout/login"));
  QFile f(broken.path() + "/layout/login/ExitPrompt.ui");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<ui version=\"4.0\"><widget class=\"QDialog\" name=\"ExitPrompt\">");
  f.close();
  for (const QString& dir : {empty.path(), broken.path()}) {
    SCOPED_TRACE(dir.toStdString());
    Util::Yx::SetDefaultResPath(dir.toStdU16String());
    uitest::ReportLines().clear();
    ComPtr<IYxWin> w;
    EXPECT_EQ(UtilYx::CreateWinFromXtml(u"platformxtml:login.xml|ExitPrompt", &w, m_main), E_FAIL);
    EXPECT_FALSE(w);
    CCommonPromptDlg dlg;
    dlg.DoModal(m_main, 0);
    dlg.SetTitle(u"提示");
    dlg.SetInfo(u"x");
    dlg.RunModal();  // nothing to run
    EXPECT_EQ(dlg.GetResult(), 0);
    EXPECT_TRUE(uitest::Reported("KrAssert: m_pWnd, file CommonPromptDlg, line 26"));
    CAboutDlg about;
    about.Create();
    EXPECT_TRUE(uitest::Reported("KrAssert: m_pWnd, file AboutDlg, line 27"));
    CLiveAuthPromptDlg auth;
    auth.Create(m_main);
    EXPECT_TRUE(uitest::Reported("KrAssert: m_pWnd, file LiveAuthPromptDlg, line 123"));
    CLiveAuthLevelPromptDlg level;
    level.Create(m_main);
    EXPECT_TRUE(uitest::Reported("KrAssert: m_pWnd, file LiveAuthPromptDlg, line 179"));
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
  }
}

TEST_F(PromptTest, LivePermissionPromptsOpenTheirPagesAndClose) {
  std::vector<std::u16string> opened;
  UiShared::SetWebOpener([&opened](const std::u16string& url) {
    opened.push_back(url);
    return TRUE;
  });
  UiShared::Urls().signUpPage = u"http://127.0.0.1:9/signup";
  UiShared::Urls().levelHelpPage = u"http://127.0.0.1:9/levels";

  CLiveAuthPromptDlg auth;
  HWND during = 0;
  uitest::Later([&] {
    QWidget* w = uitest::FindModalWindow("LiveAuthDlg");
    ASSERT_TRUE(w);
    during = UiShared::GetOpenDlg();
    uitest::ClickElement(w, "GetAuth");
  });
  auth.Create(m_main);
  EXPECT_NE(during, 0u);
  EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], u"http://127.0.0.1:9/signup");

  // The level prompt shows its text (default, or the one set) and opens the help page.
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"您需要升级到【宝石】才能解锁该功能哦"}) {
    CLiveAuthLevelPromptDlg level;
    if (text) level.SetInfo(text);
    QString shown;
    uitest::Later([&] {
      QWidget* w = uitest::FindModalWindow("LiveAuthLevelDlg");
      ASSERT_TRUE(w);
      shown = qobject_cast<QLabel*>(uitest::FindElement(w, "Info"))->text();
      uitest::ClickElement(w, text ? "GetInfo" : "ok");
    });
    level.Create(m_main);
    EXPECT_EQ(shown, QString::fromUtf16(text ? text : u"您需要升级到【黄金】才能解锁该功能哦"));
  }
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], u"http://127.0.0.1:9/levels");
}

TEST_F(PromptTest, AboutShowsTheVersionText) {
  CAboutDlg about;
  QString version;
  HWND during = 0;
  uitest::Later([&] {
    QWidget* w = uitest::FindModalWindow("AboutDlg");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->parentWidget(), m_main->Widget());
    during = UiShared::GetOpenDlg();
    version = qobject_cast<QLabel*>(uitest::FindElement(w, "version"))->text();
    uitest::ClickElement(w, "ok");
  });
  about.Create();
  EXPECT_EQ(version, "Quilsta3.1.0");
  EXPECT_NE(during, 0u);
  EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
}

}  // namespace
