// The microphone source of libMicSrc.so: captures one sound-server input (not a monitor),
// chosen by its friendly name, as 44,100 Hz stereo 16-bit PCM in 20 ms blocks.
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_MicSrc = MakeGuid(0x9d0a4e27, 0x3b58, 0x4f71, 0x86, 0xc2, 0x1e, 0x94, 0x5d, 0x07, 0xa3, 0x01);
inline constexpr IID IID_IMicSrc = MakeGuid(0x9d0a4e27, 0x3b58, 0x4f71, 0x86, 0xc2, 0x1e, 0x94, 0x5d, 0x07, 0xa3, 0x02);

struct IMicSrc : IUnknown {
  // Picks the input whose description (else whose source name) equals the text exactly;
  // E_INVALIDARG for an empty name, E_FAIL when no such input exists or the server cannot
  // be reached.
  virtual HRESULT InitMicDevice(const WCHAR* friendlyName) = 0;
};
