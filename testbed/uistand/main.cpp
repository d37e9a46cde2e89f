// OrvUiStand [WINDOW] [--mode 1|2] [--settings-dir DIR] [--services FILE] [group options]: the stand
// window (a `video` frame 880x495 and the main window's buttons) over the real engine; WINDOW names a
// registered window to open.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/core/AppModule.h"
#include "app/core/AppShell.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/DisplayWnd.h"
#include "base/log/AppLog.h"
#include "engine/IOrvLiveAdmin.h"
#include "outside/report/NefReport.h"
#include "outside/brisk/KrTimer.h"
#include "outside/yx/geometry.h"
#include "testbed/uistand/UiStand.h"

namespace {

using uistand::Phase;

class CStandShell : public IAppShell {
 public:
  int RunMainWindow() override { return QApplication::exec(); }
  void Quit(int code) override {
    m_quitting = true;
    QMetaObject::invokeMethod(qApp, [code] { QApplication::exit(code); }, Qt::QueuedConnection);
  }
  bool Quitting() const { return m_quitting; }

 private:
  bool m_quitting = false;
};

void RunPhase(Phase phase, uistand::Context& ctx) {
  for (auto& [p, hook] : uistand::Reg().phases)
    if (p == phase) hook(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  BlockCloseSignals();
  g_AppLog.Open("OrvUiStand.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  QApplication app(argc, argv);
  setlocale(LC_NUMERIC, "C");
  UiShared::LoadLook();  // as OrvLive looks

  uistand::CStandHost host;
  uistand::Context ctx{host, {}};
  std::string window;
  for (int i = 1; i < argc; ++i) ctx.args.emplace_back(argv[i]);
  if (!ctx.args.empty() && ctx.args[0].rfind("--", 0) != 0) window = ctx.args[0];
  if (!window.empty() && !uistand::Reg().windows.count(window)) {
    std::fprintf(stderr, "OrvUiStand: no window named %s\n", window.c_str());
    return 2;
  }
  // The user's settings files (OrvLive.cfg, Wnd.cfg, ...) in another folder than the program's.
  if (const std::string dir = ctx.Option("settings-dir"); !dir.empty()) SetAppSettingsDir(dir);
  // A test's Services.ini (an emulator's): the usage reports go to its collector too.
  const std::string services = ctx.Option("services");
  if (!services.empty() && NefReportUseServicesIni(services.c_str()) != 0)
    std::fprintf(stderr, "OrvUiStand: reports keep the program folder's collector\n");
  const std::string mode = ctx.Option("mode");
  host.SetMode(mode == "2" ? 2 : 1);

  CStandShell shell;
  if (!InstallCloseSignals(&shell)) {
    std::fprintf(stderr, "OrvUiStand: close signals not set up\n");
    return 1;
  }

  RunPhase(Phase::BeforeEngine, ctx);
  IOrvLiveAdmin* admin = GetOrvLiveAdmin();
  if (!admin) {
    std::fprintf(stderr, "OrvUiStand: no engine\n");
    return 1;
  }
  g_pOrvLiveAdmin = admin;
  host.SetAdmin(admin);
  admin->GetGameList(&host.Games());
  host.Settings().LoadSettings(admin);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect g = s->geometry();
    const double r = s->devicePixelRatio();
    host.SetScreenSize(SIZE{static_cast<LONG>(g.width() * r), static_cast<LONG>(g.height() * r)});
  }
  RunPhase(Phase::BeforeScene, ctx);

  host.CreateMsgWindow();
  ComPtr<IYxWin> win;
  if (UtilYx::CreateWinFromXtml(u"platformxtml:UiStand.xml|Stand", &win, nullptr) != 0 || !win) {
    std::fprintf(stderr, "OrvUiStand: stand layout missing\n");
    return 1;
  }
  host.SetWin(win.Get());
  UiShared::SetMainYxWin(win.Get());
  // The stand closes only by signal.
  win->Subscribe(YxEvent::Close, [](IYxElement*, YxEventArgs& a) { a.handled = true; });
  for (auto& [name, onClick] : uistand::Reg().buttons) {
    ComPtr<IYxButton> button;
    if (!UtilYx::GetChildElement(win.Get(), name.c_str(), &button)) continue;
    auto handler = onClick;
    button->Subscribe(YxEvent::Click, [&ctx, handler](IYxElement*, YxEventArgs&) { handler(ctx); });
  }
  win->Run(0);
  QApplication::processEvents();
  RunPhase(Phase::Scene, ctx);
  RunPhase(Phase::Ready, ctx);
  yx::WatchUiGeometry();
  yx::PrintUiGeometry();

  if (!window.empty())
    QTimer::singleShot(0, [&ctx, &shell, window] {
      int result = uistand::Reg().windows[window](ctx);
      if (result != uistand::kModeless && !shell.Quitting()) uistand::Closed(window, result);
    });
  int rc = shell.RunMainWindow();

  RunPhase(Phase::Closing, ctx);
  KrTimer::EraseAll();
  host.DropDisplayWnd();
  UiShared::SetMainYxWin(nullptr);
  host.SetWin(nullptr);
  win->Close(0);
  win = nullptr;
  QApplication::processEvents();
  g_pOrvLiveAdmin = nullptr;
  FreeOrvLiveAdmin();
  return rc;
}
