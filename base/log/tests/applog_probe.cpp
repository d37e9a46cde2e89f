// Starts a log the way the main program does (beside its own executable) and writes one line.
#include "base/log/AppLog.h"

int main() {
  CAppLog log("OrvLive.log", "dolog_1.txt", nullptr, 1000, LOG_MODE_PRUNE, LOG_TRACE);
  log.Write(LOG_TRACE, "%s Start.", "probe");
  return log.IsOpened() ? 0 : 3;
}
