// The file-sound source of libAudFile.so: plays PCM blocks that its owner hands over with
// their time stamps, in the order given.
#pragma once
#include <cstdint>

#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_AudFile = MakeGuid(0x900BE998, 0xBE54, 0x49F8, 0xA9, 0xB4, 0xD4, 0x71, 0xC0, 0x1C, 0x13, 0x6B);
inline constexpr IID IID_IAudioSampleSource =
    MakeGuid(0xCB5CA300, 0xC2EC, 0x47AF, 0x9B, 0xA1, 0xAA, 0x99, 0xA8, 0x0F, 0xCD, 0x6A);

// One block of samples in the format given to SetWaveFormat.
struct AUDIO_SAMPLES {
  BYTE* pData;
  uint32_t uiLength;    // bytes
  int64_t llTimeStamp;  // 100-ns units from the start of the file
};

struct IAudioSampleSource : IUnknown {
  // The format of the samples that follow; taken at the next connection.
  virtual HRESULT SetWaveFormat(const WAVEFORMATEX* format) = 0;
  // Copies the block before returning. E_INVALIDARG for a block that is not whole frames;
  // S_FALSE when the queue was full and the oldest queued samples were dropped for it.
  virtual HRESULT DeliverSamples(const AUDIO_SAMPLES* samples) = 0;
};
