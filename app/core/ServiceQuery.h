// What the configuration and tips queries share: the client's identity that goes into their
// queries, the host check for hosts that come from answers and caches, JSON parsing of
// answers, atomic cache writes, and the usage-report seam.
#pragma once
#include <json/json.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

// The identity the queries carry: userinfo.ini [Info] Miv and GUID (GetUserInfo) and the
// version note of "OrvLive" in the settings folder ("%d.%d.%d" and the build number).
struct QueryClientInfo {
  std::string miv;
  std::string guid;
  std::string version;
  std::string build;
};
QueryClientInfo ReadQueryClientInfo();

// A query value: every byte but A-Z a-z 0-9 - . _ ~ percent-encoded.
std::string EncodeQueryValue(std::string_view text);

// A host that may go into a URL: [A-Za-z0-9.-]+ with an optional ":port" (1..65535).
bool IsServiceHost(std::string_view text);

// Asks the hosts in order (GET path, empty Host header, the port unless the host carries one,
// timeoutSec) until one answers: the index of that host with its answer, or -1. attempt(cgi,
// answered) is told of every attempt, cgi being host and path.
int RequestFirstHost(const std::string* hosts, int count, const char* path, WORD port, int timeoutSec,
                     std::string* answer, const std::function<void(const std::string& cgi, bool answered)>& attempt);

// Answers of the "errcode" services (tips, live authorisation), logged under fn.
// JSON with a non-null "errcode" ("%s: Json[%s] parse failed!" when no JSON).
bool HasErrcodeMember(const std::string& answer, const char* fn);
// 0 with *root and *errcode 0; -2 no JSON object ("%s: Json[%s] parse failed!") or a null
// errcode ("%s: ret is null!"); -3 any other errcode, in *errcode (-1 when not an integer),
// logged "%s: ret[%d] is invalid!".
int ParseErrcodeAnswer(const std::string& answer, const char* fn, Json::Value* root, int* errcode);

// Replaces path with data: written to a private temp file beside it, synced, renamed over it.
// A symbolic link at path is replaced, never followed. false leaves the old file whole.
bool WriteFileAtomic(const std::string& path, const std::string& data);
// Reads at most maxBytes of a regular file without following a symbolic link; false when it
// cannot be opened.
bool ReadFileNoFollow(const std::string& path, size_t maxBytes, std::string* out);

// Usage reports: the report library fills this seam; until then reports are dropped.
struct IUsageReport {
  // One report: its code and its detail text (text 2 of the record).
  virtual void Send(int code, const std::string& text) = 0;

 protected:
  ~IUsageReport() = default;
};
// Installs sink (null: none); returns the previous one.
IUsageReport* SetUsageReport(IUsageReport* sink);
void SendUsageReport(int code, const std::string& text);
