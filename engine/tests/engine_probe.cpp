// Runs the engine in the folder it was copied to: prints the microphone capture mode that the
// engine read from that folder's MivLiveCodec.ini, then frees the engine.
#include <cstdio>

#include "engine/OrvLiveAdmin.h"

int main() {
  IOrvLiveAdmin* admin = GetOrvLiveAdmin();
  if (!admin) return 1;
  std::printf("MicCaptureMode=%d\n", static_cast<COrvLiveAdmin*>(admin)->MicCaptureMode());
  return FreeOrvLiveAdmin();
}
