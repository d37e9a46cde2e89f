// Blend kernels: written as plain loops over independent bytes so that the compiler
// vectorises them; AVX2 and baseline builds are chosen at load time.
#include "platform/gdi/kernels.h"

#include <immintrin.h>

#include <cstdint>

#include <cstring>

#define ORV_CLONES __attribute__((target_clones("avx2", "default")))

namespace platform::gdi::kernels {
namespace {

// Exact round(x / 255) for 0 <= x <= 255 * 255.
inline unsigned Div255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// 16-bit lanes: s * a + d * (255 - a) + 128 stays below 65536.
ORV_CLONES void BlendBytes(BYTE* __restrict d, const BYTE* __restrict s, int n, unsigned a) {
  const uint16_t a16 = static_cast<uint16_t>(a), na16 = static_cast<uint16_t>(255 - a);
  for (int i = 0; i < n; ++i) {
    uint16_t x = static_cast<uint16_t>(s[i] * a16 + d[i] * na16 + 128);
    x = static_cast<uint16_t>(x + (x >> 8));
    d[i] = static_cast<BYTE>(x >> 8);
  }
}

// SSE2, four pixels at a time, 16-bit lanes.
// round(x / 255) as (x + 128) * 257 >> 16.
inline __m128i Div255x8(__m128i x) {
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Alpha of each pixel in all four of its lanes.
inline __m128i SpreadAlpha(__m128i px16) {
  px16 = _mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm_shufflehi_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"))) inline __m256i Div255x16(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i SpreadAlpha16(__m256i px16) {
  px16 = _mm256_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
  return _mm256_shufflehi_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
}

// The same as Blend4Over4Sse2 for the first n - n % 8 pixels; returns how many it did.
__attribute__((target("avx2"))) int Blend4Over4Avx2(BYTE* d, const BYTE* s, int n, unsigned a,
                                                    bool keepDstAlpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fade = _mm256_set1_epi16(static_cast<short>(a));
  const __m256i x255 = _mm256_set1_epi16(255);
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    if (a == 255) {
      const __m256i sa = _mm256_and_si256(sp, alphaMask);
      if (_mm256_testz_si256(sa, sa)) continue;  // all eight fully transparent
    }
    __m256i slo = _mm256_unpacklo_epi8(sp, zero), shi = _mm256_unpackhi_epi8(sp, zero);
    if (a != 255) {
      slo = Div255x16(_mm256_mullo_epi16(slo, fade));
      shi = Div255x16(_mm256_mullo_epi16(shi, fade));
    }
    const __m256i nlo = _mm256_sub_epi16(x255, SpreadAlpha16(slo));
    const __m256i nhi = _mm256_sub_epi16(x255, SpreadAlpha16(shi));
    const __m256i dlo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dp, zero), nlo));
    const __m256i dhi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dp, zero), nhi));
    __m256i out = _mm256_packus_epi16(_mm256_add_epi16(slo, dlo), _mm256_add_epi16(shi, dhi));
    if (keepDstAlpha) out = _mm256_blendv_epi8(out, dp, alphaMask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), out);
  }
  return i;
}

const bool g_hasAvx2 = __builtin_cpu_supports("avx2");

// Premultiplied source over a 32-bit destination; a == 255 skips the fade. The
// destination's fourth byte is blended like alpha, or kept when keepDstAlpha.
void Blend4Over4Sse2(BYTE* d, const BYTE* s, int n, unsigned a, bool keepDstAlpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fade = _mm_set1_epi16(static_cast<short>(a));
  const __m128i x255 = _mm_set1_epi16(255);
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = g_hasAvx2 ? Blend4Over4Avx2(d, s, n, a, keepDstAlpha) : 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
    if (a == 255) {
      const int transparent = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alphaMask), zero));
      if (transparent == 0xFFFF) continue;  // all four pixels fully transparent
    }
    __m128i slo = _mm_unpacklo_epi8(sp, zero), shi = _mm_unpackhi_epi8(sp, zero);
    if (a != 255) {
      slo = Div255x8(_mm_mullo_epi16(slo, fade));
      shi = Div255x8(_mm_mullo_epi16(shi, fade));
    }
    const __m128i nlo = _mm_sub_epi16(x255, SpreadAlpha(slo)), nhi = _mm_sub_epi16(x255, SpreadAlpha(shi));
    const __m128i dlo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(dp, zero), nlo));
    const __m128i dhi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(dp, zero), nhi));
    // Saturating pack: a source that is not truly premultiplied cannot wrap.
    __m128i out = _mm_packus_epi16(_mm_add_epi16(slo, dlo), _mm_add_epi16(shi, dhi));
    if (keepDstAlpha) out = _mm_or_si128(_mm_andnot_si128(alphaMask, out), _mm_and_si128(alphaMask, dp));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), out);
  }
  for (; i < n; ++i) {
    const BYTE* sp = s + 4 * i;
    BYTE* dp = d + 4 * i;
    const unsigned sa = a == 255 ? sp[3] : Div255(sp[3] * a);
    for (int c = 0; c < 4; ++c) {
      if (c == 3 && keepDstAlpha) break;
      const unsigned sc = c == 3 ? sa : (a == 255 ? sp[c] : Div255(sp[c] * a));
      const unsigned v = sc + Div255(dp[c] * (255 - sa));
      dp[c] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
  }
}

ORV_CLONES void Blend4Over3(BYTE* __restrict d, const BYTE* __restrict s, int n, unsigned a) {
  for (int i = 0; i < n; ++i) {
    const BYTE* sp = s + 4 * i;
    BYTE* dp = d + 3 * i;
    const unsigned sa = Div255(sp[3] * a);
    const unsigned na = 255 - sa;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = Div255(sp[c] * a) + Div255(dp[c] * na);
      dp[c] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
  }
}

ORV_CLONES void Blend4Over3Opaque(BYTE* __restrict d, const BYTE* __restrict s, int n) {
  for (int i = 0; i < n; ++i) {
    const BYTE* sp = s + 4 * i;
    BYTE* dp = d + 3 * i;
    const unsigned na = 255 - sp[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = sp[c] + Div255(dp[c] * na);
      dp[c] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace

void BlendConstantRow(BYTE* d, int db, const BYTE* s, int sb, int n, BYTE a) {
  if (a == 0 || n <= 0) return;
  if (sb == db) {
    if (a == 255) {
      std::memmove(d, s, static_cast<size_t>(n) * sb);
      if (db == 4)
        for (int i = 0; i < n; ++i) d[4 * i + 3] = 255;
      return;
    }
    // Every byte blends on its own; the fourth byte of 32-bit pixels (no alpha
    // channel here) is blended like the others, which leaves it meaningless as before.
    BlendBytes(d, s, n * sb, a);
    return;
  }
  for (int i = 0; i < n; ++i, d += db, s += sb) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<BYTE>(Div255(s[c] * a + d[c] * (255u - a)));
  }
}

void BlendPremultipliedRow(BYTE* d, int db, bool dstAlpha, const BYTE* s, int n, BYTE a) {
  if (a == 0 || n <= 0) return;
  if (db == 4) {
    Blend4Over4Sse2(d, s, n, a, !dstAlpha);
  } else {
    if (a == 255)
      Blend4Over3Opaque(d, s, n);
    else
      Blend4Over3(d, s, n, a);
  }
}

}  // namespace platform::gdi::kernels
