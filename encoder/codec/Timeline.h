// The shared output timeline of the video and audio paths (100-nanosecond units).
// It survives jumps of the capture clock: a forward jump of more than a second and a clock
// that runs back both continue the output one frame after the last one.
#pragma once
#include <cstdint>

#include "platform/win/guarded.h"

class CTimeline {
 public:
  static constexpr int64_t kUnset = -1;
  static constexpr int64_t kJump = 10000000;  // 1 s

  void Reset() { *this = CTimeline(); }

  // Output time of a video frame with raw time t.
  int64_t Video(int64_t t, int frameRate);
  // Output time of an audio buffer with raw time t lasting `duration`; false: drop it.
  bool Audio(int64_t t, int64_t duration, int64_t* out);

  int64_t Baseline() const { return m_llBaseLine; }
  int64_t FirstBaseline() const { return m_llFirstBaseLine; }
  int64_t LastOutputVideo() const { return m_llLastOutVideo; }

 private:
  int64_t m_llBaseLine = kUnset;
  int64_t m_llFirstBaseLine = kUnset;
  int64_t m_llLastRawVideo = kUnset;
  int64_t m_llLastRawAudio = kUnset;
  int64_t m_llLastOutVideo = kUnset;
  int64_t m_llAudioEnd = 0;  // output end of the last audio buffer
};

// The timeline both encode paths share, with its lock.
struct SharedTimeline {
  platform::Mutex lock;
  CTimeline timeline ORV_GUARDED_BY(lock);
};
