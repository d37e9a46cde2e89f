// Small helpers of the push and pull servers: FLV tag scanning, sockets, speed.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace flowpipe {

using Clock = std::chrono::steady_clock;

// Whole size of the FLV tag at p (11-byte head, data, 4-byte trailing size), or 0 when
// fewer than 11 bytes are there.
size_t FlvTagSize(const uint8_t* p, size_t n);
// An AVC key frame (not a sequence header).
bool IsVideoKeyFrame(const uint8_t* tag, size_t n);
// Offset of the first video key frame among the whole tags of data, or -1.
long FindKeyFrame(const uint8_t* data, size_t n);
// True when the tags of data contain a video tag.
bool HasVideoTag(const uint8_t* data, size_t n);

// Dotted IPv4 address with four numbers of 0..255.
bool ParseIPv4(const char* text, uint32_t* addrNet);
// 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16.
bool IsLoopbackOrPrivate(uint32_t addrNet);

// Non-blocking TCP connect that gives up after timeoutMs; -1 on failure (errno set).
int ConnectTcp(uint32_t addrNet, uint16_t port, int timeoutMs);
// Sends everything; waits while the socket is full, gives up when stop is set or when no
// byte went out for stallMs. fd must be non-blocking.
bool SendAllNb(int fd, const void* data, size_t n, const std::atomic<bool>& stop, int stallMs);
// Bytes written to fd that the peer has not acknowledged yet.
uint64_t Unacknowledged(int fd);
// True when the peer closed or reset the connection (reads and discards what it sent).
bool PeerClosed(int fd);
// Reads what the peer sent so far (without waiting) and keeps the start of it in `answer`.
// -1 when the peer closed or reset the connection; the status of the answer's first line
// once that line is whole ("HTTP/1.x NNN ..."; 0 for a first line that is not a status
// line); 0 while it is not whole yet.
int PeerAnswer(int fd, std::string* answer);
void SetNonBlocking(int fd);

// Upload speed from the acknowledged byte total over the five seconds up to the last
// acknowledgement. Data goes out in whole aggregates, often more than a second apart: a
// shorter slice reads 0 between them and double in them. After a pause much longer than the
// usual gap the speed falls, to 0 five seconds after the last acknowledgement.
class SpeedMeter {
 public:
  void Update(uint64_t ackedTotal) { Update(ackedTotal, Clock::now()); }
  void Update(uint64_t ackedTotal, Clock::time_point now);
  void Reset();
  double KBps() const { return m_dSpeed.load(); }

 private:
  struct Point {
    Clock::time_point t;
    uint64_t acked;
  };
  std::atomic<double> m_dSpeed{0.0};
  std::deque<Point> m_points;  // the updater's thread only
};

}  // namespace flowpipe
