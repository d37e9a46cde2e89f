// The plain HTTP requests of the configuration, tips and live-authorisation services (and the
// updater), collected into a narrow string.
#pragma once
#include <cstddef>
#include <atomic>
#include <string>

// Connect time-out, the total time-out used when the caller gives none, and the answer cap.
constexpr long kHttpRequestConnectTimeoutMs = 10000;
constexpr long kHttpRequestDefaultTimeoutMs = 30000;
constexpr size_t kHttpRequestMaxAnswer = 4u << 20;
// Size of the buffers of FormatRequestPath.
constexpr size_t kRequestPathSize = 1024;

// Sends GET (or POST when postLen > 0) to "http://" hostAddr [":" port] path and appends the
// answer bytes to *pResponse (the caller empties it first). 1 when the transfer completed,
// whatever the HTTP status; 0 otherwise (null hostHeader, hostAddr, path or pResponse, a host
// that is no host name, a POST without a body, time-out, answer over the cap, refused, ...).
// - hostAddr may carry its own port ("name:port"): that port is used and `port` is ignored;
//   otherwise ":port" is added unless port is 80 (port is read as unsigned 16 bits; 0 = 80).
// - "/" goes before path unless it starts with one.
// - An empty hostHeader sends the usual Host header of the URL; another value replaces it.
// - timeoutSec <= 0 takes the default total time-out; the connect time-out always applies.
// - A POST is never sent again on a redirect: its redirect answer is the result. A GET
//   follows redirects to http and https only.
int HttpRequest(const char* hostHeader, const char* hostAddr, const char* path, std::string* pResponse, short port,
                int timeoutSec, const char* postBody, int postLen);

// The calling thread's requests end (result 0) once *flag becomes true; null clears it.
void SetHttpRequestAbortFlag(const std::atomic<bool>* flag);
// The calling thread's flag (null when none), for the other requests of that thread.
const std::atomic<bool>* HttpRequestAbortFlag();

// The URL that HttpRequest requests; empty when hostAddr or path is null or the host is bad.
std::string BuildRequestUrl(const char* hostAddr, const char* path, short port);

// Appends size * count bytes to *pResponse and returns that number.
size_t HttpWriteCallback(char* data, size_t size, size_t count, std::string* pResponse);

// printf into buffer, which holds kRequestPathSize bytes. The number of characters written;
// -1 when the text was cut to fit (the buffer still ends with a terminator) or on a null
// buffer or format.
int FormatRequestPath(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
