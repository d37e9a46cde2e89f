// The game layer's cost. BM_GameLayerFrame: the engine's CPU per game frame with the frame
// thread at 30 fps over a 32-bit frame block (what a hooked game hands over), against one copy
// of the same block into a picture of the same size. BM_DemoWithGameLayer: the Direct3D demo
// at full speed, alone and captured by the layer (needs DISPLAY). Both use the default hook
// state block and the fixed frame block names: run them in a private /dev/shm.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/shm/SharedMemory.h"
#include "engine/tests/support/GameEnv.h"
#include "testbed/common/RunTool.h"

using namespace enginetest;

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_GameLayerFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const GAME_BACKBUF_INFO d{w, h, w, h, 32, 21};
  // The game's side: a block with a frame in it and its description.
  CSharedMemory block("SharedMemory0", static_cast<DWORD>(glint::FrameBlockSize(d)));
  if (!block.Create()) {
    state.SkipWithError("no frame block");
    return;
  }
  auto* p = static_cast<uint8_t*>(block.GetBuffer());
  for (size_t i = 0; i < glint::FrameBlockSize(d); ++i) p[i] = static_cast<uint8_t>(i * 7);
  PublishDescription(d);

  // The reference: one copy of the block into a picture of the same size, once per frame at
  // 30 fps like the layer (copies back to back find everything in the caches: also reported).
  double refPerCopy = 0, refHotPerCopy = 0;
  {
    glint::CGameFrameSource src;
    std::vector<uint8_t> bits(static_cast<size_t>(w) * 3 * h);
    glint::Image24 img{bits.data(), w, h, w * 3};
    if (src.Open(0, d) != 0) {
      state.SkipWithError("reference open failed");
      return;
    }
    src.CopyData(img);
    const int n = 60;
    const double t0 = ThreadCpuSeconds();
    for (int i = 0; i < n; ++i) src.CopyData(img);
    refHotPerCopy = (ThreadCpuSeconds() - t0) / n;
    const int paced = 90;
    double cpu = 0;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < paced; ++i) {
      next += std::chrono::microseconds(1000000 / 30);
      std::this_thread::sleep_until(next);
      const double c0 = ThreadCpuSeconds();
      src.CopyData(img);
      cpu += ThreadCpuSeconds() - c0;
    }
    refPerCopy = cpu / paced;
  }

  SetSettings(4, w >= 1920 ? 5 : 4);  // 30 fps; the picture is the block's size
  GameLayerScene scene;
  if (!scene.Start(u"Benchmark Game")) {
    state.SkipWithError("layer did not start");
    return;
  }
  scene.layer.SetKeepHook(TRUE);  // the block above stands for the hooked game
  scene.layer.SetGameTarget(getpid(), "bench", scene.bg.Hwnd());
  if (scene.layer.StartCapture() != 0 || !scene.layer.IsHookMode()) {
    state.SkipWithError("capture did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = 0, secs = 0;
  unsigned frames = 0;
  for (auto _ : state) {
    const unsigned f0 = scene.layer.FramesProduced();
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    cpu = ProcessCpuSeconds() - c0;
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames = scene.layer.FramesProduced() - f0;
  }
  scene.layer.StopCaptureGame();
  glint::Store(HookState().bBackBufInfoValid, 0);
  const double perFrame = frames ? cpu / frames : 0;
  state.counters["fps"] = frames / secs;
  state.counters["engine_us_per_frame"] = perFrame * 1e6;
  state.counters["reference_us_per_copy"] = refPerCopy * 1e6;
  state.counters["reference_hot_us_per_copy"] = refHotPerCopy * 1e6;
  state.counters["ratio"] = refPerCopy > 0 ? perFrame / refPerCopy : 0;
  state.counters["engine_cpu_pct"] = 100.0 * cpu / secs;
}

BENCHMARK(BM_GameLayerFrame)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond);

// Runs the demo at full speed for `seconds`, captured by a game layer when `captured`; reads
// its --stats line.
bool RunDemo(int w, int h, bool captured, double seconds, double* fps) {
  const std::string title = "game bench " + std::to_string(getpid()) + (captured ? "c" : "p") + std::to_string(w);
  std::string out;
  std::thread demo([&] {
    testbed::RunTool({BinPath("orv_d3d9_demo"), "--width", std::to_string(w), "--height", std::to_string(h), "--fps",
                      "0", "--seconds", std::to_string(seconds + (captured ? 1.5 : 0.0)), "--title", title, "--stats"},
                     &out);
  });
  if (captured) {
    GameLayerScene scene;
    GameProcess g;
    if (WaitFor([&] { return (g.hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 5000)) {
      DWORD pid = 0;
      platform::GetWindowThreadProcessId(g.hwnd, &pid);
      g.pid = static_cast<pid_t>(pid);
      g.exe = platform::ProcessImageName(g.pid);
      if (scene.Start(u"Benchmark Game")) scene.Capture(g);
      WaitFor([&] { return !platform::IsProcessRunning(g.pid); }, static_cast<int>(seconds * 1000) + 5000);
    }
    g.pid = -1;  // ends by itself
    scene.layer.StopCaptureGame();
  }
  demo.join();
  long frames = 0;
  double secs = 0, cpu = 0;
  const size_t at = out.find("frames=");
  return at != std::string::npos &&
         std::sscanf(out.c_str() + at, "frames=%ld seconds=%lf fps=%lf cpu=%lf", &frames, &secs, fps, &cpu) == 4;
}

void BM_DemoWithGameLayer(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs DISPLAY");
    return;
  }
  SetSettings(4, 4);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  double plain = 0, captured = 0;
  for (auto _ : state) {
    if (!RunDemo(w, h, false, 3.0, &plain) || !RunDemo(w, h, true, 3.0, &captured)) {
      state.SkipWithError("demo run failed");
      return;
    }
  }
  state.counters["fps_plain"] = plain;
  state.counters["fps_captured"] = captured;
  if (plain > 0) state.counters["loss_pct"] = 100.0 * (plain - captured) / plain;
}

BENCHMARK(BM_DemoWithGameLayer)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The program and test folders beside this one (build/bench -> build/bin, build/tests).
  const std::string here = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
  setenv("ORV_BIN_DIR", (here + "/bin").c_str(), 0);
  setenv("ORV_TEST_DIR", (here + "/tests").c_str(), 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
