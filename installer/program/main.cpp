// JexInstaller: downloads and installs the video player, showing its progress in the tray.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/program/JexInstallerIds.h"
#include "installer/program/JexInstallerModule.h"
#include "installer/program/QtTrayIcon.h"
#include "installer/program/ScriptedInstallWorker.h"
#include "installer/worker/LiveInstallerImpl.h"
#include "platform/win/module.h"
#include "platform/win/sync.h"

namespace {

// The download engine, with the addresses of Services.ini in the program folder. Tests of the
// tray and the program's timing give a script of states instead (ORV_JEX_WORKER_SCRIPT).
jex::InstallWorkerFactory WorkerFactory() {
  return [](jex::MainThreadPoster post) -> std::unique_ptr<jex::IInstallWorker> {
    const char* script = getenv("ORV_JEX_WORKER_SCRIPT");
    std::vector<jex::ScriptStep> steps;
    if (script && jex::ParseWorkerScript(script, &steps))
      return std::make_unique<jex::CScriptedInstallWorker>(std::move(steps), std::move(post), true);
    return std::make_unique<jex::CLiveInstallerImpl>(
        std::move(post), jex::LoadInstallerUrls(platform::GetProgramFolder() + "Services.ini"));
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
