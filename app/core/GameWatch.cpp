#include "app/core/GameWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win/process.h"

bool GameNameMatches(const std::string& name, const std::string& entry) {
  return !entry.empty() && name.size() >= entry.size() && strncasecmp(name.c_str(), entry.c_str(), entry.size()) == 0;
}

BOOL FindWatchedGame(const std::vector<std::string>& names, const std::vector<std::string>& watch) {
  for (const auto& name : names)
    for (const auto& entry : watch)
      if (GameNameMatches(name, entry)) return TRUE;
  return FALSE;
}

namespace {

// The last part of argv[0] (split at '/' and '\\'); empty for kernel threads and zombies.
std::string Argv0Name(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[512];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::string();
  buf[n] = 0;
  std::string argv0(buf);  // up to the first NUL
  const size_t cut = argv0.find_last_of("/\\");
  return cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
}

bool OwnedByMe(pid_t pid, uid_t me) {
  bool ok = false;
  const uid_t owner = platform::ProcessOwner(pid, &ok);
  return ok && owner == me;
}

}  // namespace

int ScanForWatchedGame(const std::vector<std::string>& watch) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  const uid_t me = getuid();
  int found = 0;
  while (dirent* e = readdir(d)) {
    char* end;
    const long v = std::strtol(e->d_name, &end, 10);
    if (*end != 0 || v <= 0) continue;
    const pid_t pid = static_cast<pid_t>(v);
    const std::string path = platform::ProcessExecutablePath(pid);
    // No executable to read (another user's, a kernel thread, a zombie): its argv[0].
    const std::string name = path.empty() ? Argv0Name(pid) : path.substr(path.rfind('/') + 1);
    bool listed = false;
    for (const auto& entry : watch) listed = listed || GameNameMatches(name, entry);
    if (!listed) continue;
    if (OwnedByMe(pid, me)) {
      found = 1;
      break;
    }
  }
  closedir(d);
  return found;
}
