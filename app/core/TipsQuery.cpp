#include "app/core/TipsQuery.h"

#include <memory>

#include "app/core/AppHelpers.h"
#include "app/core/HttpRequest.h"
#include "app/core/AppSettings.h"
#include "app/core/ServiceQuery.h"
#include "app/core/ServicesSettings.h"
#include "base/log/AppLog.h"
#include "platform/json/json_read.h"
#include "platform/win/funcname.h"
#include "platform/win/text.h"

namespace {

// A tip's text as the window gets it: at most kMaxTextChars UTF-16 units, never half a pair.
std::string TipText(const Json::Value& v) {
  if (!v.isString()) return std::string();
  std::u16string wide = platform::Utf8ToUtf16(v.asString());
  wide.resize(platform::Utf16CutLength(wide, CTipsQuery::kMaxTextChars));
  return platform::Utf16ToUtf8(wide);
}

std::string TipsIdText(int id) { return "tips id:" + std::to_string(id); }

}  // namespace

CTipsQuery::CTipsQuery() = default;

CTipsQuery& GetTipsQuery() {
  static CTipsQuery instance;
  return instance;
}

TipsFlags& GetTipsFlags() {
  static TipsFlags flags;
  return flags;
}

void CTipsQuery::SetPort(WORD port) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_nPort = port;
}

void CTipsQuery::SetDomain(const std::string& host) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_szDomain = host;
}

void CTipsQuery::SetBkDomain(const std::string& host) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_szBkDomain = host;
}

std::string CTipsQuery::GetTitle() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szTitle;
}

std::string CTipsQuery::GetContent() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szContent;
}

std::string CTipsQuery::GetUrl() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_szUrl;
}

int CTipsQuery::GetTipId() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nTipId;
}

int CTipsQuery::GetErrcode() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_nErrcode;
}

int CTipsQuery::QueryTips() {
  int rc = GetTipsInfo();
  if (rc != 0) return rc;
  return ParseTipsInfo();
}

int CTipsQuery::GetTipsInfo() {
  const char* fn = ORV_FUNCTION;
  int tipId = 0;
  ReadTipsIndex(&tipId);
  QueryClientInfo client = ReadQueryClientInfo();

  char path[kRequestPathSize];
  if (FormatRequestPath(path, "/req_tips?otype=json&plfid=%d&osver=%s&apptype=%d&appver=%s&miv=%s&guid=%s&tipid=%d",
                        0, "windows", 0, EncodeQueryValue(client.version).c_str(),
                        EncodeQueryValue(client.miv).c_str(), EncodeQueryValue(client.guid).c_str(), tipId) < 0) {
    g_AppLog.Write(LOG_ERROR, "%s, commondline too long!", fn);
    return -1;
  }
  g_AppLog.Write(LOG_TRACE, "%s, commondline:%s", fn, path);

  std::string hosts[2];
  WORD port;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    hosts[0] = m_szDomain;
    hosts[1] = m_szBkDomain;
    port = m_nPort;
  }
  const CServicesSettings& settings = CServicesSettings::Instance();
  ServiceEndpoint primary = settings.Host("Tips", "Host"), backup = settings.Host("Tips", "BackupHost");
  if (hosts[0].empty()) hosts[0] = primary.HostAsWritten();
  if (hosts[1].empty()) hosts[1] = backup.HostAsWritten();
  if (port == 0) port = primary.port;

  std::string answer, cgi;
  int answered =
      RequestFirstHost(hosts, 2, path, port, kTimeoutSec, &answer, [&](const std::string& url, bool ok) {
        cgi = url;
        g_AppLog.Write(ok ? LOG_TRACE : LOG_ERROR, ok ? "%s: Access the cgi[%s] [%d] succeed!"
                                                      : "%s: Access the cgi[%s] [%d] failed!", fn, url.c_str(), port);
      });
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_szAnswer = answer;
  }
  int rc = -1;
  if (answered >= 0) {
    rc = 0;
    if (!CheckTipsResult()) {
      g_AppLog.Write(LOG_ERROR, "%s: cgi[%s], CheckTipsResult failed !", fn, cgi.c_str());
      rc = -2;
    }
  }
  g_AppLog.Write(LOG_TRACE, "%s, get tips info:%s", fn, answer.c_str());
  return rc;
}

BOOL CTipsQuery::CheckTipsResult() {
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    answer = m_szAnswer;
  }
  return HasErrcodeMember(answer, ORV_FUNCTION) ? TRUE : FALSE;
}

int CTipsQuery::ParseTipsInfo() {
  const char* fn = ORV_FUNCTION;
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nErrcode = -1;
    m_szTitle.clear();
    m_szContent.clear();
    answer = m_szAnswer;
  }
  Json::Value root;
  int errcode = -1;
  int rc = ParseErrcodeAnswer(answer, fn, &root, &errcode);
  if (rc == -3) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_nErrcode = errcode;
  }
  if (rc != 0) return rc;
  const Json::Value& data = root["data"];
  int tipId = 0;
  if (!data.isObject() || !platform::json::Int(data["tipid"], &tipId)) {
    g_AppLog.Write(LOG_ERROR, "%s: data is invalid!", fn);
    return -2;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_nErrcode = 0;
  m_nTipId = tipId;
  m_szUrl = data["url"].isString() ? data["url"].asString() : std::string();
  m_szTitle = TipText(data["title"]);
  m_szContent = TipText(data["content"]);
  return 0;
}

void QueryTipsThreadProc(CTipsQuery& query, TipsFlags& flags, const std::function<bool(int ms)>& waitStop) {
  while (!flags.allowed.load()) {
    if (waitStop(CTipsThread::kPollMs)) return;
  }
  flags.result = query.QueryTips();
  flags.ready = 1;
}

bool CTipsThread::Start(int firstStartApp) {
  if (firstStartApp != 0 || m_thread.joinable()) return false;
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_stop = false;
  }
  m_abort = false;
  try {
    m_thread = std::thread([this] {
      SetHttpRequestAbortFlag(&m_abort);
      QueryTipsThreadProc(m_query, m_flags, [this](int ms) {
        std::unique_lock<std::mutex> lock(m_wakeLock);
        return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop; });
      });
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CTipsThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_stop = true;
  }
  m_abort = true;
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

namespace {
CTipsThread& ProgramTipsThread() {
  static CTipsThread thread(GetTipsQuery(), GetTipsFlags());
  return thread;
}
}  // namespace

bool StartQueryTipsThread() { return ProgramTipsThread().Start([] {
    int app = 1;
    ReadFirstStartApp(&app);
    return app;
  }()); }

void StopQueryTipsThread() { ProgramTipsThread().Stop(); }

bool ShowTipsIfReady(CTipsQuery& query, TipsFlags& flags, ITipsPresenter& presenter) {
  if (!flags.ready.load()) return false;
  if (flags.result.load() == 0) {
    TipInfo tip;
    tip.tipId = query.GetTipId();
    tip.title = query.GetTitle();
    tip.content = query.GetContent();
    tip.link = query.GetUrl();
    presenter.ShowTip(tip);
    WriteTipsIndex(tip.tipId);
    SendUsageReport(601, TipsIdText(tip.tipId));
  }
  return true;
}

bool OnTipsDetail(const TipInfo& tip) {
  bool opened = false;
  if (!tip.link.empty()) {
    std::u16string url = platform::Utf8ToUtf16(tip.link);
    opened = OpenWebPage(url.c_str()) != FALSE;
    if (!opened) g_AppLog.Write(LOG_ERROR, "%s: link of tip %d not opened", ORV_FUNCTION, tip.tipId);
  }
  SendUsageReport(602, TipsIdText(tip.tipId));
  return opened;
}

void OnTipsClose(const TipInfo& tip) { SendUsageReport(603, TipsIdText(tip.tipId)); }
