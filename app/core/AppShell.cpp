#include "app/core/AppShell.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "app/core/AppModule.h"
#include "base/log/AppLog.h"

int CHeadlessShell::RunMainWindow() {
  CreateMediaDirectories();
  StartLiveCheckApp();
  m_settings.LoadSettings(g_pOrvLiveAdmin);
  WriteFirstStartApp(0);
  g_AppLog.Write(LOG_TRACE, "%s: running without windows.", "CHeadlessShell::RunMainWindow");
  return QCoreApplication::exec();
}

void CHeadlessShell::Quit(int code) {
  // Queued, so that a request made before the loop runs is not lost.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

namespace {
sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
}  // namespace

void BlockCloseSignals() {
  sigset_t set = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool InstallCloseSignals(IAppShell* shell) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!shell || !app) return false;
  sigset_t set = CloseSignals();
  int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return false;
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [fd, shell] {
    signalfd_siginfo info;
    bool got = false;
    while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got = true;
    if (!got) return;
    g_AppLog.Write(LOG_TRACE, "%s: close signal %u", "InstallCloseSignals", info.ssi_signo);
    shell->Quit(0);
  });
  return true;
}

bool CloseSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
}
