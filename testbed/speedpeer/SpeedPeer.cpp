#include "testbed/speedpeer/SpeedPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testbed {
namespace {

// Waits until fd is ready for `events` or the wake pipe is written; false on wake or error.
bool WaitFor(int fd, short events, int wake, int timeoutMs = -1) {
  pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int n = poll(p, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (p[1].revents) return false;
    return true;
  }
}

}  // namespace

const std::string& SpeedPeer::RequestHeader() {
  static const std::string h =
      "POST /cmd=1&ver=2.1.1 HTTP/1.1\r\nPragma: xUpTest\r\nContent-Type: text/octet\r\nContent-Length: 16000\r\n\r\n";
  return h;
}

bool SpeedPeer::Listen(const std::string& addr, uint16_t port) {
  if (m_listen >= 0) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      pipe2(m_wake, O_CLOEXEC) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  m_listen = fd;
  m_port = ntohs(a.sin_port);
  m_acceptor = std::thread([this] { AcceptLoop(); });
  return true;
}

void SpeedPeer::Stop() {
  if (m_listen < 0) return;
  m_stop = true;
  if (write(m_wake[1], "x", 1) < 0) {
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(m_lock);
    for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    threads.swap(m_threads);
  }
  for (auto& t : threads) t.join();
  for (int fd : m_fds) close(fd);
  m_fds.clear();
  close(m_listen);
  close(m_wake[0]);
  close(m_wake[1]);
  m_listen = m_wake[0] = m_wake[1] = -1;
}

void SpeedPeer::AcceptLoop() {
  while (!m_stop && WaitFor(m_listen, POLLIN, m_wake[0])) {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    if (m_opt.mode == Mode::Close) {
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_fds.push_back(fd);
    m_threads.emplace_back([this, fd] { Serve(fd); });
  }
}

void SpeedPeer::Serve(int fd) {
  if (m_opt.mode == Mode::Stall) {
    // Hold the connection open, read nothing, until the peer is stopped.
    pollfd p{m_wake[0], POLLIN, 0};
    while (!m_stop && poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    return;
  }
  std::string block(static_cast<size_t>(m_opt.blockBytes), '\0');
  const std::string& header = RequestHeader();
  while (!m_stop) {
    size_t got = 0;
    while (got < block.size()) {
      if (!WaitFor(fd, POLLIN, m_wake[0])) return;
      ssize_t n = recv(fd, block.data() + got, block.size() - got, 0);
      if (n <= 0) return;  // closed by the client
      got += static_cast<size_t>(n);
    }
    ++m_blocks;
    if (block.compare(0, header.size(), header) != 0) ++m_badBlocks;
    if (m_opt.delayMs > 0) {
      pollfd p{m_wake[0], POLLIN, 0};
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_opt.delayMs);
      for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) return;  // stopped
      }
    }
    if (m_stop) return;
    if (send(fd, m_opt.reply.data(), m_opt.reply.size(), MSG_NOSIGNAL) < 0) return;
  }
}

bool SpeedPeer::ListenGroup(std::vector<SpeedPeer*> peers, const std::vector<std::string>& addrs, uint16_t* port) {
  if (peers.empty() || peers.size() != addrs.size()) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (!peers[0]->Listen(addrs[0], 0)) return false;
    uint16_t p = peers[0]->Port();
    bool ok = true;
    for (size_t i = 1; i < peers.size() && ok; ++i) ok = peers[i]->Listen(addrs[i], p);
    if (ok) {
      *port = p;
      return true;
    }
    for (SpeedPeer* peer : peers) peer->Stop();
    for (SpeedPeer* peer : peers) peer->m_stop = false;
  }
  return false;
}

}  // namespace testbed
