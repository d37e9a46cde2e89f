// Blocking PCM playback to a PulseAudio sink (the default sink unless one is named).
#pragma once
#include <pulse/simple.h>

#include <cstdint>
#include <string>

namespace platform::audio {

class CPulsePlayback {
 public:
  // Bytes the server is asked to keep queued: Write blocks once this much waits to be heard.
  static constexpr uint32_t kTargetMs = 100;

  CPulsePlayback() = default;
  ~CPulsePlayback() { Close(); }
  CPulsePlayback(const CPulsePlayback&) = delete;
  CPulsePlayback& operator=(const CPulsePlayback&) = delete;

  // bitsPerSample 8 (unsigned) or 16 (signed little-endian); sink empty: the default sink.
  bool Open(uint32_t rate, uint8_t channels, uint16_t bitsPerSample, const std::string& sink = std::string(),
            std::string* error = nullptr);
  // Queues the bytes; blocks while the server's queue is full (at most about kTargetMs).
  bool Write(const void* data, size_t bytes, std::string* error = nullptr);
  // Closes at once; what is still queued is dropped.
  void Close();
  bool IsOpen() const { return m_stream != nullptr; }

 private:
  pa_simple* m_stream = nullptr;
};

}  // namespace platform::audio
