// The frame-grab filter of libCamSrc.so: a sink with one input pin that takes camera video
// (YUY2, MJPG or RGB24) and keeps the newest picture as 24-bit BGR, bottom-up rows padded to
// 4 bytes, for whoever asks through ICameraFrameGrabber.
#pragma once
#include "platform/media/dshow.h"

inline constexpr CLSID CLSID_CamSrc = MakeGuid(0x32023057, 0x3092, 0x4F27, 0xB3, 0x51, 0x6C, 0xE9, 0xC0, 0x1B, 0x8F, 0xC7);
inline constexpr IID IID_ICameraFrameGrabber =
    MakeGuid(0x51894BDA, 0xAA4A, 0x4BED, 0x96, 0x62, 0x8D, 0xB8, 0x34, 0xB3, 0x3C, 0x36);

struct ICameraFrameGrabber : IUnknown {
  // Size of the pictures of the pin's connection (0 x 0 and S_FALSE while not connected).
  virtual HRESULT GetCameraImageInfo(int* width, int* height) = 0;
  // Copies the newest picture into buffer, at most size bytes. S_OK; S_FALSE when no frame came
  // yet (the black picture is copied); E_POINTER / E_INVALIDARG for a bad buffer or size.
  virtual HRESULT GetCameraImageData(BYTE* buffer, int size) = 0;
};
