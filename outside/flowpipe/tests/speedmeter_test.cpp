// The upload speed meter against acknowledgement patterns on a simulated clock, polled once a
// second as the chat window shows it (whole KB/s).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "outside/flowpipe/FlowNet.h"

namespace {

using flowpipe::Clock;
using flowpipe::SpeedMeter;

constexpr uint64_t kBurst = 65536;

// Acknowledged total after t seconds of a pattern.
struct Pattern {
  const char* name;
  std::function<uint64_t(double)> acked;
  double rate;  // KB/s the peer got
  double end;   // seconds of data
};

// Bursts of kBurst every `every` seconds from `first` on; `extra` bursts come at once with the first.
std::function<uint64_t(double)> Bursts(double first, double every, int extra = 0) {
  return [=](double t) -> uint64_t {
    if (t < first) return 0;
    return kBurst * uint64_t(1 + extra + int((t - first) / every + 1e-9));
  };
}

TEST(SpeedMeter, FollowsTheRateTheAcknowledgementsShow) {
  const Pattern cases[] = {
      {"64 KiB bursts every 1.7 s", Bursts(1.7, 1.7), 64 / 1.7, 12},
      {"64 KiB bursts every 3 s", Bursts(3.0, 3.0), 64 / 3.0, 14},
      {"two bursts at once after 3.4 s, then every 1.7 s", Bursts(3.4, 1.7, 1), 64 / 1.7, 14},
      {"steady 100 KB/s", [](double t) { return uint64_t(t * 102400); }, 100, 12},
      // the chunk framing still in the socket makes the total dip by a few bytes
      {"bursts with a dip of 2 bytes after each",
       [](double t) {
         uint64_t a = Bursts(1.7, 1.7)(t);
         double in = t - 1.7 * int(t / 1.7);
         return a > 0 && in > 0.05 && in < 0.25 ? a - 2 : a;
       },
       64 / 1.7, 12},
  };
  for (const Pattern& c : cases) {
    SCOPED_TRACE(c.name);
    SpeedMeter meter;
    const Clock::time_point t0 = Clock::now();
    std::string shown;
    std::vector<int> running;
    for (int step = 0; step <= int(c.end * 10 + 150); ++step) {
      const double t = step / 10.0;
      meter.Update(c.acked(std::min(t, c.end)), t0 + std::chrono::milliseconds(step * 100));
      if (step % 10 != 0) continue;
      const int v = int(meter.KBps());
      shown += " " + std::to_string(step / 10) + "s:" + std::to_string(v);
      if (t >= 4.0 && t <= c.end) running.push_back(v);
      if (step == int(c.end * 10 + 150)) EXPECT_EQ(v, 0) << "15 s after the data ended;" << shown;
    }
    ASSERT_FALSE(running.empty());
    for (int v : running) EXPECT_NEAR(v, c.rate, c.rate * 0.12 + 1) << shown;
  }
}

TEST(SpeedMeter, ResetStartsOver) {
  SpeedMeter meter;
  const Clock::time_point t0 = Clock::now();
  for (int s = 0; s <= 30; ++s) meter.Update(uint64_t(s) * 10240, t0 + std::chrono::milliseconds(s * 100));
  EXPECT_NEAR(meter.KBps(), 100, 5);
  meter.Reset();
  EXPECT_EQ(meter.KBps(), 0.0);
  meter.Update(0, t0 + std::chrono::seconds(4));
  meter.Update(102400, t0 + std::chrono::seconds(5));
  EXPECT_NEAR(meter.KBps(), 100, 5);
}

}  // namespace
