// The pull side: an HTTP server that sends every client the stream header and then the
// live tags from the next key frame on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/flowpipe/FlowNet.h"
#include "outside/flowpipe/Flowpipe.h"
#include "outside/flowpipe/Servers.h"

namespace flowpipe {
namespace {

constexpr int kRequestTimeoutMs = 5000;
constexpr int kStallMs = 10000;
constexpr size_t kMaxClients = 32;
constexpr size_t kQueueLimit = 8u << 20;

using Block = std::shared_ptr<const std::vector<uint8_t>>;

struct Client {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> written{0};
  // under the server lock
  bool ready = false;
  bool waitKey = true;
  std::deque<Block> queue;
  size_t queued = 0;
};

bool SendText(int fd, const std::string& text, const std::atomic<bool>& stop) {
  return SendAllNb(fd, text.data(), text.size(), stop, kStallMs);
}

// Reads the request head; false when it did not arrive in time or is too long.
bool ReadRequest(int fd, std::string* head, const std::atomic<bool>& stop) {
  auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  char buf[1024];
  while (head->find("\r\n\r\n") == std::string::npos) {
    if (stop || Clock::now() > deadline || head->size() > 8192) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t r = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    head->append(buf, size_t(r));
  }
  return true;
}

class CPullServer final : public IHTTPServer {
 public:
  int Init(uint16_t* port, const char* address, int kind, uint32_t programId) override {
    if (!port || !address || kind != FLOWPIPE_KIND_PULL) return FLOWPIPE_E_ARG;
    uint32_t addr = 0;
    if (!ParseIPv4(address, &addr)) return FLOWPIPE_E_ARG;
    if (!IsLoopbackOrPrivate(addr)) return FLOWPIPE_E_ADDRESS;
    if (m_accept.joinable()) return FLOWPIPE_E_STATE;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return FLOWPIPE_E_BIND;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(*port);
    sa.sin_addr.s_addr = addr;
    socklen_t len = sizeof(sa);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      close(fd);
      return FLOWPIPE_E_BIND;
    }
    *port = ntohs(sa.sin_port);
    m_listen = fd;
    m_accept = std::thread([this] { AcceptLoop(); });
    return FLOWPIPE_OK;
  }

  void Release() override {
    m_bStop = true;
    m_cv.notify_all();
    if (m_accept.joinable()) m_accept.join();
    for (auto& c : m_clients) Finish(*c);
    if (m_listen >= 0) close(m_listen);
    delete this;
  }

  int SendHeader(const char*, const void* data, int length, int) override {
    if (!data || length <= 0) return FLOWPIPE_E_ARG;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(m_lock);
    m_header = std::make_shared<const std::vector<uint8_t>>(p, p + length);
    m_bHasVideo = HasVideoTag(p, size_t(length));
    m_cv.notify_all();
    return m_accept.joinable() ? FLOWPIPE_OK : FLOWPIPE_E_STATE;
  }

  int SendData(const char*, const void* data, int length) override {
    if (!data || length <= 0) return FLOWPIPE_E_ARG;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size_t(length);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_accept.joinable()) return FLOWPIPE_E_STATE;
    Block block;
    long key = -2;  // not searched yet
    for (auto& c : m_clients) {
      if (!c->ready || c->done) continue;
      if (c->queued + n > kQueueLimit) {  // a slow client skips to the next key frame
        c->queue.clear();
        c->queued = 0;
        c->waitKey = m_bHasVideo;
      }
      size_t offset = 0;
      if (c->waitKey) {
        if (key == -2) key = FindKeyFrame(p, n);
        if (key < 0) continue;
        offset = size_t(key);
        c->waitKey = false;
      }
      Block b = offset == 0 ? (block ? block : (block = std::make_shared<const std::vector<uint8_t>>(p, p + n)))
                            : std::make_shared<const std::vector<uint8_t>>(p + offset, p + n);
      c->queue.push_back(b);
      c->queued += b->size();
    }
    m_cv.notify_all();
    return FLOWPIPE_OK;
  }

  int GetUploadSpeed(double* out) override {
    if (!out) return FLOWPIPE_E_ARG;
    *out = m_meter.KBps();
    return FLOWPIPE_OK;
  }

 private:
  void Finish(Client& c) {
    if (c.thread.joinable()) c.thread.join();
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  }

  void AcceptLoop() {
    while (!m_bStop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) Admit(fd);
      }
      uint64_t acked = m_nAckedGone;
      std::list<std::unique_ptr<Client>> gone;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
          Client& c = **it;
          uint64_t w = c.written;
          if (c.done) {
            m_nAckedGone += w;
            acked += w;
            gone.splice(gone.end(), m_clients, it++);
            continue;
          }
          uint64_t un = Unacknowledged(c.fd);
          acked += w >= un ? w - un : 0;
          ++it;
        }
      }
      for (auto& c : gone) Finish(*c);
      m_meter.Update(acked);
    }
  }

  void Admit(int fd) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_clients.size() >= kMaxClients) {
      std::atomic<bool> never{false};
      SendAllNb(fd, "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n", 55, never, 1000);
      close(fd);
      return;
    }
    auto c = std::make_unique<Client>();
    c->fd = fd;
    Client* raw = c.get();
    m_clients.push_back(std::move(c));
    raw->thread = std::thread([this, raw] {
      Serve(*raw);
      raw->done = true;
    });
  }

  void Serve(Client& c) {
    std::string head;
    if (!ReadRequest(c.fd, &head, m_bStop)) return;
    if (head.compare(0, 4, "GET ") != 0) {
      SendText(c.fd, "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nConnection: close\r\n\r\n", m_bStop);
      return;
    }
    if (!SendText(c.fd,
                  "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nCache-Control: no-cache\r\n"
                  "Connection: close\r\n\r\n",
                  m_bStop))
      return;
    Block header;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      while (!m_bStop && !m_header) {
        m_cv.wait_for(lock, std::chrono::milliseconds(100));
        if (PeerClosed(c.fd)) return;
      }
      if (m_bStop) return;
      header = m_header;
      c.ready = true;
      c.waitKey = m_bHasVideo;
    }
    if (!SendAllNb(c.fd, header->data(), header->size(), m_bStop, kStallMs)) return;
    c.written += header->size();
    for (;;) {
      Block block;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_bStop || !c.queue.empty(); });
        if (m_bStop) return;
        if (!c.queue.empty()) {
          block = c.queue.front();
          c.queue.pop_front();
          c.queued -= block->size();
        }
      }
      if (block) {
        if (!SendAllNb(c.fd, block->data(), block->size(), m_bStop, kStallMs)) return;
        c.written += block->size();
      }
      if (PeerClosed(c.fd)) return;
    }
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::atomic<bool> m_bStop{false};
  int m_listen = -1;
  std::thread m_accept;
  Block m_header;
  bool m_bHasVideo = false;
  std::list<std::unique_ptr<Client>> m_clients;
  uint64_t m_nAckedGone = 0;  // accept thread only
  SpeedMeter m_meter;
};

}  // namespace

IHTTPServer* NewPullServer() { return new CPullServer(); }

}  // namespace flowpipe
