// The encoder settings that follow from the engine's parameter blocks: x264 option templates,
// their rate raise and the audio bit rate.
#pragma once
#include <cstddef>
#include <string>

#include "base/records/EncoderBlocks.h"
#include "platform/win/types.h"

// Limits of the parameters the encoder accepts.
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 4096;
inline constexpr int kMaxFrameRate = 60;

// Null when the engine's parameters can be encoded, else why not. Checked before anything
// starts, so that a bad setting is refused instead of losing a track.
const char* CheckAppParam(const SM_APP_PARAM& param);
// Bytes of the engine's frame block "ShareEncodeRGB24" for checked parameters.
uint32_t FrameBlockBytes(const SM_APP_PARAM& param);

// Index of a picture height in the template tables (270, 360, 450, 540, 720, 1080), or -1.
int HeightIndex(int height);

// The x264 option template of a quality, record-only or not, and a height index; empty for
// an index of -1 or a quality outside 0 to 2.
std::string X264Template(int quality, bool recordOnly, int heightIndex);

// Raises "vbv-maxrate" and "vbv-bufsize" of `param` for nBitrateUpType (not 0). The maximum
// rate is replaced first; false when an option is missing or not followed by ':' (param then
// holds what was changed so far).
bool RaiseX264Bitrate(std::string* param, bool recordOnly, int heightIndex, int bitrateUpType);

// Audio bit rate in kbit/s for the type and picture height.
int AudioBitrateKbps(int liveRecordType, int height);

// x264 preset and profile, scaler flags by quality.
const char* X264Preset(int quality);
const char* X264Profile(int quality);
int RescaleMethod(int quality);
