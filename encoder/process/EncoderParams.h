// The records the engine shares with the encoder process, and the encoder settings that
// follow from them: x264 option templates, their rate raise and the audio bit rate.
#pragma once
#include <cstddef>
#include <string>

#include "platform/win/types.h"

// "ShareSmAppParam": written by the engine once per start, read once here.
struct SM_VIDEO_PARAM {
  int32_t nWidth;
  int32_t nHeight;
  int32_t nBpp;
  int32_t nFrameRate;
  int32_t nQuality;        // 0 to 2
  int32_t nBitrateUpType;  // 0 none, 1 small, other values large
};

struct SM_AUDIO_PARAM {
  WCHAR szAudioDevName[256];  // microphone; empty: none
  GUID clsidAudioDevice;
  int32_t nAudioCaptureMode;  // 0 the microphone filter library, else a capture device
};

struct SM_APP_PARAM {
  int32_t nLiveRecordType;  // 0 live, 1 record only, 2 live and record
  int32_t nStreamFormat;    // 0 FLV, 1 MP4
  WCHAR szSavePath[512];
  SM_VIDEO_PARAM Video;
  SM_AUDIO_PARAM Audio;
};

// "ShareSmInfoParam": volumes and the run flag from the engine, speeds back.
struct SM_INFO_PARAM {
  double fVolBackground;
  double fVolMicrophone;
  float nUploadSpeed;  // KB/s; -1 without a codec
  float fVideoKbps;
  float fAudioKbps;
  int32_t bStart;
};

static_assert(sizeof(SM_APP_PARAM) == 1588);
static_assert(offsetof(SM_APP_PARAM, nStreamFormat) == 4);
static_assert(offsetof(SM_APP_PARAM, szSavePath) == 8);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nWidth) == 1032);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nHeight) == 1036);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nBpp) == 1040);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nFrameRate) == 1044);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nQuality) == 1048);
static_assert(offsetof(SM_APP_PARAM, Video) + offsetof(SM_VIDEO_PARAM, nBitrateUpType) == 1052);
static_assert(offsetof(SM_APP_PARAM, Audio) + offsetof(SM_AUDIO_PARAM, szAudioDevName) == 1056);
static_assert(offsetof(SM_APP_PARAM, Audio) + offsetof(SM_AUDIO_PARAM, clsidAudioDevice) == 1568);
static_assert(offsetof(SM_APP_PARAM, Audio) + offsetof(SM_AUDIO_PARAM, nAudioCaptureMode) == 1584);
static_assert(sizeof(SM_INFO_PARAM) == 32);
static_assert(offsetof(SM_INFO_PARAM, fVolMicrophone) == 8);
static_assert(offsetof(SM_INFO_PARAM, nUploadSpeed) == 16);
static_assert(offsetof(SM_INFO_PARAM, fVideoKbps) == 20);
static_assert(offsetof(SM_INFO_PARAM, fAudioKbps) == 24);
static_assert(offsetof(SM_INFO_PARAM, bStart) == 28);

inline constexpr const char* kShareSmAppParam = "ShareSmAppParam";
inline constexpr const char* kShareSmInfoParam = "ShareSmInfoParam";
inline constexpr const char* kShareEncodeRGB24 = "ShareEncodeRGB24";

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
