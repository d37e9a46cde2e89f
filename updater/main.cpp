// OrvLiveUp: asks the update service for a newer OrvLive and installs it. Without arguments
// it is the automatic check the main program starts; "-manual" is the user's own check.
#include <signal.h>

#include <string>
#include <vector>

#include "base/log/AppLog.h"
#include "installer/common/Signature.h"
#include "updater/UpdateModule.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  g_AppLog.Open("OrvLiveUp.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  SetSignatureLog([](const std::string& text) { g_AppLog.Write(LOG_ERROR, "CSignature: %s", text.c_str()); });
  std::vector<std::string> args(argv, argv + argc);
  CHeadlessUpdateView view;
  const int code = RunUpdater(args, view);
  g_AppLog.Close();
  return code;
}
