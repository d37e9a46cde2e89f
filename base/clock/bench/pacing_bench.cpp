// Paces 300 frames at 30 fps on the real clock and reports how late each frame came
// against its due time (start + n / 30 s): median and worst, in microseconds.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"

namespace {

LONGLONG NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void BM_FramePacing30Fps(benchmark::State& state) {
  const int kFrames = 300;
  const int kRate = 30;
  std::vector<double> lateUs;
  for (auto _ : state) {
    lateUs.clear();
    lateUs.reserve(kFrames);
    CAppLog quiet;
    CFramePacer pacer("Bench::Pacing", nullptr, &quiet);
    std::atomic<bool> stop{false};
    int n = 0;
    pacer.Run(
        stop, [] { return kRate; },
        [&] {
          const LONGLONG due = pacer.Timer().m_llStart + static_cast<LONGLONG>(n) * 1000000000LL / kRate;
          lateUs.push_back(static_cast<double>(NowNs() - due) / 1000.0);
          if (++n == kFrames) stop = true;
        });
  }
  std::vector<double> sorted = lateUs;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double worst = sorted.back();
  const double p99 = sorted[sorted.size() * 99 / 100];
  state.counters["median_late_us"] = median;
  state.counters["p99_late_us"] = p99;
  state.counters["worst_late_us"] = worst;
  state.counters["frames"] = static_cast<double>(lateUs.size());
  std::printf("paced %zu frames at %d fps: lateness median %.1f us, p99 %.1f us, worst %.1f us\n", lateUs.size(),
              kRate, median, p99, worst);
}
BENCHMARK(BM_FramePacing30Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
