// A 1080p30 H.264 file played for 30 s the way the layer plays it (pictures taken at 30 fps)
// against `ffmpeg -threads 1 -i FILE -pix_fmt bgr24 -f null -` on the same file, in rounds
// that alternate which of the two runs first. Per run: CPU time, pictures later than one
// period, the frame loop's own late wake-ups and the load average. A witness thread that wakes
// every 2 ms tells late pictures during which the process was held off the CPU (machine load)
// from those late without such a stall (our own work).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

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
  int64_t lateUnstalled = 0;  // late pictures with no stall of the witness over their lateness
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

// Wakes every 2 ms and keeps, per 10 ms of its run, the longest it overslept.
class StallWitness {
 public:
  StallWitness() : m_start(Clock::now()), m_thread([this] { Run(); }) {}
  ~StallWitness() { Stop(); }
  // Ends the thread; its own CPU time (s), not the player's.
  double Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_cpu;
  }
  // The longest stall (ms) seen between two instants.
  double LongestStall(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> g(m_lock);
    double most = 0;
    for (size_t i = Slot(from); i <= Slot(to) && i < m_slots.size(); ++i) most = std::max(most, m_slots[i]);
    return most;
  }

 private:
  size_t Slot(Clock::time_point t) const {
    return t <= m_start ? 0 : static_cast<size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t - m_start).count() / 10);
  }
  void Run() {
    while (!m_stop) {
      const auto due = Clock::now() + std::chrono::milliseconds(2);
      std::this_thread::sleep_until(due);
      const auto now = Clock::now();
      const double overMs = std::chrono::duration<double, std::milli>(now - due).count();
      std::lock_guard<std::mutex> g(m_lock);
      // The stall covers every slot from the time the wake-up was due.
      for (size_t i = Slot(due); i <= Slot(now); ++i) {
        if (i >= m_slots.size()) m_slots.resize(i + 1, 0);
        m_slots[i] = std::max(m_slots[i], overMs);
      }
    }
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    m_cpu = ts.tv_sec + ts.tv_nsec / 1e9;
  }
  const Clock::time_point m_start;
  std::mutex m_lock;
  std::vector<double> m_slots;
  std::atomic<bool> m_stop{false};
  double m_cpu = 0;
  std::thread m_thread;
};

// One pass through the file; false when the player did not start.
bool PlayOnce(const std::string& file, PlayerRun* run) {
  std::mutex lock;
  StallWitness witness;
  std::vector<std::pair<Clock::time_point, double>> latePictures;  // when shown, how late (ms)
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
    if (lateMs > kPeriodMs) latePictures.emplace_back(Clock::now(), lateMs);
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
  const double witnessCpu = witness.Stop();
  run->cpu = CpuSeconds(RUSAGE_SELF) - s0 - witnessCpu;
  run->late = static_cast<int64_t>(latePictures.size());
  // Held off the CPU for at least the part of the lateness beyond one period: load.
  for (const auto& [shown, lateMs] : latePictures) {
    const auto since = shown - std::chrono::microseconds(static_cast<int64_t>(lateMs * 1000));
    if (witness.LongestStall(since, shown) < lateMs - kPeriodMs) ++run->lateUnstalled;
  }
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
  int64_t late = 0, lateUnstalled = 0, pictures = 0;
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
      lateUnstalled += run.lateUnstalled;
      pictures += run.pictures;
      maxLateMs = std::max(maxLateMs, run.maxLateMs);
      std::printf(
          "round %d (%s first): ffmpeg %.2f s CPU (load %.1f) | player %.2f s CPU (load %.1f), ratio %.2f, "
          "%lld pictures, %lld late (%lld without a stall of the process), latest %.1f ms, frame loop late %lld "
          "times (latest %.1f ms)\n",
          r + 1, r % 2 ? "player" : "ffmpeg", ff, ffmpegLoad, run.cpu, run.load, ratio.back(),
          static_cast<long long>(run.pictures), static_cast<long long>(run.late),
          static_cast<long long>(run.lateUnstalled), run.maxLateMs,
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
  state.counters["late_unstalled"] = static_cast<double>(lateUnstalled);
  state.counters["max_late_ms"] = maxLateMs;
}
BENCHMARK(BM_Play1080p30File)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
