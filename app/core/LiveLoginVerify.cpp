#include "app/core/LiveLoginVerify.h"

#include <charconv>
#include <cstring>

#include "app/core/HttpRequest.h"
#include "app/core/ServiceQuery.h"
#include "base/log/AppLog.h"
#include "platform/json/json_read.h"
#include "platform/win/funcname.h"

namespace {

constexpr char kAuthTag[8] = {'o', 'r', 'v', 'k', 'e', 'y', 0, 0};
constexpr size_t kAuthHeader = 24;

// "progid": decimal text (or a JSON integer); anything else is the id that grants nothing.
int ProgIdOf(const Json::Value& v) {
  int id = 0;
  if (platform::json::Int(v, &id)) return id;
  if (!v.isString()) return kNoProgId;
  const std::string s = v.asString();
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return kNoProgId;
  return id;
}

}  // namespace

std::vector<BYTE> BuildLiveAuthBody(const BYTE* ticket, DWORD length) {
  if (!ticket) length = 0;
  std::vector<BYTE> body(kAuthHeader + length, 0);
  memcpy(body.data(), kAuthTag, sizeof kAuthTag);
  for (int i = 0; i < 4; ++i) body[20 + i] = static_cast<BYTE>(length >> (8 * i));
  if (length) memcpy(body.data() + kAuthHeader, ticket, length);
  return body;
}

CLiveLoginVerify::CLiveLoginVerify(const CServicesSettings& settings) {
  const char* keys[3] = {"Host", "BackupHost", "ThirdHost"};
  bool portSet = false;
  for (int i = 0; i < 3; ++i) {
    ServiceEndpoint e = settings.Host("Auth", keys[i]);
    m_hosts[i] = e.HostAsWritten();
    // A host without its own port takes the section's Port (default 14310).
    if (!e.portInHost && !portSet && e.port) {
      m_nPort = e.port;
      portSet = true;
    }
  }
}

int CLiveLoginVerify::LiveLoginVerify(DWORD account, const BYTE* body, int length) {
  int rc = GetLiveVerifyInfo(account, body, length);
  if (rc != 0) return rc;
  return ParseLiveVerifyInfo();
}

int CLiveLoginVerify::GetLiveVerifyInfo(DWORD account, const BYTE* body, int length) {
  const char* fn = ORV_FUNCTION;
  QueryClientInfo client = ReadQueryClientInfo();
  const std::string version = client.version + "." + client.build;
  char path[kRequestPathSize];
  if (FormatRequestPath(path, "/req_prog_auth?rsptype=json&uid=%u&app_ver=%s", static_cast<unsigned>(account),
                        EncodeQueryValue(version).c_str()) < 0) {
    g_AppLog.Write(LOG_ERROR, "%s, commondline too long!", fn);
    return -1;
  }
  g_AppLog.Write(LOG_TRACE, "%s, commondline:%s", fn, path);

  std::string hosts[3];
  WORD port;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < 3; ++i) hosts[i] = m_hosts[i];
    port = m_nPort;
    m_szAnswer.clear();
    m_nThirdIpAnswered = 0;
  }
  std::string answer;
  int rc = -1;
  for (int i = 0; i < 3; ++i) {
    if (hosts[i].empty()) continue;
    answer.clear();
    const std::string cgi = hosts[i] + path;
    if (!HttpRequest("", hosts[i].c_str(), path, &answer, static_cast<short>(port), kLiveAuthTimeoutSec,
                     reinterpret_cast<const char*>(body), length)) {
      g_AppLog.Write(LOG_ERROR, "%s: Access the cgi[%s] [%d] failed!", fn, cgi.c_str(), port);
      continue;
    }
    g_AppLog.Write(LOG_TRACE, "%s: Access the cgi[%s] [%d] succeed!", fn, cgi.c_str(), port);
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_szAnswer = answer;
    }
    if (CheckLiveVerifyResult()) {
      rc = 0;
      if (i == 2) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_nThirdIpAnswered = 1;
      }
    } else {
      g_AppLog.Write(LOG_ERROR, "%s: cgi[%s], CheckLiveVerifyResult failed !", fn, cgi.c_str());
      rc = -2;
    }
    break;
  }
  g_AppLog.Write(LOG_TRACE, "%s, get live verify info:%s", fn, answer.c_str());
  return rc;
}

BOOL CLiveLoginVerify::CheckLiveVerifyResult() {
  return HasErrcodeMember(GetAnswer(), ORV_FUNCTION) ? TRUE : FALSE;
}

int CLiveLoginVerify::ParseLiveVerifyInfo() {
  const char* fn = ORV_FUNCTION;
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nErrcode = -1;
    m_nCount = 0;
    memset(m_info, 0, sizeof m_info);
    answer = m_szAnswer;
  }
  Json::Value root;
  int errcode = -1;
  const int rc = ParseErrcodeAnswer(answer, fn, &root, &errcode);
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nErrcode = errcode;
  }
  if (rc != 0) return rc;
  const Json::Value& data = root["data"];
  if (data.isNull() || !data.isObject()) {
    g_AppLog.Write(LOG_ERROR, "%s: data is invalid!", fn);
    return -2;
  }
  const Json::Value& list = data["proglist"];
  PROG_AUTH_INFO info[kMaxProgAuth] = {};
  int count = 0;
  if (list.isArray()) {
    for (Json::ArrayIndex i = 0; i < list.size() && count < kMaxProgAuth; ++i) {
      const Json::Value& e = list[i];
      const Json::Value progid = e.isObject() ? e["progid"] : Json::Value();
      g_AppLog.Write(LOG_TRACE, "%s: index[%d], progid=[%s]!", fn, count,
                     progid.isString() ? progid.asString().c_str() : progid.toStyledString().c_str());
      info[count].progid = ProgIdOf(progid);
      int level = 0;
      if (e.isObject() && !platform::json::Int(e["level"], &level)) level = 0;
      info[count].level = level;
      ++count;
    }
  }
  std::lock_guard<std::mutex> lock(m_lock);
  memcpy(m_info, info, sizeof info);
  m_nCount = count;
  return 0;
}

int CLiveLoginVerify::GetProgId(int index) const {
  if (index < 0 || index >= kMaxProgAuth) return kNoProgId;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_info[index].progid;
}

int CLiveLoginVerify::GetLevel(int index) const {
  if (index < 0 || index >= kMaxProgAuth) return 0;
  std::lock_guard<std::mutex> lock(m_lock);
  return m_info[index].level;
}

int CLiveLoginVerify::GetCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nCount;
}

int CLiveLoginVerify::GetErrCode() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nErrcode;
}

int CLiveLoginVerify::GetThirdIpAnswered() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nThirdIpAnswered;
}

std::string CLiveLoginVerify::GetAnswer() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szAnswer;
}

void CLiveLoginVerify::SetPort(WORD port) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nPort = port ? port : kLiveAuthDefaultPort;
}

BOOL CLiveLoginVerify::SetHost(int index, const std::string& host) {
  if (!IsServiceHost(host)) {
    g_AppLog.Write(LOG_ERROR, "%s: host[%s] is no host, ignored!", ORV_FUNCTION, host.c_str());
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_hosts[index] = host;
  return TRUE;
}

BOOL CLiveLoginVerify::SetDomain(const std::string& host) { return SetHost(0, host); }
BOOL CLiveLoginVerify::SetBkDomain(const std::string& host) { return SetHost(1, host); }
BOOL CLiveLoginVerify::SetThirdIp(const std::string& host) { return SetHost(2, host); }
