// The push and pull servers against raw sockets: arguments, the HTTP exchange, the stream
// header, key-frame starts for late clients, reconnects and the upload speed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "outside/flowpipe/Flowpipe.h"
#include "testbed/common/Ports.h"

namespace {

using Bytes = std::string;

Bytes Tag(uint8_t type, uint32_t ms, size_t size, uint8_t b0, uint8_t b1) {
  Bytes t;
  t += char(type);
  t += char(size >> 16);
  t += char(size >> 8);
  t += char(size);
  t += char(ms >> 16);
  t += char(ms >> 8);
  t += char(ms);
  t += char(ms >> 24);
  t += Bytes(3, '\0');
  Bytes body(size, char(ms & 0x7f));
  body[0] = char(b0);
  body[1] = char(b1);
  t += body;
  uint32_t prev = uint32_t(size + 11);
  t += char(prev >> 24);
  t += char(prev >> 16);
  t += char(prev >> 8);
  t += char(prev);
  return t;
}
Bytes Key(uint32_t ms) { return Tag(9, ms, 300, 0x17, 1); }
Bytes Inter(uint32_t ms) { return Tag(9, ms, 100, 0x27, 1); }
Bytes Audio(uint32_t ms) { return Tag(8, ms, 50, 0xAF, 1); }
Bytes Header() {
  return Bytes("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13) + Tag(18, 0, 40, 2, 0) + Tag(9, 0, 20, 0x17, 0) +
         Tag(8, 0, 4, 0xAF, 0);
}

struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = testbed::ListenLoopback(4, &port);
  }
  ~Listener() { close(fd); }
  int Accept(int ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 ? accept(fd, nullptr, nullptr) : -1;
  }
};

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until `want` bytes are there, the peer closes, or ms pass without data.
Bytes ReadSome(int fd, size_t want, int ms = 3000) {
  Bytes got;
  char buf[4096];
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), want - got.size()), 0);
    if (r <= 0) break;
    got.append(buf, size_t(r));
  }
  return got;
}

Bytes ReadHead(int fd) {
  Bytes head;
  while (head.find("\r\n\r\n") == Bytes::npos) {
    Bytes c = ReadSome(fd, 1);
    if (c.empty()) break;
    head += c;
  }
  return head;
}

void SendText(int fd, const std::string& t) { send(fd, t.data(), t.size(), MSG_NOSIGNAL); }

// The body of a chunked request, as far as it is whole.
Bytes Dechunk(const Bytes& body, bool* ended) {
  Bytes out;
  size_t pos = 0;
  *ended = false;
  for (;;) {
    size_t eol = body.find("\r\n", pos);
    if (eol == Bytes::npos) break;
    size_t n = strtoul(body.substr(pos, eol - pos).c_str(), nullptr, 16);
    if (n == 0) {
      *ended = body.compare(eol, 4, "\r\n\r\n") == 0;
      break;
    }
    if (eol + 2 + n + 2 > body.size()) break;
    out += body.substr(eol + 2, n);
    pos = eol + 2 + n + 2;
  }
  return out;
}

struct Server {
  IHTTPServer* p = nullptr;
  explicit Server(bool push) { push ? GetHTTPPushServer(&p) : GetHTTPPullServer(&p); }
  ~Server() {
    if (p) p->Release();
  }
  IHTTPServer* operator->() { return p; }
};

TEST(Flowpipe, InitRefusesBadArguments) {
  Listener busy;
  Listener closed;
  uint16_t closedPort = closed.port;
  close(closed.fd);
  closed.fd = socket(AF_INET, SOCK_STREAM, 0);
  struct Case {
    const char* name;
    bool push;
    bool nullPort;
    uint16_t port;
    const char* address;
    int kind;
    int expect;
  } cases[] = {
      {"push without port", true, true, 1, "127.0.0.1", 1, FLOWPIPE_E_ARG},
      {"push to port 0", true, false, 0, "127.0.0.1", 1, FLOWPIPE_E_ARG},
      {"push to a name", true, false, 80, "errorIP", 1, FLOWPIPE_E_ARG},
      {"push with the pull kind", true, false, 80, "127.0.0.1", 0, FLOWPIPE_E_ARG},
      {"push where nothing listens", true, false, closedPort, "127.0.0.1", 1, FLOWPIPE_E_CONNECT},
      {"pull with the push kind", false, false, 0, "127.0.0.1", 1, FLOWPIPE_E_ARG},
      {"pull on a public address", false, false, 0, "8.8.8.8", 0, FLOWPIPE_E_ADDRESS},
      {"pull on a port in use", false, false, busy.port, "127.0.0.1", 0, FLOWPIPE_E_BIND},
      {"pull on a bad address", false, false, 0, "127.0.0.300", 0, FLOWPIPE_E_ARG},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server s(c.push);
    uint16_t port = c.port;
    EXPECT_EQ(s->Init(c.nullPort ? nullptr : &port, c.address, c.kind, 1), c.expect);
  }
  Server pull(false);
  EXPECT_EQ(pull->SendData("", "x", 1), FLOWPIPE_E_STATE);
  uint16_t port = 0;
  ASSERT_EQ(pull->Init(&port, "127.0.0.1", 0, 1), FLOWPIPE_OK);
  EXPECT_NE(port, 0);
  EXPECT_EQ(pull->Init(&port, "127.0.0.1", 0, 1), FLOWPIPE_E_STATE);
  IHTTPServer** none = nullptr;
  EXPECT_EQ(GetHTTPPushServer(none), FLOWPIPE_E_ARG);
}

// Every client gets the header, then tags from the next key frame it is handed; a late
// client skips what comes before the next key frame; other methods are refused.
TEST(Flowpipe, PullClientsStartAtAKeyFrame) {
  Server pull(false);
  uint16_t port = 0;
  ASSERT_EQ(pull->Init(&port, "127.0.0.1", 0, 5), FLOWPIPE_OK);
  Bytes header = Header();
  pull->SendHeader("", header.data(), int(header.size()), 0);

  int a = Connect(port);
  SendText(a, "GET /live/5 HTTP/1.1\r\nHost: x\r\n\r\n");
  Bytes headA = ReadHead(a);
  EXPECT_EQ(headA.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headA;
  EXPECT_NE(headA.find("Content-Type: video/x-flv"), Bytes::npos);
  EXPECT_EQ(ReadSome(a, header.size()), header);

  Bytes b1 = Inter(40) + Audio(41), b2 = Audio(80) + Key(1000) + Inter(1040), b3 = Inter(1080) + Audio(1081),
        b4 = Audio(1990) + Key(2000) + Audio(2001);
  pull->SendData("", b1.data(), int(b1.size()));
  pull->SendData("", b2.data(), int(b2.size()));
  int late = Connect(port);
  SendText(late, "GET /anything HTTP/1.0\r\n\r\n");
  ReadHead(late);
  EXPECT_EQ(ReadSome(late, header.size()), header);
  pull->SendData("", b3.data(), int(b3.size()));
  pull->SendData("", b4.data(), int(b4.size()));

  Bytes fromKey = b2.substr(Audio(80).size());
  Bytes wantA = fromKey + b3 + b4;
  EXPECT_EQ(ReadSome(a, wantA.size()), wantA);
  Bytes wantLate = b4.substr(Audio(1990).size());
  EXPECT_EQ(ReadSome(late, wantLate.size()), wantLate);

  int post = Connect(port);
  SendText(post, "POST /live/5 HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(ReadHead(post).rfind("HTTP/1.1 405", 0), 0u);
  close(a);
  close(late);
  close(post);
}

// One chunked POST: the header first, then the data in order, ended by the last chunk;
// the upload speed shows the acknowledged bytes.
TEST(Flowpipe, PushSendsOneChunkedPost) {
  Listener rx;
  Bytes header = Header(), sent;
  Bytes received;
  std::thread reader([&] {
    int fd = rx.Accept();
    received = ReadSome(fd, size_t(-1), 3000);
    close(fd);
  });
  double speed = 0;
  {
    Server push(true);
    uint16_t port = rx.port;
    ASSERT_EQ(push->Init(&port, "127.0.0.1", 1, 9), FLOWPIPE_OK);
    EXPECT_EQ(push->SendHeader("", header.data(), int(header.size()), 0), FLOWPIPE_OK);
    auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2300); ++i) {
      Bytes block = (i % 10 == 0 ? Key(i * 40) : Inter(i * 40)) + Audio(i * 40 + 1);
      EXPECT_EQ(push->SendData("", block.data(), int(block.size())), FLOWPIPE_OK);
      sent += block;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    push->GetUploadSpeed(&speed);
    // a burst right before the end still arrives whole
    for (uint32_t i = 0; i < 200; ++i) {
      Bytes block = Inter(10000 + i) + Audio(10000 + i);
      push->SendData("", block.data(), int(block.size()));
      sent += block;
    }
  }
  reader.join();
  EXPECT_GT(speed, 0.0);
  size_t body = received.find("\r\n\r\n");
  ASSERT_NE(body, Bytes::npos);
  Bytes head = received.substr(0, body + 4);
  EXPECT_EQ(head.rfind("POST /live/9 HTTP/1.1\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Host: 127.0.0.1:" + std::to_string(rx.port) + "\r\n"), Bytes::npos) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), Bytes::npos);
  bool ended = false;
  EXPECT_TRUE(Dechunk(received.substr(body + 4), &ended) == header + sent);
  EXPECT_TRUE(ended);
}

// After the receiver goes away the push reports the loss, connects again by itself and
// sends the header again, then data from the next key frame.
TEST(Flowpipe, PushReconnectsAfterALoss) {
  Listener rx;
  Server push(true);
  uint16_t port = rx.port;
  ASSERT_EQ(push->Init(&port, "127.0.0.1", 1, 3), FLOWPIPE_OK);
  Bytes header = Header();
  push->SendHeader("", header.data(), int(header.size()), 0);
  int first = rx.Accept();
  ASSERT_GE(first, 0);
  ReadHead(first);
  close(first);
  // the loss shows within a few blocks
  int ret = FLOWPIPE_OK;
  for (int i = 0; i < 200 && ret == FLOWPIPE_OK; ++i) {
    Bytes b = Inter(uint32_t(i)) + Audio(uint32_t(i));
    ret = push->SendData("", b.data(), int(b.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ret, FLOWPIPE_E_LOST);
  int second = rx.Accept(5000);
  ASSERT_GE(second, 0);
  Bytes b1 = Inter(3000) + Audio(3001), b2 = Audio(3039) + Key(3040);
  for (int i = 0; i < 100; ++i) {  // until the worker has marked the connection up
    if (push->SendData("", b1.data(), int(b1.size())) == FLOWPIPE_OK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  push->SendData("", b2.data(), int(b2.size()));
  Bytes head = ReadHead(second);
  EXPECT_EQ(head.rfind("POST /live/3 ", 0), 0u);
  bool ended = false;
  Bytes want = header + Key(3040);
  Bytes body;
  for (int i = 0; i < 50 && Dechunk(body, &ended).size() < want.size(); ++i) body += ReadSome(second, 1 << 16, 100);
  EXPECT_TRUE(Dechunk(body, &ended) == want);
  close(second);
}

}  // namespace

namespace {

// A receiver that answers the POST with a status and keeps the socket open: an error status
// ends the attempt, reported within 2 s (data and upload speed say the connection is lost)
// and followed by a new connection; a success status keeps the stream going.
TEST(Flowpipe, PushEndsAnAttemptThatTheReceiverRefuses) {
  struct Case {
    const char* answer;
    bool refused;
  };
  for (const Case& c : {Case{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true},
                        Case{"HTTP/1.0 403 Forbidden\r\n\r\n", true}, Case{"HTTP/1.1 404 Not Found\r\n\r\n", true},
                        Case{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false}}) {
    SCOPED_TRACE(c.answer);
    Listener rx;
    Server push(true);
    uint16_t port = rx.port;
    ASSERT_EQ(push->Init(&port, "127.0.0.1", 1, 4), FLOWPIPE_OK);
    Bytes header = Header();
    push->SendHeader("", header.data(), int(header.size()), 0);
    int first = rx.Accept();
    ASSERT_GE(first, 0);
    ReadHead(first);
    const auto answered = std::chrono::steady_clock::now();
    SendText(first, c.answer);
    double speed = 0;
    int data = FLOWPIPE_OK, status = FLOWPIPE_OK;
    while (std::chrono::steady_clock::now() - answered < std::chrono::milliseconds(2000)) {
      Bytes b = Inter(1) + Audio(2);
      data = push->SendData("", b.data(), int(b.size()));
      status = push->GetUploadSpeed(&speed);
      if (data != FLOWPIPE_OK && status != FLOWPIPE_OK) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (c.refused) {
      EXPECT_EQ(data, FLOWPIPE_E_LOST);
      EXPECT_EQ(status, FLOWPIPE_E_LOST);
      int second = rx.Accept(2000);
      EXPECT_GE(second, 0) << "a new attempt within 2 s of the answer";
      EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(2500));
      if (second >= 0) close(second);
    } else {
      EXPECT_EQ(data, FLOWPIPE_OK);
      EXPECT_EQ(status, FLOWPIPE_OK);
    }
    close(first);
  }
}

}  // namespace
