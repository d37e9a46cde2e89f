// Sleeps argv[2] milliseconds (default 120000) and exits with the code argv[1] (default 0).
// With argv[3], first starts that program with the arguments after it (not waited for).
// "thread MS": the main thread ends at once and a second one keeps the process for MS.
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

void SleepMs(long ms) {
  for (long waited = 0; waited < ms; waited += 10) usleep(10000);
}

void* Linger(void* ms) {
  SleepMs(*static_cast<long*>(ms));
  exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  long ms = argc > 2 ? atol(argv[2]) : 120000;
  if (argc > 1 && strcmp(argv[1], "thread") == 0) {
    static long lingerMs = ms;
    pthread_t t;
    if (pthread_create(&t, nullptr, Linger, &lingerMs) != 0) return 98;
    pthread_exit(nullptr);
  }
  if (argc > 3) {
    pid_t child = -1;
    if (posix_spawn(&child, argv[3], nullptr, nullptr, argv + 3, environ) != 0) return 99;
  }
  SleepMs(ms);
  return argc > 1 ? atoi(argv[1]) : 0;
}
