// The video source of libVirtSrc.so: delivers, at a set frame rate, the picture that another
// process keeps in a named shared block (bottom-up 24-bit BGR rows, no header) guarded by
// the block's "<name>_Lock" mutex.
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_VirtSrc = MakeGuid(0x5b2f9d14, 0x0c6a, 0x4e83, 0x9a, 0x47, 0x21, 0xd3, 0x6f, 0x80, 0x5e, 0x01);
inline constexpr IID IID_IVirtSrc = MakeGuid(0x5b2f9d14, 0x0c6a, 0x4e83, 0x9a, 0x47, 0x21, 0xd3, 0x6f, 0x80, 0x5e, 0x02);

struct IVirtSrc : IUnknown {
  // Output format; only 24 bits per pixel is offered. E_INVALIDARG for sizes that are not
  // positive and even, a rate outside 1 to 120 or another bit count; VFW_E_ALREADY_CONNECTED
  // once connected.
  virtual HRESULT SetOutputFormat(LONG width, LONG height, WORD bitCount, LONG frameRate) = 0;
  // Name of the shared block the pictures come from; taken at the next run.
  virtual HRESULT SetSourceName(const char* blockName) = 0;
  // Attaches the audio mixer of the same graph (its control interface, counted), or
  // detaches it with null.
  virtual HRESULT SetAudioMixer(IUnknown* mixer) = 0;
  // Frames delivered and frames skipped because the stream fell behind the clock.
  virtual HRESULT GetFrameCounts(LONG* delivered, LONG* skipped) = 0;
};
