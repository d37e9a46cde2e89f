#include "hook/DebugOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/win/debug.h"

namespace glint {

void DebugOutput(const char* fmt, ...) {
  if (!getenv("ORV_DEBUG_OUTPUT")) return;
  char buf[1284];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n >= 0) platform::OutputDebugStringA(buf);
}

}  // namespace glint
