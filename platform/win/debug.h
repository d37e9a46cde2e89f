// Stand-in for the debugger output (OutputDebugString): the text goes to the file that
// ORV_DEBUG_OUTPUT names (appended, created 0600, never through a symbolic link), else nowhere.
// One write per text, so the texts of several processes do not interleave.
#pragma once

namespace platform {

void OutputDebugString(const char* text);

// printf-style; formatted into 1284 bytes at most (1283 characters and the terminator).
void DebugOutput(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
