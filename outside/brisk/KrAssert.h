// Failed-check reports and the base library's log hand-off.
#pragma once
#include "outside/brisk/KrString.h"

// Where the library's report lines go (one UTF-8 line per call, without a line end). The
// program points it at its log; until then lines go to standard error. Null restores that.
using KrLogFunction = void (*)(const char* line);
KR_API void KrSetLogFunction(KrLogFunction fn);
// Writes one line through the current function.
KR_API void KrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a failed check: "KrAssert: <expression>, file <file>, line <line>", the file without
// its folder or extension. Returns 0 (1 would ask the caller to stop in a debugger).
KR_API int KrAssert(const WCHAR* expression, const WCHAR* file, int line);
