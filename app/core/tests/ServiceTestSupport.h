// Shared pieces of the service query tests: a folder standing in for the program folder (with
// an "OrvLive" carrying version 2.1.5.37 and a userinfo.ini), the program log written there,
// and a recording usage-report sink.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/core/AppSettings.h"
#include "app/core/ServiceQuery.h"
#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace servicetest {

constexpr const char* kMiv = "123456789";
// A machine id with characters that must be encoded in a query.
constexpr const char* kGuid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF} a&b=c";
constexpr const char* kGuidEncoded = "%7B6F9619FF-8B86-D011-B42D-00C04FC964FF%7D%20a%26b%3Dc";

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Waits up to seconds for pred.
template <class Pred>
bool WaitFor(double seconds, Pred pred) {
  auto start = Clock::now();
  while (Seconds(start) < seconds) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

// How many requests whose path starts with prefix came in on the named port.
inline size_t Hits(testbed::PlatformServer& server, const std::string& prefix, const std::string& port) {
  size_t n = 0;
  for (const auto& r : server.Requests(prefix)) n += r["port"].asString() == port;
  return n;
}

class ProgramFolder {
 public:
  ProgramFolder() {
    std::error_code ec;
    std::filesystem::copy_file(platform::GetProgramFolder() + "app_core_version_probe", tmp.file("OrvLive"), ec);
    platform::ProfileWriteString(tmp.file("userinfo.ini"), "Info", "Miv", kMiv);
    platform::ProfileWriteString(tmp.file("userinfo.ini"), "Info", "GUID", kGuid);
    SetAppSettingsDir(tmp.path());
    m_logStart = LogText().size();
  }
  ~ProgramFolder() { SetAppSettingsDir(""); }
  std::string file(const std::string& name) const { return tmp.file(name); }
  std::string read(const std::string& name) const { return tmp.read(name); }
  void write(const std::string& name, const std::string& text) const { tmp.write(name, text); }
  // The program log's lines written since this folder was made.
  std::string Log() const { return LogText().substr(m_logStart); }
  // The program log, opened once per process in a folder of its own.
  static std::string LogText() {
    static testbed::TempDir* dir = [] {
      auto* d = new testbed::TempDir;  // lives as long as the process writes its log
      d->write("dolog_1.txt", "");
      g_AppLog.Open("service.log", "dolog_1.txt", d->dir().c_str(), 64u << 20, LOG_MODE_GROW, LOG_DETAIL, 3, d->dir());
      return d;
    }();
    return dir->read("service.log");
  }
  // Inode and modification time: a rewrite of the file changes them.
  std::pair<ino_t, long long> Stamp(const std::string& name) const {
    struct stat st {};
    if (stat(file(name).c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }

  testbed::TempDir tmp;

 private:
  size_t m_logStart = 0;
};

struct RecordingReports : IUsageReport {
  RecordingReports() { SetUsageReport(this); }
  ~RecordingReports() { SetUsageReport(nullptr); }
  void Send(int code, const std::string& text) override {
    std::lock_guard<std::mutex> lock(m);
    sent.emplace_back(code, text);
  }
  std::vector<std::pair<int, std::string>> All() {
    std::lock_guard<std::mutex> lock(m);
    return sent;
  }
  std::mutex m;
  std::vector<std::pair<int, std::string>> sent;
};

}  // namespace servicetest
