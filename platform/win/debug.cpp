#include "platform/win/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void OutputDebugStringA(const char* text) {
  const char* path = getenv("ORV_DEBUG_OUTPUT");
  if (!text || !path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per text: texts of several threads and processes do not interleave.
  (void)!write(fd, text, strlen(text));
  close(fd);
}

void DebugVPrintf(size_t capacity, const char* fmt, va_list args) {
  if (!getenv("ORV_DEBUG_OUTPUT")) return;
  char buf[4096];
  if (capacity > sizeof buf) capacity = sizeof buf;
  if (vsnprintf(buf, capacity, fmt, args) >= 0) OutputDebugStringA(buf);
}

void DebugPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  DebugVPrintf(1024, fmt, ap);
  va_end(ap);
}

}  // namespace platform
