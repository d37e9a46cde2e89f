#include "app/core/AppShell.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "base/log/AppLog.h"

int CHeadlessShell::Run() { return QCoreApplication::exec(); }

void CHeadlessShell::Quit(int code) { QCoreApplication::exit(code); }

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
