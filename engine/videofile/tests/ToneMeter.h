// How much of a block of 16-bit mono sound is one frequency (Goertzel).
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

namespace videotest {

struct ToneMeasure {
  double share = 0;  // share of the block's energy at the frequency, 0..1
  double rms = 0;
};

inline ToneMeasure MeasureTone(const std::vector<int16_t>& mono, double rate, double freq) {
  const double k = 2 * std::cos(2 * M_PI * freq / rate);
  double s1 = 0, s2 = 0, energy = 0;
  for (int16_t v : mono) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += double(v) * v;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;  // |X(f)|^2
  const double n = static_cast<double>(mono.size());
  ToneMeasure m;
  m.share = energy > 0 ? 2 * power / (n * energy) : 0;
  m.rms = n > 0 ? std::sqrt(energy / n) : 0;
  return m;
}

}  // namespace videotest
