// OrvEncoder: started by the engine without arguments.
#include <sys/prctl.h>

#include "encoder/process/OrvEncoder.h"

int main() {
  // x264 asks for transparent huge pages for its frame buffers: about 20 MiB more resident
  // memory at 720p for a few percent of CPU. The encoder runs beside a game; memory counts more.
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
  return RunOrvEncoder();
}
