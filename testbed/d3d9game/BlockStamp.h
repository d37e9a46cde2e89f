// The frame number that the Direct3D demo game paints into each frame: a row of 32 square
// blocks along the bottom-left of the presented area. Blocks 0 and 1 are a white-black marker,
// blocks 2 to 25 the number's 24 bits (most significant first, white = 1), the rest black.
#pragma once
#include <algorithm>
#include <cstdint>

namespace testbed {

constexpr int kBlockStampBlocks = 32;
constexpr int kBlockStampBits = 24;

// Block edge in pixels for a presented area of the given width.
inline int BlockStampSize(int width) { return std::clamp(width / 40, 4, 16); }

// Calls fill(x, y, w, h, white) for every block of the stamp of `frame` in an area of
// width x height whose top-left corner is (0, 0).
template <class Fill>
void PaintBlockStamp(uint32_t frame, int width, int height, Fill fill) {
  const int b = BlockStampSize(width);
  const int y = height - b;
  for (int i = 0; i < kBlockStampBlocks; ++i) {
    bool white = false;
    if (i == 0) white = true;
    else if (i >= 2 && i < 2 + kBlockStampBits) white = (frame >> (kBlockStampBits - 1 - (i - 2))) & 1;
    fill(i * b, y, b, b, white);
  }
}

// Reads the stamp from pixels in blue, green, red order (3 or 4 bytes each), rows `pitch`
// bytes apart from the top row (a negative pitch reads a bottom-up picture from its top row).
// -1 when the marker is not there.
inline int64_t ReadBlockStamp(const uint8_t* top, long pitch, int bytesPerPixel, int width, int height) {
  const int b = BlockStampSize(width);
  if (width < kBlockStampBlocks * b || height < b) return -1;
  const int cy = height - b + b / 2;
  auto white = [&](int i, bool* sure) {
    const uint8_t* p = top + cy * pitch + static_cast<long>(i * b + b / 2) * bytesPerPixel;
    const int g = p[1];
    *sure = g < 64 || g > 192;
    return g > 127;
  };
  bool sure = false;
  if (!white(0, &sure) || !sure || white(1, &sure) || !sure) return -1;
  int64_t n = 0;
  for (int i = 0; i < kBlockStampBits; ++i) {
    const bool bit = white(2 + i, &sure);
    if (!sure) return -1;
    n = (n << 1) | (bit ? 1 : 0);
  }
  return n;
}

}  // namespace testbed
