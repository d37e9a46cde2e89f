// The crash reporter: reads the crash block from the crashed process, signals the process that
// it may end, and writes a report into the report folder.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside/faultsend/CrashBlock.h"

namespace faultsend {

// "/buginfo:<event>:<process>:<block address>:<process id> /extinfo:<address>", the first three
// and the last in hexadecimal.
struct BugInfo {
  int eventFd = -1;
  pid_t processHandle = 0;
  uint64_t blockAddress = 0;
  pid_t processId = 0;
  uint64_t extInfo = 0;
};
bool ParseCommandLine(int argc, const char* const* argv, BugInfo* info, std::string* error);

struct CrashData {
  std::vector<BYTE> block;               // the whole block with its texts
  std::string texts[kCrashTextCount];    // UTF-8
  uint64_t stackAddress = 0;             // where `stack` was read
  std::vector<BYTE> stack;               // memory at the crashing thread's stack pointer
  std::string maps;                      // the process's memory map
  std::vector<std::string> threads;      // "tid name"
};

// A block as read: size within bounds, the process id, text offsets inside the block and every
// text terminated. Fills the texts.
bool CheckCrashBlock(const std::vector<BYTE>& block, pid_t pid, std::string texts[kCrashTextCount],
                     std::string* error);
// Reads the block (and what else needs the process alive) from the crashed process.
bool ReadCrashData(const BugInfo& info, CrashData* data, std::string* error);
// Tells the crashed process that it may end: one byte into the event pipe, then closed.
bool SignalEvent(int fd);

// The reporter's registry values under HKEY_CURRENT_USER\SOFTWARE\Halvern\faultsend\<appId>.
struct ReporterSettings {
  std::string installDir;
  std::string excDir;
  std::string extRptFile;
};
ReporterSettings ReadReporterSettings(const std::string& appId);
// The report folder: <InstallDir>/crashreport, else <fallback>/crashreport.
std::string ReportFolder(const ReporterSettings& settings, const std::string& fallback);
// The last part (at most maxBytes) of the extra report file; empty when it is missing, not a
// regular file, a link, or inside the excluded folder <InstallDir>/<ExcDir>.
std::string ReadExtraReport(const ReporterSettings& settings, size_t maxBytes);

std::string FormatReport(const CrashData& data, const ReporterSettings& settings, const std::string& extra);
// Writes <folder>/<appId>_<pid>_<time>.txt (the report) and .blk (the raw block), each atomically,
// 0600, folder 0700. The report's path in *path.
bool WriteReport(const std::string& folder, const CrashData& data, const std::string& text, std::string* path,
                 std::string* error);

// Takes on that user and group for good (only root can change them); true when they are ours.
bool BecomeOwner(uid_t uid, gid_t gid, std::string* error);

// The program for the process that started it: 0 report written, 1 bad command line, 2 block
// not read, 3 report not written (also when the crashed process's user cannot be taken on),
// 4 the crashed process is not the parent.
int Run(int argc, const char* const* argv);
// The same for the given parent.
int Serve(int argc, const char* const* argv, pid_t parent);

}  // namespace faultsend
