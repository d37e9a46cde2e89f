// The exit watchdog's work: the live-status block, the wait for the main program, and the
// end-of-broadcast request it replays when the main program vanished during a broadcast.
// Debug texts go to standard error, one write per text.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/core/AppBlocks.h"
#include "app/core/TebProtocol.h"
#include "base/shm/SharedMemory.h"

namespace watchdog {

// The process the watchdog waits for.
constexpr const char* kMainProgramName = "OrvLive.exe";
constexpr unsigned kPollMs = 300;
// Requests while the answer cannot be read or is no JSON (time-outs, user agent and answer
// cap: TebProtocol.h).
constexpr int kStopAttempts = 6;

// Writes text to standard error as one line.
void DebugText(const char* text);

// Creates or opens the block, zero-fills it and sets the status to none. Null (with its debug
// text) when it cannot be had; *holder keeps it open.
LIVE_STATUS_INFO* CreateStatusShareMemory(std::unique_ptr<CSharedMemory>* holder);

// TRUE while a process of this user runs under that executable name; the walk pauses 1 ms
// after every process that does not match. A process list that cannot be read gives FALSE.
BOOL IsProcessRunning(const char* name);

// The address to replay when the block holds one: terminated within the block and http or
// https. Empty (with its debug text) otherwise.
std::string StopUrlOf(const LIVE_STATUS_INFO& info);

// Sends the request: TRUE when the platform answered Flag "0". A request that cannot be made
// ends at once; an answer that cannot be read or is no JSON is asked for again, at most
// kStopAttempts requests in all.
BOOL SendStopStatusInfo(const std::string& url);

// TRUE while the process with that pid and start time runs (a new process under an old pid
// does not count).
BOOL IsSameProcessRunning(pid_t pid, uint64_t startTime);

// The whole run for the process that started the watchdog: the exit code (0, or -1 when the
// block cannot be had). A main program as starter is waited for alone; any other starter
// makes the watchdog wait until no main program of this user runs.
int Run(pid_t starter);

}  // namespace watchdog
