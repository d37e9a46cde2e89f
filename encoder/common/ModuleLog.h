// The module log of the encoder libraries: lives beside the library, switched on by
// "dolog.txt" beside the library, one fixed level (40).
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/log/LogLevels.h"

class CModuleLog {
 public:
  // The log file lives in the folder of the library that holds this object.
  explicit CModuleLog(const char* fileName);
  // folder (ending with '/') stands for the library folder; sizeLimit in bytes.
  CModuleLog(const char* fileName, const std::string& folder, uint32_t sizeLimit);
  ~CModuleLog();
  CModuleLog(const CModuleLog&) = delete;
  CModuleLog& operator=(const CModuleLog&) = delete;

  // Callers end their formats with "\r\n" themselves.
  void Write(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void WriteV(uint32_t level, const char* format, va_list args);
  void Close();

  bool IsOn() const { return m_pFile != nullptr; }
  uint32_t Level() const { return m_nLevel; }
  const std::string& Path() const { return m_szPath; }

  static const char* LevelName(uint32_t level);
  static constexpr uint32_t kDefaultLimit = 1073741824u;
  static constexpr size_t kHeaderBuffer = 256;
  static constexpr size_t kLineBuffer = 32768;

 private:
  void Start(const char* fileName, const std::string& folder);

  std::mutex m_lock;
  uint32_t m_nLevel = 0;
  uint32_t m_nMaxSize = kDefaultLimit;
  FILE* m_pFile = nullptr;
  uint32_t m_nCurSize = 0;
  std::string m_szPath;
};
