// The diagnostic text log of a program or of the engine library: off unless its
// switch file exists beside the executable; one line per Write, rotated at a size limit.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/log/LogLevels.h"


// Rotation modes at the size limit.
enum {
  LOG_MODE_GROW = 1,      // nothing
  LOG_MODE_TRUNCATE = 2,  // reopen empty
  LOG_MODE_RENAME = 3,    // move to a time-stamped name
  LOG_MODE_PRUNE = 4,     // as 3, keep only Count time-stamped files
};

class CAppLog {
 public:
  CAppLog();
  // fileName and switchFileName must be given, else the log stays off; folder empty: the
  // executable folder followed by "Log/". sizeKB is the limit in KB.
  CAppLog(const char* fileName, const char* switchFileName, const char* folder, uint32_t sizeKB, int mode,
          uint32_t level);
  ~CAppLog();
  CAppLog(const CAppLog&) = delete;
  CAppLog& operator=(const CAppLog&) = delete;

  // Parameterless start of the engine's and encoder's instance with the given file name:
  // switch file "dolog_1.txt", 1 MiB, mode 2, level 40, Count 3.
  void Init(const char* fileName);
  // Start with full control; exeFolder overrides the executable folder (ends with '/').
  void Open(const char* fileName, const char* switchFileName, const char* folder, uint32_t sizeBytes, int mode,
            uint32_t level, uint32_t count, const std::string& exeFolder = std::string());

  void Write(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void WriteV(uint32_t level, const char* format, va_list args);
  void Close();

  bool IsOpened() const { return m_bOpened; }
  const std::string& LogPath() const { return m_szLogPath; }
  const std::string& LogFolder() const { return m_szLogFolder; }
  uint32_t Level() const { return m_nLevel; }
  uint32_t SizeLimit() const { return m_nMaxSize; }
  int Mode() const { return m_nMode; }
  uint32_t Count() const { return m_nCount; }

  static const char* LevelName(uint32_t level);

  // Lengths of the fixed buffers.
  static constexpr size_t kHeaderBuffer = 512;
  static constexpr size_t kLineBuffer = 32768;
  static constexpr size_t kMaxPath = 512;

 private:
  void OutputLine(const char* data, size_t len);
  void Rotate();
  void WriteSeparator();
  std::string TimeStampedName();
  void Prune();

  std::recursive_mutex m_lock;
  std::atomic<uint32_t> m_nLevel{LOG_TRACE};
  int m_nMode = LOG_MODE_TRUNCATE;
  FILE* m_pFile = nullptr;
  uint32_t m_nMaxSize = 1048576;
  uint32_t m_nCurSize = 0;
  uint32_t m_nCount = 3;
  std::string m_szLogPath;
  std::string m_szSwitchPath;
  std::string m_szLogFolder;
  std::string m_szPrunePattern;  // base name + "-*.log" inside the log folder
  std::atomic<bool> m_bOpened{false};
};

// The one log object of the module that links this library.
extern CAppLog g_AppLog;

#define ORV_LOG(level, ...) g_AppLog.Write((level), __VA_ARGS__)
