#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/socket/SocketHelpers.h"
#include "testbed/common/Ports.h"

namespace {

using Clock = std::chrono::steady_clock;

const DWORD kLoopback = htonl(INADDR_LOOPBACK);

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A listener on 127.0.0.1 at an ephemeral port; `serve` runs on a thread with each
// accepted connection (the test's server side).
class Listener {
 public:
  explicit Listener(int backlog = 8) {
    uint16_t port = 0;
    m_fd = testbed::ListenLoopback(backlog, &port);
    m_port = port;
  }
  ~Listener() {
    if (m_thread.joinable()) m_thread.join();
    for (int c : m_clients) close(c);
    close(m_fd);
  }
  WORD Port() const { return m_port; }
  void ServeOne(std::function<void(int)> serve) {
    m_thread = std::thread([this, serve] {
      int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) serve(c);
    });
  }
  // Fills the accept queue with connections nobody accepts; later connects get no answer.
  void FillBacklog() {
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = kLoopback;
      sa.sin_port = htons(m_port);
      connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      m_clients.push_back(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  int m_fd = -1;
  WORD m_port = 0;
  std::thread m_thread;
  std::vector<int> m_clients;
};

// A port where nothing listens.
WORD ClosedPort() {
  Listener l;
  return l.Port();
}

class SocketHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitWinsock(), 0); }
  void TearDown() override {
    if (m_sock != INVALID_SOCKET) platform::net::closesocket(m_sock);
    CleanupWinsock();
  }
  SOCKET m_sock = INVALID_SOCKET;
};

DWORD TimeoutMs(SOCKET s, int option) {
  timeval tv{};
  socklen_t len = sizeof tv;
  getsockopt(s, SOL_SOCKET, option, &tv, &len);
  return static_cast<DWORD>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

TEST_F(SocketHelpers, ConnectsAndCarriesDataBothWays) {
  Listener server;
  std::vector<char> payload(300000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  std::vector<char> echoed(payload.size());
  server.ServeOne([&](int c) {
    // Echo everything back in small pieces, so the reader sees partial receives.
    std::vector<char> buf(payload.size());
    int got = 0;
    EXPECT_EQ(RecvAll(c, static_cast<int>(buf.size()), buf.data(), &got, TRUE), 0);
    for (size_t off = 0; off < buf.size(); off += 1000) {
      send(c, buf.data() + off, std::min<size_t>(1000, buf.size() - off), MSG_NOSIGNAL);
    }
    close(c);
  });

  ASSERT_EQ(ConnectWithTimeout(&m_sock, kLoopback, server.Port()), 0);
  ASSERT_NE(m_sock, INVALID_SOCKET);
  EXPECT_EQ(TimeoutMs(m_sock, SO_SNDTIMEO), kSocketSendTimeoutMs);
  EXPECT_EQ(TimeoutMs(m_sock, SO_RCVTIMEO), kSocketRecvTimeoutMs);

  int sent = -1;
  EXPECT_EQ(SendAll(m_sock, static_cast<int>(payload.size()), payload.data(), &sent), 0);
  EXPECT_EQ(sent, static_cast<int>(payload.size()));
  int got = -1;
  EXPECT_EQ(RecvAll(m_sock, static_cast<int>(echoed.size()), echoed.data(), &got, TRUE), 0);
  EXPECT_EQ(got, static_cast<int>(echoed.size()));
  EXPECT_EQ(echoed, payload);
  // The server has closed after its echo.
  char more;
  EXPECT_EQ(RecvAll(m_sock, 1, &more, &got, TRUE), 1);
  EXPECT_EQ(got, 0);
}

TEST_F(SocketHelpers, ConnectThatDoesNotCompleteGivesOne) {
  {
    SCOPED_TRACE("refused: nothing listens");
    Clock::time_point start = Clock::now();
    m_sock = INVALID_SOCKET;
    EXPECT_EQ(ConnectWithTimeout(&m_sock, kLoopback, ClosedPort()), 1);
    EXPECT_EQ(m_sock, INVALID_SOCKET);
    EXPECT_LT(SecondsSince(start), 2.5);
  }
  {
    SCOPED_TRACE("no answer: the listener's queue is full");
    Listener server(0);
    server.FillBacklog();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ConnectWithTimeout(&m_sock, kLoopback, server.Port()), 1);
    EXPECT_EQ(m_sock, INVALID_SOCKET);
    double took = SecondsSince(start);
    EXPECT_GE(took, 1.0) << "two attempts of 100 ms with a 900 ms pause between them";
    EXPECT_LT(took, 5.0);
  }
}

TEST_F(SocketHelpers, InvalidArguments) {
  char buf[4] = {};
  EXPECT_EQ(ConnectWithTimeout(nullptr, kLoopback, 80), E_INVALIDARG);
  EXPECT_EQ(SendAll(INVALID_SOCKET, 4, buf), E_INVALIDARG);
  EXPECT_EQ(SendAll(3, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(RecvAll(INVALID_SOCKET, 4, buf), E_INVALIDARG);
  EXPECT_EQ(RecvAll(3, 4, nullptr), E_INVALIDARG);
  EXPECT_EQ(RecvAll(3, 0, buf), E_INVALIDARG);
  EXPECT_EQ(RecvAll(3, -1, buf), E_INVALIDARG);
  EXPECT_EQ(GetLocalIp(nullptr), E_INVALIDARG);
}

TEST_F(SocketHelpers, SendToAPeerThatClosedGivesOneWithoutASignal) {
  Listener server;
  server.ServeOne([](int c) { close(c); });
  ASSERT_EQ(ConnectWithTimeout(&m_sock, kLoopback, server.Port()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Enough data that the reset from the closed peer arrives while we send; SIGPIPE
  // would end this test program.
  std::vector<char> data(8 << 20, 'x');
  int sent = -1;
  EXPECT_EQ(SendAll(m_sock, static_cast<int>(data.size()), data.data(), &sent), 1);
  EXPECT_GE(sent, 0);
  EXPECT_LT(sent, static_cast<int>(data.size()));
  EXPECT_EQ(SendAll(m_sock, 10, data.data(), &sent), 1);
  EXPECT_EQ(sent, 0);
}

TEST_F(SocketHelpers, ReceiveCases) {
  struct Case {
    const char* name;
    std::string serverSends;
    bool serverCloses;
    BOOL waitAll;
    int ask;
    int expectResult;
    int expectCount;
  } cases[] = {
      {"partial without waiting for all", "0123456789", false, FALSE, 100, 0, 10},
      {"all of it in pieces", std::string(5000, 'a'), false, TRUE, 5000, 0, 5000},
      {"peer closes before the count", "abc", true, TRUE, 10, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listener server;
    server.ServeOne([&](int s) {
      for (size_t off = 0; off < c.serverSends.size(); off += 700) {
        send(s, c.serverSends.data() + off, std::min<size_t>(700, c.serverSends.size() - off), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (c.serverCloses) {
        close(s);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(s);
      }
    });
    SOCKET s = INVALID_SOCKET;
    ASSERT_EQ(ConnectWithTimeout(&s, kLoopback, server.Port()), 0);
    std::vector<char> buf(static_cast<size_t>(c.ask));
    int got = -1;
    EXPECT_EQ(RecvAll(s, c.ask, buf.data(), &got, c.waitAll), c.expectResult);
    EXPECT_EQ(got, c.expectCount);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(got)), c.serverSends.substr(0, static_cast<size_t>(got)));
    platform::net::closesocket(s);
  }
}

TEST_F(SocketHelpers, SilentPeerEndsReceiveWithinTheTimeout) {
  Listener server;
  server.ServeOne([](int c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSocketRecvTimeoutMs + 1500));
    close(c);
  });
  ASSERT_EQ(ConnectWithTimeout(&m_sock, kLoopback, server.Port()), 0);
  char buf[16];
  int got = -1;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(RecvAll(m_sock, sizeof buf, buf, &got, TRUE), E_FAIL);
  double took = SecondsSince(start);
  EXPECT_EQ(got, 0);
  EXPECT_GE(took, kSocketRecvTimeoutMs / 1000.0 - 0.1);
  EXPECT_LT(took, kSocketRecvTimeoutMs / 1000.0 + 1.0);
}

TEST_F(SocketHelpers, LocalIpIsTheFirstAddressOfTheHostName) {
  char ip[20];
  std::memset(ip, 'z', sizeof ip);
  std::vector<uint32_t> expected = platform::net::ResolveIPv4(platform::net::GetHostName());
  int rc = GetLocalIp(ip);
  if (expected.empty()) {
    EXPECT_EQ(rc, 1);
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_NE(std::memchr(ip, 0, sizeof ip), nullptr) << "terminated inside 20 characters";
  in_addr a{};
  ASSERT_EQ(inet_pton(AF_INET, ip, &a), 1) << ip;
  EXPECT_EQ(a.s_addr, expected.front());
}

}  // namespace
