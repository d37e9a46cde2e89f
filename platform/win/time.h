// Clocks, local time and sleeping.
#pragma once
#include "platform/win/types.h"

namespace platform {

// Milliseconds of the monotonic clock.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// Monotonic counter in nanoseconds; the frequency is 1,000,000,000.
BOOL QueryPerformanceCounter(LONGLONG* counter);
BOOL QueryPerformanceFrequency(LONGLONG* frequency);
// Local date and time to the millisecond.
void GetLocalTime(SYSTEMTIME* st);
void Sleep(DWORD ms);

}  // namespace platform
