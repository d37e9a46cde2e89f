#include "app/core/HttpRequest.h"

#include <cstdarg>
#include <cstdio>

#include "app/core/ServicesSettings.h"
#include "platform/net/http/http.h"
#include "platform/win/types.h"

std::string BuildRequestUrl(const char* hostAddr, const char* path, short port) {
  if (!hostAddr || !path) return std::string();
  std::string host;
  WORD hostPort = 0;
  bool hasPort = false;
  if (!CServicesSettings::ParseHost(hostAddr, &host, &hostPort, &hasPort)) return std::string();
  std::string url = "http://";
  url += hostAddr;
  unsigned p = static_cast<unsigned short>(port);
  if (!hasPort && p != 80 && p != 0) url += ":" + std::to_string(p);
  if (path[0] != '/') url += '/';
  url += path;
  return url;
}

namespace {
thread_local const std::atomic<bool>* t_abortFlag = nullptr;
}  // namespace

void SetHttpRequestAbortFlag(const std::atomic<bool>* flag) { t_abortFlag = flag; }

const std::atomic<bool>* HttpRequestAbortFlag() { return t_abortFlag; }

size_t HttpWriteCallback(char* data, size_t size, size_t count, std::string* pResponse) {
  size_t n = size * count;
  if (pResponse && data) pResponse->append(data, n);
  return n;
}

int HttpRequest(const char* hostHeader, const char* hostAddr, const char* path, std::string* pResponse, short port,
                int timeoutSec, const char* postBody, int postLen) {
  if (!hostHeader || !hostAddr || !path || !pResponse) return 0;
  std::string url = BuildRequestUrl(hostAddr, path, port);
  if (url.empty()) return 0;
  platform::http::Options o;
  std::string host = hostHeader;
  if (host.find_first_of("\r\n") != std::string::npos) return 0;
  if (!host.empty()) o.headers.push_back("Host: " + host);
  o.connectTimeoutMs = kHttpRequestConnectTimeoutMs;
  o.timeoutMs = timeoutSec > 0 ? static_cast<long>(timeoutSec) * 1000 : kHttpRequestDefaultTimeoutMs;
  o.maxBody = kHttpRequestMaxAnswer;
  o.abortFlag = t_abortFlag;
  platform::http::Response r;
  if (postLen > 0) {
    if (!postBody) return 0;
    o.followRedirects = false;
    r = platform::http::Post(url, std::string_view(postBody, static_cast<size_t>(postLen)), o);
  } else {
    r = platform::http::Get(url, o);
  }
  pResponse->append(r.body);
  return r.ok() ? 1 : 0;
}

int FormatRequestPath(char* buffer, const char* format, ...) {
  if (!buffer) return -1;
  if (!format) {
    buffer[0] = 0;
    return -1;
  }
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buffer, kRequestPathSize, format, ap);
  va_end(ap);
  if (n < 0) {
    buffer[0] = 0;
    return -1;
  }
  return static_cast<size_t>(n) >= kRequestPathSize ? -1 : n;
}
