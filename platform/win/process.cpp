#include "platform/win/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/win/text.h"
#include "platform/win/time.h"

extern char** environ;

namespace platform {

namespace {

std::string StripExe(std::string_view s) {
  if (s.size() > 4 && IEquals(s.substr(s.size() - 4), ".exe")) s.remove_suffix(4);
  return std::string(s);
}

std::string BaseName(const std::string& path, const char* seps) {
  size_t p = path.find_last_of(seps);
  return p == std::string::npos ? path : path.substr(p + 1);
}

// State letter from /proc/PID/stat, or 0 when it cannot be read.
char ProcState(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return 0;
  size_t rp = line.rfind(')');
  if (rp == std::string::npos || rp + 2 >= line.size()) return 0;
  return line[rp + 2];
}

// Whether a thread other than the leader is still in /proc/PID/task.
bool HasLiveThreads(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool live = false;
  while (dirent* e = readdir(d)) {
    const long tid = atol(e->d_name);
    if (tid > 0 && tid != pid) {
      live = true;
      break;
    }
  }
  closedir(d);
  return live;
}

bool IsOurChild(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  size_t rp = line.rfind(')');
  if (rp == std::string::npos) return false;
  std::istringstream rest(line.substr(rp + 2));
  char state;
  long ppid = 0;
  rest >> state >> ppid;
  return ppid == getpid();
}

}  // namespace

std::string ProcessExecutablePath(pid_t pid) {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, PATH_MAX);
  if (n <= 0) return std::string();
  std::string path(buf, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

std::string ProcessImageName(pid_t pid) {
  const std::string path = ProcessExecutablePath(pid);
  if (!path.empty()) return BaseName(path, "/");
  // No executable to read (another user's, a kernel thread, a zombie): its argv[0].
  char file[40];
  snprintf(file, sizeof file, "/proc/%d/cmdline", static_cast<int>(pid));
  const int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return BaseName(buf, "/\\");  // up to the first NUL
}

bool ProcessNameMatches(std::string_view image, std::string_view wanted) {
  if (image.empty() || wanted.empty()) return false;
  return IEquals(StripExe(image), StripExe(wanted));
}

bool ProcessIds(pid_t pid, uid_t* uid, gid_t* gid) {
  // The status file, not the owner of /proc/PID: that is the effective user, or root for a
  // process that is not dumpable. One read: "Uid:" and "Gid:" are in its first kilobytes.
  char path[32];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  auto field = [&buf](const char* key, unsigned long* v) {
    const char* at = strstr(buf, key);
    if (!at) return false;
    at += strlen(key);
    while (*at == '\t' || *at == ' ') ++at;
    const char* end = at;
    while (*end >= '0' && *end <= '9') ++end;
    return end > at && std::from_chars(at, end, *v).ec == std::errc();
  };
  unsigned long u = 0, g = 0;
  if (!field("\nUid:", &u) || !field("\nGid:", &g)) return false;
  if (uid) *uid = static_cast<uid_t>(u);
  if (gid) *gid = static_cast<gid_t>(g);
  return true;
}

uid_t ProcessOwner(pid_t pid, bool* ok) {
  uid_t uid = static_cast<uid_t>(-1);
  const bool read = ProcessIds(pid, &uid, nullptr);
  if (ok) *ok = read;
  return read ? uid : static_cast<uid_t>(-1);
}

uint64_t ProcessStartTime(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (pid <= 0 || !std::getline(f, line)) return 0;
  const size_t rp = line.rfind(')');
  if (rp == std::string::npos) return 0;
  // Fields after the name: state is the 3rd field of the line, the start time the 22nd.
  std::istringstream rest(line.substr(rp + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  uint64_t v = 0;
  std::from_chars(field.data(), field.data() + field.size(), v);
  return v;
}

std::vector<ProcessEntry> FindProcessesIf(const std::function<bool(const std::string& image)>& match, size_t most,
                                          bool* ok) {
  std::vector<ProcessEntry> found;
  DIR* d = opendir("/proc");
  if (ok) *ok = d != nullptr;
  if (!d) return found;
  const uid_t me = getuid();
  while (found.size() < most) {
    const dirent* e = readdir(d);
    if (!e) break;
    char* end;
    const long v = strtol(e->d_name, &end, 10);
    if (*end != 0 || v <= 0) continue;
    const pid_t pid = static_cast<pid_t>(v);
    // The name first: it rules out nearly every process for one cheap read.
    std::string image = ProcessImageName(pid);
    if (image.empty() || !match(image)) continue;
    bool owned;
    if (ProcessOwner(pid, &owned) != me || !owned) continue;
    if (ProcState(pid) == 'Z') continue;
    found.push_back(ProcessEntry{pid, std::move(image)});
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return found;
}

std::vector<ProcessEntry> ListProcesses(bool* ok) {
  return FindProcessesIf([](const std::string&) { return true; }, SIZE_MAX, ok);
}

std::vector<pid_t> FindProcessesByName(std::string_view name) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& e :
       FindProcessesIf([name](const std::string& image) { return ProcessNameMatches(image, name); }))
    pids.push_back(e.pid);
  return pids;
}

pid_t FindProcessByName(std::string_view name) {
  auto all = FindProcessesByName(name);
  return all.empty() ? 0 : all.front();
}

bool IsProcessRunning(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  char st = ProcState(pid);
  if (st == 0) return false;
  if (st == 'Z') {
    // A zombie leader may still have threads ending (their files and locks still held).
    int status;
    const pid_t r = waitpid(pid, &status, WNOHANG);  // reaps it when it is ours
    if (r == pid) return false;
    if (r == 0) return true;  // ours, not reapable yet
    return HasLiveThreads(pid);
  }
  return true;
}

pid_t StartProcess(const std::string& path, const std::vector<std::string>& args, const std::string& workDir,
                   std::string* error) {
  std::vector<std::string> store;
  store.push_back(path);
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigaddset(&def, SIGTERM);
  sigaddset(&def, SIGINT);
  posix_spawnattr_setsigdefault(&attr, &def);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    if (error) *error = std::string("cannot start ") + path + ": " + strerror(rc);
    return -1;
  }
  return pid;
}

pid_t StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                           std::function<void(int exitCode)> onExit, std::string* error) {
  const pid_t pid = StartProcess(path, args, std::string(), error);
  if (pid <= 0) return pid;
  try {
    std::thread([pid, onExit = std::move(onExit)] {
      int status = 0;
      pid_t r;
      do {
        r = waitpid(pid, &status, 0);
      } while (r < 0 && errno == EINTR);
      // Another waiter may have taken it first (ECHILD): then its end is that waiter's.
      if (r == pid && onExit) onExit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }).detach();
  } catch (const std::system_error& e) {
    if (error) *error = std::string("no reaper for ") + path + ": " + e.what();
  }
  return pid;
}

bool TerminateProcess(pid_t pid) {
  if (pid <= 0) return false;
  bool ok;
  if (ProcessOwner(pid, &ok) != getuid() || !ok) return false;
  return kill(pid, SIGKILL) == 0;
}

bool WaitForProcessExit(pid_t pid, DWORD timeoutMs, int* exitCode) {
  if (pid <= 0) return true;
  ULONGLONG start = GetTickCount64();
  auto remaining = [&]() -> long long {
    if (timeoutMs == INFINITE) return -1;
    long long left = static_cast<long long>(timeoutMs) - static_cast<long long>(GetTickCount64() - start);
    return left < 0 ? 0 : left;
  };
  if (IsOurChild(pid)) {
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      }
      if (r < 0 && errno == ECHILD) return true;
      long long left = remaining();
      if (left == 0) return false;
      Sleep(static_cast<DWORD>(left < 0 || left > 5 ? 5 : left));
    }
  }
  int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pfd >= 0) {
    pollfd p{pfd, POLLIN, 0};
    int r;
    do {
      long long left = remaining();
      r = poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
    } while (r < 0 && errno == EINTR);
    close(pfd);
    if (r > 0) return true;
    return !IsProcessRunning(pid);
  }
  for (;;) {
    if (!IsProcessRunning(pid)) return true;
    long long left = remaining();
    if (left == 0) return false;
    Sleep(static_cast<DWORD>(left < 0 || left > 10 ? 10 : left));
  }
}

int TerminateProcessesByName(std::string_view name) {
  int n = 0;
  for (pid_t pid : FindProcessesByName(name)) {
    if (pid == getpid()) continue;
    if (TerminateProcess(pid)) {
      WaitForProcessExit(pid, 5000);
      ++n;
    }
  }
  return n;
}

}  // namespace platform
