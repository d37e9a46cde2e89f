#include "platform/net/socket/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace platform::net {

namespace {

std::atomic<int> g_startCount{0};
thread_local int t_lastError = 0;

int Fail(int err) {
  t_lastError = ToWsaError(err);
  return SOCKET_ERROR;
}

}  // namespace

int ToWsaError(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK:
    case EBADF: return WSAENOTSOCK;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return 10000 + err;
  }
}

int WSAStartup(WORD versionRequested, WSADATA* data) {
  if (!data) return WSAEFAULT;
  const int major = versionRequested & 0xFF, minor = versionRequested >> 8;
  if (major < 1) return WSAVERNOTSUPPORTED;
  const int highMajor = kHighestSocketVersion & 0xFF, highMinor = kHighestSocketVersion >> 8;
  const bool above = major > highMajor || (major == highMajor && minor > highMinor);
  data->wVersion = above ? kHighestSocketVersion : versionRequested;
  data->wHighVersion = kHighestSocketVersion;
  ++g_startCount;
  return 0;
}

int WSACleanup() {
  int n = g_startCount.load();
  while (n > 0 && !g_startCount.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) {
    t_lastError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  return 0;
}

int WSAGetLastError() { return t_lastError; }

SOCKET CreateTcpSocket() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) Fail(errno);
  return s < 0 ? INVALID_SOCKET : s;
}

int closesocket(SOCKET s) { return ::close(s) == 0 ? 0 : Fail(errno); }

int SetNonBlocking(SOCKET s, bool nonBlocking) {
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return Fail(errno);
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
}

int ConnectIPv4(SOCKET s, uint32_t addrNetworkOrder, uint16_t portHostOrder) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addrNetworkOrder;
  sa.sin_port = htons(portHostOrder);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
  // A non-blocking connect under way reads as the Windows "would block".
  return Fail(errno == EINPROGRESS ? EWOULDBLOCK : errno);
}

int WaitWritable(SOCKET s, DWORD timeoutMs) {
  pollfd p{s, POLLOUT, 0};
  int timeout = timeoutMs > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(timeoutMs);
  int rc;
  do {
    rc = ::poll(&p, 1, timeout);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return Fail(errno);
  if (rc == 0) return 0;
  if (p.revents & POLLNVAL) return Fail(EBADF);
  // POLLERR / POLLHUP also end the wait; the caller reads the pending error.
  return 1;
}

int GetPendingError(SOCKET s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return ToWsaError(errno);
  return ToWsaError(err);
}

static int SetTimeout(SOCKET s, int option, DWORD ms) {
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : Fail(errno);
}

int SetSendTimeout(SOCKET s, DWORD ms) { return SetTimeout(s, SO_SNDTIMEO, ms); }
int SetRecvTimeout(SOCKET s, DWORD ms) { return SetTimeout(s, SO_RCVTIMEO, ms); }

int Send(SOCKET s, const char* data, int len) {
  if (len < 0) return Fail(EINVAL);
  ssize_t n;
  do {
    n = ::send(s, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int Recv(SOCKET s, char* buffer, int len) {
  if (len < 0) return Fail(EINVAL);
  ssize_t n;
  do {
    n = ::recv(s, buffer, static_cast<size_t>(len), 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

std::string GetHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

std::vector<uint32_t> ResolveIPv4(const std::string& host) {
  std::vector<uint32_t> result;
  if (host.empty()) return result;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return result;
  for (addrinfo* ai = list; ai; ai = ai->ai_next)
    if (ai->ai_family == AF_INET) result.push_back(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(list);
  return result;
}

std::string IPv4ToText(uint32_t addrNetworkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{addrNetworkOrder};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace platform::net
