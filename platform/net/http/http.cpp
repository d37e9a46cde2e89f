#include "platform/net/http/http.h"

#include <curl/curl.h>

#include <mutex>

namespace platform::http {
namespace {

constexpr long kDefaultConnectMs = 10000;
constexpr long kDefaultTotalMs = 30000;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::string* body;
  size_t cap;
  bool tooLarge = false;
  const std::atomic<bool>* abortFlag;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  size_t room = t->cap - t->body->size();
  if (n > room) {
    t->body->append(data, room);
    t->tooLarge = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body->append(data, n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return (t->abortFlag && t->abortFlag->load()) ? 1 : 0;
}

Status Classify(CURLcode rc, const Transfer& t) {
  switch (rc) {
    case CURLE_OK:
      return Status::Ok;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return Status::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Status::OpenFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return Status::TimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return Status::Aborted;
    case CURLE_WRITE_ERROR:
      return t.tooLarge ? Status::TooLarge : Status::Transport;
    default:
      return Status::Transport;
  }
}

Response Perform(const std::string& url, const std::string_view* postBody, const Options& o,
                 const std::string& contentType) {
  GlobalInit();
  Response r;
  CURL* curl = curl_easy_init();
  if (!curl) {
    r.status = Status::InitFailed;
    r.error = "curl_easy_init failed";
    return r;
  }
  Transfer t{&r.body, o.maxBody, false, o.abortFlag};
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const auto& h : o.headers) headers = curl_slist_append(headers, h.c_str());
  if (postBody && !contentType.empty())
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, o.maxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs > 0 ? o.connectTimeoutMs : kDefaultConnectMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, o.timeoutMs > 0 ? o.timeoutMs : kDefaultTotalMs);
  if (!o.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, o.userAgent.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (postBody) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
  }

  CURLcode rc = curl_easy_perform(curl);
  r.curlCode = rc;
  r.status = Classify(rc, t);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.httpCode);
  if (rc != CURLE_OK) r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

}  // namespace

const char* StatusName(Status s) {
  switch (s) {
    case Status::Ok: return "ok";
    case Status::InitFailed: return "init failed";
    case Status::BadUrl: return "bad url";
    case Status::OpenFailed: return "open failed";
    case Status::TimedOut: return "timed out";
    case Status::Transport: return "transport failure";
    case Status::TooLarge: return "answer too large";
    case Status::Aborted: return "aborted";
  }
  return "?";
}

Response Get(const std::string& url, const Options& options) {
  return Perform(url, nullptr, options, std::string());
}

Response Post(const std::string& url, std::string_view body, const Options& options, const std::string& contentType) {
  return Perform(url, &body, options, contentType);
}

std::string PercentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace platform::http
