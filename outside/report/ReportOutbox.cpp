#include "outside/report/ReportOutbox.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/net/http/http.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

namespace nefreport {
namespace {

using Clock = std::chrono::steady_clock;

// Opens a file of the spool folder: never through a symbolic link, only our own regular files.
int OpenOwn(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, size_t cap, std::string* out) {
  out->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    out->append(buf, static_cast<size_t>(n));
    if (out->size() > cap) return false;
  }
  return n == 0;
}

// A lock file held for the life of a scope.
class FileLock {
 public:
  FileLock(int fd, int op) : m_fd(fd) { m_held = fd >= 0 && flock(fd, op) == 0; }
  ~FileLock() {
    if (m_held) flock(m_fd, LOCK_UN);
  }
  bool held() const { return m_held; }

 private:
  int m_fd;
  bool m_held;
};

bool MakeFolders(const std::string& path) {
  // Parents as needed (0700 when we make them), the last one private and checked.
  for (size_t pos = 1; (pos = path.find('/', pos)) != std::string::npos && pos + 1 < path.size(); ++pos)
    mkdir(path.substr(0, pos).c_str(), 0700);
  return platform::EnsurePrivateDir(path);
}

}  // namespace

std::string FormatReportLine(size_t maxBytes, const char* format, va_list args) {
  if (!format) return {};
  va_list copy;
  va_copy(copy, args);
  const int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  text.resize(platform::Utf8CutLength(text, maxBytes));
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\r')
      line += "%0D";
    else if (c == '\n')
      line += "%0A";
    else
      line += c;
  }
  return line;
}

std::string DefaultSpoolFolder() {
  std::string folder;
  const char* state = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  if (state && state[0] == '/')
    folder = std::string(state) + "/NefReport";
  else if (home && home[0] == '/')
    folder = std::string(home) + "/.local/state/NefReport";
  if (!folder.empty() && MakeFolders(folder)) return folder + "/";
  const std::string runtime = platform::GetUserRuntimeDir();
  if (!runtime.empty() && platform::EnsurePrivateDir(runtime + "NefReport")) return runtime + "NefReport/";
  return {};
}

CReportOutbox::CReportOutbox(OutboxOptions options) : m_options(std::move(options)) {
  // The HTTP and TLS libraries start on this (long-lived) thread: state they keep per thread
  // would be lost with the sender thread when it ends.
  static std::once_flag httpInit;
  std::call_once(httpInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!m_options.folder.empty() && m_options.folder.back() != '/') m_options.folder += '/';
  m_folderOk = !m_options.folder.empty() && MakeFolders(m_options.folder.substr(0, m_options.folder.size() - 1));
}

CReportOutbox::~CReportOutbox() { Stop(); }

void CReportOutbox::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

CReportOutbox::Write CReportOutbox::WriteLine(const std::string& line, bool mayWait) {
  if (!m_folderOk) return Write::Dropped;
  const int lockFd = OpenOwn(Path("spool.lock"), O_RDWR | O_CREAT);
  if (lockFd < 0) return Write::Dropped;
  // The sender holds the lock exclusively only for a rename; a caller that may not wait tries
  // for about 2 ms and otherwise leaves the line to the sender thread.
  bool held = false;
  for (int i = 0; i < 20 && !held; ++i) {
    held = flock(lockFd, LOCK_SH | LOCK_NB) == 0;
    if (!held && !mayWait) usleep(100);
  }
  if (!held && mayWait) held = flock(lockFd, LOCK_SH) == 0;
  if (!held) {
    close(lockFd);
    return Write::Busy;
  }
  Write result = Write::Dropped;
  const int fd = OpenOwn(Path("report.spool"), O_WRONLY | O_APPEND | O_CREAT);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) + line.size() + 1 <= m_options.maxSpoolBytes &&
      WriteAll(fd, line + "\n")) {  // one write: appends of several processes never mix
    ++m_written;
    result = Write::Written;
  }
  if (fd >= 0) close(fd);
  flock(lockFd, LOCK_UN);
  close(lockFd);
  return result;
}

bool CReportOutbox::Append(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  bool taken = false;
  {
    std::lock_guard<std::mutex> spool(m_spoolMutex);
    // Behind a waiting line, a line waits too: the lines stay in their order.
    const Write w = m_backlog.empty() ? WriteLine(line, false) : Write::Busy;
    if (w == Write::Written) {
      taken = true;
    } else if (w == Write::Busy && m_backlog.size() < 1000) {
      m_backlog.push_back(std::move(line));  // the sender thread writes it
      taken = true;
    }
  }
  if (!taken) {
    ++m_dropped;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_appended;
    StartThread();
  }
  m_cv.notify_all();
  return true;
}

bool CReportOutbox::Flush(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_options.url.empty() || !m_folderOk || m_stop) return false;
  StartThread();
  // A round that starts after this call sends the spool, also lines of earlier runs.
  const uint64_t target = m_written.load();
  const uint64_t started = m_roundsStarted;
  m_flushRequested = true;
  m_cv.notify_all();
  // A round that met another process sending (busy) neither delivers nor fails: wait on.
  m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return m_stop || (m_roundsFinished > started && (m_delivered >= target || m_lastFailed));
  });
  return m_roundsFinished > started && !m_lastFailed && m_delivered >= target;
}

void CReportOutbox::StartThread() {
  if (!m_threadStarted && !m_stop) {
    m_threadStarted = true;
    m_thread = std::thread(&CReportOutbox::Run, this);
  }
}

bool CReportOutbox::Post(const std::string& body) {
  platform::http::Options o;
  o.connectTimeoutMs = m_options.connectTimeoutMs;
  o.timeoutMs = m_options.postTimeoutMs;
  o.maxBody = 4096;
  o.followRedirects = false;
  o.abortFlag = &m_stop;
  o.userAgent = "NefReport";
  const platform::http::Response r =
      platform::http::Post(m_options.url, body, o, "text/plain; charset=utf-8");
  return r.ok() && r.httpCode == 200;
}

CReportOutbox::Round CReportOutbox::SendAll(uint64_t* generation) {
  const int senderFd = OpenOwn(Path("sender.lock"), O_RDWR | O_CREAT);
  if (senderFd < 0) return Round::Failed;
  if (flock(senderFd, LOCK_EX | LOCK_NB) != 0) {
    close(senderFd);
    return Round::Busy;  // another process is sending the spool
  }
  Round result = Round::Delivered;
  const std::string sending = Path("report.sending");
  for (int round = 0; round < 64 && result == Round::Delivered && !m_stop; ++round) {
    struct stat st;
    if (lstat(sending.c_str(), &st) != 0) {
      // Take the spool as it is now; lines appended from here on go to a new spool. Appenders
      // of this process give way (they never wait on the lock for long).
      const int lockFd = OpenOwn(Path("spool.lock"), O_RDWR | O_CREAT);
      FileLock exclusive(lockFd, LOCK_EX);
      int renamed = -1, error = 0;
      if (exclusive.held()) {
        std::lock_guard<std::mutex> spool(m_spoolMutex);
        const uint64_t written = m_written;
        renamed = rename(Path("report.spool").c_str(), sending.c_str());
        error = errno;
        if (renamed == 0 || error == ENOENT) *generation = written;
      }
      if (lockFd >= 0) close(lockFd);
      if (renamed != 0) {
        if (!exclusive.held() || error != ENOENT) result = Round::Failed;
        break;  // ENOENT: nothing left to send
      }
    }
    const int fd = OpenOwn(sending, O_RDONLY);
    std::string body;
    const bool read = fd >= 0 && ReadAll(fd, 4 * m_options.maxSpoolBytes, &body);
    if (fd >= 0) close(fd);
    if (!read || body.empty() || Post(body)) {
      unlink(sending.c_str());  // delivered, or unreadable and not ours to keep
    } else {
      ++m_failedPosts;
      result = Round::Failed;
    }
  }
  flock(senderFd, LOCK_UN);
  close(senderFd);
  return result;
}

void CReportOutbox::Run() {
  int backoffMs = m_options.retryMinMs;
  auto nextTry = Clock::now();
  bool retry = false;  // a failed round waits to be repeated
  uint64_t seen = 0;   // m_appended at the last round
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      auto due = [&] {
        return m_stop || m_flushRequested || ((retry || m_appended != seen) && Clock::now() >= nextTry);
      };
      while (!due()) {
        if (retry || m_appended != seen)
          m_cv.wait_until(lock, nextTry);
        else
          m_cv.wait(lock);
      }
      if (m_stop) return;
      m_flushRequested = false;
      seen = m_appended;
      ++m_roundsStarted;
    }
    // Lines that met a busy spool lock.
    {
      std::lock_guard<std::mutex> spool(m_spoolMutex);
      while (!m_backlog.empty()) {
        if (WriteLine(m_backlog.front(), true) != Write::Written) ++m_dropped;
        m_backlog.pop_front();
      }
    }
    Round r = Round::Failed;
    uint64_t generation = 0;
    if (!m_options.url.empty()) r = SendAll(&generation);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_roundsFinished;
      m_lastFailed = r == Round::Failed;
      if (r == Round::Delivered && generation > m_delivered) m_delivered = generation;
    }
    m_cv.notify_all();
    if (m_options.url.empty()) {
      retry = false;  // spool only: the lines wait for a program that has a collector
    } else if (r == Round::Delivered) {
      retry = false;
      backoffMs = m_options.retryMinMs;
    } else if (r == Round::Busy) {
      retry = true;  // another process is sending: look again soon
      nextTry = Clock::now() + std::chrono::milliseconds(50);
    } else {
      retry = true;
      nextTry = Clock::now() + std::chrono::milliseconds(backoffMs);
      backoffMs = std::min(backoffMs * 2, m_options.retryMaxMs);
    }
  }
}

}  // namespace nefreport
