// GDI capture in the demo game at 1280x720: frames served per second and the game's CPU time,
// driven as the engine drives it (request, wait until served, copy out). Needs DISPLAY.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "hook/handover/FrameHandover.h"
#include "platform/window/tests/TestUtil.h"
#include "testbed/common/TempDir.h"

namespace {

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  size_t p = s.rfind(')');
  if (p == std::string::npos) return 0;
  std::istringstream f(s.substr(p + 2));
  std::string tok;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> tok; ++i) {
    if (i == 14) utime = std::stoull(tok);
    if (i == 15) stime = std::stoull(tok);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

void BM_GdiCaptureInGame(benchmark::State& state) {
  if (!getenv("ORV_BIN_DIR")) setenv("ORV_BIN_DIR", (std::string(getenv("PWD")) + "/../bin").c_str(), 1);
  testbed::TempDir tmp;
  wtest::Demo demo;
  if (!demo.Start(tmp.file("demo.log"), {"--width", "1280", "--height", "720", "--fps", "60"})) {
    state.SkipWithError("demo game did not start (DISPLAY?)");
    return;
  }
  if (!WH_Install(demo.hwnd)) {
    state.SkipWithError("install failed");
    return;
  }
  int v[6];
  if (!wtest::WaitFor([&] { return GetGameBackBufInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == TRUE; })) {
    state.SkipWithError("no frame description");
    WH_Uninstall();
    return;
  }
  GAME_BACKBUF_INFO d{v[0], v[1], v[2], v[3], v[4], v[5]};
  glint::CGameFrameSource src;
  src.Open(GetShareMemoryUse(), d);
  std::vector<uint8_t> bits(static_cast<size_t>(d.nBackBufWidth) * 3 * d.nBackBufHeight);
  glint::Image24 img{bits.data(), d.nBackBufWidth, d.nBackBufHeight, d.nBackBufWidth * 3};
  HOOK_SHARED_STATE& st = glint::MapSharedBlock(glint::SharedBlockName())->state;
  // The game alone first, for comparison.
  double idle0 = ProcessCpuSeconds(demo.pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  state.counters["game_cpu_pct_without_requests"] = 100.0 * (ProcessCpuSeconds(demo.pid) - idle0);
  double cpu0 = ProcessCpuSeconds(demo.pid);
  auto t0 = std::chrono::steady_clock::now();
  int64_t served = 0;
  for (auto _ : state) {
    CaptureGameFrame(1);
    for (int i = 0; i < 4000 && glint::Load(st.bCaptureFrame); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    if (glint::Load(st.bCaptureFrame) == 0) ++served;
    src.CopyData(img);
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = ProcessCpuSeconds(demo.pid) - cpu0;
  state.counters["game_cpu_pct"] = 100.0 * cpu / secs;
  state.counters["frames_per_s"] = served / secs;
  WH_Uninstall();
}
}  // namespace

BENCHMARK(BM_GdiCaptureInGame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();
