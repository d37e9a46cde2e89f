// The record queued before each packet's data in the codec's packet rings: written by the
// encode paths, read by the mux thread.
#pragma once
#include <chrono>
#include <cstdint>

struct QUEUED_PACKET {
  int64_t pts;
  int64_t dts;
  int64_t duration;
  int64_t ms;        // dts in milliseconds, for the interleaving
  int64_t queuedMs;  // monotonic clock at queueing
  int32_t flags;
  int32_t size;
};
static_assert(sizeof(QUEUED_PACKET) == 48);

// A stream waits at most this long for the other before its packets are written alone.
constexpr int64_t kMaxLagMs = 500;

// The monotonic clock of queuedMs.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
