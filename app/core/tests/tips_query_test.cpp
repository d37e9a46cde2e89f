#include "app/core/TipsQuery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ServiceTestSupport.h"
#include "app/core/AppHelpers.h"
#include "platform/win/text.h"
#include "testbed/common/HostileJson.h"
#include "testbed/platformserver/PlatformServer.h"

using servicetest::ProgramFolder;
using servicetest::RecordingReports;
using testbed::PlatformServer;
using servicetest::Clock;
using servicetest::Seconds;
using servicetest::WaitFor;

namespace {

struct RecordingPresenter : ITipsPresenter {
  void ShowTip(const TipInfo& tip) override { shown.push_back(tip); }
  std::vector<TipInfo> shown;
};

struct RecordingOpener : IWebOpener {
  RecordingOpener() { previous = SetWebOpener(this); }
  ~RecordingOpener() { SetWebOpener(previous); }
  bool OpenUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  IWebOpener* previous = nullptr;
  std::vector<std::string> opened;
};

class TipsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    query.SetDomain(server.host("tips"));
    query.SetBkDomain(server.host("tips_bk"));
  }
  void SetTips(const Json::Value& answer) {
    Json::Value st;
    st["tips"] = answer;
    ASSERT_TRUE(server.SetState(st));
  }
  size_t Hits(const std::string& port) { return servicetest::Hits(server, "/req_tips", port); }

  ProgramFolder folder;
  PlatformServer server;
  CTipsQuery query;
  TipsFlags flags;
  RecordingPresenter presenter;
  RecordingReports reports;
};

}  // namespace

TEST_F(TipsTest, ThreadWaitsForTheConfigurationThenAsksWithTheLastTipShown) {
  platform::ProfileWriteInt(folder.file("userinfo.ini"), "Info", "TipsIndex", 7);
  CTipsThread thread(query, flags);
  ASSERT_TRUE(thread.Start(0));
  EXPECT_FALSE(thread.Start(0));  // one at a time

  // not before the configuration has been distributed, however fast the service is
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(server.Requests("/req_tips").empty());
  EXPECT_FALSE(ShowTipsIfReady(query, flags, presenter));

  flags.allowed = 1;
  ASSERT_TRUE(WaitFor(10, [&] { return flags.ready.load() == 1; }));
  EXPECT_EQ(flags.result.load(), 0);
  auto reqs = server.Requests("/req_tips");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["port"].asString(), "tips");
  EXPECT_EQ(reqs[0]["path"].asString(),
            std::string("/req_tips?otype=json&plfid=0&osver=windows&apptype=0&appver=2.1.5&miv=123456789&guid=") +
                servicetest::kGuidEncoded + "&tipid=7");

  // the timer shows the tip, stores its id and reports it
  EXPECT_TRUE(ShowTipsIfReady(query, flags, presenter));
  ASSERT_EQ(presenter.shown.size(), 1u);
  EXPECT_EQ(presenter.shown[0].tipId, 8);  // the emulator's next tip
  EXPECT_EQ(presenter.shown[0].title, "小提示");
  EXPECT_EQ(presenter.shown[0].content, "Quilsta tip 8: press the hotkey to show the chat.");
  EXPECT_EQ(presenter.shown[0].link, server.url("web", "/tips/8.html"));
  EXPECT_EQ(platform::ProfileInt(folder.file("userinfo.ini"), "Info", "TipsIndex", 0), 8);
  EXPECT_EQ(reports.All(), (std::vector<std::pair<int, std::string>>{{601, "tips id:8"}}));

  // the next start sends the id shown
  CTipsQuery next;
  next.SetDomain(server.host("tips"));
  next.SetBkDomain(server.host("tips_bk"));
  ASSERT_EQ(next.QueryTips(), 0);
  EXPECT_EQ(server.Requests("/req_tips").back()["params"]["tipid"].asString(), "8");
  std::string log = folder.Log();
  EXPECT_NE(log.find("CTipsQuery::GetTipsInfo, commondline:/req_tips?otype=json"), std::string::npos);
  EXPECT_NE(log.find("CTipsQuery::GetTipsInfo: Access the cgi[" + server.host("tips") + "/req_tips?"),
            std::string::npos);
}

TEST_F(TipsTest, AnswersThatCarryNoTipShowNothing) {
  struct Case {
    const char* body;
    int rc;
  } cases[] = {
      {R"({"errcode":1,"data":{"tipid":3,"title":"t","content":"c","url":"http://x/"}})", -3},
      {R"({"errcode":"0","data":{"tipid":3}})", -3},
      {R"({"errcode":0})", -2},
      {R"({"errcode":0,"data":null})", -2},
      {R"({"errcode":0,"data":[1,2]})", -2},
      {R"({"errcode":0,"data":{"title":"no id"}})", -2},
      {R"({"errcode":null,"data":{"tipid":3}})", -2},
      {R"({"data":{"tipid":3}})", -2},
      {"<html>busy</html>", -2},
  };
  platform::ProfileWriteInt(folder.file("userinfo.ini"), "Info", "TipsIndex", 4);
  for (const auto& c : cases) {
    ASSERT_TRUE(server.Queue("/req_tips", PlatformServer::List({PlatformServer::Answer(c.body)})));
    TipsFlags f;
    f.allowed = 1;
    QueryTipsThreadProc(query, f, [](int) { return false; });
    EXPECT_EQ(f.result.load(), c.rc) << c.body;
    EXPECT_EQ(f.ready.load(), 1);
    EXPECT_TRUE(ShowTipsIfReady(query, f, presenter)) << c.body;  // the timer stops
  }
  EXPECT_TRUE(presenter.shown.empty());
  EXPECT_TRUE(reports.All().empty());
  EXPECT_EQ(platform::ProfileInt(folder.file("userinfo.ini"), "Info", "TipsIndex", 0), 4);
  EXPECT_EQ(Hits("tips_bk"), 0u);  // an answer from the primary ends the search
  EXPECT_NE(folder.Log().find("CTipsQuery::ParseTipsInfo: ret[1] is invalid!"), std::string::npos);
  EXPECT_NE(folder.Log().find("CTipsQuery::ParseTipsInfo: data is invalid!"), std::string::npos);
}

TEST_F(TipsTest, FirstStartMakesNoRequest) {
  GetTipsQuery().SetDomain(server.host("tips"));
  GetTipsQuery().SetBkDomain(server.host("tips_bk"));
  GetTipsFlags().allowed = 1;
  EXPECT_FALSE(StartQueryTipsThread());  // no FirstStart.ini: a first start
  platform::ProfileWriteInt(folder.file("FirstStart.ini"), "FirstStart", "App", 1);
  EXPECT_FALSE(StartQueryTipsThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(server.Requests("/req_tips").empty());
  EXPECT_EQ(GetTipsFlags().ready.load(), 0);

  platform::ProfileWriteInt(folder.file("FirstStart.ini"), "FirstStart", "App", 0);
  EXPECT_TRUE(StartQueryTipsThread());
  EXPECT_TRUE(WaitFor(10, [] { return GetTipsFlags().ready.load() == 1; }));
  StopQueryTipsThread();
  EXPECT_EQ(server.Requests("/req_tips").size(), 1u);
  EXPECT_EQ(GetTipsFlags().result.load(), 0);
}

TEST_F(TipsTest, BackupIsAskedWhenThePrimaryIsClosedOrStalls) {
  ASSERT_TRUE(server.SetPortMode("tips", "down"));
  EXPECT_EQ(query.QueryTips(), 0);
  EXPECT_EQ(Hits("tips_bk"), 1u);

  ASSERT_TRUE(server.SetPortMode("tips", "stall", 0, 60));
  auto start = Clock::now();
  EXPECT_EQ(query.QueryTips(), 0);
  double took = Seconds(start);
  EXPECT_GE(took, 2.5);  // the 3 s time-out of the primary
  EXPECT_LT(took, 9.0);
  EXPECT_EQ(Hits("tips_bk"), 2u);

  ASSERT_TRUE(server.SetPortMode("tips_bk", "down"));
  start = Clock::now();
  EXPECT_EQ(query.QueryTips(), -1);
  EXPECT_LT(Seconds(start), 9.0);
}

TEST_F(TipsTest, StopEndsTheWaitAtOnce) {
  CTipsThread thread(query, flags);
  ASSERT_TRUE(thread.Start(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  thread.Stop();
  EXPECT_LT(Seconds(start), 1.0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(flags.ready.load(), 0);
  EXPECT_TRUE(server.Requests("/req_tips").empty());
}

TEST_F(TipsTest, StopEndsAStalledRequestAtOnce) {
  ASSERT_TRUE(server.SetPortMode("tips", "stall", 0, 60));
  ASSERT_TRUE(server.SetPortMode("tips_bk", "stall", 0, 60));
  CTipsThread thread(query, flags);
  flags.allowed = 1;
  ASSERT_TRUE(thread.Start(0));
  ASSERT_TRUE(servicetest::WaitFor(10, [&] { return !server.Requests("/req_tips").empty(); }));
  auto start = Clock::now();
  thread.Stop();
  EXPECT_LT(Seconds(start), 3.0);  // both hosts' time-outs: 6 s
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(flags.ready.load(), 1);
}

TEST_F(TipsTest, TextsArePlainAndCutAndOnlyWebLinksOpen) {
  std::u16string longText(2100, u'字');
  longText[CTipsQuery::kMaxTextChars - 1] = 0xD83D;  // a pair across the cut
  longText[CTipsQuery::kMaxTextChars] = 0xDE00;
  Json::Value a;
  a["errcode"] = 0;
  a["data"]["tipid"] = 12;
  a["data"]["title"] = "<b>bold</b> &amp; <a href='x'>x</a>";
  a["data"]["content"] = platform::Utf16ToUtf8(longText);
  a["data"]["url"] = "file:///etc/passwd";
  SetTips(a);
  flags.allowed = 1;
  QueryTipsThreadProc(query, flags, [](int) { return false; });
  ASSERT_TRUE(ShowTipsIfReady(query, flags, presenter));
  ASSERT_EQ(presenter.shown.size(), 1u);
  const TipInfo tip = presenter.shown[0];
  EXPECT_EQ(tip.title, "<b>bold</b> &amp; <a href='x'>x</a>");  // as written, for a plain-text label
  EXPECT_EQ(platform::Utf8ToUtf16(tip.content), longText.substr(0, CTipsQuery::kMaxTextChars - 1));

  RecordingOpener opener;
  EXPECT_FALSE(OnTipsDetail(tip));  // a file: link is not opened
  TipInfo other = tip;
  for (const char* link : {"javascript:alert(1)", "ftp://x.example/", "", "/etc/passwd"}) {
    other.link = link;
    EXPECT_FALSE(OnTipsDetail(other)) << link;
  }
  EXPECT_TRUE(opener.opened.empty());
  other.link = "https://www.teb.example/tips/12.html";
  EXPECT_TRUE(OnTipsDetail(other));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], "https://www.teb.example/tips/12.html");
  OnTipsClose(tip);

  auto sent = reports.All();
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[0], (std::pair<int, std::string>{601, "tips id:12"}));
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(sent[i], (std::pair<int, std::string>{602, "tips id:12"}));
  EXPECT_EQ(sent[7], (std::pair<int, std::string>{603, "tips id:12"}));
}

TEST_F(TipsTest, HostileAnswersShowNothingAndThrowNothing) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(server.Queue("/req_tips", PlatformServer::List({PlatformServer::Answer(h.body)})));
    TipsFlags f;
    f.allowed = 1;
    EXPECT_NO_THROW(QueryTipsThreadProc(query, f, [](int) { return false; }));
    EXPECT_LT(f.result.load(), 0);
    EXPECT_TRUE(ShowTipsIfReady(query, f, presenter));
  }
  EXPECT_TRUE(presenter.shown.empty());
}
