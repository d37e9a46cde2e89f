// Packing of 32-bit pixels (blue, green, red, unused) to 24-bit BGR, one row at a time: the
// capture of windows and the game frames hand pictures over this way. Header-only, so that
// the capture and the frame reader use it without linking the image library.
#pragma once
#include <immintrin.h>

#include "platform/win/types.h"

namespace platform::gdi::kernels {

inline void PackBgrxRowPlain(const BYTE* src, BYTE* dst, int n) {
  for (int x = 0; x < n; ++x) {
    dst[x * 3 + 0] = src[x * 4 + 0];
    dst[x * 3 + 1] = src[x * 4 + 1];
    dst[x * 3 + 2] = src[x * 4 + 2];
  }
}

// 16 pixels a step: four 16-byte loads, each packed to 12 bytes, joined into three stores;
// nothing is written past the row's 3 * n bytes.
__attribute__((target("ssse3"))) inline void PackBgrxRowSsse3(const BYTE* src, BYTE* dst, int n) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const BYTE* s = src + x * 4;
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pack);
    BYTE* o = dst + x * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  PackBgrxRowPlain(src + x * 4, dst + x * 3, n - x);
}

// n pixels from src (4 bytes each) to dst (3 bytes each); the buffers do not overlap.
inline void PackBgrxRow(const BYTE* src, BYTE* dst, int n) {
  if (n <= 0) return;
  if (__builtin_cpu_supports("ssse3")) PackBgrxRowSsse3(src, dst, n);
  else PackBgrxRowPlain(src, dst, n);
}

}  // namespace platform::gdi::kernels
