// The network-configuration thread: fetches the server configuration, hands every host to its
// user, lets the tips thread go, measures the upload servers, loads the platform game list and
// marks the network as ready. It runs once per start; no failure keeps the ready flag unset.
#pragma once
#include <atomic>
#include <string>

#include "app/core/AppThread.h"
#include "engine/AdminRecords.h"
#include "platform/win/types.h"

class CLoginApp;
class CQueryServerCfg;
class CTebWebApi;
class CTipsQuery;
class IOrvLiveAdmin;
struct TipsFlags;

// What the sequence needs of the login controller: its live-authorisation hosts.
struct IAuthServerHosts {
  virtual ~IAuthServerHosts() = default;
  virtual void SetAuthServerPort(short port) = 0;
  virtual void SetAuthServerDomain(std::string host) = 0;
  virtual void SetAuthServerBkDomain(std::string host) = 0;
  virtual void SetAuthServerThirdIp(std::string host) = 0;
};

// The login controller's hosts.
class CLoginAuthHosts : public IAuthServerHosts {
 public:
  explicit CLoginAuthHosts(CLoginApp& app) : m_app(app) {}
  void SetAuthServerPort(short port) override;
  void SetAuthServerDomain(std::string host) override;
  void SetAuthServerBkDomain(std::string host) override;
  void SetAuthServerThirdIp(std::string host) override;

 private:
  CLoginApp& m_app;
};

// The receivers of the configuration. A null receiver is left out.
struct NetworkTargets {
  CQueryServerCfg* cfg = nullptr;
  IOrvLiveAdmin* admin = nullptr;
  CTebWebApi* webApi = nullptr;
  IAuthServerHosts* login = nullptr;
  CTipsQuery* tips = nullptr;
  TipsFlags* tipsFlags = nullptr;
  SERVERSPEEDINFO* speedInfo = nullptr;
  std::atomic<int>* networkReady = nullptr;
  DWORD speedTestPollMs = 100;  // the speed test is polled so that a close ends the wait
};

// The program's network-ready flag: the live start is refused until it is 1.
std::atomic<int>& GetNetworkReadyFlag();
// The measured upload server of this run.
SERVERSPEEDINFO& GetServerSpeedInfo();

// The sequence. Returns early (flag unset) only when stop is requested.
void QueryNetworkThreadProc(const NetworkTargets& targets, CStopSignal& stop);
