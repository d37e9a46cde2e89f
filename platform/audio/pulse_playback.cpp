#include "platform/audio/pulse_playback.h"

#include <pulse/error.h>

#include "platform/audio/pulse_connection.h"

namespace platform::audio {

bool CPulsePlayback::Open(uint32_t rate, uint8_t channels, uint16_t bitsPerSample, const std::string& sink,
                          std::string* error) {
  Close();
  pa_sample_spec ss{bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, rate, channels};
  if ((bitsPerSample != 8 && bitsPerSample != 16) || !pa_sample_spec_valid(&ss)) {
    if (error) *error = "invalid sample format";
    return false;
  }
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetMs * 1000, &ss));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  int err = 0;
  m_stream = NewSimpleStream(PA_STREAM_PLAYBACK, sink.empty() ? nullptr : sink.c_str(), "playback", &ss, &attr, &err);
  if (!m_stream) {
    if (error) *error = pa_strerror(err);
    return false;
  }
  return true;
}

bool CPulsePlayback::Write(const void* data, size_t bytes, std::string* error) {
  if (!m_stream) {
    if (error) *error = "not open";
    return false;
  }
  int err = 0;
  if (bytes && pa_simple_write(m_stream, data, bytes, &err) < 0) {
    if (error) *error = pa_strerror(err);
    return false;
  }
  return true;
}

void CPulsePlayback::Close() {
  if (m_stream) pa_simple_free(m_stream);
  m_stream = nullptr;
}

}  // namespace platform::audio
