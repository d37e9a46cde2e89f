// Per-row pixel kernels shared by the image operations.
#pragma once
#include "platform/win/types.h"

namespace platform::gdi {

// Clips a copy of w x h pixels from (xSrc, ySrc) to (xDest, yDest) against both images;
// false when nothing is left.
bool ClipCopy(int srcW, int srcH, int dstW, int dstH, int& xDest, int& yDest, int& w, int& h,
              int& xSrc, int& ySrc);

namespace kernels {

// d = (s * a + d * (255 - a)) / 255, rounded, for blue, green and red; sb/db 3 or 4 bytes.
void BlendConstantRow(BYTE* d, int db, const BYTE* s, int sb, int n, BYTE a);
// Source-over with premultiplied 32-bit source pixels and a constant alpha:
// s' = s * a / 255, d = s' + d * (255 - alpha(s')) / 255. dstAlpha: the destination's
// alpha byte is blended the same way, else left as it is.
void BlendPremultipliedRow(BYTE* d, int db, bool dstAlpha, const BYTE* s, int n, BYTE a);

}  // namespace kernels
}  // namespace platform::gdi
