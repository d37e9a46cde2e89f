// A 1080p30 H.264 file played for 30 s the way the layer plays it (pictures taken at 30 fps):
// the process's CPU time against `ffmpeg -threads 1 -i FILE -pix_fmt bgr24 -f null -` on the
// same file, and how late pictures became current.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "engine/videofile/VideoFilePlayback.h"
#include "engine/videofile/tests/MediaFiles.h"
#include "platform/gdi/image.h"

namespace {

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct NoSound : IPlaybackAudio {
  int Run() override { return 0; }
  int Stop() override { return 0; }
  int DeliverFrame(const AUDIO_SAMPLES* s) override { return s ? 0 : -7; }
};

void BM_Play1080p30File(benchmark::State& state) {
  constexpr int kSeconds = 30;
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
  double ffmpegCpu = 0, ourCpu = 0, maxLateMs = 0;
  int64_t pictures = 0, late = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    testbed::RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", file, "-pix_fmt", "bgr24",
                      "-f", "null", "-"});
    ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - c0;

    std::mutex lock;
    PLAYBACK_HOOKS hooks;
    hooks.makeAudio = [](const WAVEFORMATEX&) { return std::make_unique<NoSound>(); };
    hooks.onPicture = [&](int64_t stamp, int64_t clock) {
      std::lock_guard<std::mutex> g(lock);
      ++pictures;
      const double lateMs = (clock - stamp) / 10000.0;
      maxLateMs = std::max(maxLateMs, lateMs);
      if (lateMs > 1000.0 / 30) ++late;
    };
    std::atomic<int> passes{0};
    hooks.onPassStart = [&](int n) { passes = n; };
    const double s0 = CpuSeconds(RUSAGE_SELF);
    {
      CVideoFilePlayback player(file.c_str(), hooks);
      if (player.Start() != 0) {
        state.SkipWithError("the player did not start");
        return;
      }
      CImage image;
      image.Create(1920, 1080, 24);
      // The layer's frame thread: the current picture at 30 fps until the pass ends.
      auto next = std::chrono::steady_clock::now();
      const auto end = next + std::chrono::seconds(kSeconds + 4);
      while (passes.load() < 2 && std::chrono::steady_clock::now() < end) {
        player.GetFrame(image.GetBitmapMemory(), static_cast<unsigned>(image.GetBitmapSize()));
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
      }
    }
    ourCpu = CpuSeconds(RUSAGE_SELF) - s0;
  }
  state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
  state.counters["player_cpu_s"] = ourCpu;
  state.counters["cpu_ratio"] = ffmpegCpu > 0 ? ourCpu / ffmpegCpu : 0;
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["late_pictures"] = static_cast<double>(late);
  state.counters["max_late_ms"] = maxLateMs;
}
BENCHMARK(BM_Play1080p30File)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
