// One look of the game watch (timer 100, every 500 ms on the UI thread): this user's processes
// read from /proc and matched against the watch list.
#include <benchmark/benchmark.h>

#include "app/core/GameWatch.h"

static void BM_GameWatchLook(benchmark::State& state) {
  const std::vector<std::string> watch = {"orv_d3d9_demo", "GdiGame", "cs2", "dota2"};
  for (auto _ : state) benchmark::DoNotOptimize(ScanForWatchedGame(watch));
}
BENCHMARK(BM_GameWatchLook)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
