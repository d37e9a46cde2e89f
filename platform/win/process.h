// Processes by executable name (same user only), started with an argument vector (no shell).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace platform {

// Path of a process's executable (/proc/PID/exe, without " (deleted)"); empty when unreadable.
std::string ProcessExecutablePath(pid_t pid);

// Image name of a process: basename of /proc/PID/exe, else argv[0] split at '/' and '\\'.
// Empty when the process is gone or unreadable.
std::string ProcessImageName(pid_t pid);

// "X.exe" (any case) matches image "X" case-insensitively; a name without ".exe" must equal
// the image name case-insensitively (with or without its own ".exe").
bool ProcessNameMatches(std::string_view image, std::string_view wanted);

// A process of the calling user and its image name.
struct ProcessEntry {
  pid_t pid;
  std::string name;
};
// Every live process of the calling user, in ascending pid order; *ok false when /proc cannot
// be read.
std::vector<ProcessEntry> ListProcesses(bool* ok = nullptr);

// Live processes of the calling user whose image name (basename of the executable, else of
// argv[0]) `match` takes, in ascending pid order; the look ends after `most` of them (in
// /proc's order); *ok false when /proc cannot be read. Names are read first and the owner only
// of a match, so a look stays cheap.
std::vector<ProcessEntry> FindProcessesIf(const std::function<bool(const std::string& image)>& match,
                                          size_t most = SIZE_MAX, bool* ok = nullptr);
// Processes of the calling user whose image matches name, in ascending pid order.
std::vector<pid_t> FindProcessesByName(std::string_view name);
// First match, or 0.
pid_t FindProcessByName(std::string_view name);

// The real user of a process (what makes it "of this user"); *ok false when it is gone.
uid_t ProcessOwner(pid_t pid, bool* ok);
// Its real user and group; false when the process is gone or unreadable.
bool ProcessIds(pid_t pid, uid_t* uid, gid_t* gid);
// When the process started (clock ticks after boot): with the pid it names one process for good.
// 0 when it is gone.
uint64_t ProcessStartTime(pid_t pid);
// Alive and not a zombie (our own zombie children are reaped here).
bool IsProcessRunning(pid_t pid);

// Starts path with argv[0] = path and the given arguments; returns the pid or -1 (error set).
pid_t StartProcess(const std::string& path, const std::vector<std::string>& args,
                   const std::string& workDir = std::string(), std::string* error = nullptr);

// Starts a program that nobody waits for: a thread of its own reaps it (that pid only) when it
// ends and then calls onExit, when set, on that thread with its exit code (128 + the signal's
// number when a signal ended it). Returns the pid or -1 (error set).
pid_t StartDetachedProcess(const std::string& path, const std::vector<std::string>& args,
                           std::function<void(int exitCode)> onExit = {}, std::string* error = nullptr);

// Ends a process of the calling user at once. Returns false for other users' processes.
bool TerminateProcess(pid_t pid);

// Waits for the process to end; our children are reaped and their exit code returned.
// timeoutMs = INFINITE waits without bound. Returns true when it has ended.
bool WaitForProcessExit(pid_t pid, DWORD timeoutMs, int* exitCode = nullptr);

// Ends every process of the calling user with that name except this one; returns how many.
int TerminateProcessesByName(std::string_view name);

}  // namespace platform
