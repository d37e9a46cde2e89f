// OrvLive: the program entry. With an X display the main window runs; "--headless" runs the
// same start-up and shutdown without windows. "--ui-geometry" prints where the windows and
// their elements are (outside/yx/geometry.h), so that a driver outside can click them.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

#include "app/core/AppModule.h"
#include "app/core/AppShell.h"
#include "app/core/Application.h"
#include "app/core/CrashReport.h"
#include "app/core/HttpRequest.h"
#include "app/core/NetworkConfig.h"
#include "app/core/QueryServerCfg.h"
#include "app/core/ServiceQuery.h"
#include "app/core/ServicesSettings.h"
#include "app/core/TebWebApi.h"
#include "app/core/TipsQuery.h"
#include "app/core/UsageReport.h"
#include "app/core/WebOpener.h"
#include "app/ui/common/JexYxSliderBar.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/main/MainWnd.h"
#include "base/log/AppLog.h"
#include "engine/IOrvLiveAdmin.h"
#include "outside/yx/geometry.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {

// The engine through the exports of libOrvLiveAdmin.so.
class CExportedEngine : public IAppEngine {
 public:
  IOrvLiveAdmin* GetOrvLiveAdmin() override { return ::GetOrvLiveAdmin(); }
  int FreeOrvLiveAdmin() override { return ::FreeOrvLiveAdmin(); }
};

// Usage reports of the core go to the report library.
class CReportSender : public IUsageReport {
 public:
  void Send(int code, const std::string& text) override { SendReport(code, text); }
};

bool HasArg(int argc, char** argv, const char* arg) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], arg) == 0) return true;
  return false;
}

// The module's run with the given shell; the network thread's receivers and the tips thread.
int RunModule(IAppShell& shell, CTebWebApi& webApi, IAuthServerHosts* login) {
  CExportedEngine engine;
  CApplication application;
  if (!InstallCloseSignals(&shell)) {
    g_AppLog.Write(LOG_ERROR, "%s: close signals not set up", "main");
    return -1;
  }
  CAppModule module(shell, engine);
  module.SetCrashReportInit([] { InitCrashReport(); });
  module.SetNetworkTask([&webApi, login](CStopSignal& stop) {
    NetworkTargets t;
    t.cfg = &GetQueryServerCfg();
    t.admin = g_pOrvLiveAdmin;
    t.webApi = &webApi;
    t.login = login;
    t.tips = &GetTipsQuery();
    t.tipsFlags = &GetTipsFlags();
    t.speedInfo = &GetServerSpeedInfo();
    t.networkReady = &GetNetworkReadyFlag();
    QueryNetworkThreadProc(t, stop);
  });
  module.SetTipsTask([](CStopSignal& stop) {
    // A close ends a request in flight too.
    SetHttpRequestAbortFlag(stop.AbortFlag());
    QueryTipsThreadProc(GetTipsQuery(), GetTipsFlags(), [&stop](int ms) { return stop.WaitFor(static_cast<DWORD>(ms)); });
  });
  return module.Run(1);
}

int RunHeadless(int argc, char** argv) {
  QCoreApplication qapp(argc, argv);
  setlocale(LC_NUMERIC, "C");
  CHeadlessShell shell;
  // The main window's web API (outlives the module's threads).
  CTebWebApi webApi;
  return RunModule(shell, webApi, nullptr);
}

int RunWindows(int argc, char** argv) {
  QApplication qapp(argc, argv);
  setlocale(LC_NUMERIC, "C");
  UiShared::LoadLook();
  // The layouts' custom elements.
  RegisterSliderBar();
  const CServicesSettings& services = CServicesSettings::Instance();
  UiShared::SetWebOpener([](const std::u16string& url) { return OpenWebPage(url.c_str()); });
  UiShared::Urls().signUpPage = platform::Utf8ToUtf16(services.Url("Web", "SignUpUrl"));
  UiShared::Urls().levelHelpPage = platform::Utf8ToUtf16(services.Url("Web", "LevelHelpUrl"));
  UiShared::Urls().accountSignUpPage = platform::Utf8ToUtf16(services.Url("Web", "AccountSignUpUrl"));
  UiShared::Urls().accountHost = platform::Utf8ToUtf16(services.Url("Web", "AccountHost"));
  if (HasArg(argc, argv, "--ui-geometry"))
    QTimer::singleShot(0, [] {
      yx::WatchUiGeometry();
      yx::PrintUiGeometry();
    });
  int rc = 0;
  {
    CMainWnd wnd;
    rc = RunModule(wnd, wnd.WebApi(), wnd.Login().AuthHosts());
  }
  UiShared::SetWebOpener(nullptr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  BlockCloseSignals();
  g_AppLog.Open("OrvLive.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  CReportSender reports;
  SetUsageReport(&reports);
  int rc = 0;
  if (HasArg(argc, argv, "--headless")) {
    rc = RunHeadless(argc, argv);
  } else if (platform::GetDesktopWindow() == 0) {
    std::fprintf(stderr, "OrvLive: no X display; use --headless\n");
    rc = 1;
  } else {
    rc = RunWindows(argc, argv);
  }
  SetUsageReport(nullptr);
  return rc;
}
