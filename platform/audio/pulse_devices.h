// PulseAudio sources as DirectShow audio input devices, and their capture filter.
#pragma once
#include <memory>
#include <string>

#include "platform/media/devenum.h"

namespace platform::audio {

// Class id of the capture filter (the devices' "CLSID").
inline constexpr CLSID CLSID_PulseAudioCapture =
    MakeGuid(0x7d3e2b61, 0x1f4c, 0x4a8e, 0xb2, 0x57, 0x6e, 0x90, 0x3a, 0xc1, 0x58, 0x24);

// The audio input category: every source that is not a monitor, with the description as
// "FriendlyName" and the source name as the moniker's display name. No server: no devices.
std::shared_ptr<media::IDeviceProvider> PulseDeviceProvider();

// A capture filter for `source` (empty: the default source) with one output pin "Capture"
// that pushes 16-bit PCM (44,100 Hz stereo unless the connection asks otherwise) in blocks of
// 20 ms, time-stamped in stream time.
HRESULT CreatePulseCaptureFilter(const std::string& source, const std::u16string& name, IBaseFilter** filter);

}  // namespace platform::audio
