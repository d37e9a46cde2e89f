// The install log: "install.log" in the cache folder, written only when that file exists at the
// first entry of the run. Entries are "YYYY-MM-DD hh:mm:ss mmm text" ending in one carriage
// return (the file has no line feeds), as UTF-16LE text: a BOM when the file is empty, UTF-8
// instead when the file starts with a UTF-8 BOM. Failures to write are not reported.
#pragma once
#include <cstdarg>
#include <mutex>
#include <string>

class CInstallLog {
 public:
  // The log of the installer's cache folder.
  CInstallLog() = default;
  // The log file "install.log" of another folder (ending with '/').
  explicit CInstallLog(std::string folder) : m_folder(std::move(folder)), m_folderGiven(true) {}

  // printf-style; "%s" takes UTF-8.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteV(const char* format, va_list args);
  // Whether entries are written (decided at the first entry).
  bool IsOn();

 private:
  void Start();

  std::mutex m_lock;
  std::string m_folder;
  bool m_folderGiven = false;
  bool m_started = false;
  bool m_on = false;
  std::string m_path;
};

// The process's install log.
void InstallLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
