#include "platform/net/http/http.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform::http {
namespace {

constexpr long kDefaultConnectMs = 10000;
constexpr long kDefaultTotalMs = 30000;
// How often a transfer looks at its abort flag while the peer is silent.
constexpr int kAbortPollMs = 50;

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

// Runs the transfer to its end. Unlike curl_easy_perform, which may sit in a wait for a second
// while the peer is silent, the abort flag is looked at every kAbortPollMs.
CURLcode RunTransfer(CURL* curl, const std::atomic<bool>* abortFlag) {
  CURLM* multi = curl_multi_init();
  if (!multi) return curl_easy_perform(curl);
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return curl_easy_perform(curl);
  }
  bool done = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_RECV_ERROR;
      break;
    }
    if (!running) {
      done = true;
      break;
    }
    if (abortFlag && abortFlag->load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kAbortPollMs, nullptr);
  }
  if (done) {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == curl) result = m->data.result;
    }
  }
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
}

void SetCommon(CURL* curl, const std::string& url, bool follow, long maxRedirects, long connectMs, long totalMs,
               const std::string& userAgent) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs > 0 ? connectMs : kDefaultConnectMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs > 0 ? totalMs : kDefaultTotalMs);
  if (!userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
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

  SetCommon(curl, url, o.followRedirects, o.maxRedirects, o.connectTimeoutMs, o.timeoutMs, o.userAgent);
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

  CURLcode rc = RunTransfer(curl, o.abortFlag);
  r.curlCode = rc;
  r.status = Classify(rc, t);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.httpCode);
  if (rc != CURLE_OK) r.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

// ---- downloads into a file

using Clock = std::chrono::steady_clock;

struct FileTransfer {
  const DownloadOptions* o;
  int fd;
  DownloadResult* r;
  // From the headers of the current answer (reset at each status line).
  long status = 0;
  int64_t rangeStart = -1;
  int64_t rangeTotal = -1;
  int64_t contentLength = -1;
  bool checked = false;  // the answer was found to be the one asked for
  Status failure = Status::Ok;
  // The stall window: since windowStart at least the minimum of bytes must come; and never
  // a whole stall time-out without a byte.
  Clock::time_point windowStart = Clock::now();
  uint64_t windowBytes = 0;
  Clock::time_point lastByte = Clock::now();
};

bool ExpectedStatus(const FileTransfer& t) { return t.status == (t.o->rangeFirst >= 0 ? 206 : 200); }

bool StartsWithNoCase(const char* s, size_t n, const char* prefix) {
  const size_t k = strlen(prefix);
  return n >= k && strncasecmp(s, prefix, k) == 0;
}

size_t OnFileHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<FileTransfer*>(user);
  const size_t n = size * count;
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (StartsWithNoCase(line.data(), line.size(), "HTTP/")) {
    const size_t sp = line.find(' ');
    t->status = sp == std::string::npos ? 0 : strtol(line.c_str() + sp + 1, nullptr, 10);
    t->rangeStart = t->rangeTotal = t->contentLength = -1;
  } else if (StartsWithNoCase(line.data(), line.size(), "content-range:")) {
    // "bytes a-b/N"
    const char* p = line.c_str() + 14;
    while (*p == ' ') ++p;
    long long a = -1, b = -1, total = -1;
    if (sscanf(p, "bytes %lld-%lld/%lld", &a, &b, &total) == 3 && a >= 0 && b >= a && total > b) {
      t->rangeStart = a;
      t->rangeTotal = total;
    }
  } else if (StartsWithNoCase(line.data(), line.size(), "content-length:")) {
    char* end = nullptr;
    const long long v = strtoll(line.c_str() + 15, &end, 10);
    if (end != line.c_str() + 15 && v >= 0) t->contentLength = v;
  } else if (line.empty() && ExpectedStatus(*t) && t->contentLength >= 0 &&
             static_cast<uint64_t>(t->contentLength) > t->o->maxBytes) {
    // A declared size above the cap is refused before a byte of it is written.
    t->r->totalSize = t->contentLength;
    t->failure = Status::TooLarge;
    return 0;
  }
  return n;
}

size_t OnFileData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<FileTransfer*>(user);
  const size_t n = size * count;
  const DownloadOptions& o = *t->o;
  if (!t->checked) {
    const bool ranged = o.rangeFirst >= 0;
    if (t->status != (ranged ? 206 : 200)) {
      t->failure = (ranged && t->status == 200) ? Status::BadRange : Status::HttpError;
      if (t->status == 200) t->r->totalSize = t->contentLength;
      return 0;
    }
    if (ranged && t->rangeStart != o.rangeFirst) {
      t->failure = Status::BadRange;
      return 0;
    }
    t->r->totalSize = ranged ? t->rangeTotal : t->contentLength;
    t->checked = true;
  }
  if (t->r->bytes + n > o.maxBytes) {
    t->failure = Status::TooLarge;
    return 0;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t w = pwrite(t->fd, data + done, n - done, static_cast<off_t>(o.fileOffset + t->r->bytes + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t->failure = Status::WriteFailed;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  t->r->bytes += n;
  const Clock::time_point before = Clock::now();
  if ((o.progress && !o.progress(t->r->bytes)) ||
      (o.progressOfTotal && !o.progressOfTotal(t->r->bytes, t->r->totalSize))) {
    t->failure = Status::Aborted;
    return 0;
  }
  // Time spent in the callbacks is no stall of the peer.
  const Clock::time_point after = Clock::now();
  t->windowStart += after - before;
  t->lastByte = after;
  return n;
}

int OnFileProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<FileTransfer*>(user);
  if (t->o->abortFlag && t->o->abortFlag->load()) {
    t->failure = Status::Aborted;
    return 1;
  }
  const long stallMs = t->o->stallTimeoutMs > 0 ? t->o->stallTimeoutMs : 30000;
  const Clock::time_point now = Clock::now();
  if (now - t->lastByte >= std::chrono::milliseconds(stallMs)) {
    t->failure = Status::Stalled;
    return 1;
  }
  if (now - t->windowStart < std::chrono::milliseconds(stallMs)) return 0;
  // Too few bytes in the window is a stall, however steadily they trickle; near the end the
  // rest of the answer is enough.
  uint64_t need = std::max<uint64_t>(t->o->stallMinBytes, 1);
  const int64_t expected = t->checked ? t->contentLength : -1;
  if (expected >= 0) {
    const uint64_t rest = static_cast<uint64_t>(expected) > t->r->bytes ? uint64_t(expected) - t->r->bytes : 0;
    need = std::max<uint64_t>(std::min(need, rest), 1);
  }
  if (t->r->bytes - t->windowBytes < need) {
    t->failure = Status::Stalled;
    return 1;
  }
  t->windowStart = now;
  t->windowBytes = t->r->bytes;
  return 0;
}

}  // namespace

DownloadResult DownloadToFile(const std::string& url, int fd, const DownloadOptions& o) {
  GlobalInit();
  DownloadResult r;
  CURL* curl = curl_easy_init();
  if (!curl) {
    r.error = "curl_easy_init failed";
    return r;
  }
  FileTransfer t{&o, fd, &r};
  char errbuf[CURL_ERROR_SIZE] = {};
  SetCommon(curl, url, true, 5, o.connectTimeoutMs, o.timeoutMs, o.userAgent);
  std::string range;
  if (o.rangeFirst >= 0) {
    range = std::to_string(o.rangeFirst) + "-" + (o.rangeLast >= 0 ? std::to_string(o.rangeLast) : "");
    curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnFileHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnFileData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnFileProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  t.windowStart = t.lastByte = Clock::now();
  const CURLcode rc = RunTransfer(curl, o.abortFlag);
  r.curlCode = rc;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.httpCode);
  if (t.failure != Status::Ok) {
    r.status = t.failure;
  } else if (rc == CURLE_OK && !t.checked) {
    // An empty answer: only a 200 of nothing (or a 206 of nothing, which cannot be) is fine.
    const bool ranged = o.rangeFirst >= 0;
    if (!ranged && r.httpCode == 200) {
      r.status = Status::Ok;
      r.totalSize = t.contentLength >= 0 ? t.contentLength : 0;
    } else {
      r.status = (ranged && r.httpCode == 200) ? Status::BadRange : Status::HttpError;
    }
  } else {
    Transfer none{nullptr, 0, false, nullptr};
    r.status = Classify(rc, none);
  }
  if (t.failure != Status::Ok) {
    r.error = StatusName(t.failure);
  } else if (r.status != Status::Ok) {
    r.error = errbuf[0] ? errbuf : (rc != CURLE_OK ? curl_easy_strerror(rc) : StatusName(r.status));
  }
  curl_easy_cleanup(curl);
  return r;
}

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
    case Status::HttpError: return "http error";
    case Status::BadRange: return "bad range";
    case Status::Stalled: return "stalled";
    case Status::WriteFailed: return "write failed";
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
