// Timed run of the real encoder process: 20 s of 1280x720 at 30 fps recorded at quality 1,
// the engine's side played as in the end-to-end tests. Prints the encoder's CPU time, its
// peak memory and the frames its video source delivered, skipped and dropped.
// Run under the test services: source scripts/services start; build/bench/encoder_run_bench [seconds [keep-folder]]
// With a keep-folder the recording is copied there.
#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "encoder/process/tests/EncoderFixture.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 20;
  const int w = 1280, h = 720, fps = 30;
  if (!getenv("ORV_BIN_DIR") || !getenv("ORV_TEST_DIR")) {
    fprintf(stderr, "set ORV_BIN_DIR and ORV_TEST_DIR (build/bin, build/tests)\n");
    return 2;
  }
  enctest::EncoderHarness hs;
  if (!hs.StartOrvLive()) return 2;
  SM_APP_PARAM app = enctest::EncoderHarness::AppParam(1, 0, hs.RecordFolder(), w, h, fps, 1);
  SM_INFO_PARAM info{};
  info.fVolBackground = info.fVolMicrophone = 1.0;
  info.bStart = 1;
  if (!hs.CreateBlocks(app, info, w, h)) return 2;
  hs.StartPictures(fps);
  hs.StartTone(seconds + 2);
  auto t0 = std::chrono::steady_clock::now();
  if (hs.StartEncoder() <= 0) return 2;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  hs.SetRunFlag(0);
  int code = -1;
  hs.WaitEncoder(30000, &code);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);  // the encoder, the tone player and the OrvLive stand-in (idle)
  std::string log = hs.Dir().read("prog/Log/OrvEncoder.log");
  if (getenv("BENCH_LOG")) fputs(hs.Logs().c_str(), stderr);
  size_t p = log.find("video frames delivered");
  std::string counts = p == std::string::npos ? "(no count line)" : log.substr(p, log.find('\n', p) - p);
  double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  printf("encoder exit code %d, wall %.1f s\n", code, wall);
  printf("CPU time of child processes %.1f s (%.0f%% of one core)\n", cpu, 100.0 * cpu / wall);
  printf("peak memory (largest child) %.1f MB\n", ru.ru_maxrss / 1024.0);
  printf("%s\n", counts.c_str());
  if (argc > 2) {
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    for (auto& e : std::filesystem::directory_iterator(hs.RecordFolder(), ec)) {
      auto dst = std::filesystem::path(argv[2]) / e.path().filename();
      std::filesystem::copy_file(e.path(), dst, std::filesystem::copy_options::overwrite_existing, ec);
      printf("recording: %s\n", dst.c_str());
    }
  }
  return code == 0 ? 0 : 1;
}
