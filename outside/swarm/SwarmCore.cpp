// libSwarmapi.so: the download service's core. A task fetches its file over HTTP as parallel
// ranged requests into a part file of the cache folder and moves it into place when whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "outside/swarm/Swarmapi.h"
#include "platform/net/http/http.h"

namespace {

constexpr int kMaxParallel = 16;
constexpr uint64_t kMinPiece = 64u << 10;
constexpr uint64_t kMaxPiece = 8u << 20;
constexpr long kRequestStallMs = 20000;
constexpr int kTriesPerPiece = 3;

struct Piece {
  uint64_t begin;
  uint64_t end;  // last byte
};

struct Task {
  std::string url;
  std::string file;
  int parallel = 1;
  std::atomic<bool> halt{false};   // stop asked, or the task failed
  std::atomic<bool> stopped{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> finished{false};  // the file is in place
  std::atomic<uint32_t> total{0};
  std::atomic<uint64_t> written{0};
  std::thread thread;
};

bool MakePrivateFolder(const std::string& dir) {
  for (size_t i = dir.find('/', 1); i != std::string::npos; i = dir.find('/', i + 1))
    mkdir(dir.substr(0, i).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool CopyInto(int from, const std::string& to) {
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  char buf[65536];
  off_t pos = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = pread(from, buf, sizeof buf, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (write(out, buf, static_cast<size_t>(n)) != n) {
      ok = false;
      break;
    }
    pos += n;
  }
  return close(out) == 0 && ok;
}

class CSwarmCore final : public IP2PDownloadCore {
 public:
  explicit CSwarmCore(int appType) : m_appType(appType) {}
  ~CSwarmCore() { Uninit(); }

  int Init(P2P_CORE_CONFIG* config) override {
    if (!config || config->wSize != sizeof(P2P_CORE_CONFIG)) return -1;
    const void* end = memchr(config->szCacheDir, 0, sizeof config->szCacheDir);
    if (!end || config->szCacheDir[0] != '/') return -1;
    std::string dir = config->szCacheDir;
    if (dir.back() != '/') dir += '/';
    if (!MakePrivateFolder(dir.substr(0, dir.size() - 1))) return -1;
    std::lock_guard<std::mutex> l(m_lock);
    m_cacheDir = dir;
    m_inited = true;
    return 0;
  }

  int Uninit() override {
    std::map<std::string, std::unique_ptr<Task>> tasks;
    {
      std::lock_guard<std::mutex> l(m_lock);
      tasks.swap(m_tasks);
      m_inited = false;
    }
    for (auto& [url, t] : tasks) Halt(t.get());
    return 0;
  }


  int QueryTask(const char* url, P2P_TASK_STATUS* status) override {
    if (!url || !status) return -1;
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_tasks.find(url);
    if (it == m_tasks.end()) {
      status->dwError = 1;
      return -1;
    }
    const Task& t = *it->second;
    const uint32_t total = t.total.load();
    status->dwTotalSize = total;
    if (t.finished.load()) {
      status->dwDownloaded = total;
    } else {
      // The last byte counts once the file is in place.
      const uint64_t w = t.written.load();
      status->dwDownloaded = static_cast<DWORD>(std::min<uint64_t>(w, total ? total - 1 : 0));
    }
    status->dwError = t.failed.load() ? 1 : 0;
    return 0;
  }

  int StopTask(const char* url) override {
    if (!url) return -1;
    std::unique_ptr<Task> t;
    {
      std::lock_guard<std::mutex> l(m_lock);
      auto it = m_tasks.find(url);
      if (it == m_tasks.end()) return -1;
      t = std::move(it->second);
      m_tasks.erase(it);
    }
    Halt(t.get());
    return 0;
  }


  int StartTask(const char* url, const char* file, int param) override {
    if (!url || !file || file[0] != '/') return -1;
    const std::string u = url;
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return -1;
    std::unique_ptr<Task> old;
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_inited) return -1;
    auto it = m_tasks.find(u);
    if (it != m_tasks.end()) {
      if (!it->second->finished.load() && !it->second->failed.load()) return -1;  // still running
      old = std::move(it->second);
      m_tasks.erase(it);
    }
    auto t = std::make_unique<Task>();
    t->url = u;
    t->file = file;
    t->parallel = std::clamp(param, 1, kMaxParallel);
    Task* raw = t.get();
    const std::string cache = m_cacheDir;
    raw->thread = std::thread([raw, cache] { Run(raw, cache); });
    m_tasks[u] = std::move(t);
    if (old) old->thread.join();  // it has ended already
    return m_next++;
  }

 private:
  static void Halt(Task* t) {
    t->stopped = true;
    t->halt = true;
    if (t->thread.joinable()) t->thread.join();
  }

  static platform::http::DownloadOptions RequestOptions(Task* t) {
    platform::http::DownloadOptions o;
    o.stallTimeoutMs = kRequestStallMs;
    o.abortFlag = &t->halt;
    o.maxBytes = 0xFFFFFFFFull;
    return o;
  }

  // Fetches one piece, resuming where an attempt broke off.
  static bool FetchPiece(Task* t, int fd, const Piece& p) {
    uint64_t got = 0;
    for (int attempt = 0; attempt < kTriesPerPiece && !t->halt.load(); ++attempt) {
      platform::http::DownloadOptions o = RequestOptions(t);
      o.rangeFirst = static_cast<int64_t>(p.begin + got);
      o.rangeLast = static_cast<int64_t>(p.end);
      o.fileOffset = p.begin + got;
      o.maxBytes = p.end - (p.begin + got) + 1;
      uint64_t counted = 0;
      o.progress = [t, &counted](uint64_t w) {
        t->written += w - counted;
        counted = w;
        return true;
      };
      const platform::http::DownloadResult r = platform::http::DownloadToFile(t->url, fd, o);
      got += r.bytes;
      if (p.begin + got > p.end) return true;
      if (r.status == platform::http::Status::Aborted) return false;
    }
    return false;
  }

  static void Run(Task* t, const std::string& cache) {
    std::string part = cache + "task-XXXXXX.part";
    const int fd = mkostemps(part.data(), 5, O_CLOEXEC);
    bool ok = fd >= 0;
    uint64_t total = 0;
    bool whole = false;
    if (ok) {
      // The size, from a one-byte range.
      platform::http::DownloadOptions o = RequestOptions(t);
      o.rangeFirst = 0;
      o.rangeLast = 0;
      const platform::http::DownloadResult r = platform::http::DownloadToFile(t->url, fd, o);
      if (r.ok() && r.totalSize > 0) {
        total = static_cast<uint64_t>(r.totalSize);
        t->written = r.bytes;
      } else if (r.status == platform::http::Status::BadRange && r.totalSize > 0) {
        // No ranges from this server: one request for the whole file.
        total = static_cast<uint64_t>(r.totalSize);
        whole = true;
      } else {
        ok = false;
      }
      ok = ok && total <= 0xFFFFFFFFull && ftruncate(fd, static_cast<off_t>(total)) == 0;
    }
    if (ok && whole) {
      t->total = static_cast<uint32_t>(total);
      platform::http::DownloadOptions o = RequestOptions(t);
      o.maxBytes = total;
      uint64_t counted = 0;
      o.progress = [t, &counted](uint64_t w) {
        t->written += w - counted;
        counted = w;
        return true;
      };
      const platform::http::DownloadResult r = platform::http::DownloadToFile(t->url, fd, o);
      ok = r.ok() && r.bytes == total && !t->halt.load();
    } else if (ok) {
      t->total = static_cast<uint32_t>(total);
      uint64_t piece = std::clamp<uint64_t>((total + t->parallel - 1) / t->parallel, kMinPiece, kMaxPiece);
      std::vector<Piece> pieces;
      for (uint64_t b = 0; b < total; b += piece) pieces.push_back({b, std::min(total, b + piece) - 1});
      // The probe's byte is already there.
      if (t->written.load() == 1) pieces.front().begin = 1;
      if (pieces.front().begin > pieces.front().end) pieces.erase(pieces.begin());
      std::atomic<size_t> next{0};
      std::atomic<bool> broken{false};
      const size_t workers = std::min<size_t>(static_cast<size_t>(t->parallel), pieces.size());
      std::vector<std::thread> threads;
      for (size_t i = 0; i < workers; ++i) {
        threads.emplace_back([&] {
          for (size_t k = next++; k < pieces.size() && !t->halt.load(); k = next++) {
            if (!FetchPiece(t, fd, pieces[k])) {
              broken = true;
              t->halt = true;
              return;
            }
          }
        });
      }
      for (auto& th : threads) th.join();
      ok = !broken.load() && !t->halt.load();
    }
    if (ok) ok = fsync(fd) == 0;
    bool moved = false;
    if (ok) {
      moved = rename(part.c_str(), t->file.c_str()) == 0;
      if (!moved) ok = errno == EXDEV && CopyInto(fd, t->file);
    }
    if (fd >= 0) {
      close(fd);
      if (!moved) unlink(part.c_str());
    }
    if (ok) {
      t->finished = true;
    } else if (!t->stopped.load()) {
      t->failed = true;
    }
  }

  const int m_appType;
  std::mutex m_lock;
  bool m_inited = false;
  std::string m_cacheDir;
  std::map<std::string, std::unique_ptr<Task>> m_tasks;
  int m_next = 0;
};

}  // namespace

extern "C" ORV_EXPORT IP2PDownloadCore* GetP2PDownloadWithAppTypeByNew(int appType) {
  return new (std::nothrow) CSwarmCore(appType);
}

extern "C" ORV_EXPORT void DeleteP2PCore(IP2PDownloadCore* core) { delete static_cast<CSwarmCore*>(core); }
