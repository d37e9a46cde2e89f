// A stand-in encoder that dies as a killed multi-threaded one does: it opens the engine's frame
// block, its first thread ends at once (the process shows as a zombie), and a second thread
// keeps the process, and so the block, for `kLingerMs` more before the process ends
// without closing anything.
#include <pthread.h>
#include <unistd.h>

#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"

namespace {
constexpr useconds_t kLingerMs = 1500;
}

int main() {
  static CSharedMemory frame(kShareEncodeRGB24, 1);
  if (!frame.Create()) return 1;
  pthread_t t;
  if (pthread_create(&t, nullptr, [](void*) -> void* {
        usleep(kLingerMs * 1000);
        _exit(0);
      }, nullptr) != 0)
    return 2;
  pthread_exit(nullptr);
}
