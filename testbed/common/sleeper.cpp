// Sleeps argv[2] milliseconds (default 120000) and exits with the code argv[1] (default 0).
// With argv[3], first starts that program with the arguments after it (not waited for).
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  long ms = argc > 2 ? atol(argv[2]) : 120000;
  if (argc > 3) {
    pid_t child = -1;
    if (posix_spawn(&child, argv[3], nullptr, nullptr, argv + 3, environ) != 0) return 99;
  }
  for (long waited = 0; waited < ms; waited += 10) usleep(10000);
  return argc > 1 ? atoi(argv[1]) : 0;
}
