#include <arpa/inet.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/net/socket/socket.h"

namespace net = platform::net;

namespace {

TEST(SocketLayer, StartupGrantsTheLowerOfAskedAndOffered) {
  struct Case {
    WORD asked;
    int result;
    WORD granted;
  } cases[] = {
      {net::MAKEWORD(2, 2), 0, net::MAKEWORD(2, 2)},
      {net::MAKEWORD(1, 1), 0, net::MAKEWORD(1, 1)},
      {net::MAKEWORD(2, 0), 0, net::MAKEWORD(2, 0)},
      {net::MAKEWORD(3, 0), 0, net::MAKEWORD(2, 2)},
      {net::MAKEWORD(2, 9), 0, net::MAKEWORD(2, 2)},
      {net::MAKEWORD(0, 9), net::WSAVERNOTSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    net::WSADATA data{};
    EXPECT_EQ(net::WSAStartup(c.asked, &data), c.result);
    if (c.result == 0) {
      EXPECT_EQ(data.wVersion, c.granted);
      EXPECT_EQ(data.wHighVersion, net::kHighestSocketVersion);
      EXPECT_EQ(net::WSACleanup(), 0);
    }
  }
  // Every start is ended once; one clean-up more fails.
  EXPECT_EQ(net::WSACleanup(), net::SOCKET_ERROR);
  EXPECT_EQ(net::WSAGetLastError(), net::WSANOTINITIALISED);
}

TEST(SocketLayer, ErrorsCarryWindowsSocketsNumbers) {
  EXPECT_EQ(net::ToWsaError(0), 0);
  EXPECT_EQ(net::ToWsaError(ECONNREFUSED), 10061);
  EXPECT_EQ(net::ToWsaError(EWOULDBLOCK), 10035);
  EXPECT_EQ(net::ToWsaError(EPIPE), net::WSAECONNRESET);
  EXPECT_EQ(net::ToWsaError(ETIMEDOUT), 10060);
  // Numbers without a counterpart stay non-zero and apart from 1.
  EXPECT_GT(net::ToWsaError(ENOSPC), 10000);

  // A call on something that is not a socket reports through the thread's last error.
  char c;
  EXPECT_EQ(net::Recv(-1, &c, 1), net::SOCKET_ERROR);
  EXPECT_EQ(net::WSAGetLastError(), net::WSAENOTSOCK);
  // A non-blocking connect under way reads as "would block".
  net::SOCKET s = net::CreateTcpSocket();
  ASSERT_NE(s, net::INVALID_SOCKET);
  ASSERT_EQ(net::SetNonBlocking(s, true), 0);
  // 192.0.2.1 (TEST-NET-1) is not routed: the connect stays under way or fails at once.
  int rc = net::ConnectIPv4(s, htonl(0xC0000201u), 9);
  if (rc != 0) {
    int err = net::WSAGetLastError();
    EXPECT_TRUE(err == net::WSAEWOULDBLOCK || err == net::WSAENETUNREACH || err == net::WSAEHOSTUNREACH) << err;
  }
  EXPECT_EQ(net::closesocket(s), 0);
}

}  // namespace
