// How much of a block of 16-bit mono sound is one frequency (Goertzel).
#pragma once
#include <cmath>
#include <cstddef>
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

// As MeasureTone, over blocks of `blockSamples` one by one, the shares weighted by each block's
// energy: a jump of the tone's phase (a gap the sound server left on a busy machine) costs
// one block, where over the whole it would cancel part of the tone.
inline ToneMeasure MeasureToneInBlocks(const std::vector<int16_t>& mono, double rate, double freq,
                                       size_t blockSamples) {
  double weighted = 0, energy = 0;
  for (size_t at = 0; at + blockSamples <= mono.size(); at += blockSamples) {
    const std::vector<int16_t> block(mono.begin() + static_cast<std::ptrdiff_t>(at),
                                     mono.begin() + static_cast<std::ptrdiff_t>(at + blockSamples));
    const ToneMeasure m = MeasureTone(block, rate, freq);
    const double e = m.rms * m.rms * static_cast<double>(blockSamples);
    weighted += m.share * e;
    energy += e;
  }
  ToneMeasure all = MeasureTone(mono, rate, freq);
  all.share = energy > 0 ? weighted / energy : 0;
  return all;
}

}  // namespace videotest
