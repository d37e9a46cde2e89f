// Stand-in for the debugger output: texts go to the file that ORV_DEBUG_OUTPUT names
// (appended, created 0600, one write per text), else nowhere.
#pragma once
#include <cstdarg>

namespace platform {

void OutputDebugStringA(const char* text);
// printf-style, formatted into 1024 bytes at most.
void DebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
