// The capture devices as the DirectSound-style enumeration lists them, and checks that a
// device or the computer's sound can be captured in a given format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform::audio {

// One capture endpoint. The first entry is the system's default device (no GUID); then one
// per source that is not a monitor, its GUID derived from the source name.
struct CaptureEndpoint {
  bool hasGuid = false;
  GUID guid{};
  std::string name;         // source name ("" for the default entry)
  std::string description;  // shown to the user
  std::string module;       // "pulse"
};

// False with a reason when the server cannot be reached within timeoutMs.
bool EnumerateCaptureEndpoints(std::vector<CaptureEndpoint>* endpoints, std::string* error = nullptr,
                               int timeoutMs = 3000);

enum class CaptureCheck {
  Ok,
  NoDevice,       // no such source / no default playback device, or no server
  OpenFailed,     // the device exists but a stream could not be made on it
  FormatRefused,  // the stream refused the format
};

// Opens a 16-bit record stream of rate and channels with a buffer of bufferBytes on the
// source, then closes it.
CaptureCheck CheckSourceCapture(const std::string& source, uint32_t rate, uint8_t channels, uint32_t bufferBytes,
                                std::string* error = nullptr, int timeoutMs = 3000);

// Loop-back of the default sink in 16-bit PCM at the sink's own rate and channels with a
// buffer of one second: NoDevice when there is no default sink (or no server), OpenFailed
// when its format cannot be read, FormatRefused when the monitor stream cannot be made.
CaptureCheck CheckDefaultSinkLoopback(std::string* error = nullptr, int timeoutMs = 3000);

}  // namespace platform::audio
