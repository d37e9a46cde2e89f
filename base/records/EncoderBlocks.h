// The records the engine shares with the encoder process: the two parameter blocks and the
// names of the three shared memory blocks. Both sides include this header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

// "ShareSmAppParam": written by the engine once per start, read once by the encoder process.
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

// "ShareSmInfoParam": volumes and the run flag from the engine, speeds back from the encoder.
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
