// The library's exports over one process-wide outbox.
#include "outside/report/NefReport.h"

#include <atomic>
#include <mutex>
#include <string>

#include "outside/report/ReportOutbox.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"

namespace {

constexpr size_t kMaxLineBytes = 64u << 10;
constexpr int kFlushTimeoutMs = 3000;

// Never destroyed: a report may come from another thread while the process ends.
std::atomic<nefreport::CReportOutbox*> g_outbox{nullptr};
std::mutex g_lock;         // guards the start and g_servicesIni
std::string g_servicesIni;  // empty: the program folder's

nefreport::CReportOutbox& Outbox() {
  if (nefreport::CReportOutbox* box = g_outbox.load(std::memory_order_acquire)) return *box;
  std::lock_guard<std::mutex> lock(g_lock);
  if (nefreport::CReportOutbox* box = g_outbox.load(std::memory_order_relaxed)) return *box;
  nefreport::OutboxOptions o;
  o.folder = nefreport::DefaultSpoolFolder();
  char url[2048] = {};
  const std::string ini = g_servicesIni.empty() ? platform::GetProgramFolder() + "Services.ini" : g_servicesIni;
  platform::GetPrivateProfileString("Report", "Url", "", url, sizeof url, ini.c_str());
  o.url = url;
  auto* box = new nefreport::CReportOutbox(o);
  g_outbox.store(box, std::memory_order_release);
  return *box;
}

// Ends the sender before the libraries under it go away.
struct StopAtExit {
  ~StopAtExit() {
    if (nefreport::CReportOutbox* box = g_outbox.load()) box->Stop();
  }
} g_stopAtExit;

}  // namespace

extern "C" int NefReportSend(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = nefreport::FormatReportLine(kMaxLineBytes, format, args);
  va_end(args);
  return Outbox().Append(line) ? 0 : -1;
}

extern "C" int NefReportFlush(void) { return Outbox().Flush(kFlushTimeoutMs) ? 0 : -1; }

extern "C" int NefReportUseServicesIni(const char* path) {
  if (!path || !path[0]) return -1;
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_outbox.load(std::memory_order_relaxed)) return -1;
  g_servicesIni = path;
  return 0;
}
