#include "testbed/speedpeer/SpeedPeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using testbed::SpeedPeer;

int Connect(const char* addr, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, addr, &a.sin_addr);
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Block() {
  std::string b = SpeedPeer::RequestHeader();
  b.resize(16100, 'V');
  return b;
}

TEST(SpeedPeer, AnswersEachBlockAfterItsDelay) {
  SpeedPeer peer({SpeedPeer::Mode::Read, 60});
  ASSERT_TRUE(peer.Listen("127.0.0.3", 0));
  int fd = Connect("127.0.0.3", peer.Port());
  ASSERT_GE(fd, 0);
  std::string b = Block();
  char reply[512];
  for (int i = 0; i < 2; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    ASSERT_GT(recv(fd, reply, sizeof reply, 0), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 59);
  }
  close(fd);
  peer.Stop();
  EXPECT_EQ(peer.Blocks(), 2);
  EXPECT_EQ(peer.BadBlocks(), 0);
  EXPECT_EQ(peer.Connections(), 1);
}

TEST(SpeedPeer, StallNeverAnswersAndCloseEndsAtOnce) {
  SpeedPeer stall({SpeedPeer::Mode::Stall});
  SpeedPeer closer({SpeedPeer::Mode::Close});
  uint16_t port = 0;
  ASSERT_TRUE(SpeedPeer::ListenGroup({&stall, &closer}, {"127.0.0.2", "127.0.0.4"}, &port));
  EXPECT_EQ(stall.Port(), closer.Port());
  int fd = Connect("127.0.0.2", port);
  ASSERT_GE(fd, 0);
  timeval tv{0, 300000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string b = Block();
  send(fd, b.data(), b.size(), MSG_NOSIGNAL);
  char c;
  EXPECT_LT(recv(fd, &c, 1, 0), 0);  // time-out: no answer
  int fd2 = Connect("127.0.0.4", port);
  ASSERT_GE(fd2, 0);
  EXPECT_EQ(recv(fd2, &c, 1, 0), 0);  // closed
  // Stopping a stalled peer does not wait for its client.
  auto t0 = std::chrono::steady_clock::now();
  stall.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  close(fd);
  close(fd2);
  EXPECT_EQ(stall.Blocks(), 0);
}

}  // namespace
