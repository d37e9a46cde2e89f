// A 1080p30 H.264 file played for 30 s the way the layer plays it (pictures taken at 30 fps)
// against `ffmpeg -threads 1 -i FILE -pix_fmt bgr24 -f null -` on the same file, in rounds
// that alternate which of the two runs first. Per run: CPU time, pictures later than one
// period, the frame loop's own late wake-ups and the load average. Each late picture is put
// down to one cause: its decoding and conversion took more than a period of the video thread's
// CPU (our own work), or took less but ended after its time (the thread did not get the CPU),
// or it was ready in time and the thread woke late.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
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
  int64_t lateOwnWork = 0;   // more than a period of CPU went into the picture
  int64_t lateStarved = 0;   // less, but it was ready only after its time
  int64_t lateWokeLate = 0;  // ready in time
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
  struct Ready {
    double lateMs;     // ready this long after its time (negative: before)
    double workCpuMs;  // video-thread CPU since the previous picture was ready
  };
  std::mutex lock;
  std::map<int64_t, Ready> ready;  // by time stamp
  double lastCpuMs = -1;
  PLAYBACK_HOOKS hooks;
  hooks.makeAudio = [](const WAVEFORMATEX&) { return std::make_unique<NoSound>(); };
  std::atomic<int> passes{0};
  hooks.onPassStart = [&](int n) { passes = n; };
  hooks.onPictureReady = [&](int64_t stamp, int64_t clock) {
    const double cpuMs = ThreadCpuMs();
    std::lock_guard<std::mutex> g(lock);
    if (passes.load() == 1 && lastCpuMs >= 0) ready[stamp] = Ready{(clock - stamp) / 10000.0, cpuMs - lastCpuMs};
    lastCpuMs = cpuMs;
  };
  hooks.onPicture = [&](int64_t stamp, int64_t clock) {
    if (passes.load() != 1) return;
    std::lock_guard<std::mutex> g(lock);
    ++run->pictures;
    const double lateMs = (clock - stamp) / 10000.0;
    run->maxLateMs = std::max(run->maxLateMs, lateMs);
    if (lateMs <= kPeriodMs) return;
    ++run->late;
    const auto r = ready.find(stamp);
    if (r == ready.end() || r->second.lateMs <= 0)
      ++run->lateWokeLate;
    else if (r->second.workCpuMs > kPeriodMs)
      ++run->lateOwnWork;
    else
      ++run->lateStarved;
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
  int64_t late = 0, lateOwnWork = 0, lateStarved = 0, lateWokeLate = 0, pictures = 0;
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
      lateOwnWork += run.lateOwnWork;
      lateStarved += run.lateStarved;
      lateWokeLate += run.lateWokeLate;
      pictures += run.pictures;
      maxLateMs = std::max(maxLateMs, run.maxLateMs);
      std::printf(
          "round %d (%s first): ffmpeg %.2f s CPU (load %.1f) | player %.2f s CPU (load %.1f), ratio %.2f, "
          "%lld pictures, %lld late (own work %lld, not given the CPU %lld, woke late %lld), latest %.1f ms, "
          "frame loop late %lld times (latest %.1f ms)\n",
          r + 1, r % 2 ? "player" : "ffmpeg", ff, ffmpegLoad, run.cpu, run.load, ratio.back(),
          static_cast<long long>(run.pictures), static_cast<long long>(run.late),
          static_cast<long long>(run.lateOwnWork), static_cast<long long>(run.lateStarved),
          static_cast<long long>(run.lateWokeLate), run.maxLateMs,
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
  state.counters["late_own_work"] = static_cast<double>(lateOwnWork);
  state.counters["late_no_cpu"] = static_cast<double>(lateStarved);
  state.counters["late_woke_late"] = static_cast<double>(lateWokeLate);
  state.counters["max_late_ms"] = maxLateMs;
}
BENCHMARK(BM_Play1080p30File)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
