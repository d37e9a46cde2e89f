#include "encoder/common/ModuleLog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/win/module.h"
#include "platform/win/time.h"

const char* CModuleLog::LevelName(uint32_t level) {
  static const char* const kNames[] = {"???????", "ALLWAYS", "FATAL  ", "ERROR  ", "WARNING", "TRACE  ", "DETAIL "};
  return kNames[LogLevelKind(level)];
}

CModuleLog::CModuleLog(const char* fileName) { Start(fileName, platform::GetModuleFolder(&kDefaultLimit)); }

CModuleLog::CModuleLog(const char* fileName, const std::string& folder, uint32_t sizeLimit)
    : m_nMaxSize(sizeLimit) {
  Start(fileName, folder);
}

CModuleLog::~CModuleLog() { Close(); }

void CModuleLog::Start(const char* fileName, const std::string& folder) {
  if (!fileName) return;
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  m_szPath = dir + fileName;
  struct stat st;
  std::string sw = dir + "dolog.txt";
  m_nLevel = (stat(sw.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? LOG_TRACE : 0;
  if (m_nLevel == 0) return;
  m_pFile = fopen(m_szPath.c_str(), "ab");
  if (!m_pFile) return;
  fwrite("\r\n", 1, 2, m_pFile);
  fflush(m_pFile);
  fseek(m_pFile, 0, SEEK_END);
  long len = ftell(m_pFile);
  m_nCurSize = len > 0 ? static_cast<uint32_t>(len) : 0;
}

void CModuleLog::Write(uint32_t level, const char* format, ...) {
  if (level > m_nLevel) return;
  va_list args;
  va_start(args, format);
  WriteV(level, format, args);
  va_end(args);
}

void CModuleLog::WriteV(uint32_t level, const char* format, va_list args) {
  if (level > m_nLevel || !format) return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_pFile) return;
  SYSTEMTIME st;
  platform::GetLocalTime(&st);
  char line[kHeaderBuffer + kLineBuffer];
  int h = snprintf(line, kHeaderBuffer, "<%s><%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3d>", LevelName(level), st.wYear,
                   st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  if (h < 0) return;
  size_t hl = std::min(static_cast<size_t>(h), kHeaderBuffer - 1);
  int m = vsnprintf(line + hl, kLineBuffer, format, args);
  size_t ml = m < 0 ? 0 : std::min(static_cast<size_t>(m), kLineBuffer - 1);
  size_t written = fwrite(line, 1, hl + ml, m_pFile);
  fflush(m_pFile);
  m_nCurSize += static_cast<uint32_t>(written);
  if (m_nCurSize >= m_nMaxSize) {
    fclose(m_pFile);
    m_pFile = fopen(m_szPath.c_str(), "wb");
    m_nCurSize = 0;  // the blank line that starts the new file is not counted
    if (m_pFile) {
      fwrite("\r\n", 1, 2, m_pFile);
      fflush(m_pFile);
    }
  }
}

void CModuleLog::Close() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_pFile) {
    fclose(m_pFile);
    m_pFile = nullptr;
  }
}
