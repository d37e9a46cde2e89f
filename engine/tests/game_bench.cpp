// The game layer's cost. BM_GameLayerFrame: the engine's CPU per game frame with the frame
// thread at 30 fps over a 32-bit frame block (what a hooked game hands over), against one copy
// of the same block into a picture of the same size. BM_DemoWithGameLayer: the Direct3D demo
// at full speed, alone and captured by the layer (needs DISPLAY).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/shm/SharedMemory.h"
#include "engine/tests/support/GameEnv.h"

extern char** environ;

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

void PrivateHookState() {
  static bool once = [] {
    setenv("ORV_GLINT32_STATE", ("engine_game_bench-" + std::to_string(getpid())).c_str(), 1);
    return true;
  }();
  (void)once;
}

void BM_GameLayerFrame(benchmark::State& state) {
  PrivateHookState();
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
  HookState().BackBufInfo = d;
  glint::Store(HookState().nShareMemoryUse, 0);
  glint::Store(HookState().bBackBufInfoValid, 1);

  // The reference: one copy of the block into a picture of the same size.
  double refPerCopy = 0;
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
    refPerCopy = (ThreadCpuSeconds() - t0) / n;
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
  state.counters["ratio"] = refPerCopy > 0 ? perFrame / refPerCopy : 0;
  state.counters["engine_cpu_pct"] = 100.0 * cpu / secs;
}

BENCHMARK(BM_GameLayerFrame)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond);

// Runs the demo at full speed for `seconds`, captured by a game layer when `captured`; reads
// its --stats line.
bool RunDemo(int w, int h, bool captured, double seconds, double* fps) {
  testbed::TempDir tmp;
  const std::string title = "game bench " + std::to_string(getpid()) + (captured ? "c" : "p") + std::to_string(w);
  const std::string log = tmp.file("stats.txt");
  std::string bin = BinPath("orv_d3d9_demo");
  std::vector<std::string> args = {bin, "--width", std::to_string(w), "--height", std::to_string(h), "--fps", "0",
                                   "--seconds", std::to_string(seconds + (captured ? 1.5 : 0.0)), "--title", title,
                                   "--stats"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  {
    GameLayerScene scene;
    if (captured) {
      HWND hwnd = 0;
      WaitFor([&] { return (hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 5000);
      GameProcess g;
      g.pid = pid;
      g.hwnd = hwnd;
      g.exe = platform::ProcessImageName(pid);
      if (hwnd && scene.Start(u"Benchmark Game")) scene.Capture(g);
      g.pid = -1;  // waited for below
    }
    int status = 0;
    waitpid(pid, &status, 0);
    scene.layer.StopCaptureGame();
  }
  std::ifstream f(log);
  std::string line;
  while (std::getline(f, line)) {
    long frames = 0;
    double secs = 0, cpu = 0;
    if (std::sscanf(line.c_str(), "frames=%ld seconds=%lf fps=%lf cpu=%lf", &frames, &secs, fps, &cpu) == 4)
      return true;
  }
  return false;
}

void BM_DemoWithGameLayer(benchmark::State& state) {
  PrivateHookState();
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

BENCHMARK_MAIN();
