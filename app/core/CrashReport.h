// Crash reporting: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT the program stops its other
// threads, fills the crash block, starts the reporter "faultsend" from the program folder with the
// block's address on its command line, waits (bounded) until the reporter has read it and ends
// with exit code 4660 (52 for a parent, exit codes being taken modulo 256).
// Handlers run on an alternate signal stack: the arming thread gets one when armed, every thread
// started through pthread_create in a program that links this gets one at its start
// (CrashThreads.cpp), so a stack overflow is reported too.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "outside/faultsend/CrashBlock.h"
#include "platform/win/types.h"

constexpr int kCrashExitCode = 4660;
constexpr DWORD kCrashReporterWaitMs = 20000;
constexpr char kCrashReporterName[] = "faultsend";
constexpr char kCrashRegKeyPrefix[] = "SOFTWARE\\Halvern\\faultsend\\";
constexpr char kCrashAppId[] = "OrvLiveApp";

// Arms the handler for this program (its own path) and writes the reporter's registry values.
bool InitCrashReport();
// The same for the program at exePath (the reporter is taken from its folder).
bool ArmCrashReport(const std::string& exePath);

// Builds the crash block and installs the handlers; once per process (later calls: false).
// moduleAddress -1: no module.
bool InstallCrashHandler(const std::string& appId, const std::string& displayName, const std::string& exePath,
                         const std::string& extraText, WORD versionPart1, WORD versionPart2, WORD versionPart3,
                         BYTE flag1, BYTE flag2, DWORD languageId, DWORD value, intptr_t moduleAddress);
// The block as armed, with its texts (a copy of what InstallCrashHandler fills).
std::vector<BYTE> BuildCrashBlock(const std::string& appId, const std::string& displayName,
                                  const std::string& exePath, const std::string& extraText, WORD versionPart1,
                                  WORD versionPart2, WORD versionPart3, BYTE flag1, BYTE flag2, DWORD languageId,
                                  DWORD value, intptr_t moduleAddress);
// The armed block, null before arming.
const CRASH_BLOCK* GetCrashBlock();

// Registry values of the reporter under HKEY_CURRENT_USER\<prefix><appId>: InstallDir and ExcDir
// (an empty excDir deletes ExcDir), and ExtRptFile.
bool CrashReportSetRegValue(const std::string& appId, const std::string& installDir, const std::string& excDir);
bool CrashReportSetExtRptFile(const std::string& appId, const std::string& file);

// Called in the crashing thread before the reporter starts / before the exit; must be
// async-signal-safe. None by default.
using CrashCallback = void (*)();
void SetCrashCallbacks(CrashCallback beforeReport, CrashCallback afterReport);
// How long the crashed process waits for the reporter's signal (default kCrashReporterWaitMs).
void SetCrashReporterWait(DWORD ms);

// The handler's work for a crash signal (async-signal-safe); does not return.
[[noreturn]] void CrashExceptionFilter(int sig, siginfo_t* info, ucontext_t* context, DWORD value);
// Asks every other thread of this process to stop (they block in a signal handler).
void SuspendOtherThreads(pid_t processId);

// Alternate signal stacks (CrashThreads.cpp).
// Gives the calling thread an alternate stack (kept for its life) and records its stack bounds.
void ArmThreadCrashStack();
// Bounds of the calling thread's stack as recorded at its start or arming (0 when unknown).
void CrashThreadStackBounds(uintptr_t* low, uintptr_t* high);
