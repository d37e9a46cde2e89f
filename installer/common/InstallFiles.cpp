#include "installer/common/InstallFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/module.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

BOOL IsVistaOrLater() { return TRUE; }
BOOL IsIE7OrLater() { return FALSE; }
BOOL IsUACEnabled() { return FALSE; }

std::string GetUserCacheHome() {
  const char* xdg = getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home;
  const char* h = getenv("HOME");
  if (h && h[0] == '/') {
    home = h;
  } else {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && res->pw_dir[0] == '/')
      home = res->pw_dir;
  }
  if (home.empty()) return home;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.cache";
}

namespace {

// Opens (making it when missing) the folder name inside dirfd: not a link, ours, 0700.
int OpenPrivateChild(int dirfd, const char* name) {
  if (mkdirat(dirfd, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string MakeInstallCacheFolder(const std::string& cacheHome) {
  if (cacheHome.empty() || !CreateFolderPath(cacheHome)) return std::string();
  // The cache home itself may be a link of the user's; our two folders may not.
  const int home = open(cacheHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return std::string();
  const int maker = OpenPrivateChild(home, "Halvern");
  close(home);
  if (maker < 0) return std::string();
  const int cache = OpenPrivateChild(maker, "JexInstallCache");
  close(maker);
  if (cache < 0) return std::string();
  close(cache);
  std::string base = cacheHome;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Halvern/JexInstallCache/";
}

int GetInstallCacheFolder(std::string* folder) {
  static std::mutex lock;
  static bool computed = false;
  static std::string kept;
  std::lock_guard<std::mutex> l(lock);
  if (!computed) {
    const std::string home = GetUserCacheHome();
    if (home.empty()) return 0;
    kept = MakeInstallCacheFolder(home);
    computed = true;
  }
  *folder = kept;
  return 1;
}

BOOL CreateFolderPath(const std::string& path) {
  if (path.empty()) return FALSE;
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    mkdir(path.substr(0, i).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL DeleteFilesByExtension(const std::string& folder, const std::string& extension) {
  // Never through a link or into a folder of another owner.
  const int fd = platform::OpenPrivateDir(folder, false);
  if (fd < 0) return errno == ENOENT;  // nothing there, nothing to delete
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return FALSE;
  }
  const int dfd = fd;
  const std::string suffix = "." + platform::ToLowerAscii(extension);
  BOOL ok = TRUE;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) ok = FALSE;
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (extension != "*") {
      const std::string lower = platform::ToLowerAscii(name);
      if (lower.size() <= suffix.size() || lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) != 0)
        continue;
    }
    struct stat st;
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
    if (unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) ok = FALSE;
  }
  closedir(d);
  return ok;
}

BOOL MakeRandomFileName(char* buffer, size_t size, const std::string& folder, const std::string& stem,
                        const std::string& extension) {
  if (!buffer || size == 0) return FALSE;
  buffer[0] = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned int number = 0;
    if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) {
      number = static_cast<unsigned int>(platform::GetTickCount64() * 2654435761u + attempt);
    }
    const int n = snprintf(buffer, size, "%s%s%u.%s", folder.c_str(), stem.c_str(), number, extension.c_str());
    if (n < 0 || static_cast<size_t>(n) >= size) {
      buffer[0] = 0;
      return FALSE;
    }
    const int fd = open(buffer, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return TRUE;
    }
    if (errno != EEXIST) break;
  }
  buffer[0] = 0;
  return FALSE;
}

BOOL DeleteFileWithRetry(const std::string& path, DWORD limitMs) {
  DWORD waited = 0;
  for (;;) {
    if (unlink(path.c_str()) == 0) return TRUE;
    if (waited >= limitMs) return FALSE;
    platform::Sleep(100);
    waited += 100;
  }
}

BOOL FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

HRESULT GetFileVersion(const std::string& path, VS_FIXEDFILEINFO* out) {
  WORD v[4];
  if (!out || !platform::GetFileVersion(path, v)) return E_FAIL;
  memset(out, 0, sizeof *out);
  out->dwSignature = 0xFEEF04BD;
  out->dwStrucVersion = 0x00010000;
  out->dwFileVersionMS = out->dwProductVersionMS = (static_cast<DWORD>(v[0]) << 16) | v[1];
  out->dwFileVersionLS = out->dwProductVersionLS = (static_cast<DWORD>(v[2]) << 16) | v[3];
  out->dwFileFlagsMask = 0x3F;
  return S_OK;
}
