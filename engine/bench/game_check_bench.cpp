// The game layer's check thread walks the process list every 500 ms while it searches, and asks
// for the game's pid every 100 ms while it watches: the list alone, a whole search check (with
// its pause after every entry, so CPU time and wall time differ) and the exit test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "engine/layers/GameManager.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/window/surface.h"

static void BM_ListProcesses(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) n = platform::ListProcesses().size();
  state.counters["processes"] = static_cast<double>(n);
}
BENCHMARK(BM_ListProcesses)->Unit(benchmark::kMillisecond);

// The encoder asks every 200 ms whether the program still runs.
static void BM_FindProcessByName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::FindProcessByName("OrvLive.exe"));
}
BENCHMARK(BM_FindProcessByName)->Unit(benchmark::kMillisecond);

// One search check for a game that is not running (the whole list is walked).
static void BM_SearchCheck(benchmark::State& state) {
  platform::SurfaceInfo surface;
  surface.screenRect = surface.clientRect = RECT{0, 0, 640, 360};
  GAMESOURCEINFO info{};
  info.hBgWnd = platform::RegisterSurface(surface);
  info.hLayerWnd = platform::RegisterSurface(surface);
  platform::WStrCopy(info.szGameName, 30, u"Quilsta D3D9 Demo");
  CGameManager layer;
  if (layer.SetInfo(&info) != 0) state.SkipWithError("record refused");
  int bReady = 0, bFound = 0;
  for (auto _ : state) benchmark::DoNotOptimize(layer.CheckGameRunningAndShowWindow(&bReady, &bFound));
}
BENCHMARK(BM_SearchCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_IsProcessExited(benchmark::State& state) {
  CGameManager layer;
  const DWORD pid = static_cast<DWORD>(getpid());
  for (auto _ : state) benchmark::DoNotOptimize(layer.IsProcessExited(pid));
}
BENCHMARK(BM_IsProcessExited);

BENCHMARK_MAIN();
