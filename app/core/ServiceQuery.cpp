#include "app/core/ServiceQuery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>

#include "app/core/AppHelpers.h"
#include "app/core/AppSettings.h"
#include "base/log/AppLog.h"
#include "app/core/HttpRequest.h"
#include "platform/json/json_read.h"
#include "platform/net/http/http.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

std::atomic<IUsageReport*> g_report{nullptr};

}  // namespace

QueryClientInfo ReadQueryClientInfo() {
  QueryClientInfo info;
  CKrStringW miv, guid;
  GetUserInfo(miv, guid);
  info.miv = miv.ToUtf8();
  info.guid = guid.ToUtf8();
  CKrStringW version, build;
  std::u16string program = platform::Utf8ToUtf16(GetAppSettingsDir() + "OrvLive");
  GetFileVersionStrings(program.c_str(), version, build);
  info.version = version.ToUtf8();
  info.build = build.ToUtf8();
  return info;
}

std::string EncodeQueryValue(std::string_view text) { return platform::http::PercentEncode(text); }

bool IsServiceHost(std::string_view text) {
  size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  if (colon == std::string_view::npos) return true;
  std::string_view port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

int RequestFirstHost(const std::string* hosts, int count, const char* path, WORD port, int timeoutSec,
                     std::string* answer, const std::function<void(const std::string& cgi, bool answered)>& attempt) {
  for (int i = 0; i < count; ++i) {
    answer->clear();
    bool ok = HttpRequest("", hosts[i].c_str(), path, answer, static_cast<short>(port), timeoutSec, nullptr, 0) != 0;
    attempt(hosts[i] + path, ok);
    if (ok) return i;
  }
  answer->clear();
  return -1;
}

bool HasErrcodeMember(const std::string& answer, const char* fn) {
  Json::Value root;
  if (!platform::json::Parse(answer, &root)) {
    g_AppLog.Write(LOG_ERROR, "%s: Json[%s] parse failed!", fn, answer.c_str());
    return false;
  }
  return root.isObject() && !root["errcode"].isNull();
}

int ParseErrcodeAnswer(const std::string& answer, const char* fn, Json::Value* root, int* errcode) {
  *errcode = -1;
  if (!platform::json::Parse(answer, root) || !root->isObject()) {
    g_AppLog.Write(LOG_ERROR, "%s: Json[%s] parse failed!", fn, answer.c_str());
    return -2;
  }
  if ((*root)["errcode"].isNull()) {
    g_AppLog.Write(LOG_ERROR, "%s: ret is null!", fn);
    return -2;
  }
  if (!platform::json::Int((*root)["errcode"], errcode)) *errcode = -1;
  if (*errcode != 0) {
    g_AppLog.Write(LOG_ERROR, "%s: ret[%d] is invalid!", fn, *errcode);
    return -3;
  }
  return 0;
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
  return platform::WriteFileAtomic(path, data, 0600);
}

bool ReadFileNoFollow(const std::string& path, size_t maxBytes, std::string* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  std::string data(maxBytes, '\0');
  size_t got = 0;
  while (got < maxBytes) {
    ssize_t r = read(fd, data.data() + got, maxBytes - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  data.resize(got);
  *out = std::move(data);
  return true;
}

IUsageReport* SetUsageReport(IUsageReport* sink) { return g_report.exchange(sink); }

void SendUsageReport(int code, const std::string& text) {
  if (IUsageReport* sink = g_report.load()) sink->Send(code, text);
}
