// The login controller against the real sign-on library and the platform emulator.
#include "app/core/LoginApp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/TebWebApi.h"
#include "app/core/UsageReport.h"
#include "app/core/tests/ServiceTestSupport.h"
#include "outside/passgate/tests/PassgateDriver.h"
#include "testbed/common/HostileJson.h"
#include "platform/crypto/digest.h"
#include "platform/win/text.h"

using namespace servicetest;
using testbed::PlatformServer;

namespace {

constexpr DWORD kUid = PlatformServer::kUid;
constexpr const char* kToken = "tok-123456789";

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "app_core_login_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the UI thread's events until pred holds or seconds pass.
template <class Pred>
bool Pump(double seconds, Pred pred) {
  App();
  auto start = Clock::now();
  while (!pred()) {
    if (Seconds(start) > seconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string U8(const CKrStringW& s) { return platform::Utf16ToUtf8(s.str()); }

std::string Md5Hex(const std::string& bytes) { return platform::crypto::HexLower(platform::crypto::Md5(bytes)); }

// The dialogs: each Show runs its script, then waits as a modal dialog would until it is
// closed or shows an error.
struct FakeView : ILoginView {
  void ShowLoginDlg(CLoginApp& app) override {
    ++passwordShown;
    Modal([&] {
      if (onPassword) onPassword(app);
    });
  }
  void ShowLoginOnlineDlg(CLoginApp& app, const std::vector<QUICK_LOGIN_INFO>& list) override {
    ++quickShown;
    candidates = list;
    Modal([&] {
      if (onQuick) onQuick(app);
    });
  }
  int ShowValidateCode(const BYTE* picture, UINT size, CKrStringW* out) override {
    ++codeShown;
    this->picture.assign(reinterpret_cast<const char*>(picture ? picture : reinterpret_cast<const BYTE*>("")), size);
    if (newPictures > 0) {
      --newPictures;
      return VERIFY_NEW_PICTURE;
    }
    *out = code;
    return code.IsEmpty() ? VERIFY_CANCELLED : VERIFY_CODE_ENTERED;
  }
  void ShowLoginError(const CKrStringW& text) override { errors.push_back(U8(text)); }
  void CloseLoginDlg() override {
    ++closes;
    closed = true;
  }
  void MessageBox(const CKrStringW& text, const CKrStringW& title) override {
    boxes.push_back(U8(text) + "|" + U8(title));
  }
  template <class Fn>
  void Modal(Fn script) {
    closed = false;
    const size_t errorsBefore = errors.size();
    script();
    Pump(20, [&] { return closed || errors.size() > errorsBefore; });
  }

  std::function<void(CLoginApp&)> onPassword, onQuick;
  CKrStringW code;
  int newPictures = 0;  // the next calls that ask for another picture
  std::string picture;
  std::vector<QUICK_LOGIN_INFO> candidates;
  std::vector<std::string> errors, boxes;
  int passwordShown = 0, quickShown = 0, codeShown = 0, closes = 0;
  bool closed = false;
};

struct FakeListener : ILoginListener {
  void OnLoginSuccess(const WCHAR* nick, DWORD account) override {
    logins.push_back({platform::Utf16ToUtf8(nick ? nick : u""), account});
    threads.push_back(std::this_thread::get_id());
  }
  void OnLogoutSuccess() override { ++logouts; }
  std::vector<std::pair<std::string, DWORD>> logins;
  std::vector<std::thread::id> threads;
  int logouts = 0;
};

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(CServicesSettings::Instance().Load(server.servicesIni()));
    memset(&setting, 0, sizeof setting);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  std::unique_ptr<CLoginApp> MakeApp() {
    auto app = std::make_unique<CLoginApp>();
    app->SetSSOLibraryPath(passgatetest::LibraryPath());
    app->SetView(&view);
    app->SetListener(&listener);
    app->SetLiveRecordSetting(&setting);
    app->SetMainWnd(0x80000001u);
    app->Init();
    return app;
  }
  // The password dialog with a login typed in; true when the dialog closed after a success.
  bool LoginPassword(CLoginApp& app, const std::u16string& account, const std::u16string& password,
                     bool remember = false) {
    view.onPassword = [&](CLoginApp& a) {
      a.SetRememberFlag(remember);
      BOOL saved = FALSE;
      CKrStringW shown;
      a.GetSavedAccountInfo(CKrBSTR(account.c_str()), &saved, &shown);
      EXPECT_TRUE(a.LoginWithPassword(CKrBSTR(account.c_str()), CKrBSTR(password.c_str())));
    };
    const int closes = view.closes;
    app.ShowLoginDlg();
    return view.closes > closes;
  }
  std::string Miv() const {
    return platform::Utf16ToUtf8(std::u16string(setting.UserInfo.szMiv, platform::WStrLen(setting.UserInfo.szMiv, 30)));
  }
  Json::Value LastSignOn() {
    auto reqs = server.Requests("/sso/login");
    Json::Value v;
    if (!reqs.empty()) Json::Reader().parse(PlatformServer::Body(reqs.back()), v);
    return v;
  }
  // The account data of a login notification, made by the component.
  ComPtr<IPgData> AccountData(const std::string& ticket) {
    if (!objects) objects = passgatetest::CreateApi();
    ComPtr<IPgData> data, info;
    objects->CreateData(&data);
    objects->CreateData(&info);
    info->SetBytes(u"bufServiceTicket", reinterpret_cast<const BYTE*>(ticket.data()), static_cast<UINT>(ticket.size()));
    data->SetData(u"SSO_Account_ServiceInfo", info);
    return data;
  }
  std::vector<std::string> Reports302() {
    std::vector<std::string> out;
    for (auto& [code, text] : reports.All())
      if (code == REPORT_LIVE_AUTH) out.push_back(text);
    return out;
  }

  testbed::TempDir config;
  ProgramFolder folder;
  PlatformServer server;
  RecordingReports reports;
  LIVERECORDSETTING setting;
  FakeView view;
  FakeListener listener;
  ComPtr<IPassgateApi> objects;
};

}  // namespace

TEST_F(LoginTest, PasswordLoginEndsInTheSuccessMessageWithTheChannel) {
  auto app = MakeApp();
  ASSERT_TRUE(app->HasApi());
  ASSERT_TRUE(LoginPassword(*app, u"orvtest", u"orvtest-pass"));
  ASSERT_EQ(listener.logins.size(), 1u);
  EXPECT_EQ(listener.logins[0].first, "Quilsta测试");
  EXPECT_EQ(listener.logins[0].second, kUid);
  EXPECT_EQ(listener.threads[0], std::this_thread::get_id());
  EXPECT_EQ(app->GetLoginMode(), CLoginApp::LOGIN_MODE_PASSWORD);
  EXPECT_EQ(app->GetLivePermission(), 1);
  EXPECT_EQ(app->GetLevel(), 3);
  EXPECT_EQ(setting.UserInfo.StreamID, 12345u);
  EXPECT_EQ(Miv(), "123456789");
  EXPECT_EQ(platform::Utf16ToUtf8(app->GetAccountText().View()), "123456789");
  EXPECT_EQ(Reports302(), std::vector<std::string>{"login verify success"});
  EXPECT_NE(folder.Log().find("login verify succeess, miv = 123456789, usrid=12345, level=3"), std::string::npos);

  // The authorisation body, byte for byte, and its query.
  auto auth = server.Requests("/req_prog_auth");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0]["port"].asString(), "auth");
  const std::string ticket = PlatformServer::kTicket;
  std::string expected("orvkey\0\0", 8);
  expected += std::string(12, '\0');
  expected += std::string(1, char(ticket.size())) + std::string(3, '\0') + ticket;
  EXPECT_EQ(PlatformServer::Body(auth[0]), expected);
  EXPECT_EQ(auth[0]["params"]["uid"].asString(), "123456789");
  EXPECT_EQ(auth[0]["params"]["app_ver"].asString(), "2.1.5.37");
}

TEST_F(LoginTest, DigestIsTheMd5OfTheFirstSixteenGbkBytes) {
  struct Row {
    std::u16string password;
    std::string gbkBytes;  // the first 16 GBK bytes, written out
  } rows[] = {
      {u"abcdefghijklmnopqrst", "abcdefghijklmnop"},
      {u"中文密码abcdefghijklmnop", "\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB" "abcdefgh"},
      {u"短", "\xB6\xCC"},
      {u"pw😀ก?", "pw???"},
  };
  auto app = MakeApp();
  unsigned uid = 5000;
  for (const Row& row : rows) {
    const std::string name = "user" + std::to_string(uid);
    SCOPED_TRACE(name);
    Json::Value acc;
    acc["uid"] = ++uid;
    acc["account"] = name;
    acc["password"] = platform::Utf16ToUtf8(row.password);
    ASSERT_TRUE(server.SetAccount(acc));
    EXPECT_TRUE(LoginPassword(*app, platform::Utf8ToUtf16(name), row.password));
    EXPECT_EQ(LastSignOn()["digest"].asString(), Md5Hex(row.gbkBytes));
    ASSERT_FALSE(listener.logins.empty());
    EXPECT_EQ(listener.logins.back().second, uid);
  }
}

// What the authorisation answers decides the channel, the level and report 302.
TEST_F(LoginTest, AuthorisationAnswerDecidesTheChannel) {
  struct Row {
    const char* name;
    const char* grants;  // JSON proglist, or null with errcode
    int errcode;
    int verify;          // LiveLoginVerify's result
    int count;
    int permission;
    DWORD streamId;
    int level;
    const char* report;
  } rows[] = {
      {"skip 10000", R"([{"progid":"10000","level":1},{"progid":"12345","level":2}])", 0, 0, 2, 1, 12345, 2,
       "login verify success"},
      {"10001 alone", R"([{"progid":"10001","level":1}])", 0, 0, 1, 0, 0, -1, "login verify failed"},
      {"first four only",
       R"([{"progid":"10000"},{"progid":"10001"},{"progid":"10000"},{"progid":"10001"},{"progid":"555"},{"progid":"666"}])",
       0, 0, 4, 0, 0, -1, "login verify failed"},
      {"errcode 5", nullptr, 5, -3, 0, 0, 0, -1, "login verify failed"},
      {"not a number", R"([{"progid":"abc","level":4}])", 0, 0, 1, 0, 0, -1, "login verify failed"},
      {"no progid", R"([{"level":4}])", 0, 0, 1, 0, 0, -1, "login verify failed"},
      {"number with junk", R"([{"progid":"12a"}])", 0, 0, 1, 0, 0, -1, "login verify failed"},
      {"no level", R"([{"progid":"777"}])", 0, 0, 1, 1, 777, 0, "login verify success"},
  };
  auto app = MakeApp();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Json::Value acc;
    acc["uid"] = kUid;
    Json::Reader().parse(row.grants ? row.grants : "[]", acc["grants"]);
    if (row.errcode) acc["errcode"] = row.errcode;
    ASSERT_TRUE(server.SetAccount(acc));
    memset(&setting, 0, sizeof setting);
    const size_t before = Reports302().size();

    CLiveLoginVerify& verify = app->GetLiveLoginVerify();
    std::vector<BYTE> body = BuildLiveAuthBody(reinterpret_cast<const BYTE*>(PlatformServer::kTicket),
                                               static_cast<DWORD>(strlen(PlatformServer::kTicket)));
    EXPECT_EQ(verify.LiveLoginVerify(kUid, body.data(), static_cast<int>(body.size())), row.verify);
    EXPECT_EQ(verify.GetCount(), row.count);

    app->LiveAuthProcess(AccountData(PlatformServer::kTicket), kUid);
    EXPECT_EQ(app->GetLivePermission(), row.permission);
    EXPECT_EQ(setting.UserInfo.StreamID, row.streamId);
    if (row.permission) {
      EXPECT_EQ(app->GetLevel(), row.level);
    }
    auto sent = Reports302();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), row.report);
  }
  EXPECT_NE(folder.Log().find("login verify failed, have no auth"), std::string::npos);
  EXPECT_NE(folder.Log().find("login verify failed, invalid ID = 10001"), std::string::npos);
  EXPECT_NE(folder.Log().find("login verify muti channel failed, no invalid usrid"), std::string::npos);
  // Outside the four entries there is nothing.
  EXPECT_EQ(app->GetLiveLoginVerify().GetProgId(4), 10000);
  EXPECT_EQ(app->GetLiveLoginVerify().GetLevel(4), 0);
}

TEST_F(LoginTest, AuthorisationHostsAreTriedInOrder) {
  struct Row {
    std::vector<std::string> down;
    const char* answeredOn;  // port name, or null when none answers
    int third;
    const char* report;
  } rows[] = {
      {{"auth"}, "auth_bk", 0, "login verify success"},
      {{"auth", "auth_bk"}, "auth_third", 1, "login verify success, Access verify server ip"},
      {{"auth", "auth_bk", "auth_third"}, nullptr, 0, "login acess Cgi  failed"},
  };
  auto app = MakeApp();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.report);
    ASSERT_TRUE(server.Reset());
    for (const auto& port : row.down) ASSERT_TRUE(server.SetPortMode(port, "down"));
    memset(&setting, 0, sizeof setting);
    app->LiveAuthProcess(AccountData(PlatformServer::kTicket), kUid);
    EXPECT_EQ(app->GetLiveLoginVerify().GetThirdIpAnswered(), row.third);
    EXPECT_EQ(app->GetLivePermission(), row.answeredOn ? 1 : 0);
    EXPECT_EQ(app->GetAuthUnreachable(), row.answeredOn ? 0 : 1);
    EXPECT_EQ(Reports302().back(), row.report);
    auto reqs = server.Requests("/req_prog_auth");
    if (row.answeredOn) {
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0]["port"].asString(), row.answeredOn);
    } else {
      EXPECT_TRUE(reqs.empty());
    }
  }
  const std::string third = "Access the cgi[" + server.host("auth_third") + "/req_prog_auth?rsptype=json&uid=123456789";
  EXPECT_NE(folder.Log().find(third), std::string::npos);
}

// A primary that takes the connection and never answers costs at most its 3 s.
TEST_F(LoginTest, StalledPrimaryMovesOnWithinItsTimeOut) {
  auto app = MakeApp();
  ASSERT_TRUE(server.SetPortMode("auth", "stall", 0, 30));
  auto start = Clock::now();
  app->LiveAuthProcess(AccountData(PlatformServer::kTicket), kUid);
  const double took = Seconds(start);
  EXPECT_EQ(app->GetLivePermission(), 1);
  auto reqs = server.Requests("/req_prog_auth");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["port"].asString(), "auth");
  EXPECT_EQ(reqs[1]["port"].asString(), "auth_bk");
  EXPECT_LT(reqs[1]["t"].asDouble() - reqs[0]["t"].asDouble(), 3.5);
  EXPECT_GT(took, 2.5);
}

// A redirect answer is the answer: the ticket is not posted to the new address.
TEST_F(LoginTest, RedirectDoesNotRepostTheTicket) {
  auto app = MakeApp();
  Json::Value redirect = PlatformServer::Preset("redirect");
  redirect["location"] = server.url("web", "/req_prog_auth?rsptype=json&uid=123456789");
  redirect["status"] = 307;
  ASSERT_TRUE(server.Sticky("/req_prog_auth", redirect));
  app->LiveAuthProcess(AccountData(PlatformServer::kTicket), kUid);
  EXPECT_EQ(app->GetLivePermission(), 0);
  EXPECT_EQ(Reports302().back(), "login parse Cgi ret failed");
  auto reqs = server.Requests("/req_prog_auth");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["port"].asString(), "auth");
}

TEST_F(LoginTest, FailuresShowTheirTextInThePasswordDialog) {
  auto app = MakeApp();
  EXPECT_FALSE(LoginPassword(*app, u"orvtest", u"wrong-pass"));
  ASSERT_TRUE(server.SetPortMode("signon", "down"));
  EXPECT_FALSE(LoginPassword(*app, u"orvtest", u"orvtest-pass"));
  EXPECT_EQ(view.errors, (std::vector<std::string>{"登录失败：帐号或密码错误！", "登录失败：网络异常！"}));
  EXPECT_TRUE(listener.logins.empty());
  EXPECT_NE(folder.Log().find("login failed ! errotype = 3"), std::string::npos);
  EXPECT_NE(folder.Log().find("login failed ! errotype = 1"), std::string::npos);
  EXPECT_TRUE(server.Requests("/req_prog_auth").empty());
}

TEST_F(LoginTest, VerificationCodeGoesOnWithTheLogin) {
  struct Row {
    std::u16string code;
    int newPictures;    // "another picture" first, that many times
    const char* error;  // null: the login succeeds
  } rows[] = {{u"1234", 0, nullptr},
              {u"", 0, "登录失败：用户取消登录！"},
              {u"9999", 0, "登录失败：帐号或密码错误！"},
              {u"1234", 2, nullptr},
              {u"", 1, "登录失败：用户取消登录！"}};
  Json::Value acc;
  acc["uid"] = kUid;
  acc["verify_code"] = "1234";
  ASSERT_TRUE(server.SetAccount(acc));
  auto app = MakeApp();
  for (const Row& row : rows) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.code));
    view.code = CKrStringW(row.code);
    view.newPictures = row.newPictures;
    const size_t logins = listener.logins.size(), errors = view.errors.size();
    const size_t requests = server.Requests("/sso/login").size();
    const int shown = view.codeShown;
    EXPECT_EQ(LoginPassword(*app, u"orvtest", u"orvtest-pass"), row.error == nullptr);
    EXPECT_EQ(view.codeShown, shown + 1 + row.newPictures);
    // Each new picture is the waiting login asked again without its key; the code goes with it.
    auto reqs = server.Requests("/sso/login");
    ASSERT_EQ(reqs.size(), requests + 1 + row.newPictures + (row.code.empty() ? 0 : 1));
    for (size_t i = requests; i < reqs.size(); ++i) {
      Json::Value body;
      Json::Reader().parse(PlatformServer::Body(reqs[i]), body);
      const bool last = i + 1 == reqs.size() && !row.code.empty();
      EXPECT_EQ(body.isMember("verify_key"), last);
      EXPECT_EQ(body.isMember("verify_code"), last);
    }
    EXPECT_EQ(view.picture.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    if (row.error) {
      ASSERT_EQ(view.errors.size(), errors + 1);
      EXPECT_EQ(view.errors.back(), row.error);
    } else {
      EXPECT_EQ(listener.logins.size(), logins + 1);
    }
  }
}

// Remembered logins keep the service's token, never the password or its digest; the next run
// logs in with the token alone.
TEST_F(LoginTest, StoredCredentialIsATokenInAPrivateFile) {
  {
    auto app = MakeApp();
    ASSERT_TRUE(LoginPassword(*app, u"orvtest", u"orvtest-pass", true));
  }
  const std::string store = config.file("orv/passgate/accounts.json");
  struct stat st {};
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string stored = config.read("orv/passgate/accounts.json");
  EXPECT_NE(stored.find(PlatformServer::Base64(kToken)), std::string::npos);

  auto app = MakeApp();
  EXPECT_EQ(app->GetAccountNames().size(), 1u);
  BOOL saved = FALSE;
  CKrStringW shown;
  EXPECT_TRUE(app->GetSavedAccountInfo(CKrBSTR(u"orvtest"), &saved, &shown));
  EXPECT_TRUE(saved);
  EXPECT_EQ(U8(shown), "*********");
  EXPECT_FALSE(app->GetSavedAccountInfo(CKrBSTR(u"nobody"), &saved, &shown));
  EXPECT_EQ(app->GetCredentialType(), kCredTypePassword);

  app->AutoLoginWithSavedPwd();
  ASSERT_TRUE(Pump(20, [&] { return listener.logins.size() == 2; }));
  EXPECT_EQ(app->GetLoginMode(), CLoginApp::LOGIN_MODE_SAVED);
  EXPECT_EQ(app->GetAutoLoginFlag(), 1);
  Json::Value sent = LastSignOn();
  EXPECT_EQ(sent["token"].asString(), kToken);
  EXPECT_FALSE(sent.isMember("digest"));

  // Nothing secret anywhere on our side: logs, store, sessions, reports.
  const std::string digest = Md5Hex(std::string(PlatformServer::kPassword).substr(0, 16));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  const auto raw = platform::crypto::Md5(std::string(PlatformServer::kPassword).substr(0, 16));
  std::string everything = ProgramFolder::LogText();
  for (const auto& e : std::filesystem::recursive_directory_iterator(config.path())) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    everything += std::string(std::istreambuf_iterator<char>(in), {});
  }
  for (auto& [code, text] : reports.All()) everything += text;
  for (const std::string& secret : {std::string(PlatformServer::kPassword), digest, upper,
                                    std::string(reinterpret_cast<const char*>(raw.data()), raw.size()),
                                    PlatformServer::Base64(std::string(reinterpret_cast<const char*>(raw.data()), 16))}) {
    EXPECT_EQ(everything.find(secret), std::string::npos);
  }

  app->DeleteAccount(CKrBSTR(u"orvtest"));
  auto again = MakeApp();
  EXPECT_TRUE(again->GetAccountNames().empty());
}

// Another client's session offers a quick login; a second notification for the same account
// does not save it twice.
TEST_F(LoginTest, QuickLoginThroughAnotherClientsSession) {
  auto other = MakeApp();
  ASSERT_TRUE(LoginPassword(*other, u"orvtest", u"orvtest-pass"));
  view.onPassword = nullptr;

  auto app = MakeApp();
  view.onQuick = [&](CLoginApp& a) {
    ASSERT_EQ(view.candidates.size(), 1u);
    EXPECT_EQ(U8(view.candidates[0].nick), "Quilsta测试");
    EXPECT_EQ(view.candidates[0].account, kUid);
    EXPECT_TRUE(a.QuickLogin(CKrBSTR(u"orvtest")));
  };
  app->StartLogin();
  EXPECT_EQ(view.quickShown, 1);
  ASSERT_EQ(listener.logins.size(), 2u);
  EXPECT_EQ(app->GetLoginMode(), CLoginApp::LOGIN_MODE_QUICK);
  EXPECT_TRUE(LastSignOn().isMember("session"));
  EXPECT_TRUE(app->IsAccountSaved(kUid));

  app->StartLogin();
  ASSERT_EQ(listener.logins.size(), 3u);
  auto fresh = MakeApp();
  EXPECT_EQ(fresh->GetAccountNames().size(), 1u);
}

// Logout clears the channel: the next start announcement carries address 0.
TEST_F(LoginTest, LogoutClearsTheChannel) {
  auto app = MakeApp();
  ASSERT_TRUE(LoginPassword(*app, u"orvtest", u"orvtest-pass"));
  ASSERT_EQ(setting.UserInfo.StreamID, 12345u);
  app->Logout();
  EXPECT_EQ(listener.logouts, 1);
  EXPECT_EQ(setting.UserInfo.StreamID, 0u);
  EXPECT_EQ(Miv(), "");
  EXPECT_EQ(app->GetLivePermission(), 0);
  EXPECT_EQ(app->GetLevel(), -1);
  EXPECT_TRUE(app->GetAccountText().IsEmpty());
  EXPECT_FALSE(server.State()["sessions"].isMember(std::to_string(kUid)));

  CTebWebApi web(CServicesSettings::Instance());
  web.SetFileDir(folder.tmp.dir());
  web.SetUser(kUid, setting.UserInfo.StreamID);
  int err = 0;
  web.PostLiveInfoToTeb(TRUE, &err);
  auto reqs = server.Requests("/API/MivPlaySynchronization/Index");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_NE(("&" + reqs[0]["query"].asString() + "&").find("&BroardCastAddress=0&"), std::string::npos);

  // A session the service has already ended still logs out; a service out of reach does not.
  ASSERT_TRUE(LoginPassword(*app, u"orvtest", u"orvtest-pass"));
  ASSERT_TRUE(server.Reset());
  ASSERT_TRUE(server.SetPortMode("signon", "down"));
  app->Logout();
  EXPECT_EQ(listener.logouts, 1);
  EXPECT_EQ(setting.UserInfo.StreamID, 12345u);
  ASSERT_TRUE(server.SetPortMode("signon", "up"));
  app->Logout();
  EXPECT_EQ(listener.logouts, 2);
  EXPECT_EQ(setting.UserInfo.StreamID, 0u);
}

TEST_F(LoginTest, MissingComponentShowsCreateApiFailedAndIsTriedAgain) {
  auto app = std::make_unique<CLoginApp>();
  app->SetSSOLibraryPath(folder.file("libPassgate.so"));
  app->SetView(&view);
  app->SetListener(&listener);
  app->Init();
  EXPECT_FALSE(app->HasApi());
  EXPECT_FALSE(app->LoginWithPassword(CKrBSTR(u"orvtest"), CKrBSTR(u"orvtest-pass")));
  EXPECT_EQ(view.boxes, (std::vector<std::string>{"Create API Failed!|error", "Create API Failed!|error"}));
  app->SetSSOLibraryPath(passgatetest::LibraryPath());
  view.onPassword = [&](CLoginApp& a) { EXPECT_TRUE(a.LoginWithPassword(CKrBSTR(u"orvtest"), CKrBSTR(u"orvtest-pass"))); };
  app->StartLogin();
  EXPECT_EQ(listener.logins.size(), 1u);
}

TEST_F(LoginTest, HostileAuthorisationAnswersGrantNothing) {
  auto app = MakeApp();
  CLiveLoginVerify& verify = app->GetLiveLoginVerify();
  std::vector<BYTE> body = BuildLiveAuthBody(reinterpret_cast<const BYTE*>(PlatformServer::kTicket),
                                             static_cast<DWORD>(strlen(PlatformServer::kTicket)));
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(server.Sticky("/req_prog_auth", PlatformServer::Answer(h.body)));
    EXPECT_NO_THROW(verify.LiveLoginVerify(kUid, body.data(), static_cast<int>(body.size())));
    EXPECT_EQ(verify.GetCount(), 0);
  }
}
