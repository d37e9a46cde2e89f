#include "updater/UpdateModule.h"

#include "app/core/ServicesSettings.h"
#include "base/log/AppLog.h"
#include "platform/win/sync.h"
#include "updater/UpdateApp.h"
#include "updater/UpdateWindows.h"

bool IsManualMode(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "-manual") return true;
  return false;
}

int RunUpdater(const std::vector<std::string>& args, IUpdateView& view) {
  static const char* kName = "CAppModule::Run";
  const bool manual = IsManualMode(args);
  platform::NamedInstanceLock instance;
  bool exists = false;
  if (!instance.Acquire(kUpdateMutexName, &exists)) {
    if (exists) {
      g_AppLog.Write(LOG_WARNING, "%s: another updater runs", kName);
      return 1;
    }
    g_AppLog.Write(LOG_ERROR, "%s: the instance lock cannot be made", kName);
  }

  CUpdateApp& app = g_UpdateApp;
  app.m_settings = UpdateSettings::Load(app.m_szProgramFolder + "OrvLiveUp.ini");
  const CServicesSettings& services = CServicesSettings::Instance();
  app.m_hosts.clear();
  for (const char* key : {"Host", "BackupHost"}) {
    const ServiceEndpoint e = services.Host("Update", key);
    if (!e.host.empty()) app.m_hosts.push_back(e.HostPort());
  }
  app.m_szInfoHost = services.Host("Update", "InfoHost").HostPort();

  if (!CreateUpdateDirectory(app.m_szProgramFolder)) {
    // Nothing is fetched into a folder that is not ours; the main program goes on.
    g_AppLog.Write(LOG_ERROR, "%s: no update without its folder", kName);
    SetBUpdate(1);
    return 1;
  }
  app.CheckUpdate(manual ? UPDATE_TYPE_MANUAL : UPDATE_TYPE_AUTO);
  if (manual) {
    CMainWnd wnd(app, view);
    wnd.DoModal();
  } else if (app.m_nRet != 0 || app.m_nUpdateTypeAnswer < 0) {
    SetBUpdate(1);
    g_AppLog.Write(LOG_TRACE, "%s:  SetBUpdate Finish!", kName);
  } else {
    CAutoUpdateWnd wnd(app, view);
    wnd.DoModal();
  }
  return 0;
}
