// Test hook library: logs every message its hook procedure sees into "hook-<pid>.log"
// beside itself, and its loading and unloading.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/window/window.h"

namespace {

std::string LogPath() {
  Dl_info info;
  static const char anchor = 0;
  if (!dladdr(&anchor, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // loaded through /proc/self/fd: resolve to the real file
  char real[4096];
  ssize_t n = readlink(path.c_str(), real, sizeof(real) - 1);
  if (n > 0) path.assign(real, n);
  return path.substr(0, path.rfind('/') + 1) + "hook-" + std::to_string(getpid()) + ".log";
}

void Write(const std::string& line) {
  static std::string path = LogPath();
  if (FILE* f = fopen(path.c_str(), "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

__attribute__((constructor)) void OnLoad() { Write("load"); }
__attribute__((destructor)) void OnUnload() { Write("unload"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) LRESULT TestGetMsgProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code >= 0 && lParam) {
    auto* msg = reinterpret_cast<platform::MSG*>(lParam);
    Write("msg " + std::to_string(msg->message) + " " + std::to_string(msg->wParam) + " " +
          std::to_string(wParam));
  }
  return platform::CallNextHookEx(0, code, wParam, lParam);
}
