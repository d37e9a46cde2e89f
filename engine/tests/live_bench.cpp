// Timed runs: the encoder's CPU per media second when the engine drives it (the engine hosted
// by engine_live_driver as "OrvLive", a grey full-frame scene) against the encoder driven by the
// test harness with the same grey picture, at 1280 x 720, 30 fps, quality 0, FLV recording.
// Rounds alternate the two; the summary gives min / median / max and the ratio of medians.
// Run under the test services (source scripts/services; orv_services_start):
//   build/bench/engine_live_bench [--runs 3] [--seconds 8]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/shm/tests/ShmPeer.h"
#include "testbed/encoderstand/EncoderFixture.h"

namespace {

constexpr int kW = 1280, kH = 720, kFps = 30;

struct Sample {
  bool ok = false;
  double cpu = 0, media = 0;
};

std::string FirstFile(const std::string& folder) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) return e.path().string();
  return std::string();
}

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

Sample ByHarness(int seconds) {
  Sample s;
  enctest::EncoderHarness h;
  if (!h.StartOrvLive()) return s;
  SM_APP_PARAM app = enctest::EncoderHarness::AppParam(1, 0, h.RecordFolder(), kW, kH, kFps, 0);
  SM_INFO_PARAM info{};
  info.fVolBackground = info.fVolMicrophone = 1.0;
  info.bStart = 1;
  if (!h.CreateBlocks(app, info, kW, kH)) return s;
  h.StartPictures(kFps, enctest::EncoderHarness::Pattern::kGrey);
  h.StartTone(seconds + 3);
  if (h.StartEncoder() <= 0) return s;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  h.SetRunFlag(0);
  int code = -1;
  rusage ru{};
  if (!h.WaitEncoder(60000, &code, &ru) || code != 0) return s;
  s.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  s.media = enctest::Probe(FirstFile(h.RecordFolder())).duration;
  s.ok = s.media > 0;
  return s;
}

Sample ByEngine(int seconds) {
  Sample s;
  enctest::EncoderHarness h;
  const std::string prog = h.ProgramFolder();
  std::error_code ec;
  std::filesystem::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/engine_live_driver", prog + "OrvLive", ec);
  if (ec) return s;
  h.StartTone(seconds + 3);
  setenv("LD_LIBRARY_PATH", getenv("ORV_BIN_DIR"), 1);
  shmtest::Peer driver({}, prog + "OrvLive");
  unsetenv("LD_LIBRARY_PATH");
  if (!driver.Started() || driver.Do("scene 808080") != "0" ||
      driver.Do("setting 1 0 4 4 " + h.RecordFolder(), std::chrono::seconds(20)) != "0")
    return s;
  const double before = std::atof(driver.Do("cpu").c_str());
  if (driver.Do("start", std::chrono::seconds(20)).rfind("0 ", 0) != 0) return s;
  const pid_t pid = static_cast<pid_t>(std::atol(driver.Do("pid").c_str()));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  driver.Do("stop");
  for (int i = 0; i < 6000 && kill(pid, 0) == 0; ++i) {
    // The driver reaps its encoder when asked for the CPU time.
    if (std::atof(driver.Do("cpu").c_str()) > before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  s.cpu = std::atof(driver.Do("cpu").c_str()) - before;
  s.media = enctest::Probe(FirstFile(h.RecordFolder())).duration;
  s.ok = s.media > 0 && s.cpu > 0;
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3, seconds = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
  }
  std::vector<double> harness, engine;
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool byEngine = (r + k) % 2 == 1;
      const Sample s = byEngine ? ByEngine(seconds) : ByHarness(seconds);
      if (!s.ok) {
        std::fprintf(stderr, "round %d %s: run failed\n", r, byEngine ? "engine" : "harness");
        continue;
      }
      const double perSecond = s.cpu / s.media;
      (byEngine ? engine : harness).push_back(perSecond);
      std::printf("round %d %-7s cpu %.2f s media %.2f s -> %.3f cpu-s per media-s\n", r,
                  byEngine ? "engine" : "harness", s.cpu, s.media, perSecond);
      std::fflush(stdout);
    }
  }
  auto line = [](const char* name, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    std::printf("%-7s min %.3f median %.3f max %.3f (n=%zu)\n", name, v.front(), Median(v), v.back(), v.size());
  };
  line("harness", harness);
  line("engine", engine);
  if (!harness.empty() && !engine.empty())
    std::printf("ratio engine/harness (medians): %.3f\n", Median(engine) / Median(harness));
  return 0;
}
