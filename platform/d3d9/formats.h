// Pixel formats of the software surfaces: sizes and conversion to and from 32-bit ARGB.
#pragma once
#include <cstring>

#include "platform/d3d9/d3d9.h"

namespace orv_d3d9 {

// Bytes per pixel of a surface format, 0 when the format is not supported.
inline int BytesPerPixel(D3DFORMAT fmt) {
  switch (fmt) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2R10G10B10:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
      return 2;
    default:
      return 0;
  }
}

// The formats a back buffer (and a render target) may have.
inline bool IsDisplayFormat(D3DFORMAT fmt) { return BytesPerPixel(fmt) != 0; }

inline DWORD Expand(DWORD v, int bits) {  // n-bit channel to 8 bits
  return bits == 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// ARGB colour -> the format's pixel value.
inline DWORD PackColor(D3DFORMAT fmt, D3DCOLOR c) {
  DWORD a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  switch (fmt) {
    case D3DFMT_A8R8G8B8: return c;
    case D3DFMT_X8R8G8B8: return c | 0xFF000000u;
    case D3DFMT_R5G6B5: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case D3DFMT_A1R5G5B5: return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case D3DFMT_A2R10G10B10:
      return ((a >> 6) << 30) | (((r << 2) | (r >> 6)) << 20) | (((g << 2) | (g >> 6)) << 10) | ((b << 2) | (b >> 6));
    default: return 0;
  }
}

// The format's pixel value -> ARGB colour (formats without alpha read as opaque).
inline D3DCOLOR UnpackColor(D3DFORMAT fmt, DWORD v) {
  switch (fmt) {
    case D3DFMT_A8R8G8B8: return v;
    case D3DFMT_X8R8G8B8: return v | 0xFF000000u;
    case D3DFMT_R5G6B5:
      return D3DCOLOR_ARGB(0xFF, Expand(v >> 11, 5), Expand((v >> 5) & 0x3F, 6), Expand(v & 0x1F, 5));
    case D3DFMT_A1R5G5B5:
      return D3DCOLOR_ARGB((v >> 15) ? 0xFF : 0, Expand((v >> 10) & 0x1F, 5), Expand((v >> 5) & 0x1F, 5),
                           Expand(v & 0x1F, 5));
    case D3DFMT_A2R10G10B10:
      return D3DCOLOR_ARGB((v >> 30) * 0x55, (v >> 22) & 0xFF, (v >> 12) & 0xFF, (v >> 2) & 0xFF);
    default: return 0;
  }
}

inline DWORD LoadPixel(const BYTE* p, int bpp) {
  if (bpp == 4) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
  }
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void StorePixel(BYTE* p, int bpp, DWORD v) {
  if (bpp == 4) {
    std::memcpy(p, &v, 4);
  } else {
    WORD w = static_cast<WORD>(v);
    std::memcpy(p, &w, 2);
  }
}

}  // namespace orv_d3d9
