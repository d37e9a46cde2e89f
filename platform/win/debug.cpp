#include "platform/win/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void OutputDebugString(const char* text) {
  const char* path = getenv("ORV_DEBUG_OUTPUT");
  if (!text || !path || !*path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, text, strlen(text));
  close(fd);
}

void DebugOutput(const char* fmt, ...) {
  const char* path = getenv("ORV_DEBUG_OUTPUT");
  if (!path || !*path) return;
  char buf[1284];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  OutputDebugString(buf);
}

}  // namespace platform
