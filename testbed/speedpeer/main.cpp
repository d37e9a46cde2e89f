// orv_speed_peer: a speed-test peer on the command line.
//   orv_speed_peer --addr 127.0.0.2 [--port N] [--mode read|stall|close] [--delay-ms N]
// Prints the port it listens on, then serves until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testbed/speedpeer/SpeedPeer.h"

int main(int argc, char** argv) {
  testbed::SpeedPeer::Options opt;
  std::string addr = "127.0.0.1";
  long port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--addr") {
      addr = v;
    } else if (k == "--port") {
      port = std::strtol(v.c_str(), nullptr, 10);
    } else if (k == "--delay-ms") {
      opt.delayMs = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
    } else if (k == "--mode") {
      if (v == "read") opt.mode = testbed::SpeedPeer::Mode::Read;
      else if (v == "stall") opt.mode = testbed::SpeedPeer::Mode::Stall;
      else if (v == "close") opt.mode = testbed::SpeedPeer::Mode::Close;
      else {
        std::fprintf(stderr, "unknown mode %s\n", v.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (port < 0 || port > 65535) return 2;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the serving threads inherit the mask
  testbed::SpeedPeer peer(opt);
  if (!peer.Listen(addr, static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "cannot listen on %s:%ld: %s\n", addr.c_str(), port, std::strerror(errno));
    return 1;
  }
  std::printf("%u\n", peer.Port());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  peer.Stop();
  std::printf("connections %d blocks %d\n", peer.Connections(), peer.Blocks());
  return 0;
}
