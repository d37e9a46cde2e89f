// The grabber filter of libSampGrab.so: a sink with one input pin that hands the format of
// its connection and every sample that reaches it to a callback.
#pragma once
#include <cstdint>

#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_SampGrab = MakeGuid(0x3c1e8a52, 0x7d04, 0x4b9f, 0x8e, 0x21, 0x5a, 0x6b, 0x90, 0x12, 0xc4, 0x01);
inline constexpr IID IID_ISampGrab = MakeGuid(0x3c1e8a52, 0x7d04, 0x4b9f, 0x8e, 0x21, 0x5a, 0x6b, 0x90, 0x12, 0xc4, 0x02);

// Picture layouts of the video that reaches the grabber.
enum { GRAB_PIC_RGB24 = 0, GRAB_PIC_RGB32 = 1, GRAB_PIC_I420 = 2, GRAB_PIC_UYVY = 3, GRAB_PIC_YUY2 = 4 };
enum { GRAB_SAMPLE_VIDEO = 0, GRAB_SAMPLE_AUDIO = 1 };

struct GRAB_VIDEO_FORMAT {
  int32_t nBitrate;    // bit/s of the connection (0: unknown)
  int32_t nFrameRate;  // frames per second
  int32_t nWidth;
  int32_t nHeight;     // positive; RGB rows come bottom-up
  int32_t nPicType;    // GRAB_PIC_*
};

struct GRAB_AUDIO_FORMAT {
  int32_t nBitrate;  // bit/s
  int32_t nChannels;
  int32_t nSamplesPerSec;
  int32_t nBitsPerSample;
};

struct GRAB_SAMPLE {
  int32_t nType;         // GRAB_SAMPLE_*
  int64_t llTimeStamp;   // stream time, 100 ns
  int64_t llDuration;    // 100 ns
  uint32_t uiLength;     // bytes at pData
  BYTE* pData;           // valid during the call only
};

// Called on the graph's threads: the formats when the pin connects (or when the callback is
// set on a connected pin), the samples on the upstream streaming thread.
class ISampGrabCallback {
 public:
  virtual int OnVideoFormat(const GRAB_VIDEO_FORMAT* format) = 0;
  virtual int OnAudioFormat(const GRAB_AUDIO_FORMAT* format) = 0;
  virtual int OnSample(GRAB_SAMPLE* sample) = 0;

 protected:
  ~ISampGrabCallback() = default;
};

struct ISampGrab : IUnknown {
  // The callback is not counted; the caller keeps it alive until the filter stops or the
  // callback is replaced (null clears it).
  virtual HRESULT SetCallback(ISampGrabCallback* callback) = 0;
  // Samples received since the filter was made.
  virtual HRESULT GetSampleCount(LONG* count) = 0;
};
