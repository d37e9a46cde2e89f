// OrvLiveCheck: waits until the main program is gone and, when it vanished during a normal
// broadcast, tells the platform that the broadcast ended. Arguments are ignored.
#include <signal.h>
#include <unistd.h>

#include "watchdog/LiveCheck.h"

int main() {
  // The program that started the watchdog, taken before anything else.
  const pid_t starter = getppid();
  // A session of its own: a Ctrl+C or hang-up meant for the main program's terminal
  // must not end the watchdog before it has done its work.
  setsid();
  signal(SIGPIPE, SIG_IGN);
  return watchdog::Run(starter);
}
