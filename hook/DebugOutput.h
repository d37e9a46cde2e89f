// The library's debug output (it writes no log file). Stand-in for the debugger output: the
// lines go to the file that ORV_DEBUG_OUTPUT names (appended, created 0600), else nowhere.
#pragma once

namespace glint {

// printf-style; formatted into 1284 bytes at most (1283 characters and the terminator).
void DebugOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace glint
