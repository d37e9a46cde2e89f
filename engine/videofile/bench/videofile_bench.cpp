// A 1080p30 H.264 file played for 30 s the way the layer plays it (pictures taken at 30 fps)
// against `ffmpeg -threads 1 -i FILE -pix_fmt bgr24 -f null -` on the same file, in rounds
// that alternate which of the two runs first. Per run: CPU time, pictures later than one
// period, the frame loop's own late wake-ups (a sign of machine load) and the load average.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/videofile/VideoFilePlayback.h"
#include "engine/videofile/tests/MediaFiles.h"
#include "platform/gdi/image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSeconds = 30;
constexpr double kPeriodMs = 1000.0 / 30;

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct NoSound : IPlaybackAudio {
  int Run() override { return 0; }
  int Stop() override { return 0; }
  int DeliverFrame(const AUDIO_SAMPLES* s) override { return s ? 0 : -7; }
};

struct PlayerRun {
  double cpu = 0;
  int64_t pictures = 0;
  int64_t late = 0;
  double maxLateMs = 0;
  int64_t loopLate = 0;  // frame-loop wake-ups more than one period after their time
  double loopMaxLateMs = 0;
  double load = 0;
};

double FfmpegRun(const std::string& file, double* load) {
  *load = LoadAverage();
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  testbed::RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", file, "-pix_fmt", "bgr24", "-f",
                    "null", "-"});
  return CpuSeconds(RUSAGE_CHILDREN) - c0;
}

// One pass through the file; false when the player did not start.
bool PlayOnce(const std::string& file, PlayerRun* run) {
  std::mutex lock;
  PLAYBACK_HOOKS hooks;
  hooks.makeAudio = [](const WAVEFORMATEX&) { return std::make_unique<NoSound>(); };
  std::atomic<int> passes{0};
  hooks.onPassStart = [&](int n) { passes = n; };
  hooks.onPicture = [&](int64_t stamp, int64_t clock) {
    if (passes.load() != 1) return;
    std::lock_guard<std::mutex> g(lock);
    ++run->pictures;
    const double lateMs = (clock - stamp) / 10000.0;
    run->maxLateMs = std::max(run->maxLateMs, lateMs);
    if (lateMs > kPeriodMs) ++run->late;
  };
  run->load = LoadAverage();
  const double s0 = CpuSeconds(RUSAGE_SELF);
  {
    CVideoFilePlayback player(file.c_str(), hooks);
    if (player.Start() != 0) return false;
    CImage image;
    image.Create(1920, 1080, 24);
    // The layer's frame thread: the current picture at 30 fps until the pass ends.
    auto next = Clock::now();
    const auto end = next + std::chrono::seconds(kSeconds + 4);
    while (passes.load() < 2 && Clock::now() < end) {
      player.GetFrame(image.GetBitmapMemory(), static_cast<unsigned>(image.GetBitmapSize()));
      next += std::chrono::microseconds(33333);
      std::this_thread::sleep_until(next);
      const double overMs = std::chrono::duration<double, std::milli>(Clock::now() - next).count();
      run->loopMaxLateMs = std::max(run->loopMaxLateMs, overMs);
      if (overMs > kPeriodMs) ++run->loopLate;
    }
  }
  run->cpu = CpuSeconds(RUSAGE_SELF) - s0;
  return true;
}

struct Spread {
  double min, median, max;
};
Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

void BM_Play1080p30File(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  testbed::TempDir dir;
  const std::string file = videotest::MakeMedia(
      dir, "hd.mp4",
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
       "-t", std::to_string(kSeconds), "-c:v", "libx264", "-preset", "veryfast", "-b:v", "4M", "-pix_fmt", "yuv420p",
       "-c:a", "aac"});
  if (file.empty()) {
    state.SkipWithError("ffmpeg could not make the file");
    return;
  }
  std::vector<double> ffmpegCpu, playerCpu, ratio;
  int64_t late = 0, pictures = 0;
  double maxLateMs = 0;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      PlayerRun run;
      double ffmpegLoad = 0, ff = 0;
      // Odd rounds run the player first, so that neither side always meets the same load.
      if (r % 2 == 0) ff = FfmpegRun(file, &ffmpegLoad);
      if (!PlayOnce(file, &run)) {
        state.SkipWithError("the player did not start");
        return;
      }
      if (r % 2 == 1) ff = FfmpegRun(file, &ffmpegLoad);
      ffmpegCpu.push_back(ff);
      playerCpu.push_back(run.cpu);
      ratio.push_back(ff > 0 ? run.cpu / ff : 0);
      late += run.late;
      pictures += run.pictures;
      maxLateMs = std::max(maxLateMs, run.maxLateMs);
      std::printf(
          "round %d (%s first): ffmpeg %.2f s CPU (load %.1f) | player %.2f s CPU (load %.1f), ratio %.2f, "
          "%lld pictures, %lld late, latest %.1f ms, frame loop late %lld times (latest %.1f ms)\n",
          r + 1, r % 2 ? "player" : "ffmpeg", ff, ffmpegLoad, run.cpu, run.load, ratio.back(),
          static_cast<long long>(run.pictures), static_cast<long long>(run.late), run.maxLateMs,
          static_cast<long long>(run.loopLate), run.loopMaxLateMs);
      std::fflush(stdout);
    }
  }
  const Spread f = SpreadOf(ffmpegCpu), p = SpreadOf(playerCpu), q = SpreadOf(ratio);
  state.counters["ffmpeg_cpu_min"] = f.min;
  state.counters["ffmpeg_cpu_med"] = f.median;
  state.counters["ffmpeg_cpu_max"] = f.max;
  state.counters["player_cpu_min"] = p.min;
  state.counters["player_cpu_med"] = p.median;
  state.counters["player_cpu_max"] = p.max;
  state.counters["ratio_min"] = q.min;
  state.counters["ratio_med"] = q.median;
  state.counters["ratio_max"] = q.max;
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["late_pictures"] = static_cast<double>(late);
  state.counters["max_late_ms"] = maxLateMs;
}
BENCHMARK(BM_Play1080p30File)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
