// Timed runs of the real encoder process next to ffmpeg. For each picture height, rounds of
// one run per variant, the order rotating from round to round: the encoder of each program
// folder given (--bin, else ORV_BIN_DIR), and ffmpeg encoding the same moving-bar pictures,
// fed in real time, with the same x264 preset, profile and option string and the same audio
// bit rate. Every run records `seconds` at 30 fps, quality 1, record only (FLV), and reports
// the process's own CPU time (user + sys, from wait4) per media second and its peak memory;
// the summary gives min / median / max per variant and the x264 options each wrote.
// Run under the test services (source scripts/services; orv_services_start):
//   build/bench/encoder_run_bench [--runs 5] [--seconds 10] [--heights 720,1080] [--bin DIR]...
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoder/process/EncoderParams.h"
#include "testbed/encoderstand/EncoderFixture.h"

namespace {

constexpr int kFps = 30;
constexpr int kQuality = 1;

struct Sample {
  bool ok = false;
  double cpu = 0;    // s, user + sys
  double media = 0;  // s of the recording
  double peakMiB = 0;
  std::string options;  // x264 options written into the file
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

// The option list that x264 writes into its first SEI ("options: ...").
std::string X264Options(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(1 << 20, '\0');
  in.read(head.data(), head.size());
  head.resize(static_cast<size_t>(in.gcount()));
  size_t p = head.find("x264 - core");
  if (p == std::string::npos) return "(none)";
  p = head.find("options: ", p);
  if (p == std::string::npos) return "(none)";
  size_t end = head.find('\0', p);
  return head.substr(p + 9, end == std::string::npos ? std::string::npos : end - p - 9);
}

std::string FirstFile(const std::string& folder) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) return e.path().string();
  return std::string();
}

Sample RunEncoder(const std::string& bin, int w, int h, int seconds) {
  Sample s;
  setenv("ORV_BIN_DIR", bin.c_str(), 1);
  enctest::EncoderHarness hs;
  if (!hs.StartOrvLive()) return s;
  SM_APP_PARAM app = enctest::EncoderHarness::AppParam(1, 0, hs.RecordFolder(), w, h, kFps, kQuality);
  SM_INFO_PARAM info{};
  info.fVolBackground = info.fVolMicrophone = 1.0;
  info.bStart = 1;
  if (!hs.CreateBlocks(app, info, w, h)) return s;
  hs.StartPictures(kFps);
  hs.StartTone(seconds + 3);
  if (hs.StartEncoder() <= 0) return s;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  hs.SetRunFlag(0);
  int code = -1;
  rusage ru{};
  if (!hs.WaitEncoder(60000, &code, &ru) || code != 0) {
    fprintf(stderr, "encoder from %s: exit %d\n%s\n", bin.c_str(), code, hs.Logs().c_str());
    return s;
  }
  const std::string file = FirstFile(hs.RecordFolder());
  s.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  s.peakMiB = ru.ru_maxrss / 1024.0;
  s.media = enctest::Probe(file).duration;
  s.options = X264Options(file);
  s.ok = s.media > 0;
  return s;
}

Sample RunPeer(int w, int h, int seconds) {
  Sample s;
  testbed::TempDir dir;
  const std::string out = dir.file("peer.flv");
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const int index = HeightIndex(h);
  const std::string opts = X264Template(kQuality, true, index);
  const std::string audio = std::to_string(AudioBitrateKbps(1, h)) + "k";
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                                   "-s", size, "-framerate", std::to_string(kFps), "-i", "pipe:0", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=44100", "-shortest", "-vf", "vflip",
                                   "-sws_flags", "lanczos", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                                   X264Preset(kQuality), "-profile:v", X264Profile(kQuality)};
  if (!opts.empty()) {
    args.push_back("-x264opts");
    args.push_back(opts);
  }
  for (const char* a : {"-c:a", "aac", "-ac", "2", "-b:a"}) args.push_back(a);
  args.push_back(audio);
  args.push_back(out);
  int pipefd[2];
  if (pipe(pipefd) != 0) return s;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[0], 0);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  close(pipefd[0]);
  if (pid < 0) {
    close(pipefd[1]);
    return s;
  }
  // The same pictures as the engine's side of the encoder runs, in real time.
  std::vector<uint8_t> pic(size_t(w) * h * 3);
  auto next = std::chrono::steady_clock::now();
  bool fed = true;
  for (int n = 0; n < seconds * kFps && fed; ++n) {
    enctest::EncoderHarness::DrawPicture(enctest::EncoderHarness::Pattern::kMovingBar, w, h, n, pic.data());
    for (size_t off = 0; off < pic.size();) {
      ssize_t put = write(pipefd[1], pic.data() + off, pic.size() - off);
      if (put <= 0) {
        fed = false;
        break;
      }
      off += size_t(put);
    }
    next += std::chrono::microseconds(1000000 / kFps);
    std::this_thread::sleep_until(next);
  }
  close(pipefd[1]);
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return s;
  s.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  s.peakMiB = ru.ru_maxrss / 1024.0;
  s.media = enctest::Probe(out).duration;
  s.options = X264Options(out);
  s.ok = fed && s.media > 0;
  return s;
}

struct Stat {
  double min, median, max;
};
Stat Summary(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int runs = 5, seconds = 10;
  std::vector<int> heights = {720, 1080};
  std::vector<std::string> bins;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--runs") {
      runs = std::max(1, atoi(v.c_str()));
    } else if (k == "--seconds") {
      seconds = std::max(2, atoi(v.c_str()));
    } else if (k == "--heights") {
      heights.clear();
      std::istringstream in(v);
      for (std::string part; std::getline(in, part, ',');) heights.push_back(atoi(part.c_str()));
    } else if (k == "--bin") {
      bins.push_back(v);
    } else {
      fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (bins.empty() && getenv("ORV_BIN_DIR")) bins.push_back(getenv("ORV_BIN_DIR"));
  if (bins.empty() || !getenv("ORV_TEST_DIR")) {
    fprintf(stderr, "set ORV_TEST_DIR (build/tests) and ORV_BIN_DIR or --bin (build/bin)\n");
    return 2;
  }
  std::vector<std::string> names = bins;
  names.push_back("ffmpeg");
  const size_t variants = names.size();
  for (int h : heights) {
    const int w = h * 16 / 9;
    printf("== %dx%d at %d fps, quality %d, record only, %d s per run, %d rounds\n", w, h, kFps, kQuality, seconds,
           runs);
    std::vector<std::vector<Sample>> samples(variants);
    for (int r = 0; r < runs; ++r) {
      for (size_t k = 0; k < variants; ++k) {
        const size_t v = (k + size_t(r)) % variants;
        Sample s = v < bins.size() ? RunEncoder(bins[v], w, h, seconds) : RunPeer(w, h, seconds);
        printf("round %d  %-40s %s cpu %6.2f s, media %5.2f s, cpu/media-s %.3f, peak %6.1f MiB\n", r + 1,
               names[v].c_str(), s.ok ? "ok  " : "FAIL", s.cpu, s.media, s.media > 0 ? s.cpu / s.media : 0.0,
               s.peakMiB);
        fflush(stdout);
        if (s.ok) samples[v].push_back(s);
      }
    }
    printf("-- %dx%d summary (min / median / max)\n", w, h);
    std::vector<double> medianCpu(variants);
    for (size_t v = 0; v < variants; ++v) {
      std::vector<double> cpu, mem;
      for (const Sample& s : samples[v]) {
        cpu.push_back(s.cpu / s.media);
        mem.push_back(s.peakMiB);
      }
      Stat c = Summary(cpu), m = Summary(mem);
      medianCpu[v] = c.median;
      printf("%-40s n=%zu  cpu/media-s %.3f / %.3f / %.3f   peak MiB %.1f / %.1f / %.1f\n", names[v].c_str(),
             samples[v].size(), c.min, c.median, c.max, m.min, m.median, m.max);
    }
    for (size_t v = 1; v < variants; ++v)
      if (medianCpu[0] > 0)
        printf("median cpu %s / %s = %.3f\n", names[v].c_str(), names[0].c_str(), medianCpu[v] / medianCpu[0]);
    for (size_t v = 0; v < variants; ++v)
      printf("x264 options of %s: %s\n", names[v].c_str(),
             samples[v].empty() ? "(no run)" : samples[v].front().options.c_str());
    for (size_t v = 1; v < variants; ++v)
      if (!samples[0].empty() && !samples[v].empty())
        printf("x264 options %s and %s: %s\n", names[0].c_str(), names[v].c_str(),
               samples[0].front().options == samples[v].front().options ? "the same" : "DIFFER");
  }
  return 0;
}
