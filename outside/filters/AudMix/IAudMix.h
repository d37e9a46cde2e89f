// The audio mixer of libAudMix.so: two PCM inputs (44,100 Hz, stereo, 16 bits) mixed by
// time stamp into one output of the same format, each input with its own volume.
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_AudMix = MakeGuid(0x8e47c2a9, 0x51b3, 0x4d06, 0xa1, 0x9c, 0x0f, 0x72, 0xe4, 0x3b, 0x6d, 0x01);
inline constexpr IID IID_IAudMix = MakeGuid(0x8e47c2a9, 0x51b3, 0x4d06, 0xa1, 0x9c, 0x0f, 0x72, 0xe4, 0x3b, 0x6d, 0x02);

struct IAudMix : IUnknown {
  // Gain of input 0 or 1, from 0 to 10 (1 unchanged); E_INVALIDARG outside.
  virtual HRESULT SetVolume(LONG input, float volume) = 0;
  virtual HRESULT GetVolume(LONG input, float* volume) = 0;
};
