// PulseAudio: the sources of the sound server, the monitor of the default sink ("the
// computer's sound") and blocking capture from one source in fixed blocks.
#pragma once
#include <pulse/simple.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::audio {

struct PulseSourceInfo {
  std::string name;         // e.g. "sine_mic", the device's stable id
  std::string description;  // shown to the user
  bool isMonitor = false;   // the monitor of a sink
  uint32_t rate = 0;
  uint8_t channels = 0;
  GUID guid{};              // derived stably from the name
};

// Every source of the server; false with a reason when the server cannot be reached within
// timeoutMs.
bool EnumerateSources(std::vector<PulseSourceInfo>* sources, std::string* error = nullptr, int timeoutMs = 3000);
// Name of the default sink's monitor source ("the computer's sound"); empty when unknown.
std::string DefaultSinkMonitor(std::string* error = nullptr, int timeoutMs = 3000);
// The GUID of a source, the same for the same name on every run.
GUID SourceGuid(const std::string& name);

// Capture of 16-bit little-endian PCM from one source in blocks of blockFrames frames.
class CPulseCapture {
 public:
  CPulseCapture() = default;
  ~CPulseCapture() { Close(); }
  CPulseCapture(const CPulseCapture&) = delete;
  CPulseCapture& operator=(const CPulseCapture&) = delete;

  // source empty: the server's default source.
  bool Open(const std::string& source, uint32_t rate, uint8_t channels, uint32_t blockFrames,
            std::string* error = nullptr);
  // Reads exactly `bytes` (a whole number of frames); blocks until the server has them.
  bool Read(void* data, size_t bytes, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return m_stream != nullptr; }
  uint32_t BlockBytes() const { return m_blockBytes; }

 private:
  pa_simple* m_stream = nullptr;
  uint32_t m_blockBytes = 0;
};

}  // namespace platform::audio
