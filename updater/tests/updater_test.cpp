// The updater's logic in this process: the update check against the platform emulator, the
// package checks, the progress and both windows on a recording view. Nothing here reaches
// the installer step (that ends our programs); the program tests cover it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/core/WebOpener.h"
#include "testbed/common/HostileJson.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/signature.h"
#include "platform/win/text.h"
#include "updater/UpdateApp.h"
#include "updater/UpdateWindows.h"
#include "updater/tests/UpdaterFixture.h"

using namespace updater_test;
using testbed::PlatformServer;
using testbed::TempDir;
using testbed::TestPki;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

class Updater : public UpdaterSuite {
 protected:
  static void SetUpTestSuite() {
    UpdaterSuite::SetUpTestSuite();
    platform::crypto::SetTrustFolder(pki->trustDir());
  }
  static void TearDownTestSuite() {
    platform::crypto::SetTrustFolder("");
    UpdaterSuite::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_TRUE(server->Reset());
    std::filesystem::copy_file(Env("ORV_TEST_DIR") + "/app_core_version_probe", folder.file("OrvLive"));
    folder.write("userinfo.ini", "[Info]\nMiv=123456789\nGUID=AB C&x\n");
    app.m_szProgramFolder = folder.dir();
    app.m_hosts = {server->host("update"), server->host("update_bk")};
    app.m_szInfoHost = server->host("web");
    app.m_settings.stallTimeoutMs = 30000;
    ASSERT_TRUE(CreateUpdateDirectory(app.m_szProgramFolder));
  }

  static std::vector<std::string> SpoolLines(const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(state->file("NefReport/report.spool")));
    for (std::string line; std::getline(in, line);)
      if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }

  TempDir folder;
  CUpdateApp app;
};

// ---------------------------------------------------------------- pure rules

TEST(UpdateProgress, PositionsAndPercentsFollowTheThousandsRule) {
  struct Case {
    uint64_t current, maximum;
    int pos, percent;
  } cases[] = {
      {125000, 250000, 100, 50},  // counted in thousands: 125 * 200 / 250
      {50000, 100000, 100, 50},   // 100,000 itself is not divided
      {999, 1000, 199, 99},
      {1, 1000, 0, 0},
      {250000, 250000, 200, 100},
      {100999, 101000, 198, 99},  // 100 * 200 / 101 in thousands
      {7, 0, 0, 0},               // no size: nothing
      {500, 400, 200, 100},       // more than announced stays at the end
  };
  for (const Case& c : cases) {
    CDownloadProgress p;
    p.OnProgress(c.current, c.maximum);
    EXPECT_EQ(p.Position(), c.pos) << c.current << "/" << c.maximum;
    EXPECT_EQ(p.Percent(), c.percent) << c.current << "/" << c.maximum;
  }
  CDownloadProgress p;
  p.OnProgress(150000, 250000);
  p.OnProgress(100000, 250000);  // never goes back within an attempt
  EXPECT_EQ(p.Position(), 120);
  EXPECT_EQ(p.Percent(), 60);
  p.Reset();
  EXPECT_EQ(p.Position(), 0);
  EXPECT_EQ(p.Percent(), 0);
}

TEST(UpdatePackage, FileNameIsTheLastPartAndBadAddressesAreRefused) {
  struct Case {
    const char* uri;
    const char* name;
  } cases[] = {
      {"http://h/update/OrvLiveSetup.run", "OrvLiveSetup.run"},
      {"http://h/a/b/setup?v=2", "setup?v=2"},
      {"http://h/update/", ""},
      {"http://h/update/../../bin/OrvLive", ""},
      {"http://h/update/..", ""},
      {"http://h/a..b", ""},
      {"http://h/update/.", ""},
      {"http://h/up\ndate/x\r", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CUpdateApp::PackageFileName(c.uri), c.name) << c.uri;
}

TEST_F(Updater, Md5CheckNeedsTheFileAndAMatchingNonEmptyHash) {
  folder.write("Update/pkg", "package bytes");
  const std::string md5 = platform::crypto::HexLower(platform::crypto::Md5(std::string("package bytes")));
  std::string upper = md5;
  for (char& ch : upper) ch = static_cast<char>(toupper(ch));
  struct Case {
    std::string hash, file;
    int result;
  } cases[] = {
      {md5, "Update/pkg", 0},
      {upper, "Update/pkg", 0},
      {"", "Update/pkg", -1},
      {md5.substr(1) + "0", "Update/pkg", -1},
      {md5, "Update/missing", -1},
  };
  for (const Case& c : cases) {
    app.m_szPackageHash = c.hash;
    EXPECT_EQ(app.CheckMd5Result(folder.file(c.file)), c.result) << c.hash << " " << c.file;
  }
}

// ---------------------------------------------------------------- update check

TEST_F(Updater, CheckSendsTheDocumentedQueryToThePrimaryHost) {
  app.CheckUpdate(UPDATE_TYPE_AUTO);
  auto requests = server->Requests("/checkupdate");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["port"].asString(), "update");
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["query"].asString(),
            "proto_ver=1&type=2&pla=0&app_type=0&os_ver=windows&app_ver=2.1.5&app_build_ver=37&miv=123456789"
            "&guid=AB%20C%26x");
  EXPECT_EQ(app.m_nRet, 0);
  EXPECT_EQ(app.m_nUpdateTypeAnswer, -1);

  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  requests = server->Requests("/checkupdate");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1]["query"].asString().find("&type=1&"), std::string::npos);
}

TEST_F(Updater, HostsAreAskedInOrderUntilOneAnswersJsonWithRet) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    BOOL result;
    std::vector<std::string> portsHit;  // ports whose answer arrived, in order
  } cases[] = {
      {"primary down", [] { server->SetPortMode("update", "down"); }, TRUE, {"update_bk"}},
      {"primary not json",
       [] { server->Queue("/checkupdate", PlatformServer::List({PlatformServer::Preset("notjson")})); }, TRUE,
       {"update", "update_bk"}},
      {"both down",
       [] {
         server->SetPortMode("update", "down");
         server->SetPortMode("update_bk", "down");
       },
       FALSE, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server->Reset());
    c.arrange();
    EXPECT_EQ(app.GetUpdateInfo(), c.result) << c.name;
    std::vector<std::string> hit;
    for (const auto& r : server->Requests("/checkupdate"))
      hit.push_back(r["port"].asString());
    EXPECT_EQ(hit, c.portsHit) << c.name;
    if (!c.result) {
      app.ParseUpdateInfo();
      EXPECT_EQ(app.m_nRet, -1) << c.name;
    }
  }
}

TEST_F(Updater, UnreadableVersionSendsNoRequest) {
  std::filesystem::remove(folder.file("OrvLive"));
  folder.write("OrvLive", "not a program");
  app.m_nRet = 0;
  app.m_szPackageUri = "http://x/y";
  EXPECT_FALSE(app.GetUpdateInfo());
  EXPECT_EQ(app.m_nRet, -1);
  EXPECT_TRUE(app.m_szPackageUri.empty());
  EXPECT_TRUE(server->Requests("/checkupdate").empty());
}

TEST_F(Updater, AnswersAreParsedWithTheirLimits) {
  const std::string longUri = "http://h/" + std::string(600, 'a');
  std::u16string longDesc(3000, u'说');
  struct Case {
    std::string body;
    int ret, type;
    std::string uri, version, hash;
    size_t descChars;
  } cases[] = {
      {R"({"ret":0,"update_type":3,"package_uri":"http://h/p","app_version":"2.2.0","package_hash":"AB","app_version_desc":"<b>x</b>"})",
       0, 3, "http://h/p", "2.2.0", "AB", 8},
      {R"({"ret":-2,"update_type":1,"package_uri":"http://h/p","app_version":"2.2.0"})", -2, 1, "", "", "", 0},
      {R"({"ret":"0","update_type":1.5,"package_uri":7})", -1, -1, "", "", "", 0},
      {R"({"ret":1,"update_type":3})", 1, 3, "", "", "", 0},
      {"{\"ret\":0,\"update_type\":1,\"package_uri\":\"" + longUri + "\",\"app_version_desc\":\"" +
           platform::Utf16ToUtf8(longDesc) + "\"}",
       0, 1, longUri.substr(0, kPackageUriMax), "", "", kReleaseNotesMax},
  };
  for (const Case& c : cases) {
    app.m_szResponse = c.body;
    app.ParseUpdateInfo();
    EXPECT_EQ(app.m_nRet, c.ret) << c.body.substr(0, 80);
    EXPECT_EQ(app.m_nUpdateTypeAnswer, c.type) << c.body.substr(0, 80);
    EXPECT_EQ(app.m_szPackageUri, c.uri) << c.body.substr(0, 80);
    EXPECT_EQ(app.m_szVersion, c.version);
    EXPECT_EQ(app.m_szPackageHash, c.hash);
    EXPECT_EQ(app.m_szReleaseNotes.size(), c.descChars);
  }
}

// ---------------------------------------------------------------- windows

struct RecordingOpener : IWebOpener {
  std::vector<std::string> urls;
  bool OpenUrl(const std::string& url) override {
    urls.push_back(url);
    return true;
  }
};

TEST_F(Updater, AutomaticOfferWaitsForTheUserAndCancelLeavesWithoutDownloading) {
  Offer(1, SignedPackage(*pki, "pkg", "maker"));
  app.CheckUpdate(UPDATE_TYPE_AUTO);
  ASSERT_EQ(app.m_nUpdateTypeAnswer, 1);
  CRecordingView view;
  int turns = 0;
  view.onTurn = [&](CRecordingView& v) {
    if (++turns == 30) v.SysClose();  // ignored
    if (turns == 60) v.Press("cancel");
  };
  CAutoUpdateWnd wnd(app, view);
  wnd.DoModal();
  const std::map<std::string, bool> expected = {{"UpdatingTip", false}, {"percent", false}, {"progress", false},
                                                {"checkinfo", false},  {"update", true},   {"cancel", true},
                                                {"updateTip", true}};
  for (const auto& [e, visible] : expected) EXPECT_EQ(view.initial[e], visible) << e;
  EXPECT_EQ(view.timersSet, std::vector<std::string>{"101/200"});
  EXPECT_GE(turns, 60);
  EXPECT_FALSE(wnd.Download().Started());
  EXPECT_EQ(PackageRequests(), 0u);
}

TEST_F(Updater, BadPackagesAreTriedThreeTimesReportedAndNeverRun) {
  const std::string data = FakeInstallerScript();
  struct Case {
    const char* name;
    Package package;
    Json::Value extra;
    const char* logged;
  };
  Json::Value wrongHash(Json::objectValue), emptyHash(Json::objectValue), none(Json::objectValue);
  wrongHash["hash"] = "0123456789abcdef0123456789abcdef";
  emptyHash["hash"] = "";
  std::vector<Case> cases = {
      {"wrong md5", SignedPackage(*pki, data, "maker"), wrongHash, "MD5 check failed!"},
      {"empty hash", SignedPackage(*pki, data, "maker"), emptyHash, "MD5 check failed!"},
      {"foreign signer", SignedPackage(*pki, data, "foreign"), none, "Signature check failed!"},
      {"untrusted root", SignedPackage(*pki, data, "untrusted"), none, "Signature check failed!"},
      {"no signature", Package{data, ""}, none, "Signature check failed!"},
  };
  const std::string out = folder.file("installer.out");
  setenv("ORV_FAKE_INSTALLER_OUT", out.c_str(), 1);
  for (const Case& c : cases) {
    ASSERT_TRUE(server->Reset());
    Offer(UPDATE_TYPE_FORCED, c.package, c.extra);
    app.CheckUpdate(UPDATE_TYPE_AUTO);
    const size_t before = SpoolLines(",701,").size();
    CRecordingView view;
    CAutoUpdateWnd wnd(app, view);
    const auto start = Clock::now();
    wnd.DoModal();  // closes itself once the thread has given up
    EXPECT_LT(Seconds(start), 30.0) << c.name;
    EXPECT_TRUE(wnd.Download().Finished()) << c.name;
    EXPECT_FALSE(wnd.Download().Succeeded()) << c.name;
    EXPECT_EQ(PackageRequests(), 3u) << c.name;
    const auto reports = SpoolLines(",701,");
    ASSERT_EQ(reports.size(), before + 1) << c.name;
    EXPECT_NE(reports.back().find(",UpdateType:Auto,"), std::string::npos) << reports.back();
    EXPECT_NE(reports.back().find(",123456789,live,OrvLive,701,2097,"), std::string::npos) << reports.back();
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
    EXPECT_FALSE(view.initial["cancel"]) << c.name;
    EXPECT_FALSE(view.initial["update"]) << c.name;
    EXPECT_TRUE(view.initial["progress"]) << c.name;
  }
  unsetenv("ORV_FAKE_INSTALLER_OUT");
  struct stat st;
  ASSERT_EQ(stat(folder.file("Update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Updater, ManualWindowPanelsFollowTheAnswer) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::map<std::string, bool> visible;
  } cases[] = {
      {"no update", [] {},
       {{"no_version", true}, {"close", true}, {"update_version", false}, {"update", false}, {"cancel", false},
        {"progress", false}}},
      {"offer", [] { Offer(1, SignedPackage(*pki, "p", "maker"), Json::Value(Json::objectValue)); },
       {{"no_version", false}, {"close", false}, {"update_version", true}, {"update", true}, {"cancel", true},
        {"progress", true}}},
      {"no host",
       [] {
         server->SetPortMode("update", "down");
         server->SetPortMode("update_bk", "down");
       },
       {{"no_version", true}, {"close", true}, {"update_version", true}, {"update", true}, {"cancel", true},
        {"progress", true}}},  // the layout's own visibility stays
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server->Reset());
    c.arrange();
    app.CheckUpdate(UPDATE_TYPE_MANUAL);
    CRecordingView view;
    view.onTurn = [](CRecordingView& v) { v.Press(v.Visible("close") && v.Visible("no_version") ? "close" : "cancel"); };
    CMainWnd wnd(app, view);
    wnd.DoModal();
    for (const auto& [e, visible] : c.visible) EXPECT_EQ(view.initial[e], visible) << c.name << " " << e;
    ASSERT_FALSE(view.percents.empty());
    EXPECT_EQ(view.percents.front(), u"0%");
    EXPECT_EQ(view.timersSet, (std::vector<std::string>{"100/200", "102/200"}));
    EXPECT_TRUE(view.prompts.empty()) << c.name;
  }
  // The offer's version and notes, kept as plain text.
  ASSERT_TRUE(server->Reset());
  Json::Value extra;
  extra["app_version"] = "2.3.1";
  extra["desc"] = "<b>新</b> & more";
  Offer(1, SignedPackage(*pki, "p", "maker"), extra);
  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  CRecordingView view;
  view.onTurn = [](CRecordingView& v) { v.Press("cancel"); };
  CMainWnd wnd(app, view);
  wnd.DoModal();
  EXPECT_EQ(view.Text("versionNo"), u"2.3.1");
  EXPECT_EQ(view.Text("versionDesc"), u"<b>新</b> & more");
}

TEST_F(Updater, ManualFailureIsOneAttemptThenTheErrorPrompt) {
  Json::Value wrongHash;
  wrongHash["hash"] = "00";
  Offer(1, SignedPackage(*pki, "pkg", "maker"), wrongHash);
  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  const size_t before = SpoolLines(",UpdateType:Manual,").size();
  CRecordingView view;
  // A second press starts nothing more; after the error no download runs: cancel closes.
  view.onTurn = PressOnce({"update", "update"});
  CMainWnd wnd(app, view);
  wnd.DoModal();
  EXPECT_TRUE(view.Pressed("update"));
  EXPECT_EQ(PackageRequests(), 1u);
  ASSERT_EQ(view.prompts.size(), 1u);
  EXPECT_EQ(view.prompts[0].title, u"提示");
  EXPECT_EQ(view.prompts[0].text, u"更新遇到错误，请稍后重试。");
  EXPECT_EQ(view.prompts[0].mode, kPromptModeSure);
  const auto reports = SpoolLines(",UpdateType:Manual,");
  ASSERT_EQ(reports.size(), before + 1);
  EXPECT_NE(reports.back().find(",701,"), std::string::npos);
}

TEST_F(Updater, ManualCancelAsksAndOnlyCancelKeepsTheDownload) {
  std::string data(400000, 'x');
  Json::Value slow;
  slow["rate"] = 40000;  // ten seconds for the whole package
  Offer(1, SignedPackage(*pki, data, "maker"), slow);
  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  const size_t reportsBefore = SpoolLines("UpdateType:Manual").size();
  for (bool bySysClose : {false, true}) {
    CRecordingView view;
    view.answers = {kPromptCancel, kPromptOk};
    int stage = 0;
    int posAtResume = 0;
    view.onTurn = [&](CRecordingView& v) {
      if (stage == 0) {
        v.Press("update");
        stage = 1;
      } else if (stage == 1 && v.ProgressPos() >= 10) {
        bySysClose ? v.SysClose() : v.Press("cancel");  // answered 2: goes on
        stage = 2;
      } else if (stage == 2 && v.prompts.size() == 1) {
        posAtResume = v.ProgressPos();
        stage = 3;
      } else if (stage == 3 && v.ProgressPos() >= posAtResume + 10) {
        bySysClose ? v.SysClose() : v.Press("cancel");  // answered 1: leaves
        stage = 4;
      }
    };
    CMainWnd wnd(app, view);
    const auto start = Clock::now();
    wnd.DoModal();
    EXPECT_LT(Seconds(start), 9.0);
    ASSERT_EQ(stage, 4);
    ASSERT_EQ(view.prompts.size(), 2u);
    EXPECT_EQ(view.prompts[0].text, u"正在为您更新Quilsta，是否现在退出更新程序？");
    EXPECT_EQ(view.prompts[0].title, u"提示");
    EXPECT_EQ(view.prompts[0].mode, kPromptModeAsk);
    EXPECT_FALSE(wnd.Download().Succeeded());
  }
  EXPECT_EQ(SpoolLines("UpdateType:Manual").size(), reportsBefore);  // leaving is no failure report
}

TEST_F(Updater, StalledBodyEndsTheAttemptWithinTheBound) {
  Json::Value stall;
  stall["stall_at"] = 60000;
  stall["stall_seconds"] = 120;
  Offer(1, SignedPackage(*pki, std::string(200000, 's'), "maker"), stall);
  app.m_settings.stallTimeoutMs = 1500;
  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  CRecordingView view;
  view.onTurn = PressOnce({"update"});
  CMainWnd wnd(app, view);
  const auto start = Clock::now();
  wnd.DoModal();
  const double took = Seconds(start);
  EXPECT_GE(took, 1.4);
  EXPECT_LT(took, 10.0);
  ASSERT_EQ(view.prompts.size(), 1u);
  EXPECT_EQ(view.prompts[0].text, u"更新遇到错误，请稍后重试。");
}

TEST_F(Updater, HalfOfA250000BytePackageShowsPosition100And50Percent) {
  Json::Value stall;
  stall["stall_at"] = 125000;
  stall["stall_seconds"] = 60;
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, std::string(250000, 'h'), "maker"), stall);
  app.CheckUpdate(UPDATE_TYPE_MANUAL);
  CRecordingView view;
  bool pressed = false;
  view.answers = {kPromptOk};
  view.onTurn = [&](CRecordingView& v) {
    if (!pressed) {
      pressed = true;
      v.Press("update");
    }
    if (v.prompts.empty() && !v.percents.empty() && v.percents.back() == u"50%") v.Press("cancel");
  };
  CMainWnd wnd(app, view);
  wnd.DoModal();
  ASSERT_FALSE(view.positions.empty());
  EXPECT_EQ(view.positions.back(), 100);
  EXPECT_EQ(view.percents.back(), u"50%");
  EXPECT_EQ(view.ProgressMax(), 200);
}

TEST_F(Updater, CheckInfoOpensTheReleasePage) {
  Json::Value stall;
  stall["stall_at"] = 10;
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, std::string(1000, 'c'), "maker"), stall);
  app.m_settings.stallTimeoutMs = 1000;
  app.CheckUpdate(UPDATE_TYPE_AUTO);
  RecordingOpener opener;
  IWebOpener* old = SetWebOpener(&opener);
  CRecordingView view;
  view.onTurn = PressOnce({"checkinfo"}, "");
  CAutoUpdateWnd wnd(app, view);
  wnd.DoModal();
  SetWebOpener(old);
  EXPECT_EQ(opener.urls, std::vector<std::string>{"http://" + server->host("web") + "/cp/a20140424orv/update.shtml"});
}

}  // namespace

TEST_F(Updater, HostileAnswersOfferNothing) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    app.m_szResponse = h.body;
    EXPECT_NO_THROW(app.ParseUpdateInfo());
    EXPECT_TRUE(app.m_szPackageUri.empty());
    EXPECT_TRUE(app.m_szVersion.empty());
    ASSERT_TRUE(server->Queue("/checkupdate", PlatformServer::List({PlatformServer::Answer(h.body)})));
    ASSERT_TRUE(server->SetPortMode("update_bk", "down"));
    EXPECT_NO_THROW(app.CheckUpdate(UPDATE_TYPE_AUTO));
    EXPECT_TRUE(app.m_szPackageUri.empty());
  }
}
