// Blend kernels: written as plain loops over independent bytes so that the compiler
// vectorises them; AVX2 and baseline builds are chosen at load time.
#include "platform/gdi/kernels.h"

#include <cstring>

#define ORV_CLONES __attribute__((target_clones("avx2", "default")))

namespace platform::gdi::kernels {
namespace {

// Exact round(x / 255) for 0 <= x <= 255 * 255.
inline unsigned Div255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

ORV_CLONES void BlendBytes(BYTE* __restrict d, const BYTE* __restrict s, int n, unsigned a) {
  const unsigned na = 255 - a;
  for (int i = 0; i < n; ++i) d[i] = static_cast<BYTE>(Div255(s[i] * a + d[i] * na));
}

ORV_CLONES void Blend4Over4(BYTE* __restrict d, const BYTE* __restrict s, int n, unsigned a,
                            bool dstAlpha) {
  for (int i = 0; i < n; ++i) {
    const BYTE* sp = s + 4 * i;
    BYTE* dp = d + 4 * i;
    const unsigned sa = Div255(sp[3] * a);
    const unsigned na = 255 - sa;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = Div255(sp[c] * a) + Div255(dp[c] * na);
      dp[c] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
    if (dstAlpha) dp[3] = static_cast<BYTE>(sa + Div255(dp[3] * na));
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

ORV_CLONES void Blend4Over4Opaque(BYTE* __restrict d, const BYTE* __restrict s, int n,
                                  bool dstAlpha) {
  for (int i = 0; i < n; ++i) {
    const BYTE* sp = s + 4 * i;
    BYTE* dp = d + 4 * i;
    const unsigned na = 255 - sp[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = sp[c] + Div255(dp[c] * na);
      dp[c] = static_cast<BYTE>(v > 255 ? 255 : v);
    }
    if (dstAlpha) dp[3] = static_cast<BYTE>(sp[3] + Div255(dp[3] * na));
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
    if (a == 255)
      Blend4Over4Opaque(d, s, n, dstAlpha);
    else
      Blend4Over4(d, s, n, a, dstAlpha);
  } else {
    if (a == 255)
      Blend4Over3Opaque(d, s, n);
    else
      Blend4Over3(d, s, n, a);
  }
}

}  // namespace platform::gdi::kernels
