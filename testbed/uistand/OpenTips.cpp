// `OrvUiStand tips`: the tips thread (allowed at once) and the main window's 500-ms timer that
// shows the tip in the tips popup once the query has finished.
#include <QTimer>
#include <memory>

#include "app/core/ServiceQuery.h"
#include "app/core/TipsQuery.h"
#include "app/core/UsageReport.h"
#include "app/ui/guide/TipsWnd.h"
#include "testbed/uistand/UiStand.h"

namespace {

// Usage reports to the report library (unless the stand has its sender already).
struct ReportSender : IUsageReport {
  void Send(int code, const std::string& text) override { SendReport(code, text); }
};
ReportSender g_sender;

std::unique_ptr<CTipsWnd> g_tips;
std::unique_ptr<CTipsThread> g_thread;

const bool registered = [] {
  uistand::RegisterWindow("tips", [](uistand::Context&) {
    if (IUsageReport* installed = SetUsageReport(&g_sender)) SetUsageReport(installed);
    g_tips = std::make_unique<CTipsWnd>();
    TipsFlags& flags = GetTipsFlags();
    flags.allowed = 1;
    g_thread = std::make_unique<CTipsThread>(GetTipsQuery(), flags);
    g_thread->Start(0);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
      if (ShowTipsIfReady(GetTipsQuery(), GetTipsFlags(), *g_tips)) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(500);
    return uistand::kModeless;
  });
  uistand::OnPhase(uistand::Phase::Closing, [](uistand::Context&) {
    if (g_thread) g_thread->Stop();
    g_thread.reset();
    g_tips.reset();
  });
  return true;
}();

}  // namespace
