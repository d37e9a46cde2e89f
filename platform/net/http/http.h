// HTTP GET and POST on libcurl: time-outs always, http and https only (also on redirects),
// a cap on the answer's size, and an optional flag that aborts a transfer in flight.
#pragma once
#include <atomic>
#include <cstddef>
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
  TooLarge,    // the answer grew past maxBody; body holds the first maxBody bytes
  Aborted,     // the abort flag was set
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

// Percent-encodes every byte except the unreserved characters A-Z a-z 0-9 - . _ ~.
std::string PercentEncode(std::string_view text);

}  // namespace platform::http
