// The log levels every log of the system writes by name, and the one table that sorts a level
// number into its kind (each log spells the kinds in its own line format).
#pragma once
#include <cstdint>

enum {
  LOG_ALLWAYS = 1,
  LOG_FATAL = 10,
  LOG_ERROR = 20,
  LOG_WARNING = 30,
  LOG_TRACE = 40,
  LOG_DETAIL = 50,
};

// 1 ALLWAYS, 2 FATAL, 3 ERROR, 4 WARNING, 5 TRACE, 6 DETAIL; 0 for any other number.
inline int LogLevelKind(uint32_t level) {
  switch (level) {
    case LOG_ALLWAYS: return 1;
    case LOG_FATAL: return 2;
    case LOG_ERROR: return 3;
    case LOG_WARNING: return 4;
    case LOG_TRACE: return 5;
    case LOG_DETAIL: return 6;
    default: return 0;
  }
}
