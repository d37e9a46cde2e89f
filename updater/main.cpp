// OrvLiveUp: asks the update service for a newer OrvLive and installs it. Without arguments
// it is the automatic check the main program starts; "-manual" is the user's own check.
// With a display the windows show; "--headless" (or no display) runs without windows;
// "--ui-geometry" prints where the windows and their elements are.
#include <signal.h>

#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "base/log/AppLog.h"
#include "outside/yx/geometry.h"
#include "platform/window/window.h"
#include "installer/common/Signature.h"
#include "updater/UpdateModule.h"
#include "updater/YxUpdateView.h"

namespace {

bool HasArg(const std::vector<std::string>& args, const char* arg) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == arg) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  g_AppLog.Open("OrvLiveUp.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  SetSignatureLog([](const std::string& text) { g_AppLog.Write(LOG_ERROR, "CSignature: %s", text.c_str()); });
  std::vector<std::string> args(argv, argv + argc);
  int code = 0;
  if (HasArg(args, "--headless") || platform::GetDesktopWindow() == 0) {
    CHeadlessUpdateView view;
    code = RunUpdater(args, view);
  } else {
    int qargc = 1;
    QApplication qapp(qargc, argv);
    setlocale(LC_NUMERIC, "C");
    Util::Yx::LoadSkin(u"default");
    Util::Yx::LoadQtTranslations(u"zh_CN");
    CYxUpdateView view;
    // A driver outside finds the windows, their elements and their texts on standard output.
    if (HasArg(args, "--ui-geometry")) {
      yx::WatchUiGeometry();
      view.SetTrace([](const std::string& line) { yx::PrintUiLine(line); });
    }
    code = RunUpdater(args, view);
  }
  g_AppLog.Close();
  return code;
}
