#include "encoder/codec/Timeline.h"

#include <algorithm>

int64_t CTimeline::Video(int64_t t, int frameRate) {
  const int64_t period = 10000000 / std::max(1, frameRate);
  if (m_llBaseLine == kUnset) m_llBaseLine = m_llFirstBaseLine = t;
  if (m_llLastRawVideo != kUnset && (t < m_llLastRawVideo || t - m_llLastRawVideo > kJump)) {
    // The clock jumped: this frame comes out one period after the last one.
    m_llBaseLine = t - (m_llLastOutVideo + period);
    m_llLastRawAudio = kUnset;
  }
  m_llLastRawVideo = t;
  int64_t out = std::max<int64_t>(0, t - m_llBaseLine);
  if (m_llLastOutVideo != kUnset && out <= m_llLastOutVideo) out = m_llLastOutVideo + 10000;
  m_llLastOutVideo = out;
  return out;
}

bool CTimeline::Audio(int64_t t, int64_t duration, int64_t* out) {
  if (m_llBaseLine == kUnset) m_llBaseLine = m_llFirstBaseLine = t;
  if (m_llLastRawAudio != kUnset) {
    if (t < m_llLastRawAudio) return false;
    if (t - m_llLastRawAudio > kJump) {
      m_llBaseLine = t - m_llAudioEnd;
      m_llLastRawVideo = kUnset;
    }
  }
  m_llLastRawAudio = t;
  *out = std::max<int64_t>(0, t - m_llBaseLine);
  m_llAudioEnd = *out + std::max<int64_t>(0, duration);
  return true;
}
