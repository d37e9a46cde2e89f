// Stand-in for the debugger output: texts go to the file that ORV_DEBUG_OUTPUT names
// (appended, created 0600, one write per text), else nowhere.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace platform {

void OutputDebugStringA(const char* text);
// printf-style, formatted into 1024 bytes at most.
void DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same into `capacity` bytes at most (up to 4096).
void DebugVPrintf(size_t capacity, const char* fmt, va_list args);

}  // namespace platform
