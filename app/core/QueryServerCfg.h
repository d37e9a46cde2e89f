// The server configuration query: asks the configuration service (primary, then backup host)
// which servers to use, holds the values, and keeps a good answer in "ServerCfgInfo.txt"
// beside the program for a start without the service.
#pragma once
#include <mutex>
#include <string>

#include "outside/brisk/KrString.h"
#include "platform/win/types.h"

class CQueryServerCfg {
 public:
  static constexpr int kMaxPushServers = 30;
  static constexpr int kPushServerChars = 50;
  // Bytes of the cached file that are read.
  static constexpr size_t kMaxCachedAnswer = 8191;
  // Time-out of one host's request.
  static constexpr int kDefaultTimeoutSec = 10;

  CQueryServerCfg();

  // Online query and parse with saving: 0, -1 no host answered, -2 an answer that is not
  // JSON with "ret" (the backup host is then not asked).
  int QueryServerCfg();
  // The request alone: 0, -1 or -2 as above.
  int GetServerCfgInfo();
  // The answer is JSON and has a non-null "ret".
  BOOL CheckQueryServerCfgResult();
  // Parses the answer: 0 or -2 (not JSON). A "ret" other than 0 leaves every value empty and
  // returns 0 without saving. bSave writes the answer to the cache file.
  int ParseQueryServerCfgInfo(BOOL bSave);
  // Parses the cache file without saving it: -2 when it is missing, else the parse result.
  int ReadServerCfg();

  // Getters: FALSE when the value is empty (ports: 0).
  // The upload servers: runs of digits and full stops; empty runs and runs of more than 49
  // characters are skipped, a run at the end of the text counts. FALSE when there is none or
  // more than 30 (the first 30 are then in the list).
  BOOL GetPushServerIPList(int* pnCount, WCHAR list[kMaxPushServers][kPushServerChars]);
  // "address:port": TRUE when both are given, the port is 1..65535 and the address a host.
  BOOL GetTebImageSnatIP(std::string* host, WORD* port);
  BOOL GetTebHouseDomain(std::string* out);
  BOOL GetTebGameListDomain(std::string* out);
  BOOL GetTebRoomMsgDomain(std::string* out);
  BOOL GetTebAllItemDomain(std::string* out);
  BOOL GetAuthServerPort(WORD* out);
  BOOL GetAuthServerDomain(std::string* out);
  BOOL GetAuthServerBkDomain(std::string* out);
  BOOL GetAuthServerThirdIp(std::string* out);
  BOOL GetTipsServerPort(WORD* out);
  BOOL GetTipsServerDomain(std::string* out);
  BOOL GetTipsServerBkDomain(std::string* out);

  // The cache file: the settings folder (the program folder) plus "ServerCfgInfo.txt".
  static CKrStringW GetServerCfgFilePath();

  // Hosts of the configuration service ("name" or "name:port"); empty: [Config] of
  // Services.ini. The time-out of one request in seconds.
  void SetHosts(const std::string& primary, const std::string& backup);
  void SetTimeoutSec(int seconds);

  std::string GetAnswer();
  int GetRet();

 private:
  void Reset();
  BOOL GetText(const std::string& value, std::string* out);
  BOOL GetPort(const WORD& value, WORD* out);

  std::mutex m_lock;  // the values are written by the network thread and read by others
  std::string m_szAnswer;
  int m_nRet = -1;
  std::string m_szPushServerIPs;
  std::string m_szTebImageSnatIP;
  std::string m_szTebHouseDomain;
  std::string m_szTebGameListDomain;
  std::string m_szTebRoomMsgDomain;
  std::string m_szTebAllItemDomain;
  WORD m_nAuthServerPort = 0;
  std::string m_szAuthServerDomain;
  std::string m_szAuthServerBkDomain;
  std::string m_szAuthServerThirdIp;
  WORD m_nTipsServerPort = 0;
  std::string m_szTipsServerDomain;
  std::string m_szTipsServerBkDomain;

  std::string m_primary, m_backup;
  int m_timeoutSec = kDefaultTimeoutSec;
};

// The program's one instance.
CQueryServerCfg& GetQueryServerCfg();
