// A stand-in for our main program or encoder, copied under their names: writes "ready" to
// argv[1], and on SIGTERM appends "term"; with argv[2] "exit" it then ends, else it stays
// until ended by force. Ends by itself after 60 s.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {
const char* g_file;
bool g_exit;

void Note(const char* text) {
  const int fd = open(g_file, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  (void)!write(fd, text, strlen(text));
  close(fd);
}

void OnTerm(int) {
  Note("term\n");
  if (g_exit) _exit(0);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_file = argv[1];
  g_exit = argc > 2 && strcmp(argv[2], "exit") == 0;
  signal(SIGTERM, OnTerm);
  Note("ready\n");
  for (int i = 0; i < 6000; ++i) usleep(10000);
  return 0;
}
