// The login dialogs over the real login controller, libPassgate.so and the platform emulator,
// driven as a user would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "app/core/LoginApp.h"
#include "app/core/ServicesSettings.h"
#include "app/core/tests/ServiceTestSupport.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/login/LoginDlg.h"
#include "outside/passgate/tests/PassgateDriver.h"
#include "platform/win/text.h"

using testbed::PlatformServer;

namespace {

constexpr DWORD kUid = PlatformServer::kUid;

std::string Png(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

struct Listener : ILoginListener {
  void OnLoginSuccess(const WCHAR* nick, DWORD account) override {
    logins.push_back({platform::Utf16ToUtf8(nick ? nick : u""), account});
  }
  void OnLogoutSuccess() override { ++logouts; }
  std::vector<std::pair<std::string, DWORD>> logins;
  int logouts = 0;
};

class LoginDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(CServicesSettings::Instance().Load(server.servicesIni()));
    main = new QWidget;
    main->setObjectName("MainWnd");
    main->resize(600, 400);
    main->show();
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(main));
    e.As(IID_IYxWin, &mainWin);
    UiShared::SetMainYxWin(mainWin);
    UiShared::SetOpenDlg(0);
    memset(&setting, 0, sizeof setting);
  }
  void TearDown() override {
    app.reset();
    UiShared::SetMainYxWin(nullptr);
    main->deleteLater();
    uitest::DeleteClosedWindows();
    unsetenv("XDG_CONFIG_HOME");
  }
  CLoginApp& App() {
    if (!app) {
      app = std::make_unique<CLoginApp>();
      app->SetSSOLibraryPath(passgatetest::LibraryPath());
      app->SetView(&view);
      app->SetListener(&listener);
      app->SetLiveRecordSetting(&setting);
      app->SetMainWnd(0x80000001u);
      app->Init();
    }
    return *app;
  }
  // Sets the account and password as typed.
  static void Type(QWidget* dlg, const QString& account, const QString& password) {
    auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "cmbaccount"));
    combo->setEditText(account);
    auto* pwd = qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "editpwd"));
    pwd->selectAll();
    pwd->insert(password);  // raises the password-edited event as typing does
  }
  static QString Text(QWidget* dlg, const char* name) {
    QWidget* w = uitest::FindElement(dlg, name);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
  }
  // Waits (pumping) until pred.
  template <class Pred>
  static bool Until(double seconds, Pred pred) {
    auto start = std::chrono::steady_clock::now();
    while (!pred()) {
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) return false;
      uitest::Pump(20);
    }
    return true;
  }
  std::string AllRequests() {
    std::string all;
    for (const Json::Value& r : server.Log().isArray() ? server.Log() : Json::Value())
      all += r["rawpath"].asString() + " " + PlatformServer::Body(r) + "\n";
    return all;
  }

  testbed::TempDir config;
  servicetest::ProgramFolder folder;
  servicetest::RecordingReports reports;
  PlatformServer server;
  LIVERECORDSETTING setting;
  CLoginView view;
  Listener listener;
  std::unique_ptr<CLoginApp> app;
  QWidget* main = nullptr;
  ComPtr<IYxWin> mainWin;
};

}  // namespace

TEST_F(LoginDialogsTest, PasswordDialogOutcomesTable) {
  struct Row {
    const char* name;
    QString account, password;
    const char* error;  // "" : success
    bool requestSent;
  } rows[] = {
      {"empty account", "", "orvtest-pass", "请输入帐号！", false},
      {"empty password", "orvtest", "", "请输入密码！", false},
      {"wrong password", "orvtest", "wrong-password", "登录失败：帐号或密码错误！", true},
      {"unknown account", "nobody", "whatever", "登录失败：帐号或密码错误！", true},
      {"success", "orvtest", "orvtest-pass", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.Reset();
    listener.logins.clear();
    const size_t before = server.Requests("/sso/login").size();
    bool btnEnabled = false, dlgOpen = true;
    QString error;
    HWND openDuring = 0;
    uitest::Later([&] {
      QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
      if (!dlg) return;
      openDuring = UiShared::GetOpenDlg();
      Type(dlg, row.account, row.password);
      uitest::ClickElement(dlg, "loginbtn");
      QPointer<QWidget> guard(dlg);
      if (*row.error)
        Until(10, [&] { return guard && uitest::FindElement(dlg, "ErrorInfo")->isVisible(); });
      else
        Until(10, [&] { return !guard || !dlg->isVisible(); });
      dlgOpen = guard && dlg->isVisible();
      if (dlgOpen) {
        error = Text(dlg, "ErrorInfo");
        btnEnabled = uitest::FindElement(dlg, "loginbtn")->isEnabled();
        dlg->close();
      }
    });
    App().ShowLoginDlg();
    EXPECT_NE(openDuring, 0u);
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);
    EXPECT_EQ(server.Requests("/sso/login").size() > before, row.requestSent);
    if (*row.error) {
      EXPECT_EQ(error.toStdString(), row.error);
      EXPECT_TRUE(btnEnabled);
      EXPECT_TRUE(listener.logins.empty());
    } else {
      EXPECT_FALSE(dlgOpen);
      ASSERT_EQ(listener.logins.size(), 1u);
      EXPECT_EQ(listener.logins[0].first, "Quilsta测试");
      EXPECT_EQ(listener.logins[0].second, kUid);
    }
    uitest::DeleteClosedWindows();
  }
  // The password is in no log, report or request.
  for (const std::string& secret : {std::string("orvtest-pass"), std::string("wrong-password")}) {
    EXPECT_EQ(folder.Log().find(secret), std::string::npos);
    EXPECT_EQ(AllRequests().find(secret), std::string::npos);
    for (auto& [code, text] : reports.All()) EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

TEST_F(LoginDialogsTest, CheckBoxRulesAndTheSavedStateOfAccounts) {
  // No saved accounts: cue text, both boxes checked, empty password; the box rules hold.
  struct Seen {
    QString cue;
    bool save = false, autol = false, saveAfterUncheck = true, autoAfterUncheck = true, saveAfterAuto = false;
    QString pwd;
  } seen;
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
    if (!dlg) return;
    auto* combo = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "cmbaccount"));
    seen.cue = combo->lineEdit()->placeholderText();
    auto* save = qobject_cast<QCheckBox*>(uitest::FindElement(dlg, "savepwd"));
    auto* autol = qobject_cast<QCheckBox*>(uitest::FindElement(dlg, "autologin"));
    seen.save = save->isChecked();
    seen.autol = autol->isChecked();
    seen.pwd = qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "editpwd"))->text();
    uitest::ClickWidget(save);  // unchecks both
    seen.saveAfterUncheck = save->isChecked();
    seen.autoAfterUncheck = autol->isChecked();
    uitest::ClickWidget(autol);  // checks both
    seen.saveAfterAuto = save->isChecked();
    EXPECT_EQ(qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "editpwd"))->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Text(dlg, "signup").toStdString(), "注册帐号");
    EXPECT_EQ(Text(dlg, "retrieve").toStdString(), "忘记密码");
    dlg->close();
  });
  App().ShowLoginDlg();
  EXPECT_EQ(seen.cue.toStdString(), "请输入Miv号");
  EXPECT_TRUE(seen.save);
  EXPECT_TRUE(seen.autol);
  EXPECT_TRUE(seen.pwd.isEmpty());
  EXPECT_FALSE(seen.saveAfterUncheck);
  EXPECT_FALSE(seen.autoAfterUncheck);
  EXPECT_TRUE(seen.saveAfterAuto);
}

TEST_F(LoginDialogsTest, RememberedAccountLogsInWithItsStoredCredential) {
  // A first login with "remember" stores the account and its credential.
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
    Type(dlg, "orvtest", "orvtest-pass");
    uitest::ClickElement(dlg, "loginbtn");
  });
  App().ShowLoginDlg();
  ASSERT_EQ(listener.logins.size(), 1u);
  EXPECT_EQ(App().GetAutoLoginFlag(), 1);
  App().Logout();
  app.reset();

  // The next dialog offers it: masked password, both boxes checked; loginbtn without touching
  // the password sends the stored token, not a digest.
  QString pwd, account;
  bool save = false;
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
    account = qobject_cast<QComboBox*>(uitest::FindElement(dlg, "cmbaccount"))->currentText();
    pwd = qobject_cast<QLineEdit*>(uitest::FindElement(dlg, "editpwd"))->text();
    save = qobject_cast<QCheckBox*>(uitest::FindElement(dlg, "savepwd"))->isChecked();
    uitest::ClickElement(dlg, "loginbtn");
  });
  App().ShowLoginDlg();
  EXPECT_EQ(account.toStdString(), "orvtest");
  EXPECT_EQ(pwd.toStdString(), "*********");
  EXPECT_TRUE(save);
  ASSERT_EQ(listener.logins.size(), 2u);
  Json::Value last;
  Json::Reader().parse(PlatformServer::Body(server.Requests("/sso/login").back()), last);
  EXPECT_TRUE(last.isMember("token"));
  EXPECT_FALSE(last.isMember("digest"));
}

TEST_F(LoginDialogsTest, PictureCodeNewPictureAndFullWidthDigits) {
  Json::Value acc;
  acc["uid"] = 555001;
  acc["account"] = "picuser";
  acc["password"] = "pic-pass";
  acc["nick"] = "图片用户";
  acc["verify_code"] = "1234";
  acc["verify_pic64"] = PlatformServer::Base64(Png(100, 40));
  acc["grants"] = Json::Value(Json::arrayValue);
  ASSERT_TRUE(server.SetAccount(acc));

  std::vector<bool> shown;
  std::vector<HWND> openDuringCode;
  int frames = 0;
  // Answers each picture frame once it is the modal window; never waits inside a handler, so
  // the frame's own loop can end and the next frame can open.
  QWidget* answered = nullptr;
  std::function<void()> answer = [&] {
    QWidget* frame = uitest::FindModalWindow("LoginVerifyDlg", 0);
    if (!frame || frame == answered || !frame->isVisible()) {
      if (frames < 2) uitest::Later(answer, 20);
      return;
    }
    answered = frame;
    ++frames;
    openDuringCode.push_back(UiShared::GetOpenDlg());
    auto* pic = qobject_cast<QLabel*>(uitest::FindElement(frame, "verifypic"));
    shown.push_back(pic && !pic->pixmap().isNull());
    EXPECT_EQ(Text(frame, "nextpic").toStdString(), "看不清，换一张");
    if (frames == 1) {
      uitest::Later(answer, 20);
      uitest::ClickElement(frame, "nextpic");  // a new picture, then the code
    } else {
      qobject_cast<QLineEdit*>(uitest::FindElement(frame, "verifycode"))->setText(QStringLiteral("１２３４"));
      uitest::ClickElement(frame, "ok");
    }
  };
  HWND loginDlgHandle = 0;
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
    loginDlgHandle = UiShared::GetOpenDlg();
    Type(dlg, "picuser", "pic-pass");
    uitest::Later(answer, 10);
    uitest::ClickElement(dlg, "loginbtn");
  });
  App().ShowLoginDlg();
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(shown, (std::vector<bool>{true, true}));
  // Over a login dialog the picture frame leaves the record to the login dialog.
  for (HWND h : openDuringCode) EXPECT_EQ(h, loginDlgHandle);
  ASSERT_EQ(listener.logins.size(), 1u);
  EXPECT_EQ(listener.logins[0].second, 555001u);

  auto reqs = server.Requests("/sso/login");
  ASSERT_EQ(reqs.size(), 3u);
  Json::Value second, third;
  Json::Reader().parse(PlatformServer::Body(reqs[1]), second);
  Json::Reader().parse(PlatformServer::Body(reqs[2]), third);
  EXPECT_FALSE(second.isMember("verify_key"));  // asked again: a new key and picture
  EXPECT_EQ(third["verify_code"].asString(), "1234");
  EXPECT_TRUE(third.isMember("verify_key"));
}

TEST_F(LoginDialogsTest, OversizedPicturesShowEmptyAndTheCodeCanStillBeTyped) {
  struct Row {
    const char* name;
    std::string bytes;
    bool shown;
  } rows[] = {
      {"small picture", Png(120, 48), true},
      {"too many pixels", Png(2000, 1200), false},
      {"over 1 MB", Png(100, 40) + std::string(1100000, '\0'), false},
      {"not a picture", "no picture here", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CLoginValidateCodeFrame frame;
    frame.SetVerifyPic(reinterpret_cast<const BYTE*>(row.bytes.data()), static_cast<int>(row.bytes.size()));
    uitest::Later([&] {
      QWidget* w = uitest::FindModalWindow("LoginVerifyDlg", 3000);
      if (!w) return;
      qobject_cast<QLineEdit*>(uitest::FindElement(w, "verifycode"))->setText("ab12");
      uitest::ClickElement(w, "ok");
    });
    frame.DoModal(nullptr);
    EXPECT_EQ(frame.PictureShown(), row.shown);
    EXPECT_EQ(frame.Code().str(), u"ab12");
    EXPECT_FALSE(frame.IsCancelled());
    EXPECT_EQ(UiShared::GetOpenDlg(), 0u);  // without a parent it took and cleared the record
    uitest::DeleteClosedWindows();
  }
}

TEST_F(LoginDialogsTest, QuickLoginButtonsAndTheOtherAccountLink) {
  struct Row {
    size_t count;
    std::vector<std::string> texts;  // btn_1..btn_4, "" hidden
    int press;                       // button index pressed
    bool opensPasswordDlg;
  } rows[] = {
      {1, {"> 甲(1001)", "使用其他帐号登录 >", "", ""}, 1, true},
      {3, {"> 甲(1001)", "> 乙(1002)", "> 丙(1003)", "使用其他帐号登录 >"}, 3, true},
      {4, {"> 甲(1001)", "> 乙(1002)", "> 丙(1003)", "使用其他帐号登录 >"}, 3, true},
      {2, {"> 甲(1001)", "> 乙(1002)", "使用其他帐号登录 >", ""}, 0, false},
  };
  const char16_t* nicks[] = {u"甲", u"乙", u"丙", u"丁"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    std::vector<QUICK_LOGIN_INFO> list;
    for (size_t i = 0; i < row.count; ++i) list.push_back({CKrStringW(nicks[i]), static_cast<DWORD>(1001 + i)});
    std::vector<std::string> texts;
    bool underline = false, passwordShown = false;
    uitest::Later([&] {
      QWidget* dlg = uitest::FindModalWindow("OnlineDlg", 3000);
      if (!dlg) return;
      for (const char* name : {"btn_1", "btn_2", "btn_3", "btn_4"}) {
        QWidget* b = uitest::FindElement(dlg, name);
        texts.push_back(b->isVisible() ? Text(dlg, name).toStdString() : "");
        if (Text(dlg, name) == QStringLiteral("使用其他帐号登录 >")) underline = b->font().underline();
      }
      uitest::Later([&] {
        if (QWidget* pwd = uitest::FindModalWindow("LoginDlg", 1500)) {
          passwordShown = true;
          pwd->close();
        }
      });
      uitest::ClickElement(dlg, (std::string("btn_") + std::to_string(row.press + 1)).c_str());
      if (dlg->isVisible()) dlg->close();
    });
    view.ShowLoginOnlineDlg(App(), list);
    EXPECT_EQ(texts, row.texts);
    EXPECT_TRUE(underline);
    EXPECT_EQ(passwordShown, row.opensPasswordDlg);
    uitest::DeleteClosedWindows();
  }
}

TEST_F(LoginDialogsTest, StalledAuthorisationKeepsTheWindowPaintingAndEndsUnreachable) {
  for (const char* port : {"auth", "auth_bk", "auth_third"}) ASSERT_TRUE(server.SetPortMode(port, "stall", 2, 30));
  // A UI-thread timer measures the longest gap while the login runs.
  QTimer ticker;
  auto last = std::chrono::steady_clock::now();
  double maxGapMs = 0;
  bool running = false;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    auto now = std::chrono::steady_clock::now();
    if (running) maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  ticker.start(20);
  bool disabledDuring = true;
  double seconds = 0;
  uitest::Later([&] {
    QWidget* dlg = uitest::FindModalWindow("LoginDlg", 3000);
    Type(dlg, "orvtest", "orvtest-pass");
    QPointer<QWidget> btn = uitest::FindElement(dlg, "loginbtn");
    running = true;
    last = std::chrono::steady_clock::now();
    auto start = last;
    uitest::ClickWidget(btn);
    Until(15, [&] {
      if (btn && btn->isVisible() && btn->isEnabled()) disabledDuring = false;
      return !listener.logins.empty();
    });
    running = false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  App().ShowLoginDlg();
  ASSERT_EQ(listener.logins.size(), 1u);
  EXPECT_TRUE(disabledDuring);
  EXPECT_LT(maxGapMs, 200.0);
  EXPECT_LT(seconds, 12.0);
  EXPECT_EQ(App().GetLivePermission(), 0);
  EXPECT_EQ(App().GetAuthUnreachable(), 1);
}
