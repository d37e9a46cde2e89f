// The library's exports over one process-wide outbox.
#include "outside/report/NefReport.h"

#include <mutex>

#include "outside/report/ReportOutbox.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"

namespace {

constexpr size_t kMaxLineBytes = 64u << 10;
constexpr int kFlushTimeoutMs = 3000;

// Never destroyed: a report may come from another thread while the process ends.
nefreport::CReportOutbox* g_outbox = nullptr;
std::once_flag g_once;

nefreport::CReportOutbox& Outbox() {
  std::call_once(g_once, [] {
    nefreport::OutboxOptions o;
    o.folder = nefreport::DefaultSpoolFolder();
    char url[2048] = {};
    const std::string ini = platform::GetProgramFolder() + "Services.ini";
    platform::GetPrivateProfileString("Report", "Url", "", url, sizeof url, ini.c_str());
    o.url = url;
    g_outbox = new nefreport::CReportOutbox(o);
  });
  return *g_outbox;
}

// Ends the sender before the libraries under it go away.
struct StopAtExit {
  ~StopAtExit() {
    if (g_outbox) g_outbox->Stop();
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
