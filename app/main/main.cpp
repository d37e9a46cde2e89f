// OrvLive: the program entry.
#include <QCoreApplication>


#include "app/core/AppShell.h"
#include "app/core/Application.h"
#include "base/log/AppLog.h"

int main(int argc, char** argv) {
  BlockCloseSignals();
  g_AppLog.Open("OrvLive.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  QCoreApplication qapp(argc, argv);
  int rc = 0;
  {
    CApplication application;
    // Until the windows exist the program runs headless in every mode ("--headless" included).
    CHeadlessShell shell;
    if (!InstallCloseSignals(&shell)) g_AppLog.Write(LOG_ERROR, "%s: close signals not set up", "main");
    g_AppLog.Write(LOG_TRACE, "%s: process start!", "main");
    rc = shell.Run();
    g_AppLog.Write(LOG_TRACE, "%s: process end!", "main");
  }
  return rc;
}
