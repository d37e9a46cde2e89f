// The main program's shared memory blocks with the updater and the exit watchdog. Both sides
// include this header; the layouts are fixed to the byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

// Update-control block: created by the main program right after it starts the updater, written
// by the updater (1 once it has finished without installing anything). Nobody takes its lock.
constexpr const char* kUpdateCtrlBlockName = "Global\\Shared-Memory-Of-UpdateCtrl-2014-03-19";

struct UPDATE_CTRL_INFO {
  int32_t bUpdateFinish;
};
static_assert(sizeof(UPDATE_CTRL_INFO) == 4);

// Live-status block: the status of a normal broadcast and the address that announces its end,
// which the exit watchdog sends when the main program disappears during a broadcast.
constexpr const char* kLiveStatusBlockName = "ORVLIVE_SharedMemoryStatusInfo";
constexpr int32_t kLiveStatusNone = -1;     // no broadcast to announce
constexpr int32_t kLiveStatusRunning = 0;   // a normal broadcast runs, its end not confirmed
constexpr int kStopUrlChars = 1024;

struct LIVE_STATUS_INFO {
  int32_t nStatus;
  WCHAR szStopUrl[kStopUrlChars];  // NUL-terminated; all zero while nStatus is -1
};
static_assert(sizeof(LIVE_STATUS_INFO) == 2052);
static_assert(offsetof(LIVE_STATUS_INFO, szStopUrl) == 4);
