// The computer-sound source of libAudSrc.so: captures what the machine plays (the monitor of
// the sound server's default sink) as 44,100 Hz stereo 16-bit PCM in 20 ms blocks.
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_AudSrc = MakeGuid(0x1f6d3b70, 0x9a2e, 0x4c15, 0xb8, 0x3d, 0x47, 0x0a, 0xe6, 0x59, 0x2c, 0x01);
inline constexpr IID IID_IAudSrc = MakeGuid(0x1f6d3b70, 0x9a2e, 0x4c15, 0xb8, 0x3d, 0x47, 0x0a, 0xe6, 0x59, 0x2c, 0x02);

struct IAudSrc : IUnknown {
  // The sound-server source captured at the next run; null or empty: the default sink's
  // monitor, looked up at each run.
  virtual HRESULT SetSourceName(const char* source) = 0;
};
