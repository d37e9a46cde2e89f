// The frame number painted into a frame of the demo games: 32 cells of 8 x 8 pixels along the
// top-left edge, most significant bit first, white for 1 and black for 0.
#pragma once
#include <cstdint>

namespace testbed {

constexpr int kStampCell = 8;
constexpr int kStampBits = 32;
constexpr int kStampWidth = kStampCell * kStampBits;

// Paints the stamp into a top-down picture (bytesPerPixel 3 or 4, BGR order).
inline void WriteFrameStamp(uint8_t* topRow, int stride, int bytesPerPixel, int width, int height, uint32_t frame) {
  for (int y = 0; y < kStampCell && y < height; ++y) {
    uint8_t* row = topRow + static_cast<intptr_t>(y) * stride;
    for (int x = 0; x < kStampWidth && x < width; ++x) {
      bool bit = (frame >> (kStampBits - 1 - x / kStampCell)) & 1u;
      uint8_t v = bit ? 255 : 0;
      row[x * bytesPerPixel + 0] = row[x * bytesPerPixel + 1] = row[x * bytesPerPixel + 2] = v;
    }
  }
}

// Reads it back from the centres of the cells. rowStep may be negative (bottom-up pictures:
// pass the address of the top row and minus the stride).
inline uint32_t ReadFrameStamp(const uint8_t* topRow, intptr_t rowStep, int bytesPerPixel) {
  uint32_t frame = 0;
  const uint8_t* row = topRow + rowStep * (kStampCell / 2);
  for (int i = 0; i < kStampBits; ++i) {
    const uint8_t* p = row + (i * kStampCell + kStampCell / 2) * bytesPerPixel;
    frame = (frame << 1) | ((p[0] + p[1] + p[2]) > 3 * 128 ? 1u : 0u);
  }
  return frame;
}

}  // namespace testbed
