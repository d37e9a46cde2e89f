#include "hook/DebugOutput.h"

#include <cstdarg>

#include "platform/win/debug.h"

namespace glint {

void DebugOutput(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  platform::DebugVPrintf(1284, fmt, ap);
  va_end(ap);
}

}  // namespace glint
