// The report spool and its sender. A spool folder (0700) holds "report.spool" (lines being
// appended), "report.sending" (the lines of a post in flight or failed), and two lock files:
// "spool.lock" (appenders shared, the sender exclusive while it renames the spool) and
// "sender.lock" (one sending process at a time). Several processes of the user may share it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace nefreport {

struct OutboxOptions {
  std::string folder;                 // spool folder
  std::string url;                    // collector; empty: spool only
  size_t maxSpoolBytes = 1u << 20;    // a line that would grow the spool past this is dropped
  long connectTimeoutMs = 3000;
  long postTimeoutMs = 10000;
  int retryMinMs = 1000;              // first retry after a failed post, doubled up to retryMaxMs
  int retryMaxMs = 60000;
};

class CReportOutbox {
 public:
  explicit CReportOutbox(OutboxOptions options);
  ~CReportOutbox();
  CReportOutbox(const CReportOutbox&) = delete;
  CReportOutbox& operator=(const CReportOutbox&) = delete;

  // Appends one line (without its line feed) and wakes the sender; never waits on the network
  // or on another process. False when the line was dropped.
  bool Append(std::string_view line);
  // Wakes the sender at once and waits, at most timeoutMs, for a send round that started after
  // the call (it also sends lines left in the spool by earlier runs). True when that round
  // delivered everything this process appended; false on time-out, failure, or without a
  // collector.
  bool Flush(int timeoutMs);
  // Ends the sender (a post in flight is aborted); later lines still go to the spool.
  void Stop();

  const OutboxOptions& options() const { return m_options; }
  uint64_t Dropped() const { return m_dropped.load(); }
  uint64_t PostsFailed() const { return m_failedPosts.load(); }

 private:
  enum class Round { Delivered, Failed, Busy };
  void Run();
  void StartThread();  // under m_mutex
  Round SendAll(uint64_t* generation);
  enum class Write { Written, Dropped, Busy };
  Write WriteLine(const std::string& line, bool mayWait);
  bool Post(const std::string& body);
  std::string Path(const char* name) const { return m_options.folder + name; }

  OutboxOptions m_options;
  bool m_folderOk = false;

  std::mutex m_spoolMutex;  // appends and the rename of the spool within this process
  std::deque<std::string> m_backlog;  // lines that met a busy spool lock, written by the sender
  std::atomic<uint64_t> m_written{0};  // lines this process wrote into the spool

  std::mutex m_mutex;
  std::condition_variable m_cv;
  uint64_t m_appended = 0;   // lines taken by this process
  uint64_t m_delivered = 0;  // lines known delivered (a count of m_written)
  uint64_t m_roundsStarted = 0;
  uint64_t m_roundsFinished = 0;
  bool m_lastFailed = false;
  bool m_flushRequested = false;
  bool m_threadStarted = false;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_dropped{0};
  std::atomic<uint64_t> m_failedPosts{0};
  std::thread m_thread;
};

// The printf expansion of format, cut at maxBytes on a character boundary, with CR and LF
// written as "%0D" and "%0A" so that a report stays one line.
std::string FormatReportLine(size_t maxBytes, const char* format, va_list args);
// The user's spool folder: $XDG_STATE_HOME/NefReport/, else $HOME/.local/state/NefReport/,
// else NefReport/ in the user's runtime folder. Made 0700; empty when no safe folder exists.
std::string DefaultSpoolFolder();

}  // namespace nefreport
