#include "app/core/NetworkConfig.h"


#include "app/core/HttpRequest.h"
#include "app/core/LoginApp.h"
#include "app/core/QueryServerCfg.h"
#include "app/core/RoomMsgFetcher.h"
#include "app/core/TebWebApi.h"
#include "app/core/TipsQuery.h"
#include "app/core/UsageReport.h"
#include "base/log/AppLog.h"
#include "engine/IOrvLiveAdmin.h"
#include "platform/win/text.h"

void CLoginAuthHosts::SetAuthServerPort(short port) { m_app.SetAuthServerPort(port); }
void CLoginAuthHosts::SetAuthServerDomain(std::string host) { m_app.SetAuthServerDomain(std::move(host)); }
void CLoginAuthHosts::SetAuthServerBkDomain(std::string host) { m_app.SetAuthServerBkDomain(std::move(host)); }
void CLoginAuthHosts::SetAuthServerThirdIp(std::string host) { m_app.SetAuthServerThirdIp(std::move(host)); }

std::atomic<int>& GetNetworkReadyFlag() {
  static std::atomic<int> ready{0};
  return ready;
}

SERVERSPEEDINFO& GetServerSpeedInfo() {
  static SERVERSPEEDINFO info{};
  return info;
}

namespace {

constexpr const char* kFn = "QueryNetworkThreadProc";

// While alive, a stop ends this thread's requests in flight.
class CStopAbortsRequests {
 public:
  explicit CStopAbortsRequests(const CStopSignal& stop) { SetHttpRequestAbortFlag(stop.AbortFlag()); }
  ~CStopAbortsRequests() { SetHttpRequestAbortFlag(nullptr); }
  CStopAbortsRequests(const CStopAbortsRequests&) = delete;
  CStopAbortsRequests& operator=(const CStopAbortsRequests&) = delete;
};

void DistributeUploadServers(CQueryServerCfg& cfg, IOrvLiveAdmin* admin) {
  int count = 0;
  WCHAR list[CQueryServerCfg::kMaxPushServers][CQueryServerCfg::kPushServerChars] = {};
  BOOL ok = cfg.GetPushServerIPList(&count, list);
  for (int i = 0; i < count; ++i) {
    g_AppLog.Write(LOG_TRACE, "%s, push ip list, index[%d], ip[%s]", kFn, i, platform::Utf16ToUtf8(list[i]).c_str());
  }
  // A full list of 30 is not taken: the engine keeps its built-in one.
  if (ok && count > 0 && count < CQueryServerCfg::kMaxPushServers && admin) admin->InitUploadServerList(list, count);
}

void DistributeHosts(const NetworkTargets& t) {
  CQueryServerCfg& cfg = *t.cfg;
  std::string host;
  WORD port = 0;
  if (cfg.GetTebImageSnatIP(&host, &port)) {
    if (t.webApi) t.webApi->SetImageSnatServer(host, port);
    g_AppLog.Write(LOG_TRACE, "%s, image snap server(%s:%d).", kFn, host.c_str(), port);
  }
  if (cfg.GetTebHouseDomain(&host)) {
    if (t.webApi) t.webApi->SetHouseDomain(host);
    SetRoomOnlineHost(host);
    if (t.admin) t.admin->SetRoomOnlineDomain(host.c_str());
    g_AppLog.Write(LOG_TRACE, "%s, teb house domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetTebGameListDomain(&host)) {
    if (t.webApi) t.webApi->SetGameListDomain(host);
    g_AppLog.Write(LOG_TRACE, "%s, teb game list domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetTebRoomMsgDomain(&host)) {
    SetRoomMsgHost(host);
    if (t.admin) t.admin->SetRoomMsgDomain(host.c_str());
    g_AppLog.Write(LOG_TRACE, "%s, teb Room msg domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetTebAllItemDomain(&host)) {
    SetAllItemHost(host);
    if (t.admin) t.admin->SetAllItemDomain(host.c_str());
    g_AppLog.Write(LOG_TRACE, "%s, teb all item domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetAuthServerPort(&port)) {
    if (t.login) t.login->SetAuthServerPort(static_cast<short>(port));
    g_AppLog.Write(LOG_TRACE, "%s, auth server port(%d).", kFn, port);
  }
  if (cfg.GetAuthServerDomain(&host)) {
    if (t.login) t.login->SetAuthServerDomain(host);
    g_AppLog.Write(LOG_TRACE, "%s, auth server domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetAuthServerBkDomain(&host)) {
    if (t.login) t.login->SetAuthServerBkDomain(host);
    g_AppLog.Write(LOG_TRACE, "%s, auth server backup domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetAuthServerThirdIp(&host)) {
    if (t.login) t.login->SetAuthServerThirdIp(host);
    g_AppLog.Write(LOG_TRACE, "%s, auth server third ip(%s).", kFn, host.c_str());
  }
  if (cfg.GetTipsServerPort(&port)) {
    if (t.tips) t.tips->SetPort(port);
    g_AppLog.Write(LOG_TRACE, "%s, tips server port(%d).", kFn, port);
  }
  if (cfg.GetTipsServerDomain(&host)) {
    if (t.tips) t.tips->SetDomain(host);
    g_AppLog.Write(LOG_TRACE, "%s, tips server domain(%s).", kFn, host.c_str());
  }
  if (cfg.GetTipsServerBkDomain(&host)) {
    if (t.tips) t.tips->SetBkDomain(host);
    g_AppLog.Write(LOG_TRACE, "%s, tips server backup domain(%s).", kFn, host.c_str());
  }
}

// The engine's speed test, polled so that a close ends the wait. False when stopped.
bool MeasureUploadServers(const NetworkTargets& t, CStopSignal& stop) {
  SERVERSPEEDINFO info{};
  int ret = ORVADMIN_E_NETWORK;  // no engine: nothing measured
  if (t.admin) {
    while ((ret = t.admin->TestServerSpeed(&info, FALSE)) == ORVADMIN_SPEEDTEST_RUNNING) {
      if (stop.WaitFor(t.speedTestPollMs)) {
        g_AppLog.Write(LOG_TRACE, "%s: speed test left at close.", kFn);
        return false;
      }
    }
  }
  if (t.speedInfo) *t.speedInfo = info;
  g_AppLog.Write(LOG_TRACE, "%s:Network info %s.", kFn, FormatUploadServerReport(info).c_str());
  g_AppLog.Write(LOG_TRACE, "%s: Run Get Info Finish, nRet=%d.", kFn, ret);
  return true;
}

}  // namespace

void QueryNetworkThreadProc(const NetworkTargets& t, CStopSignal& stop) {
  if (t.cfg) {
    int ret;
    {
      CStopAbortsRequests abort(stop);
      ret = t.cfg->QueryServerCfg();
    }
    if (stop.StopRequested()) return;
    if (ret == -1 || ret == -2) {
      t.cfg->ReadServerCfg();
      g_AppLog.Write(LOG_TRACE, "%s, read server cfg from local", kFn);
    }
    DistributeUploadServers(*t.cfg, t.admin);
    DistributeHosts(t);
  }
  // Every host is in place before the tips thread may read them.
  if (t.tipsFlags) t.tipsFlags->allowed.store(1);

  if (!MeasureUploadServers(t, stop)) return;
  if (stop.StopRequested()) return;

  if (t.webApi) {
    int bRet;
    {
      CStopAbortsRequests abort(stop);
      bRet = t.webApi->GetTebGameList();
    }
    if (stop.StopRequested()) return;
    g_AppLog.Write(LOG_TRACE, "%s: Run Get teb game list, bRet=%d.", kFn, bRet);
    if (bRet == 0) {
      g_AppLog.Write(LOG_ERROR, "%s, Get TEB game list failed!", kFn);
      t.webApi->ReadTebGameList();
    }
  }
  if (t.networkReady) t.networkReady->store(1);
}
