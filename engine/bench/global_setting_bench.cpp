// Every frame thread of the engine copies the global settings once per frame: the copy out
// under the settings lock, alone and with several frame threads at once.
#include <benchmark/benchmark.h>

#include "engine/GlobalSetting.h"

static void BM_GetGlobalSetting(benchmark::State& state) {
  GLOBALSETTING s{};
  for (auto _ : state) {
    GetGlobalSetting(&s);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof(s)));
}
BENCHMARK(BM_GetGlobalSetting)->Threads(1)->Threads(6)->UseRealTime();

// The settings page storing new values while six frame threads read.
static void BM_GetWhileUpdating(benchmark::State& state) {
  GLOBALSETTING s{};
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      s.VideoSetting.Resolution = (s.VideoSetting.Resolution + 1) % 6;
      SetGlobalSetting(s);
    } else {
      GetGlobalSetting(&s);
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_GetWhileUpdating)->Threads(7)->UseRealTime();

BENCHMARK_MAIN();
