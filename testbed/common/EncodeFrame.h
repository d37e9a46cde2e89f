// Reads pixels of the engine's shared encode frame ("ShareEncodeRGB24": BGR rows, the bottom row
// first, 16:9) from outside the program, as the encoder sees it. Needs base_shm.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>

#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"

namespace testbed {

// RGB of the pixel at a share of the width from the left and of the height from the bottom;
// {-1, -1, -1} while there is no frame.
inline std::array<int, 3> EncodePixel(double fromLeft, double fromBottom) {
  CSharedMemory probe(kShareEncodeRGB24, 3, TRUE, FALSE);
  if (!probe.Create()) return {-1, -1, -1};
  const uint64_t bytes = probe.GetCurrentSize();
  probe.Close();
  const int w = static_cast<int>(std::lround(std::sqrt(static_cast<double>(bytes) / 3.0 * 16.0 / 9.0)));
  const int h = w * 9 / 16;
  if (w <= 0 || static_cast<uint64_t>(w) * h * 3 != bytes) return {-1, -1, -1};
  CSharedMemory block(kShareEncodeRGB24, static_cast<DWORD>(bytes), TRUE, FALSE);
  const auto* p = static_cast<const uint8_t*>(block.Create());
  if (!p || !block.Lock(2000)) return {-1, -1, -1};
  const size_t o = (static_cast<size_t>(fromBottom * h) * w + static_cast<size_t>(fromLeft * w)) * 3;
  const std::array<int, 3> rgb{p[o + 2], p[o + 1], p[o]};
  block.Unlock();
  return rgb;
}

// Each channel within tol of rgb.
inline bool NearRgb(const std::array<int, 3>& p, const int (&rgb)[3], int tol = 30) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < 0 || std::abs(p[i] - rgb[i]) > tol) return false;
  return true;
}

}  // namespace testbed
