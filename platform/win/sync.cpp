#include "platform/win/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace platform {

void Event::Set() {
  std::lock_guard<std::mutex> l(m_mutex);
  m_state = true;
  if (m_manual) m_cv.notify_all();
  else m_cv.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> l(m_mutex);
  m_state = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> l(m_mutex);
  return m_state;
}

DWORD Event::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> l(m_mutex);
  auto ready = [this] { return m_state; };
  if (timeoutMs == INFINITE) {
    m_cv.wait(l, ready);
  } else if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!m_manual) m_state = false;
  return WAIT_OBJECT_0;
}

int OpenPrivateDir(const std::string& dir, bool create) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const size_t slash = d.rfind('/');
  const std::string parentPath = slash == std::string::npos ? "." : slash == 0 ? "/" : d.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? d : d.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf == "/") {
    errno = EINVAL;
    return -1;
  }
  // The parent is the caller's choice and may be reached through links; the folder may not.
  const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return -1;
  if (create && mkdirat(parent, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
    const int e = errno;
    close(parent);
    errno = e;
    return -1;
  }
  const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int e = errno;
  close(parent);
  if (fd < 0) {
    errno = e;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool EnsurePrivateDir(const std::string& dir) {
  const int fd = OpenPrivateDir(dir, true);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string GetUserConfigDir(const std::string& name) {
  std::string config;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  if (xdg && xdg[0] == '/')
    config = xdg;
  else if (home && home[0] == '/')
    config = std::string(home) + "/.config";
  if (config.empty()) return std::string();
  // The config home itself may be a link (as the user set it up); our folders may not.
  mkdir(config.c_str(), 0700);
  std::string orv = config + "/orv";
  std::string dir = orv + "/" + name;
  if (!EnsurePrivateDir(orv) || !EnsurePrivateDir(dir)) return std::string();
  return dir + "/";
}

std::string GetUserRuntimeDir() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/') {
    struct stat st;
    if (lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0) {
      std::string dir = std::string(xdg) + "/orv";
      if (EnsurePrivateDir(dir)) return dir + "/";
    }
  }
  std::string dir = "/tmp/orv-" + std::to_string(getuid());
  if (EnsurePrivateDir(dir)) return dir + "/";
  return std::string();
}

std::string SafeObjectName(const std::string& name) {
  std::string n = name;
  for (const char* prefix : {"Global\\", "Local\\"})
    if (n.rfind(prefix, 0) == 0) n = n.substr(std::char_traits<char>::length(prefix));
  for (char& c : n)
    if (c == '/' || c == '\\' || c == 0) c = '_';
  if (n.empty() || n == "." || n == "..") n = "_" + n;
  return n;
}

bool NamedInstanceLock::Acquire(const std::string& name, bool* alreadyExists) {
  if (alreadyExists) *alreadyExists = false;
  Release();
  std::string dir = GetUserRuntimeDir();
  if (dir.empty()) return false;
  std::string path = dir + SafeObjectName(name) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (alreadyExists && errno == EWOULDBLOCK) *alreadyExists = true;
    close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void NamedInstanceLock::Release() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
}

}  // namespace platform
