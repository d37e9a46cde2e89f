#include "app/core/QueryServerCfg.h"

#include <charconv>
#include <cstring>

#include "app/core/HttpRequest.h"
#include "app/core/AppSettings.h"
#include "app/core/ServiceQuery.h"
#include "app/core/ServicesSettings.h"
#include "base/log/AppLog.h"
#include "platform/json/json_read.h"
#include "platform/win/funcname.h"
#include "platform/win/text.h"

namespace {

const char kCacheName[] = "ServerCfgInfo.txt";

std::string CachePath() { return GetAppSettingsDir() + kCacheName; }

// A text member of data; anything else (missing, not a text) is empty.
std::string TextMember(const Json::Value& data, const char* name) {
  const Json::Value& v = data[name];
  return v.isString() ? v.asString() : std::string();
}

// A host member: empty unless it is a host that may go into a URL.
std::string HostMember(const Json::Value& data, const char* name) {
  std::string v = TextMember(data, name);
  if (!v.empty() && !IsServiceHost(v)) {
    g_AppLog.Write(LOG_ERROR, "%s: %s[%s] is no host, ignored!", "CQueryServerCfg::ParseQueryServerCfgInfo", name,
                   v.c_str());
    return std::string();
  }
  return v;
}

// A port member: 0 unless it is an integer in 1..65535.
WORD PortMember(const Json::Value& data, const char* name) {
  int v = 0;
  if (!platform::json::Int(data[name], &v)) return 0;
  if (v < 1 || v > 65535) {
    g_AppLog.Write(LOG_ERROR, "%s: %s[%d] is no port, ignored!", "CQueryServerCfg::ParseQueryServerCfgInfo", name, v);
    return 0;
  }
  return static_cast<WORD>(v);
}

}  // namespace

CQueryServerCfg::CQueryServerCfg() = default;

CQueryServerCfg& GetQueryServerCfg() {
  static CQueryServerCfg instance;
  return instance;
}

void CQueryServerCfg::SetHosts(const std::string& primary, const std::string& backup) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_primary = primary;
  m_backup = backup;
}

void CQueryServerCfg::SetTimeoutSec(int seconds) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_timeoutSec = seconds > 0 ? seconds : kDefaultTimeoutSec;
}

std::string CQueryServerCfg::GetAnswer() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szAnswer;
}

int CQueryServerCfg::GetRet() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nRet;
}

CKrStringW CQueryServerCfg::GetServerCfgFilePath() { return CKrStringW(platform::Utf8ToUtf16(CachePath())); }

int CQueryServerCfg::QueryServerCfg() {
  int rc = GetServerCfgInfo();
  if (rc != 0) return rc;
  return ParseQueryServerCfgInfo(TRUE);
}

int CQueryServerCfg::GetServerCfgInfo() {
  const char* fn = ORV_FUNCTION;
  QueryClientInfo client = ReadQueryClientInfo();
  g_AppLog.Write(LOG_TRACE, "%s, Version info, Version num:%s, builderVersion:%s", fn, client.version.c_str(),
                 client.build.c_str());

  char path[kRequestPathSize];
  if (FormatRequestPath(path,
                        "/checkcfg?proto_ver=%d&type=%d&pla=%d&app_type=%d&os_ver=%s&app_ver=%s&app_build_ver=%s&"
                        "miv=%s&guid=%s",
                        1, 3, 0, 0, "windows", EncodeQueryValue(client.version).c_str(),
                        EncodeQueryValue(client.build).c_str(), EncodeQueryValue(client.miv).c_str(),
                        EncodeQueryValue(client.guid).c_str()) < 0) {
    g_AppLog.Write(LOG_ERROR, "%s, commondline too long!", fn);
    return -1;
  }
  g_AppLog.Write(LOG_TRACE, "%s, commondline:%s", fn, path);

  std::string hosts[2];
  int timeoutSec;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    hosts[0] = m_primary;
    hosts[1] = m_backup;
    timeoutSec = m_timeoutSec;
  }
  const CServicesSettings& settings = CServicesSettings::Instance();
  if (hosts[0].empty()) hosts[0] = settings.Host("Config", "Host").HostPort();
  if (hosts[1].empty()) hosts[1] = settings.Host("Config", "BackupHost").HostPort();

  std::string answer, cgi;
  int answered = RequestFirstHost(hosts, 2, path, 80, timeoutSec, &answer, [&](const std::string& url, bool ok) {
    cgi = url;
    if (!ok) g_AppLog.Write(LOG_ERROR, "%s: Access the cgi[%s] failed!", fn, url.c_str());
  });
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_szAnswer = answer;
  }
  g_AppLog.Write(LOG_TRACE, "%s, get server cfg info:%s", fn, answer.c_str());
  if (answered < 0) return -1;
  if (CheckQueryServerCfgResult()) return 0;
  g_AppLog.Write(LOG_ERROR, "%s: cgi[%s], CheckQueryServerCfgResult failed !", fn, cgi.c_str());
  return -2;
}

BOOL CQueryServerCfg::CheckQueryServerCfgResult() {
  Json::Value root;
  if (!platform::json::Parse(GetAnswer(), &root) || !root.isObject()) return FALSE;
  return root["ret"].isNull() ? FALSE : TRUE;
}

void CQueryServerCfg::Reset() {
  m_nRet = -1;
  m_szPushServerIPs.clear();
  m_szTebImageSnatIP.clear();
  m_szTebHouseDomain.clear();
  m_szTebGameListDomain.clear();
  m_szTebRoomMsgDomain.clear();
  m_szTebAllItemDomain.clear();
  m_nAuthServerPort = 0;
  m_szAuthServerDomain.clear();
  m_szAuthServerBkDomain.clear();
  m_szAuthServerThirdIp.clear();
  m_nTipsServerPort = 0;
  m_szTipsServerDomain.clear();
  m_szTipsServerBkDomain.clear();
}

int CQueryServerCfg::ParseQueryServerCfgInfo(BOOL bSave) {
  const char* fn = ORV_FUNCTION;
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    Reset();
    answer = m_szAnswer;
  }
  Json::Value root;
  if (!platform::json::Parse(answer, &root) || !root.isObject()) {
    g_AppLog.Write(LOG_ERROR, "%s: Json[%s] parse failed!", fn, answer.c_str());
    return -2;
  }
  int ret = -1;
  bool retIsInt = platform::json::Int(root["ret"], &ret);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nRet = ret;
  }
  if (!retIsInt || ret != 0) {
    g_AppLog.Write(LOG_ERROR, "%s: ret[%d] is invalid!", fn, ret);
    return 0;
  }
  const Json::Value& data = root["data"];
  if (!data.isObject()) {
    // nothing to use: the built-in values stay and a good cache is kept
    g_AppLog.Write(LOG_ERROR, "%s: data is invalid!", fn);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_szPushServerIPs = TextMember(data, "PushServerIPs");
    m_szTebImageSnatIP = TextMember(data, "TebImageSnatIP");
    m_szTebHouseDomain = HostMember(data, "TebHouseDomain");
    m_szTebGameListDomain = HostMember(data, "TebGameListDomain");
    m_szTebRoomMsgDomain = HostMember(data, "TebRoomMsgDomain");
    m_szTebAllItemDomain = HostMember(data, "TebAllItemDomain");
    m_nAuthServerPort = PortMember(data, "AuthServerPort");
    m_szAuthServerDomain = HostMember(data, "AuthServerDomain");
    m_szAuthServerBkDomain = HostMember(data, "AuthServerBkDomain");
    m_szAuthServerThirdIp = HostMember(data, "AuthServerThirdIp");
    m_nTipsServerPort = PortMember(data, "TipsServerPort");
    m_szTipsServerDomain = HostMember(data, "TipsServerDomain");
    m_szTipsServerBkDomain = HostMember(data, "TipsServerBkDomain");
  }
  if (bSave && !WriteFileAtomic(CachePath(), answer))
    g_AppLog.Write(LOG_ERROR, "%s: save %s failed!", fn, kCacheName);
  return 0;
}

int CQueryServerCfg::ReadServerCfg() {
  std::string data;
  if (!ReadFileNoFollow(CachePath(), kMaxCachedAnswer, &data)) return -2;
  data.resize(std::strlen(data.c_str()));  // the text up to the first NUL byte
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_szAnswer = data;
  }
  int rc = ParseQueryServerCfgInfo(FALSE);
  if (rc != 0) g_AppLog.Write(LOG_ERROR, "%s, Get server cfg from loacal failed!", ORV_FUNCTION);
  return rc;
}

BOOL CQueryServerCfg::GetPushServerIPList(int* pnCount, WCHAR list[kMaxPushServers][kPushServerChars]) {
  if (!pnCount || !list) return FALSE;
  *pnCount = 0;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    text = m_szPushServerIPs;
  }
  if (text.empty()) return FALSE;
  int count = 0;
  bool tooMany = false;
  std::string run;
  auto endRun = [&] {
    if (run.empty() || run.size() > kPushServerChars - 1) {
      run.clear();
      return;
    }
    if (count == kMaxPushServers) {
      tooMany = true;
    } else {
      platform::WStrCopy(list[count], kPushServerChars, platform::Utf8ToUtf16(run));
      ++count;
    }
    run.clear();
  };
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '.') run += c;
    else endRun();
  }
  endRun();
  *pnCount = count;
  return count > 0 && !tooMany ? TRUE : FALSE;
}

BOOL CQueryServerCfg::GetTebImageSnatIP(std::string* host, WORD* port) {
  if (!host || !port) return FALSE;
  host->clear();
  *port = 0;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    text = m_szTebImageSnatIP;
  }
  size_t colon = text.find(':');
  if (text.empty() || colon == std::string::npos) return FALSE;
  std::string name = text.substr(0, colon), digits = text.substr(colon + 1);
  unsigned value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value < 1 || value > 65535) return FALSE;
  if (!IsServiceHost(name) || name.find(':') != std::string::npos) return FALSE;
  *host = name;
  *port = static_cast<WORD>(value);
  return TRUE;
}

BOOL CQueryServerCfg::GetText(const std::string& value, std::string* out) {
  if (!out) return FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  *out = value;
  return value.empty() ? FALSE : TRUE;
}

BOOL CQueryServerCfg::GetTebHouseDomain(std::string* out) { return GetText(m_szTebHouseDomain, out); }
BOOL CQueryServerCfg::GetTebGameListDomain(std::string* out) { return GetText(m_szTebGameListDomain, out); }
BOOL CQueryServerCfg::GetTebRoomMsgDomain(std::string* out) { return GetText(m_szTebRoomMsgDomain, out); }
BOOL CQueryServerCfg::GetTebAllItemDomain(std::string* out) { return GetText(m_szTebAllItemDomain, out); }
BOOL CQueryServerCfg::GetAuthServerDomain(std::string* out) { return GetText(m_szAuthServerDomain, out); }
BOOL CQueryServerCfg::GetAuthServerBkDomain(std::string* out) { return GetText(m_szAuthServerBkDomain, out); }
BOOL CQueryServerCfg::GetAuthServerThirdIp(std::string* out) { return GetText(m_szAuthServerThirdIp, out); }
BOOL CQueryServerCfg::GetTipsServerDomain(std::string* out) { return GetText(m_szTipsServerDomain, out); }
BOOL CQueryServerCfg::GetTipsServerBkDomain(std::string* out) { return GetText(m_szTipsServerBkDomain, out); }

BOOL CQueryServerCfg::GetPort(const WORD& value, WORD* out) {
  if (!out) return FALSE;
  std::lock_guard<std::mutex> lock(m_lock);
  *out = value;
  return value ? TRUE : FALSE;
}

BOOL CQueryServerCfg::GetAuthServerPort(WORD* out) { return GetPort(m_nAuthServerPort, out); }
BOOL CQueryServerCfg::GetTipsServerPort(WORD* out) { return GetPort(m_nTipsServerPort, out); }
