#include "app/core/HttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <strings.h>

#include <cstring>

#include "testbed/common/Ports.h"
#include "app/core/ServicesSettings.h"
#include "testbed/platformserver/PlatformServer.h"

using testbed::PlatformServer;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  short Port() const { return static_cast<short>(server.port()); }
  // A GET of a request the server holds for 90 s: it must fail; the seconds it took.
  double StalledRequest(const std::string& host, int timeoutSec) {
    Json::Value stall = PlatformServer::Preset("stall");
    stall["seconds"] = 90;
    EXPECT_TRUE(server.Queue("/stall", PlatformServer::List({stall})));
    std::string answer;
    auto start = Clock::now();
    EXPECT_EQ(HttpRequest("", host.c_str(), "/stall", &answer, 80, timeoutSec, nullptr, 0), 0);
    return Seconds(start);
  }
  std::string Host() const { return server.host(); }
  PlatformServer server;
};

}  // namespace

TEST(HttpRequestUrl, Building) {
  struct Case {
    const char* host;
    const char* path;
    short port;
    std::string want;
  } cases[] = {
      {"cfg.teb.example", "/checkcfg?v=1", 80, "http://cfg.teb.example/checkcfg?v=1"},
      {"cfg.teb.example", "checkcfg", 80, "http://cfg.teb.example/checkcfg"},
      {"auth.teb.example", "/req_prog_auth", 14310, "http://auth.teb.example:14310/req_prog_auth"},
      {"203.0.113.10", "req", 14310, "http://203.0.113.10:14310/req"},
      {"127.0.0.1:40001", "/checkcfg", 80, "http://127.0.0.1:40001/checkcfg"},
      {"127.0.0.1:40001", "/checkcfg", 14310, "http://127.0.0.1:40001/checkcfg"},  // the host's port wins
      {"h", "/x", static_cast<short>(40000), "http://h:40000/x"},                  // above 32767
      {"h", "/x", 0, "http://h/x"},
      {"h", "", 80, "http://h/"},
      {"http://h", "/x", 80, ""},
      {"h/evil", "/x", 80, ""},
      {"user@h", "/x", 80, ""},
      {"h:0", "/x", 80, ""},
      {"", "/x", 80, ""},
      {nullptr, "/x", 80, ""},
      {"h", nullptr, 80, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildRequestUrl(c.host, c.path, c.port), c.want) << (c.host ? c.host : "null");
}

TEST(HttpRequestUrl, FormatRequestPathAndWriteCallback) {
  char buf[kRequestPathSize];
  EXPECT_EQ(FormatRequestPath(buf, "/checkcfg?ver=%s&build=%d", "2.1.5", 37), 28);
  EXPECT_STREQ(buf, "/checkcfg?ver=2.1.5&build=37");
  std::string fits(1023, 'a'), over(1024, 'b');
  EXPECT_EQ(FormatRequestPath(buf, "%s", fits.c_str()), 1023);
  EXPECT_EQ(std::string(buf), fits);
  EXPECT_EQ(FormatRequestPath(buf, "%s", over.c_str()), -1);  // cut, still terminated
  EXPECT_EQ(std::string(buf), over.substr(0, 1023));
  EXPECT_EQ(FormatRequestPath(nullptr, "x"), -1);

  std::string answer = "ab";
  char data[] = {'c', 0, 'd', 'e'};
  EXPECT_EQ(HttpWriteCallback(data, 2, 2, &answer), 4u);
  EXPECT_EQ(answer, std::string("abc\0de", 6));
}

TEST_F(HttpRequestTest, PortInTheHostIsReachedAndNoEmptyHostHeader) {
  ASSERT_TRUE(server.Sticky("/checkcfg", PlatformServer::Answer("cfg-answer")));
  // "127.0.0.1:PORT" with the documented default port 80, and a bare address with the port.
  std::string a, b, c;
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/checkcfg?a=1", &a, 80, 5, nullptr, 0), 1);
  EXPECT_EQ(HttpRequest("", "127.0.0.1", "checkcfg?a=2", &b, Port(), 5, nullptr, 0), 1);
  EXPECT_EQ(HttpRequest("svc.teb.example", Host().c_str(), "/checkcfg?a=3", &c, 14310, 5, nullptr, 0), 1);
  EXPECT_EQ(a, "cfg-answer");
  EXPECT_EQ(b, "cfg-answer");
  EXPECT_EQ(c, "cfg-answer");
  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(log[0]["path"].asString(), "/checkcfg?a=1");
  EXPECT_EQ(log[1]["path"].asString(), "/checkcfg?a=2");
  // An empty host header is left out: the URL's own Host goes out once, never "Host: ".
  std::vector<std::string> want = {Host(), Host(), "svc.teb.example"};
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> hosts;
    for (const auto& h : log[i]["rawheaders"])
      if (strcasecmp(h[0].asCString(), "Host") == 0) hosts.push_back(h[1].asString());
    EXPECT_EQ(hosts, std::vector<std::string>{want[i]}) << i;
  }
}

TEST_F(HttpRequestTest, ServiceHostsFromTheEmulatorsSettingsReachTheirPorts) {
  CServicesSettings settings;
  ASSERT_TRUE(settings.Load(server.servicesIni()));
  struct Case {
    const char* section;
    const char* key;
    const char* portName;
  } cases[] = {{"Config", "Host", "config"}, {"Config", "BackupHost", "config_bk"}, {"Tips", "BackupHost", "tips_bk"},
               {"Auth", "ThirdHost", "auth_third"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portName);
    ASSERT_TRUE(server.Reset());
    ServiceEndpoint ep = settings.Host(c.section, c.key);
    EXPECT_EQ(ep.port, server.port(c.portName));
    std::string answer;
    // Callers pass the documented default port; the port in the host wins.
    EXPECT_EQ(HttpRequest("", ep.HostPort().c_str(), "/probe", &answer, 80, 5, nullptr, 0), 1);
    std::vector<Json::Value> reqs = server.Requests("/probe");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["port"].asString(), c.portName);
  }
}

TEST_F(HttpRequestTest, AnyStatusCompletesAndAnswersAreAppended) {
  ASSERT_TRUE(server.Queue("/tips", PlatformServer::List({PlatformServer::Answer("not here", 404)})));
  std::string answer = "kept|";
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/tips", &answer, 80, 5, nullptr, 0), 1);
  EXPECT_EQ(answer, "kept|not here");

  // A GET follows a redirect (http only).
  Json::Value redirect = PlatformServer::Preset("redirect");
  redirect["location"] = server.url("/moved");
  ASSERT_TRUE(server.Queue("/old", PlatformServer::List({redirect})));
  ASSERT_TRUE(server.Queue("/moved", PlatformServer::List({PlatformServer::Answer("new place")})));
  answer.clear();
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/old", &answer, 80, 5, nullptr, 0), 1);
  EXPECT_EQ(answer, "new place");

  // Bad arguments give 0 without a request.
  server.Reset();
  EXPECT_EQ(HttpRequest(nullptr, Host().c_str(), "/x", &answer, 80, 5, nullptr, 0), 0);
  EXPECT_EQ(HttpRequest("", nullptr, "/x", &answer, 80, 5, nullptr, 0), 0);
  EXPECT_EQ(HttpRequest("", Host().c_str(), nullptr, &answer, 80, 5, nullptr, 0), 0);
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/x", nullptr, 80, 5, nullptr, 0), 0);
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/x", &answer, 80, 5, nullptr, 4), 0);
  EXPECT_EQ(HttpRequest("a\r\nX-Injected: 1", Host().c_str(), "/x", &answer, 80, 5, nullptr, 0), 0);
  EXPECT_EQ(server.Log().size(), 0u);
}

TEST_F(HttpRequestTest, PostBodyArrivesByteExactAndIsNeverResent) {
  const char body[] = "a=1\0b=2\0\x01\xff\x80tail";
  const int len = sizeof body - 1;
  ASSERT_TRUE(server.Queue("/req_prog_auth", PlatformServer::List({PlatformServer::Answer("auth-ok")})));
  std::string answer;
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/req_prog_auth?x=1", &answer, 80, 5, body, len), 1);
  EXPECT_EQ(answer, "auth-ok");

  // A 307 keeps the method on a redirect: the helper must not post the body again.
  Json::Value redirect = PlatformServer::Preset("redirect");
  redirect["status"] = 307;
  redirect["location"] = server.url("/elsewhere");
  ASSERT_TRUE(server.Queue("/post307", PlatformServer::List({redirect})));
  answer.clear();
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/post307", &answer, 80, 5, body, len), 1);
  EXPECT_EQ(answer, "");

  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), 2u);  // nothing reached /elsewhere
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(PlatformServer::Body(log[0]), std::string(body, len));
  EXPECT_EQ(log[0]["headers"]["Content-Length"].asString(), std::to_string(len));
  EXPECT_EQ(log[1]["path"].asString(), "/post307");
}

TEST_F(HttpRequestTest, StalledServerEndsWithinTheTimeOut) {
  // A server that holds the request without answering, and a port that accepts and holds.
  ASSERT_TRUE(server.SetPortMode("tips", "stall", 0, 60));
  for (const std::string& host : {Host(), server.host("tips")}) {
    SCOPED_TRACE(host);
    double took = StalledRequest(host, 2);
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 10.0);
  }

  // A refused connection ends at once.
  std::string answer;
  auto start = Clock::now();
  std::string closed = "127.0.0.1:" + std::to_string(testbed::ClosedPort());
  EXPECT_EQ(HttpRequest("", closed.c_str(), "/x", &answer, 80, 2, nullptr, 0), 0);
  EXPECT_LT(Seconds(start), 5.0);
}

TEST_F(HttpRequestTest, NoTimeOutGivenStillEndsWithinTheDefault) {
  double took = StalledRequest(Host(), 0);
  EXPECT_GE(took, kHttpRequestDefaultTimeoutMs / 1000.0 - 1);
  EXPECT_LT(took, kHttpRequestDefaultTimeoutMs / 1000.0 + 20);
}

TEST_F(HttpRequestTest, AnswerOverTheCapFails) {
  std::string big(kHttpRequestMaxAnswer + 1000, 'z');
  ASSERT_TRUE(server.Queue("/big", PlatformServer::List({PlatformServer::Answer(big)})));
  std::string answer;
  EXPECT_EQ(HttpRequest("", Host().c_str(), "/big", &answer, 80, 20, nullptr, 0), 0);
  EXPECT_LE(answer.size(), kHttpRequestMaxAnswer);
}
