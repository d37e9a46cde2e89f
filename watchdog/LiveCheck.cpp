#include "watchdog/LiveCheck.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/json/json_read.h"
#include "platform/net/http/http.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace watchdog {

void DebugText(const char* text) {
  std::string line = text ? text : "";
  if (line.empty() || line.back() != '\n') line += '\n';
  ssize_t n = write(STDERR_FILENO, line.data(), line.size());
  (void)n;
}

LIVE_STATUS_INFO* CreateStatusShareMemory(std::unique_ptr<CSharedMemory>* holder) {
  holder->reset(new (std::nothrow) CSharedMemory(kLiveStatusBlockName, sizeof(LIVE_STATUS_INFO)));
  if (!*holder) {
    DebugText("Create shared memory object (TEB Status Info) failed.\n");
    return nullptr;
  }
  auto* info = static_cast<LIVE_STATUS_INFO*>((*holder)->Create());
  if (!info) {
    DebugText("Create shared memory(TEB Status Info) failed.\n");
    holder->reset();
    return nullptr;
  }
  std::memset(info->szStopUrl, 0, sizeof info->szStopUrl);
  std::atomic_ref<int32_t>(info->nStatus).store(kLiveStatusNone);
  return info;
}

BOOL IsProcessRunning(const char* name) {
  DIR* d = opendir("/proc");
  if (!d) return FALSE;
  uid_t me = getuid();
  BOOL found = FALSE;
  while (dirent* e = readdir(d)) {
    char* end;
    long v = strtol(e->d_name, &end, 10);
    if (*end != 0 || v <= 0) continue;
    pid_t pid = static_cast<pid_t>(v);
    bool ok = false;
    // A zombie has neither executable nor command line, so it never matches.
    if (platform::ProcessOwner(pid, &ok) == me && ok &&
        platform::ProcessNameMatches(platform::ProcessImageName(pid), name)) {
      found = TRUE;
      break;
    }
    platform::Sleep(1);
  }
  closedir(d);
  return found;
}

std::string StopUrlOf(const LIVE_STATUS_INFO& info) {
  size_t n = platform::WStrLen(info.szStopUrl, kStopUrlChars);
  if (n == kStopUrlChars) {
    DebugText("The stop url address is not terminated, nothing sent.\n");
    return std::string();
  }
  std::string url = platform::Utf16ToUtf8(std::u16string_view(info.szStopUrl, n));
  std::string head = platform::ToLowerAscii(url.substr(0, 8));
  if (head.rfind("http://", 0) != 0 && head.rfind("https://", 0) != 0) {
    DebugText("The stop url address is not a web address, nothing sent.\n");
    return std::string();
  }
  return url;
}

BOOL SendStopStatusInfo(const std::string& url) {
  platform::http::Options o;
  o.userAgent = kTebUserAgent;
  o.connectTimeoutMs = kTebConnectTimeoutMs;
  o.timeoutMs = kTebRequestTimeoutMs;
  o.maxBody = kTebAnswerCap;
  char text[160];
  for (int i = 0; i < kStopAttempts; ++i) {
    platform::http::Response r = platform::http::Get(url, o);
    if (r.status == platform::http::Status::InitFailed) {
      snprintf(text, sizeof text, "InternetOpen fail! GetLastError = %d\n", r.curlCode);
      DebugText(text);
      return FALSE;
    }
    // No answer at all: the request could not be made.
    if (!r.ok() && r.httpCode == 0) {
      snprintf(text, sizeof text, "InternetOpenUrl fail! GetLastError = %d\n", r.curlCode);
      DebugText(text);
      return FALSE;
    }
    Json::Value root;
    if (r.ok() && platform::json::Parse(r.body, &root)) {
      if (TebJsonText(root, "Flag") == "0") {
        DebugText("Send the Orv Status information Successfuly.");
        return TRUE;
      }
      // The answer as text, at most 255 characters.
      std::u16string answer = platform::Utf8ToUtf16(r.body);
      if (answer.size() > 255) answer.resize(255);
      DebugText(platform::Utf16ToUtf8(answer).c_str());
      return FALSE;
    }
    DebugText("The orv respone information is not correct.");
  }
  return FALSE;
}

BOOL IsSameProcessRunning(pid_t pid, uint64_t startTime) {
  return pid > 0 && startTime != 0 && platform::ProcessStartTime(pid) == startTime &&
         platform::IsProcessRunning(pid);
}

int Run(pid_t starter) {
  // The main program that started the watchdog is followed by its pid and start time; started
  // any other way, the watchdog waits for every main program of this user.
  const bool fromMain = starter > 1 && platform::ProcessNameMatches(platform::ProcessImageName(starter), kMainProgramName);
  const uint64_t started = fromMain ? platform::ProcessStartTime(starter) : 0;
  std::unique_ptr<CSharedMemory> holder;
  LIVE_STATUS_INFO* shared = CreateStatusShareMemory(&holder);
  if (!shared) return -1;
  if (fromMain) {
    while (IsSameProcessRunning(starter, started)) platform::Sleep(kPollMs);
  } else {
    while (IsProcessRunning(kMainProgramName)) platform::Sleep(kPollMs);
  }

  // One copy of the block, so what is checked is what is sent.
  LIVE_STATUS_INFO info;
  info.nStatus = std::atomic_ref<int32_t>(shared->nStatus).load();
  std::memcpy(info.szStopUrl, shared->szStopUrl, sizeof info.szStopUrl);
  if (info.nStatus != kLiveStatusRunning) {
    DebugText("No use to send Stop status info to teb.\n");
  } else if (info.szStopUrl[0] == 0) {
    DebugText("Have not initialize the url address,Live has not been Started.\n");
  } else {
    std::string url = StopUrlOf(info);
    if (!url.empty()) SendStopStatusInfo(url);
  }
  return 0;
}

}  // namespace watchdog
