// Timed runs of the Direct3D demo game at full speed: without the hook, and hooked with a
// frame request pending at every present (capture, hand-over and overlay in every frame). The
// added time per frame is the time spent inside the replaced Present. Needs DISPLAY.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"

extern char** environ;

namespace {

struct Stats {
  double fps = 0, cpu = 0;
};

// Runs the demo for `seconds` at full speed; hooked: installs the hook and keeps a request
// pending. Reads the demo's --stats line.
bool RunDemo(int w, int h, bool hooked, double seconds, Stats* out) {
  testbed::TempDir tmp;
  const std::string title = "dx9 bench " + std::to_string(getpid()) + (hooked ? "h" : "p") + std::to_string(w);
  std::string self(4096, 0);
  self.resize(std::max<ssize_t>(readlink("/proc/self/exe", self.data(), self.size()), 0));
  const std::string bin = (getenv("ORV_BIN_DIR") ? std::string(getenv("ORV_BIN_DIR"))
                                                 : self.substr(0, self.rfind('/')) + "/../bin") + "/orv_d3d9_demo";
  const std::string log = tmp.file("stats.txt");
  std::vector<std::string> args = {bin, "--width", std::to_string(w), "--height", std::to_string(h), "--fps", "0",
                                   "--seconds", std::to_string(seconds + (hooked ? 1.0 : 0.0)), "--title", title,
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
  std::atomic<bool> stop{false};
  std::thread requester;
  if (hooked) {
    HWND hwnd = 0;
    for (int i = 0; i < 200 && !(hwnd = platform::FindWindow("OrvD3D9Demo", title)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (hwnd && WH_Install(hwnd)) {
      requester = std::thread([&] {
        while (!stop) {
          CaptureGameFrame(1);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  stop = true;
  if (requester.joinable()) requester.join();
  if (hooked) WH_Uninstall();
  std::ifstream f(log);
  std::string line;
  while (std::getline(f, line)) {
    long frames = 0;
    double secs = 0;
    if (std::sscanf(line.c_str(), "frames=%ld seconds=%lf fps=%lf cpu=%lf", &frames, &secs, &out->fps, &out->cpu) == 4)
      return true;
  }
  return false;
}

void BM_DemoFrameWithCapture(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("needs DISPLAY");
    return;
  }
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Stats plain, hooked;
  for (auto _ : state) {
    if (!RunDemo(w, h, false, 3.0, &plain) || !RunDemo(w, h, true, 3.0, &hooked)) {
      state.SkipWithError("demo run failed");
      return;
    }
  }
  state.counters["fps_plain"] = plain.fps;
  state.counters["fps_hooked"] = hooked.fps;
  state.counters["cpu_plain_pct"] = plain.cpu;
  state.counters["cpu_hooked_pct"] = hooked.cpu;
  if (plain.fps > 0 && hooked.fps > 0) state.counters["us_in_present"] = 1e6 / hooked.fps - 1e6 / plain.fps;
}

BENCHMARK(BM_DemoFrameWithCapture)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
