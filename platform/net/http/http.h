// HTTP GET and POST on libcurl: time-outs always, http and https only (also on redirects),
// a cap on the answer's size, and an optional flag that aborts a transfer in flight.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

enum class Status {
  Ok,          // the transfer completed (any HTTP status); body holds the whole answer
  InitFailed,  // no transfer handle could be made
  BadUrl,      // malformed address or a scheme other than http/https (also on a redirect)
  OpenFailed,  // host not resolved or connection refused
  TimedOut,    // connect or total time-out reached
  Transport,   // the connection failed after it was made (answer cut short, reset, ...)
  TooLarge,    // the answer grew past maxBody, body holds the first maxBody bytes (a download:
               // declared or wrote more than maxBytes)
  Aborted,     // the abort flag was set
  // Downloads only:
  HttpError,    // the answer's status was not the one asked for (200, or 206 for a range)
  BadRange,     // a range was asked and the answer was not that range
  Stalled,      // fewer than the minimum of bytes arrived in a stall time-out
  WriteFailed,  // the file could not be written
};

const char* StatusName(Status s);

struct Options {
  std::string userAgent;
  std::vector<std::string> headers;  // "Name: value"
  long connectTimeoutMs = 10000;     // values <= 0 take the defaults: never unlimited
  long timeoutMs = 30000;            // the whole transfer
  size_t maxBody = 16u << 20;
  bool followRedirects = true;
  long maxRedirects = 5;
  // Polled during the transfer; when it becomes true the transfer ends with Aborted.
  const std::atomic<bool>* abortFlag = nullptr;
};

struct Response {
  Status status = Status::InitFailed;
  long httpCode = 0;
  int curlCode = 0;   // the libcurl result, for logs
  std::string error;  // libcurl's text for a failure
  std::string body;
  bool ok() const { return status == Status::Ok; }
};

Response Get(const std::string& url, const Options& options);
// A POST with the body as given; contentType empty: libcurl's form default.
Response Post(const std::string& url, std::string_view body, const Options& options,
              const std::string& contentType = std::string());

// A download into an open file.
struct DownloadOptions {
  std::string userAgent;
  long connectTimeoutMs = 10000;  // values <= 0 take the defaults: never unlimited
  long timeoutMs = 3600000;       // the whole transfer
  // Fewer than stallMinBytes in any stallTimeoutMs ends the transfer (Stalled): a minimum rate,
  // so that a body that trickles cannot hold the download for hours.
  long stallTimeoutMs = 30000;
  uint64_t stallMinBytes = 1024;
  // Cap on the bytes written (TooLarge); an answer that declares more is refused before any
  // byte of it is written.
  uint64_t maxBytes = 1ull << 30;
  // rangeFirst >= 0: ask for bytes rangeFirst..rangeLast (rangeLast < 0: to the end); only a
  // 206 answer for exactly that start is written. Else a 200 answer is written.
  int64_t rangeFirst = -1;
  int64_t rangeLast = -1;
  // Where the first byte of the answer goes in the file.
  uint64_t fileOffset = 0;
  const std::atomic<bool>* abortFlag = nullptr;
  // Called after each block written with the bytes written so far; false aborts.
  std::function<bool(uint64_t written)> progress;
  // The same with the whole size when the answer gave it (else -1); called after progress.
  std::function<bool(uint64_t written, int64_t total)> progressOfTotal;
};

struct DownloadResult {
  Status status = Status::InitFailed;
  long httpCode = 0;
  int curlCode = 0;
  std::string error;
  uint64_t bytes = 0;      // written into the file
  int64_t totalSize = -1;  // size of the whole resource (Content-Range "/N", or a 200's length)
  bool ok() const { return status == Status::Ok; }
};

// Downloads url into fd (pwrite, from fileOffset). Nothing of an answer with another status
// is written.
DownloadResult DownloadToFile(const std::string& url, int fd, const DownloadOptions& options);

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string PercentEncode(std::string_view text);

}  // namespace platform::http
