#include "hook/DebugOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glint {

void DebugOutput(const char* fmt, ...) {
  const char* path = getenv("ORV_DEBUG_OUTPUT");
  if (!path || !*path) return;
  char buf[1284];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = strnlen(buf, sizeof(buf) - 1);
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per text: lines of several processes do not interleave.
  (void)!write(fd, buf, len);
  close(fd);
}

}  // namespace glint
