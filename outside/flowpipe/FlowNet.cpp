#include "outside/flowpipe/FlowNet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace flowpipe {

size_t FlvTagSize(const uint8_t* p, size_t n) {
  if (n < 11) return 0;
  size_t dataSize = (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
  return dataSize + 15;
}

bool IsVideoKeyFrame(const uint8_t* tag, size_t n) {
  // frame type 1 (key), codec 7 (AVC), AVC packet type 1 (NALU)
  return n >= 13 && (tag[0] & 0x1f) == 9 && tag[11] == 0x17 && tag[12] == 1;
}

long FindKeyFrame(const uint8_t* data, size_t n) {
  size_t pos = 0;
  while (pos < n) {
    size_t size = FlvTagSize(data + pos, n - pos);
    if (size == 0 || size > n - pos) return -1;
    if (IsVideoKeyFrame(data + pos, size)) return static_cast<long>(pos);
    pos += size;
  }
  return -1;
}

bool HasVideoTag(const uint8_t* data, size_t n) {
  size_t pos = 0;
  // skip an FLV file header at the start
  if (n >= 13 && memcmp(data, "FLV", 3) == 0) pos = 13;
  while (pos < n) {
    size_t size = FlvTagSize(data + pos, n - pos);
    if (size == 0 || size > n - pos) return false;
    if ((data[pos] & 0x1f) == 9) return true;
    pos += size;
  }
  return false;
}

bool ParseIPv4(const char* text, uint32_t* addrNet) {
  if (!text) return false;
  unsigned a, b, c, d;
  char tail;
  if (sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  in_addr in{};
  if (inet_pton(AF_INET, text, &in) != 1) return false;
  *addrNet = in.s_addr;
  return true;
}

bool IsLoopbackOrPrivate(uint32_t addrNet) {
  uint32_t a = ntohl(addrNet);
  return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8 || (a >> 16) == 0xA9FE;
}

void SetNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL, 0);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

int ConnectTcp(uint32_t addrNet, uint16_t port, int timeoutMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = addrNet;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0) return fd;
  if (errno != EINPROGRESS) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int r = poll(&p, 1, timeoutMs);
  int err = 0;
  socklen_t len = sizeof(err);
  if (r <= 0) {
    err = r == 0 ? ETIMEDOUT : errno;
  } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    err = errno;
  }
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool SendAllNb(int fd, const void* data, size_t n, const std::atomic<bool>& stop, int stallMs) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  auto lastProgress = Clock::now();
  while (n > 0) {
    if (stop.load()) return false;
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
      lastProgress = Clock::now();
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (Clock::now() - lastProgress > std::chrono::milliseconds(stallMs)) return false;
      pollfd pf{fd, POLLOUT, 0};
      poll(&pf, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

uint64_t Unacknowledged(int fd) {
  int n = 0;
  if (ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<uint64_t>(n);
}

bool PeerClosed(int fd) {
  char buf[512];
  for (;;) {
    ssize_t r = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (r == 0) return true;
    if (r < 0) return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

int PeerAnswer(int fd, std::string* answer) {
  constexpr size_t kKeep = 1024;  // enough for any status line
  char buf[512];
  for (;;) {
    ssize_t r = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (r == 0) return -1;
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      return -1;
    }
    if (answer->size() < kKeep) answer->append(buf, std::min(size_t(r), kKeep - answer->size()));
  }
  size_t eol = answer->find("\r\n");
  if (eol == std::string::npos) eol = answer->find('\n');
  if (eol == std::string::npos) return 0;
  int major = 0, minor = 0, status = 0;
  if (sscanf(answer->c_str(), "HTTP/%d.%d %3d", &major, &minor, &status) != 3) return 0;
  return status;
}

void SpeedMeter::Reset() {
  m_points.clear();
  m_dSpeed.store(0.0);
}

void SpeedMeter::Update(uint64_t ackedTotal, Clock::time_point now) {
  constexpr auto kWindow = std::chrono::seconds(5);
  constexpr auto kMinStep = std::chrono::milliseconds(50);
  using Secs = std::chrono::duration<double>;
  if (m_points.empty()) {
    m_points.push_back({now, ackedTotal});
    m_dSpeed.store(0.0);
    return;
  }
  if (ackedTotal > m_points.back().acked) {
    // acknowledgements close together make one point
    if (m_points.size() >= 2 && now - m_points[m_points.size() - 2].t < kMinStep)
      m_points.back() = {now, ackedTotal};
    else
      m_points.push_back({now, ackedTotal});
  }
  const Point& last = m_points.back();
  // Kept: the points of the window before the last acknowledgement, and the one before it.
  while (m_points.size() >= 2 && m_points[1].t <= last.t - kWindow) m_points.pop_front();
  if (m_points.size() < 2) {
    m_dSpeed.store(0.0);
    return;
  }
  // The window ends at the last acknowledgement while the flow keeps its pace, and at now
  // once it has been quiet for much longer than its usual gap.
  const Point& first = m_points.front();
  const double gap = Secs(last.t - first.t).count() / double(m_points.size() - 1);
  Clock::time_point end = last.t;
  if (Secs(now - last.t).count() > 2 * gap + 1.0) end = now;
  const Clock::time_point from = std::max(end - std::chrono::duration_cast<Clock::duration>(kWindow), first.t);
  // The total at `from`, taken as growing evenly between two acknowledgements.
  double ackedFrom = double(last.acked);
  for (size_t i = 0; i + 1 < m_points.size(); ++i) {
    const Point& a = m_points[i];
    const Point& b = m_points[i + 1];
    if (from < b.t) {
      const double part = from <= a.t ? 0.0 : Secs(from - a.t).count() / Secs(b.t - a.t).count();
      ackedFrom = double(a.acked) + part * double(b.acked - a.acked);
      break;
    }
  }
  const double secs = std::max(Secs(end - from).count(), 1.0);
  m_dSpeed.store((double(last.acked) - ackedFrom) / 1024.0 / secs);
}

}  // namespace flowpipe
