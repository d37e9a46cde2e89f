// The live authorisation: after a login, asks the authorisation hosts in order whether the
// account may broadcast and on which channels.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "app/core/ServicesSettings.h"
#include "platform/win/types.h"

struct PROG_AUTH_INFO {
  int progid;  // channel id
  int level;
};

constexpr WORD kLiveAuthDefaultPort = 14310;
// Per host: the whole request, connection included.
constexpr int kLiveAuthTimeoutSec = 3;
constexpr int kMaxProgAuth = 4;
// Channel ids that grant nothing.
constexpr int kNoProgId = 10000;
constexpr int kNoProgId2 = 10001;

// The request body: "orvkey" and two zero bytes, 12 zero bytes, the ticket's length (u32,
// little-endian) and the ticket.
std::vector<BYTE> BuildLiveAuthBody(const BYTE* ticket, DWORD length);

class CLiveLoginVerify {
 public:
  // Hosts and port from the services settings ([Auth] Host, BackupHost, ThirdHost, Port).
  explicit CLiveLoginVerify(const CServicesSettings& settings = CServicesSettings::Instance());

  // GetLiveVerifyInfo, then ParseLiveVerifyInfo: 0 answered and parsed; -1 no host answered;
  // -2 an answer that cannot be read; -3 errcode not 0.
  int LiveLoginVerify(DWORD account, const BYTE* body, int length);
  // POSTs body to "/req_prog_auth?rsptype=json&uid=..&app_ver=.." on each host in order (3 s
  // each, redirects not followed) until one answers: 0 with an answer CheckLiveVerifyResult
  // takes, -2 with another answer, -1 when none answered.
  int GetLiveVerifyInfo(DWORD account, const BYTE* body, int length);
  // The answer is JSON with a non-null "errcode".
  BOOL CheckLiveVerifyResult();
  // 0 (entries read), -2 or -3.
  int ParseLiveVerifyInfo();

  // Entries 0..3; 10000 (progid) and 0 (level) for an index outside them.
  int GetProgId(int index) const;
  int GetLevel(int index) const;
  int GetCount() const;
  int GetErrCode() const;
  // 1 when the fixed address (the third host) answered last.
  int GetThirdIpAnswered() const;
  std::string GetAnswer() const;

  // Hosts are "name" or "name:port" (a port in the host wins over SetPort); anything else is
  // refused (FALSE, logged) and the old host kept. Port 0 restores 14310.
  void SetPort(WORD port);
  BOOL SetDomain(const std::string& host);
  BOOL SetBkDomain(const std::string& host);
  BOOL SetThirdIp(const std::string& host);

 private:
  BOOL SetHost(int index, const std::string& host);

  mutable std::mutex m_lock;
  std::string m_szAnswer;
  int m_nErrcode = -1;
  int m_nCount = 0;
  PROG_AUTH_INFO m_info[kMaxProgAuth] = {};
  WORD m_nPort = kLiveAuthDefaultPort;
  std::string m_hosts[3];
  int m_nThirdIpAnswered = 0;
};
