// OrvLive: the program entry.
#include <clocale>

#include <QCoreApplication>

#include "app/core/AppModule.h"
#include "app/core/AppShell.h"
#include "app/core/Application.h"
#include "app/core/CrashReport.h"
#include "app/core/NetworkConfig.h"
#include "app/core/QueryServerCfg.h"
#include "app/core/TebWebApi.h"
#include "app/core/TipsQuery.h"
#include "base/log/AppLog.h"
#include "engine/IOrvLiveAdmin.h"

namespace {

// The engine through the exports of libOrvLiveAdmin.so.
class CExportedEngine : public IAppEngine {
 public:
  IOrvLiveAdmin* GetOrvLiveAdmin() override { return ::GetOrvLiveAdmin(); }
  int FreeOrvLiveAdmin() override { return ::FreeOrvLiveAdmin(); }
};

}  // namespace

int main(int argc, char** argv) {
  BlockCloseSignals();
  g_AppLog.Open("OrvLive.log", "dolog_1.txt", nullptr, 1000u * 1024u, LOG_MODE_PRUNE, LOG_TRACE, 3);
  QCoreApplication qapp(argc, argv);
  // Qt took the user's locale; numbers in files and protocols stay in the C locale.
  setlocale(LC_NUMERIC, "C");
  // Until the windows exist the program runs headless in every mode ("--headless" included).
  CHeadlessShell shell;
  CExportedEngine engine;
  int rc = 0;
  {
    CApplication application;
    if (!InstallCloseSignals(&shell)) {
      g_AppLog.Write(LOG_ERROR, "%s: close signals not set up", "main");
      rc = -1;
    } else {
      // The main window's web API (outlives the module's threads); the login controller joins
      // when the window owns one.
      CTebWebApi webApi;
      CAppModule module(shell, engine);
      module.SetCrashReportInit([] { InitCrashReport(); });
      module.SetNetworkTask([&webApi](CStopSignal& stop) {
        NetworkTargets t;
        t.cfg = &GetQueryServerCfg();
        t.admin = g_pOrvLiveAdmin;
        t.webApi = &webApi;
        t.tips = &GetTipsQuery();
        t.tipsFlags = &GetTipsFlags();
        t.speedInfo = &GetServerSpeedInfo();
        t.networkReady = &GetNetworkReadyFlag();
        QueryNetworkThreadProc(t, stop);
      });
      rc = module.Run(1);
    }
  }
  return rc;
}
