#include "platform/net/http/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testbed/common/Ports.h"
#include "testbed/roomserver/RoomServer.h"

namespace http = platform::http;
using testbed::RoomServer;
using Clock = std::chrono::steady_clock;

namespace {

using testbed::ClosedPort;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }
  RoomServer server;
};

}  // namespace

TEST_F(HttpTest, GetSendsAgentAndHeadersAndReadsWholeAnswer) {
  std::string big(300000, 'x');  // more than one read's worth
  ASSERT_TRUE(server.Queue("/a", RoomServer::List({RoomServer::Answer(big)})));
  http::Options o;
  o.userAgent = "Mozilla/4.0 (Compatible; MSIE 6.0;)";
  o.headers = {"X-Test: yes"};
  auto r = http::Get(server.url("/a?b=1"), o);
  ASSERT_EQ(r.status, http::Status::Ok) << r.error;
  EXPECT_EQ(r.httpCode, 200);
  EXPECT_EQ(r.body, big);
  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "GET");
  EXPECT_EQ(log[0]["path"].asString(), "/a?b=1");
  EXPECT_EQ(log[0]["headers"]["User-Agent"].asString(), o.userAgent);
  EXPECT_EQ(log[0]["headers"]["X-Test"].asString(), "yes");
}

TEST_F(HttpTest, PostSendsBodyAndAnyStatusCompletes) {
  ASSERT_TRUE(server.Queue("/p", RoomServer::List({RoomServer::Answer("missing", 404)})));
  std::string body("a\0b=c", 5);
  auto r = http::Post(server.url("/p"), body, http::Options(), "application/octet-stream");
  ASSERT_EQ(r.status, http::Status::Ok) << r.error;
  EXPECT_EQ(r.httpCode, 404);
  EXPECT_EQ(r.body, "missing");
  Json::Value log = server.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"].asString(), "POST");
  EXPECT_EQ(log[0]["body"].asString(), body);
  EXPECT_EQ(log[0]["headers"]["Content-Type"].asString(), "application/octet-stream");
}

TEST_F(HttpTest, RedirectsFollowedOnlyToHttp) {
  struct Case {
    std::string location;
    http::Status want;
  } cases[] = {
      {server.url("/target"), http::Status::Ok},
      {"file:///etc/passwd", http::Status::BadUrl},
      {"ftp://127.0.0.1/x", http::Status::BadUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    Json::Value a = RoomServer::Preset("redirect");
    a["location"] = c.location;
    ASSERT_TRUE(server.Queue("/r", RoomServer::List({a})));
    ASSERT_TRUE(server.Queue("/target", RoomServer::List({RoomServer::Answer("arrived")})));
    auto r = http::Get(server.url("/r"), http::Options());
    EXPECT_EQ(r.status, c.want) << r.error;
    if (c.want == http::Status::Ok) {
      EXPECT_EQ(r.body, "arrived");
    }
    EXPECT_TRUE(server.Reset());
  }
  EXPECT_EQ(http::Get("file:///etc/passwd", http::Options()).status, http::Status::BadUrl);
}

TEST_F(HttpTest, FailuresAreToldApart) {
  struct Case {
    const char* preset;
    http::Status want;
  } cases[] = {
      {"truncated", http::Status::Transport},
      {"close", http::Status::Transport},
      {"huge", http::Status::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.preset);
    ASSERT_TRUE(server.Queue("/f", RoomServer::List({RoomServer::Preset(c.preset)})));
    http::Options o;
    o.maxBody = 1 << 20;
    auto r = http::Get(server.url("/f"), o);
    EXPECT_EQ(r.status, c.want) << r.error;
    if (c.want == http::Status::TooLarge) {
      EXPECT_EQ(r.body.size(), o.maxBody);
    }
  }
}

TEST_F(HttpTest, UnreachableHostFailsAtOnce) {
  auto start = Clock::now();
  auto r = http::Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", http::Options());
  EXPECT_EQ(r.status, http::Status::OpenFailed) << r.error;
  EXPECT_LT(Seconds(start), 2.0);
}

TEST_F(HttpTest, StalledServerEndsWithinTimeOut) {
  Json::Value stall = RoomServer::Preset("stall");
  stall["seconds"] = 20;
  ASSERT_TRUE(server.Queue("/s", RoomServer::List({stall})));
  http::Options o;
  o.timeoutMs = 700;
  auto start = Clock::now();
  auto r = http::Get(server.url("/s"), o);
  EXPECT_EQ(r.status, http::Status::TimedOut) << r.error;
  EXPECT_LT(Seconds(start), 3.0);
}

TEST_F(HttpTest, AbortFlagEndsTransferInFlight) {
  Json::Value stall = RoomServer::Preset("stall");
  stall["seconds"] = 20;
  ASSERT_TRUE(server.Queue("/s", RoomServer::List({stall})));
  std::atomic<bool> abort{false};
  http::Options o;
  o.timeoutMs = 15000;
  o.abortFlag = &abort;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abort = true;
  });
  auto start = Clock::now();
  auto r = http::Get(server.url("/s"), o);
  setter.join();
  EXPECT_EQ(r.status, http::Status::Aborted) << r.error;
  EXPECT_LT(Seconds(start), 3.0);
}

TEST(HttpPercentEncode, KeepsOnlyUnreservedCharacters) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"12345", "12345"},
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"../x?y=1&z#f", "..%2Fx%3Fy%3D1%26z%23f"},
      {"a b+%", "a%20b%2B%25"},
      {"\xE6\x88\xBF", "%E6%88%BF"},
      {std::string("\0", 1), "%00"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::PercentEncode(c.in), c.want) << c.in;
}

// Downloads into a file: whole, ranged at an offset, and every way one can fail.
TEST_F(HttpTest, DownloadsIntoAFile) {
  std::string data(300000, 0);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(server.SetFile("/d.bin", data));
  Json::Value stall;
  stall["stall_at"] = 100000;
  stall["stall_seconds"] = 30;
  ASSERT_TRUE(server.SetFile("/stall.bin", data, stall));
  Json::Value huge;
  huge["declared_size"] = Json::UInt64(2ull << 30);
  ASSERT_TRUE(server.SetFile("/huge.bin", data, huge));
  Json::Value trickle;
  trickle["rate"] = 1;
  ASSERT_TRUE(server.SetFile("/trickle.bin", data, trickle));
  Json::Value slow;
  slow["rate"] = 4096;
  ASSERT_TRUE(server.SetFile("/slow.bin", data.substr(0, 6000), slow));
  char path[] = "/tmp/orv-dl-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  auto readAll = [&](size_t n) {
    std::string out(n, 0);
    EXPECT_EQ(pread(fd, out.data(), n, 0), static_cast<ssize_t>(n));
    return out;
  };
  struct Case {
    const char* name;
    std::string path;
    int64_t first, last;
    uint64_t offset, cap;
    http::Status status;
    uint64_t bytes;
    int64_t total;
  };
  const Case cases[] = {
      {"whole", "/d.bin", -1, -1, 0, 1 << 20, http::Status::Ok, data.size(), static_cast<int64_t>(data.size())},
      {"range at its offset", "/d.bin", 1000, 1999, 1000, 1 << 20, http::Status::Ok, 1000, static_cast<int64_t>(data.size())},
      {"range to the end", "/d.bin", 299000, -1, 299000, 1 << 20, http::Status::Ok, 1000, static_cast<int64_t>(data.size())},
      {"range past the end", "/d.bin", 400000, 400010, 0, 1 << 20, http::Status::HttpError, 0, -1},
      {"missing", "/none.bin", -1, -1, 0, 1 << 20, http::Status::HttpError, 0, -1},
      {"declared over the cap", "/d.bin", -1, -1, 0, 100000, http::Status::TooLarge, 0, static_cast<int64_t>(data.size())},
      {"declares 2 GiB", "/huge.bin", -1, -1, 0, 1 << 20, http::Status::TooLarge, 0, int64_t(2) << 30},
      {"stalled", "/stall.bin", -1, -1, 0, 1 << 20, http::Status::Stalled, 100000, static_cast<int64_t>(data.size())},
      // A byte a second is a stall too: fewer than the minimum in a stall time-out.
      {"trickles a byte a second", "/trickle.bin", -1, -1, 0, 1 << 20, http::Status::Stalled, 0,
       static_cast<int64_t>(data.size())},
      {"slow but above the minimum rate", "/slow.bin", -1, -1, 0, 1 << 20, http::Status::Ok, 6000, 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    http::DownloadOptions o;
    o.rangeFirst = c.first;
    o.rangeLast = c.last;
    o.fileOffset = c.offset;
    o.maxBytes = c.cap;
    o.stallTimeoutMs = 1500;
    uint64_t seenBytes = 0;
    int64_t seenTotal = -2;
    o.progressOfTotal = [&](uint64_t written, int64_t total) {
      EXPECT_GT(written, seenBytes);
      seenBytes = written;
      seenTotal = total;
      return true;
    };
    const auto t0 = std::chrono::steady_clock::now();
    const http::DownloadResult r = http::DownloadToFile(server.url("download", c.path), fd, o);
    EXPECT_EQ(r.status, c.status) << r.error;
    if (c.status == http::Status::Ok) {
      EXPECT_EQ(seenBytes, r.bytes) << "the last progress call saw every byte";
      EXPECT_EQ(seenTotal, c.total) << "with the size of the whole resource";
    }
    if (c.path == "/trickle.bin") {
      EXPECT_LE(r.bytes, 4u);  // a stall time-out's worth, not the whole body
    } else {
      EXPECT_EQ(r.bytes, c.bytes);
    }
    EXPECT_LE(r.bytes, c.cap);
    EXPECT_EQ(r.totalSize, c.total);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
    if (c.status == http::Status::Ok) {
      EXPECT_TRUE(readAll(c.offset + c.bytes).substr(c.offset) == data.substr(c.first < 0 ? 0 : c.first, c.bytes));
    } else if (c.status == http::Status::HttpError || c.status == http::Status::TooLarge) {
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(st.st_size, 0);  // neither an error page nor a body declared too large is written
    }
  }
  close(fd);
}
