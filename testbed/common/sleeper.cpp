// Sleeps argv[2] milliseconds (default 120000) and exits with the code argv[1] (default 0).
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  long ms = argc > 2 ? atol(argv[2]) : 120000;
  for (long waited = 0; waited < ms; waited += 10) usleep(10000);
  return argc > 1 ? atoi(argv[1]) : 0;
}
