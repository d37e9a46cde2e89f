// JexInstaller: downloads and installs the video player, showing its progress in the tray.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/program/JexInstallerIds.h"
#include "installer/program/JexInstallerModule.h"
#include "installer/program/QtTrayIcon.h"
#include "installer/program/ScriptedInstallWorker.h"
#include "platform/win/sync.h"

namespace {

// Until the download engine exists, the states come from a script: ORV_JEX_WORKER_SCRIPT, else
// "the download could not be started".
jex::InstallWorkerFactory WorkerFactory() {
  return [](jex::MainThreadPoster post) -> std::unique_ptr<jex::IInstallWorker> {
    const char* script = getenv("ORV_JEX_WORKER_SCRIPT");
    std::vector<jex::ScriptStep> steps;
    if (!script || !jex::ParseWorkerScript(script, &steps)) jex::ParseWorkerScript("0:0,0:-1", &steps);
    return std::make_unique<jex::CScriptedInstallWorker>(std::move(steps), std::move(post), true);
  };
}

}  // namespace

int main(int argc, char** argv) {
  platform::NamedInstanceLock instance;
  bool exists = false;
  if (!instance.Acquire(jex::kInstanceMutex, &exists) && exists) return 1;

  std::vector<std::string> args(argv, argv + argc);
  jex::CJexInstallerModule module;
  HRESULT hr = S_OK;
  if (!module.ParseCommandLine(args, &hr)) return static_cast<int>(static_cast<DWORD>(hr) & 0xFF);
  if (!jex::IsValidProductName(module.Product())) return 1;

  // Without any display the work still runs; only the icon is missing.
  if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);

  jex::RunEnvironment env;
  env.tray = std::make_shared<jex::QtTrayIcon>();
  env.worker = WorkerFactory();
  env.post = jex::QtMainThreadPoster();
  env.messageLoop = [&app] { return app.exec(); };
  int code = module.Run(env);
  env.tray.reset();
  return code;
}
