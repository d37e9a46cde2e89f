#include "app/core/WebOpener.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "base/log/AppLog.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

std::string FindProgramOnPath(const char* name) {
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      std::string file = dir + "/" + name;
      struct stat st;
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
    }
    start = end + 1;
  }
  return std::string();
}

namespace {

// The default opener: "xdg-open <url>" from PATH.
class CXdgWebOpener : public IWebOpener {
 public:
  bool OpenUrl(const std::string& url) override { return OpenWithDesktop("OpenWebPage", "address", url) != FALSE; }
};

CXdgWebOpener g_xdgOpener;
std::atomic<IWebOpener*> g_opener{nullptr};

}  // namespace

BOOL OpenWithDesktop(const char* who, const char* what, const std::string& target) {
  const std::string program = FindProgramOnPath("xdg-open");
  if (program.empty()) {
    g_AppLog.Write(LOG_ERROR, "%s, no opener: xdg-open not found on PATH, %s %s", who, what, target.c_str());
    return FALSE;
  }
  // Told on the reaper's thread once the opener has ended.
  auto ended = [whoText = std::string(who), whatText = std::string(what), target](int code) {
    if (code != 0)
      g_AppLog.Write(LOG_ERROR, "%s, xdg-open ended with exit status %d, %s %s", whoText.c_str(), code,
                     whatText.c_str(), target.c_str());
  };
  std::string error;
  const pid_t pid = platform::StartDetachedProcess(program, {target}, std::move(ended), &error);
  if (pid <= 0) {
    g_AppLog.Write(LOG_ERROR, "%s, %s, %s %s", who, error.c_str(), what, target.c_str());
    return FALSE;
  }
  return TRUE;
}

IWebOpener* SetWebOpener(IWebOpener* opener) { return g_opener.exchange(opener); }

IWebOpener* GetWebOpener() {
  IWebOpener* o = g_opener.load();
  return o ? o : &g_xdgOpener;
}

BOOL OpenWebPage(const WCHAR* url) {
  if (!url) return FALSE;
  std::string text = platform::Utf16ToUtf8(url);
  size_t rest;
  if (strncasecmp(text.c_str(), "http://", 7) == 0)
    rest = 7;
  else if (strncasecmp(text.c_str(), "https://", 8) == 0)
    rest = 8;
  else {
    g_AppLog.Write(LOG_WARNING, "OpenWebPage, refused: not an http or https address");
    return FALSE;
  }
  if (rest >= text.size() || text[rest] == '/') return FALSE;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F) return FALSE;
  return GetWebOpener()->OpenUrl(text) ? TRUE : FALSE;
}
