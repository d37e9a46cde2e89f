// The start-up module with a recording engine and two background tasks that wait until they
// are stopped, in a real process: close signals, headless shell, settings in <folder>. When it
// ends it writes what happened, one event a line, to <folder>/events.txt.
#include <QCoreApplication>
#include <fstream>

#include "app/core/AppModule.h"
#include "app/core/AppShell.h"
#include "app/core/tests/FakeAdmin.h"
#include "base/log/AppLog.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = std::string(argv[1]) + "/";
  BlockCloseSignals();
  g_AppLog.Open("probe.log", "dolog_1.txt", nullptr, 16 << 20, LOG_MODE_GROW, LOG_TRACE, 3, folder);
  QCoreApplication app(argc, argv);
  SetAppSettingsDir(folder);
  CRecordingAdmin admin;
  CFakeEngine engine(admin);
  CHeadlessShell shell;
  if (!InstallCloseSignals(&shell)) return 3;
  int rc;
  {
    CAppModule module(shell, engine);
    module.SetCrashReportInit([&] { admin.Note("InitCrashReport"); });
    module.SetNetworkTask(WaitingTask(admin, "network"));
    module.SetTipsTask(WaitingTask(admin, "tips"));
    rc = module.Run(1);
  }
  std::ofstream out(folder + "events.txt");
  for (const auto& e : admin.Calls()) out << e << "\n";
  return rc;
}
