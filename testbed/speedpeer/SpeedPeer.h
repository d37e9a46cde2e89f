// A speed-test peer for tests: listens on an IPv4 address and port and answers the upload
// speed test's blocks at a set pace, or stalls, or closes every connection at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testbed {

class SpeedPeer {
 public:
  enum class Mode {
    Read,   // read each block, wait the per-block delay, send the reply
    Stall,  // accept and never read nor answer
    Close,  // accept and close at once
  };

  struct Options {
    Mode mode = Mode::Read;
    int delayMs = 0;         // per block, before the reply
    int blockBytes = 16100;  // a block is this many bytes
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  };

  explicit SpeedPeer(Options options) : m_opt(std::move(options)) {}
  ~SpeedPeer() { Stop(); }
  SpeedPeer(const SpeedPeer&) = delete;
  SpeedPeer& operator=(const SpeedPeer&) = delete;

  // Listens on addr ("127.0.0.2") and port (0: a free one). False with errno kept when the
  // address or port cannot be had.
  bool Listen(const std::string& addr, uint16_t port);
  uint16_t Port() const { return m_port; }
  // Closes the listener and every connection, and ends the threads.
  void Stop();

  int Connections() const { return m_connections.load(); }
  int Blocks() const { return m_blocks.load(); }
  // Blocks whose first bytes were not the test request's header.
  int BadBlocks() const { return m_badBlocks.load(); }

  // Listens one peer per address on one common port (chosen at run time). False when no
  // common port was found in a few tries.
  static bool ListenGroup(std::vector<SpeedPeer*> peers, const std::vector<std::string>& addrs, uint16_t* port);

  // The header every block starts with.
  static const std::string& RequestHeader();

 private:
  void AcceptLoop();
  void Serve(int fd);

  Options m_opt;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};  // written at Stop to end every wait
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::atomic<int> m_blocks{0};
  std::atomic<int> m_badBlocks{0};
  std::mutex m_lock;
  std::vector<int> m_fds;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

}  // namespace testbed
