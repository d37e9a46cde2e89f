// The encoder and muxer object of libMivLiveCodec.so.
#pragma once
#include <cstdint>

#include "platform/win/types.h"

// Frame flag: do not deinterlace this picture.
constexpr uint32_t CODEC_FRAME_NO_DEINTERLACE = 0x08000000u;

enum { CODEC_FRAME_VIDEO = 0, CODEC_FRAME_AUDIO = 1 };

// One video frame or audio buffer; times in 100-nanosecond units.
struct CODEC_FRAME {
  int32_t nType;
  uint32_t dwFlags;
  int64_t llTimeStamp;
  int64_t llDuration;
  uint32_t uiLength;
  BYTE* pData;
};

// ePicType values.
enum { PIC_RGB24 = 0, PIC_RGB32 = 1, PIC_YUV420 = 2, PIC_UYVY = 3, PIC_YUY2 = 4 };

struct VIDEO_PARAM {
  int32_t nBitrate;
  int32_t nMaxBitrate;
  int32_t nFrameRate;
  int32_t nWidth;
  int32_t nHeight;
  int32_t ePicType;
};

struct AUDIO_PARAM {
  int32_t nBitrate;
  int32_t nChannels;
  int32_t nSamplesPerSec;
  int32_t wBitsPerSample;
};

// Live/record types.
enum { LIVE_TYPE_LIVE = 0, LIVE_TYPE_RECORD = 1, LIVE_TYPE_LIVE_AND_RECORD = 2 };

// Encode: the output failed after the start (a write of the muxer, or a stream without
// video). The recording or stream is lost; the caller ends the run as failed.
constexpr int MIVLIVECODEC_E_OUTPUT = -2;

class IMivLiveCodec {
 public:
  virtual ~IMivLiveCodec() {}
  virtual int Init() = 0;
  virtual int SetVideoParam(const VIDEO_PARAM* param) = 0;
  virtual int SetAudioParam(const AUDIO_PARAM* param) = 0;
  virtual int Encode(CODEC_FRAME* frame) = 0;
  virtual void Stop() = 0;
  virtual float GetVideoFrameRate() = 0;
  virtual float GetVideoBitRate() = 0;
  virtual float GetAudioBitRate() = 0;
  virtual void SetFadeRation(double ration) = 0;
  virtual void SetChannelMode(int mode) = 0;
  virtual void SetX264EncodeParam(const char* param) = 0;
  virtual void SetX264EncodePreset(const char* preset) = 0;
  virtual void SetX264EncodeProfile(const char* profile) = 0;
  virtual void SetX264EncodeTune(const char* tune) = 0;
  virtual void SetLiveRecordType(int type) = 0;
  virtual void SetFileSavePath(const WCHAR* folder) = 0;
  virtual void EnableLogo(BOOL enable) = 0;
  virtual double GetUploadSpeed() = 0;
  virtual void SetAdjust(BOOL enable) = 0;
  virtual int SetAudioBitrate(int kbps) = 0;
  virtual void SetRescaleMethod(int flags) = 0;
  virtual void SetStreamFormat(int format) = 0;
  virtual void SetEncodeDelayTime(int seconds) = 0;
  virtual int EnableAdv(BOOL enable) = 0;
  virtual int EnableAdvItem(int index, BOOL enable) = 0;
  virtual int SetHalfFrameRate(BOOL enable) = 0;
  virtual int SetPause(BOOL pause) = 0;
  virtual BOOL GetPause() = 0;
  virtual int SetDeinterlaced(BOOL enable) = 0;
};

extern "C" {
// 0; -1 for a null out; E_FAIL when it cannot be allocated. The caller deletes it.
ORV_EXPORT int CreateMivLiveCodec(IMivLiveCodec** out);
// The process-wide object, made on the first call; 0, E_INVALIDARG, E_OUTOFMEMORY.
ORV_EXPORT int GetMivLiveCodec(IMivLiveCodec** out);
typedef int (*PFN_CreateMivLiveCodec)(IMivLiveCodec** out);
}
