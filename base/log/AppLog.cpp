#include "base/log/AppLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/time.h"

CAppLog g_AppLog;

namespace {

const char kSeparatorLine[] =
    "----------------------------------------------------------------------------------------------------"
    "------------------------------------------------------------------------------------------------------"
    "----\r\n";
static_assert(sizeof(kSeparatorLine) - 1 == 206 + 2);

// Birth time where the file system records it, else the modification time (ns).
long long CreationTime(const std::string& path) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    if (sx.stx_mask & STATX_BTIME) return sx.stx_btime.tv_sec * 1000000000LL + sx.stx_btime.tv_nsec;
    return sx.stx_mtime.tv_sec * 1000000000LL + sx.stx_mtime.tv_nsec;
  }
  return 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const char* CAppLog::LevelName(uint32_t level) {
  static const char* const kNames[] = {"UNKNOWN", "ALLWAYS", " FATAL ", " ERROR ", "WARNING", " TRACE ", " DETAIL"};
  return kNames[LogLevelKind(level)];
}

CAppLog::CAppLog() = default;

CAppLog::CAppLog(const char* fileName, const char* switchFileName, const char* folder, uint32_t sizeKB, int mode,
                 uint32_t level) {
  if (!fileName || !switchFileName) return;
  Open(fileName, switchFileName, folder, sizeKB * 1024u, mode, level, 3);
}

CAppLog::~CAppLog() { Close(); }

void CAppLog::Init(const char* fileName) { Open(fileName, "dolog_1.txt", nullptr, 1048576, LOG_MODE_TRUNCATE, LOG_TRACE, 3); }

void CAppLog::Open(const char* fileName, const char* switchFileName, const char* folder, uint32_t sizeBytes, int mode,
                   uint32_t level, uint32_t count, const std::string& exeFolder) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_bOpened || !fileName || !switchFileName) return;
  m_nMaxSize = sizeBytes;
  m_nMode = mode;
  m_nLevel = level;
  m_nCount = count;

  std::string exeDir = exeFolder;
  if (exeDir.empty()) {
    // The folder of the process image; an image path longer than the path buffer keeps the log off.
    std::string image = platform::GetExecutablePath();
    size_t slash = image.rfind('/');
    if (image.size() > kMaxPath || slash == std::string::npos) return;
    exeDir = image.substr(0, slash + 1);
  }
  if (exeDir.size() > kMaxPath) return;
  if (exeDir.back() != '/') exeDir += '/';
  m_szSwitchPath = exeDir + switchFileName;
  m_szLogFolder = folder && folder[0] ? std::string(folder) : exeDir + "Log/";
  if (m_szLogFolder.back() != '/') m_szLogFolder += '/';
  m_szLogPath = m_szLogFolder + fileName;
  std::string base = fileName;
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  m_szPrunePattern = base + "-*.log";
  if (m_szSwitchPath.size() > kMaxPath || m_szLogPath.size() > kMaxPath) return;

  if (!IsRegularFile(m_szSwitchPath)) return;
  std::string dir = m_szLogFolder.substr(0, m_szLogFolder.size() - 1);
  mkdir(dir.c_str(), 0755);
  m_pFile = fopen(m_szLogPath.c_str(), "ab");
  if (!m_pFile) return;

  const char* sw = m_szSwitchPath.c_str();
  // A missing key or 0 keeps the instance's value.
  if (uint32_t v = platform::GetPrivateProfileInt("Log", "Level", 0, sw)) m_nLevel = v;
  if (uint32_t v = platform::GetPrivateProfileInt("Log", "Size", 0, sw)) m_nMaxSize = v * 1024u;
  if (uint32_t v = platform::GetPrivateProfileInt("Log", "Mode", 0, sw)) m_nMode = static_cast<int>(v);
  if (uint32_t v = platform::GetPrivateProfileInt("Log", "Count", 0, sw)) m_nCount = v;

  fwrite("\r\n", 1, 2, m_pFile);
  fwrite(kSeparatorLine, 1, sizeof(kSeparatorLine) - 1, m_pFile);
  fflush(m_pFile);
  fseek(m_pFile, 0, SEEK_END);
  long len = ftell(m_pFile);
  m_nCurSize = len > 0 ? static_cast<uint32_t>(len) : 0;
  m_bOpened = true;
}

void CAppLog::Write(uint32_t level, const char* format, ...) {
  if (!m_bOpened || level > m_nLevel) return;
  va_list args;
  va_start(args, format);
  WriteV(level, format, args);
  va_end(args);
}

void CAppLog::WriteV(uint32_t level, const char* format, va_list args) {
  if (!m_bOpened || level > m_nLevel) return;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!m_pFile || !format) return;
  SYSTEMTIME st;
  platform::GetLocalTime(&st);
  char header[kHeaderBuffer];
  int h = snprintf(header, sizeof(header), "<%s><%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d>", LevelName(level), st.wYear,
                   st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  if (h < 0) return;
  size_t hl = std::min(static_cast<size_t>(h), sizeof(header) - 1);
  // Header, message (cut to the line buffer), "\r\n".
  char line[kHeaderBuffer + kLineBuffer + 2];
  memcpy(line, header, hl);
  int m = vsnprintf(line + hl, kLineBuffer, format, args);
  size_t ml = m < 0 ? 0 : std::min(static_cast<size_t>(m), kLineBuffer - 1);
  memcpy(line + hl + ml, "\r\n", 2);
  OutputLine(line, hl + ml + 2);
}

void CAppLog::OutputLine(const char* data, size_t len) {
  size_t written = fwrite(data, 1, len, m_pFile);
  fflush(m_pFile);
  m_nCurSize += static_cast<uint32_t>(written);
  if (m_nMode != LOG_MODE_GROW && m_nCurSize >= m_nMaxSize) Rotate();
}

void CAppLog::WriteSeparator() {
  fwrite("\r\n", 1, 2, m_pFile);
  fwrite(kSeparatorLine, 1, sizeof(kSeparatorLine) - 1, m_pFile);
  fflush(m_pFile);
  m_nCurSize += 2 + sizeof(kSeparatorLine) - 1;
}

std::string CAppLog::TimeStampedName() {
  SYSTEMTIME st;
  platform::GetLocalTime(&st);
  std::string stem = m_szLogPath;
  size_t dot = stem.rfind('.');
  size_t slash = stem.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  // Two rotations within one millisecond must not overwrite the first file: the next free
  // millisecond is taken.
  for (int bump = 0; bump < 1000; ++bump) {
    int ms = st.wMilliseconds + bump;
    char suffix[64];
    snprintf(suffix, sizeof(suffix), "-%.4d-%.2d-%.2d-%.2d-%.2d-%.2d-%.3d.log", st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond + ms / 1000, ms % 1000);
    std::string name = stem + suffix;
    if (access(name.c_str(), F_OK) != 0) return name;
  }
  return std::string();
}

void CAppLog::Rotate() {
  fclose(m_pFile);
  m_pFile = nullptr;
  if (m_nMode == LOG_MODE_RENAME || m_nMode == LOG_MODE_PRUNE) {
    std::string target = TimeStampedName();
    if (!target.empty()) rename(m_szLogPath.c_str(), target.c_str());
    if (m_nMode == LOG_MODE_PRUNE) Prune();
  }
  m_pFile = fopen(m_szLogPath.c_str(), "wb");
  if (!m_pFile) return;  // the log stays silent from here on
  m_nCurSize = 0;
  WriteSeparator();
}

void CAppLog::Prune() {
  struct Entry {
    std::string name;
    long long time;
  };
  std::vector<Entry> files;
  DIR* d = opendir(m_szLogFolder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (fnmatch(m_szPrunePattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    std::string full = m_szLogFolder + e->d_name;
    if (!IsRegularFile(full)) continue;
    files.push_back({e->d_name, 0});
  }
  closedir(d);
  // Listing order is by name; equal times keep it.
  std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (auto& f : files) f.time = CreationTime(m_szLogFolder + f.name);
  std::stable_sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  for (size_t i = 0; files.size() - i > m_nCount; ++i) unlink((m_szLogFolder + files[i].name).c_str());
}

void CAppLog::Close() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pFile) {
    fclose(m_pFile);
    m_pFile = nullptr;
  }
  m_bOpened = false;  // a closed log can be opened again
}
