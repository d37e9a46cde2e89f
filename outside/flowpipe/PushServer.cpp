// The push side: one long chunked HTTP POST of the stream, reconnected after a loss.
#include <arpa/inet.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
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

constexpr int kConnectTimeoutMs = 3000;
constexpr int kRetryMs = 1000;
constexpr int kStallMs = 10000;
constexpr size_t kQueueLimit = 16u << 20;
constexpr int kDrainMs = 3000;

using Block = std::shared_ptr<const std::vector<uint8_t>>;

class CPushServer final : public IHTTPServer {
 public:
  int Init(uint16_t* port, const char* address, int kind, uint32_t programId) override {
    if (!port || !address || kind != FLOWPIPE_KIND_PUSH || *port == 0) return FLOWPIPE_E_ARG;
    if (!ParseIPv4(address, &m_nAddr)) return FLOWPIPE_E_ARG;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_worker.joinable()) return FLOWPIPE_E_STATE;
    m_nPort = *port;
    char text[80];
    snprintf(text, sizeof(text), "%s:%u", address, unsigned(m_nPort));
    m_szHost = text;
    m_szPath = "/live/" + std::to_string(programId);
    int fd = Connect();
    m_bUp = fd >= 0;
    m_worker = std::thread([this, fd] { Run(fd); });
    return fd >= 0 ? FLOWPIPE_OK : FLOWPIPE_E_CONNECT;
  }

  // What is queued still goes out, for at most kDrainMs; then the connection ends.
  void Release() override {
    if (m_worker.joinable()) {
      std::unique_lock<std::mutex> lock(m_lock);
      m_bFinish = true;
      m_cv.notify_all();
      m_cv.wait_for(lock, std::chrono::milliseconds(kDrainMs), [this] { return m_bDrained; });
    }
    m_bStop = true;
    m_cv.notify_all();
    if (m_worker.joinable()) m_worker.join();
    delete this;
  }

  int SendHeader(const char*, const void* data, int length, int) override {
    if (!data || length <= 0) return FLOWPIPE_E_ARG;
    std::lock_guard<std::mutex> lock(m_lock);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_header = std::make_shared<const std::vector<uint8_t>>(p, p + length);
    m_bHasVideo = HasVideoTag(p, size_t(length));
    m_bHeaderChanged = true;
    m_cv.notify_all();
    return m_worker.joinable() ? (m_bUp ? FLOWPIPE_OK : FLOWPIPE_E_LOST) : FLOWPIPE_E_STATE;
  }

  int SendData(const char*, const void* data, int length) override {
    if (!data || length <= 0) return FLOWPIPE_E_ARG;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_worker.joinable()) return FLOWPIPE_E_STATE;
    if (!m_bUp) return FLOWPIPE_E_LOST;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t n = size_t(length);
    if (m_nQueued + n > kQueueLimit) {
      m_queue.clear();
      m_nQueued = 0;
      m_bSkipToKey = true;
    }
    if (m_bSkipToKey && m_bHasVideo) {
      long at = FindKeyFrame(p, n);
      if (at < 0) return FLOWPIPE_E_FULL;
      p += at;
      n -= size_t(at);
    }
    m_bSkipToKey = false;
    m_queue.push_back(std::make_shared<const std::vector<uint8_t>>(p, p + n));
    m_nQueued += n;
    m_cv.notify_all();
    return FLOWPIPE_OK;
  }

  // FLOWPIPE_E_LOST while the connection is down (lost, refused or not yet made again).
  int GetUploadSpeed(double* out) override {
    if (!out) return FLOWPIPE_E_ARG;
    *out = m_meter.KBps();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bUp ? FLOWPIPE_OK : FLOWPIPE_E_LOST;
  }

 private:
  // Connects and sends the request head; -1 on failure.
  int Connect() {
    int fd = ConnectTcp(m_nAddr, m_nPort, kConnectTimeoutMs);
    if (fd < 0) return -1;
    std::string head = "POST " + m_szPath + " HTTP/1.1\r\nHost: " + m_szHost +
                       "\r\nUser-Agent: Flowpipe\r\nContent-Type: video/x-flv\r\n"
                       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!SendAllNb(fd, head.data(), head.size(), m_bStop, kStallMs)) {
      close(fd);
      return -1;
    }
    return fd;
  }

  bool SendChunk(int fd, const std::vector<uint8_t>& data, size_t offset) {
    char prefix[24];
    int n = snprintf(prefix, sizeof(prefix), "%zx\r\n", data.size() - offset);
    if (!SendAllNb(fd, prefix, size_t(n), m_bStop, kStallMs)) return false;
    if (!SendAllNb(fd, data.data() + offset, data.size() - offset, m_bStop, kStallMs)) return false;
    m_nWritten += data.size() - offset;
    return SendAllNb(fd, "\r\n", 2, m_bStop, kStallMs);
  }

  void Run(int fd) {
    bool needHeader = true, needKey = true;
    auto nextTry = Clock::now();
    uint64_t ackedBase = 0;
    std::string answer;
    while (!m_bStop) {
      if (fd < 0) {
        m_meter.Update(ackedBase);
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bStop || m_bFinish; });
        if (m_bFinish) {  // nothing to drain without a connection
          m_bDrained = true;
          m_cv.notify_all();
          break;
        }
        if (m_bStop || Clock::now() < nextTry) continue;
        lock.unlock();
        fd = Connect();
        lock.lock();
        m_bUp = fd >= 0;
        if (fd < 0) {
          nextTry = Clock::now() + std::chrono::milliseconds(kRetryMs);
          continue;
        }
        needHeader = needKey = true;
        m_nWritten = 0;
        answer.clear();
        continue;
      }
      Block header, block;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cv.wait_for(lock, std::chrono::milliseconds(100), [&] {
          return m_bStop || m_bFinish || m_bHeaderChanged || (needHeader && m_header) ||
                 (!needHeader && !m_queue.empty());
        });
        if (m_bStop) break;
        if (m_bFinish && (m_queue.empty() || (needHeader && !m_header))) {
          m_bDrained = true;
          m_cv.notify_all();
          break;
        }
        if (m_bHeaderChanged || needHeader) {
          if (m_header) {
            header = m_header;
            m_bHeaderChanged = false;
          }
        } else if (!m_queue.empty()) {
          block = m_queue.front();
          m_queue.pop_front();
          m_nQueued -= block->size();
        }
      }
      bool ok = true;
      if (header) {
        ok = SendChunk(fd, *header, 0);
        needHeader = false;
        needKey = HasVideoTag(header->data(), header->size());
      } else if (block) {
        size_t offset = 0;
        if (needKey) {
          long at = FindKeyFrame(block->data(), block->size());
          if (at >= 0) {
            offset = size_t(at);
            needKey = false;
          }
        }
        if (!needKey) ok = SendChunk(fd, *block, offset);
      }
      if (ok) {
        // The receiver answers when it refuses the stream: an error status ends the attempt
        // even when it keeps the connection open.
        int status = PeerAnswer(fd, &answer);
        if (status < 0) {
          ok = false;
        } else if (status >= 300) {
          ok = false;
        }
      }
      // measured on every pass, so that an idle or stalled connection shows its speed too
      uint64_t unacked = ok ? Unacknowledged(fd) : 0;
      m_meter.Update(ackedBase + (m_nWritten >= unacked ? m_nWritten - unacked : 0));
      if (!ok) {
        ackedBase += m_nWritten;
        close(fd);
        fd = -1;
        std::lock_guard<std::mutex> lock(m_lock);
        m_bUp = false;
        m_queue.clear();
        m_nQueued = 0;
        nextTry = Clock::now() + std::chrono::milliseconds(kRetryMs);
        if (m_bFinish) {
          m_bDrained = true;
          m_cv.notify_all();
          break;
        }
      }
    }
    if (fd >= 0) {
      std::atomic<bool> never{false};
      SendAllNb(fd, "0\r\n\r\n", 5, never, 1000);
      shutdown(fd, SHUT_WR);
      close(fd);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_cv;
  std::thread m_worker;
  std::atomic<bool> m_bStop{false};
  bool m_bFinish = false;   // Release: send what is queued, then end
  bool m_bDrained = false;  // the worker has sent it
  bool m_bUp = false;
  uint32_t m_nAddr = 0;
  uint16_t m_nPort = 0;
  std::string m_szHost, m_szPath;
  Block m_header;
  bool m_bHeaderChanged = false;
  bool m_bHasVideo = false;
  std::deque<Block> m_queue;
  size_t m_nQueued = 0;
  bool m_bSkipToKey = false;
  uint64_t m_nWritten = 0;  // worker thread only
  SpeedMeter m_meter;       // worker thread writes, anyone reads
};

}  // namespace

IHTTPServer* NewPushServer() { return new CPushServer(); }

}  // namespace flowpipe
