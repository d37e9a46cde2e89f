// The whole capture-to-file chain against a plain screen recorder with the same encoder
// settings. Ours: the engine (hosted as "OrvLive" by engine_live_driver) holds one region layer
// on the window of the Direct3D demo game and records it with the computer's sound through the
// encoder process (FLV, 30 fps, quality 0). The peer: ffmpeg grabbing the same window area with
// x11grab and the sound server's monitor, libx264 with the preset, profile and x264 options
// our encoder logged, AAC at the sample rate and bit rate of our recording's sound. The two run
// alternately on the same window, pairs at 1280x720 and at 1920x1080. CPU and peak memory are
// read from /proc (the engine's host, from just before the start to the stop: its own start-up
// and the composing before the recording are no part of it; the whole life is printed as well)
// and from the host's ended children (the encoder, its whole life).
// Printed: CPU per media second of ours (engine + encoder) and of the peer, their per-pair
// ratio, summed peak RSS, the frames and bytes in each file (both checked by ffprobe) and
// whether the x264 option lines written into the two files are the same.
// Run under the test services, with a /dev/shm of its own (the block names are fixed):
//   /work/tools/isolated bash -c 'source scripts/services && orv_services_start &&
//                                 build/bench/engine_chain_bench [--pairs 5] [--seconds 20]'
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/support/LiveProgram.h"
#include "platform/window/window.h"
#include "testbed/common/RunTool.h"

extern char** environ;

namespace {

constexpr int kFps = 30;

struct Run {
  bool ok = false;
  double cpu = 0;      // seconds, user + system
  double engineCpu = 0;  // of that, the engine's process from the start to the stop (ours only)
  double engineLife = 0;  // the engine's process over its whole life (ours only)
  double media = 0;    // seconds of the file
  long rssKiB = 0;     // summed peak resident sets
  long frames = 0;     // video packets in the file
  long bytes = 0;      // size of the file
  std::string options;  // the x264 option line in the file
  std::string audioRate, audioBitrate;  // of the file's sound, as ffprobe tells them
  std::string error;
};

struct Pair {
  Run ours, peer;
};

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

std::string FirstFile(const std::string& folder) {
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file()) return e.path().string();
  return std::string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The option line x264 writes into its first frame ("cabac=1 ref=1 ...").
std::string X264Options(const std::string& file) {
  const std::string data = ReadAll(file);
  const size_t at = data.find("x264 - core");
  if (at == std::string::npos) return std::string();
  const size_t opt = data.find("options: ", at);
  if (opt == std::string::npos) return std::string();
  const size_t end = data.find('\0', opt);
  return data.substr(opt + 9, end == std::string::npos ? std::string::npos : end - opt - 9);
}

// Sample rate and bit rate of a file's sound by ffprobe; false when it has none.
bool ProbeAudio(const std::string& file, std::string* rate, std::string* bitrate) {
  std::string out;
  if (testbed::RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=sample_rate,bit_rate", "-of", "default=noprint_wrappers=1", file},
                       &out) != 0)
    return false;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("sample_rate=", 0) == 0) *rate = line.substr(12);
    if (line.rfind("bit_rate=", 0) == 0) *bitrate = line.substr(9);
  }
  return std::atol(rate->c_str()) > 0 && std::atol(bitrate->c_str()) > 0;
}

// Duration and video packets of a file by ffprobe; false when it is not a file with video.
bool ProbeFile(const std::string& file, double* duration, long* frames) {
  std::string out;
  if (testbed::RunTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets:format=duration", "-of", "default=noprint_wrappers=1", file},
                       &out) != 0)
    return false;
  *duration = 0;
  *frames = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("duration=", 0) == 0) *duration = std::atof(line.c_str() + 9);
    if (line.rfind("nb_read_packets=", 0) == 0) *frames = std::atol(line.c_str() + 16);
  }
  return *duration > 0 && *frames > 0;
}

// "key = value" lines the encoder logged for its x264 settings ("Use x264 param: preset = ...").
std::vector<std::pair<std::string, std::string>> LoggedX264Settings(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file() || e.path().filename() != "MivLiveCodec.log") continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("Use x264 param: ");
      if (at == std::string::npos) continue;
      std::string kv = line.substr(at + 16);
      while (!kv.empty() && (kv.back() == '\r' || kv.back() == '\n')) kv.pop_back();
      const size_t eq = kv.find(" = ");
      if (eq == std::string::npos) continue;
      auto entry = std::make_pair(kv.substr(0, eq), kv.substr(eq + 3));
      if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
    }
  }
  return out;
}

// A process's CPU seconds (user + system) from /proc/PID/stat; -1 when it is gone.
double ProcCpu(pid_t pid) {
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// A process's peak resident set in KiB (VmHWM); 0 when it is gone.
long ProcPeakRss(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The running process of this user whose executable is `exe`; 0 when none.
pid_t FindProcess(const std::string& exe) {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::filesystem::read_symlink(e.path() / "exe", ec).string() == exe) return std::atoi(name.c_str());
  }
  return 0;
}

Run Ours(enginetest::LiveProgram& live, enctest::EncoderHarness& hs, HWND game, int resIndex, int seconds) {
  Run r;
  std::error_code ec;
  std::filesystem::remove_all(hs.RecordFolder(), ec);
  std::filesystem::create_directories(hs.RecordFolder(), ec);
  if (!live.StartDriver()) return r.error = "the engine's host did not start", r;
  const pid_t engine = FindProcess(live.Folder() + "OrvLive");
  if (engine <= 0) return r.error = "the engine's process was not found", r;
  if (live.Do("window " + std::to_string(game)) != "0") return r.error = "the region layer was refused", r;
  if (live.Do("setting 1 0 " + std::to_string(resIndex) + " 4 " + hs.RecordFolder()) != "0")
    return r.error = "the recording settings were refused", r;
  const double engineBefore = ProcCpu(engine);
  if (live.Do("start").rfind("0 ", 0) != 0) return r.error = "the recording did not start", r;
  const pid_t encoder = std::atoi(live.Do("pid").c_str());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Peak memory while both run; the encoder's CPU once it ended after the stop.
  const long kidsRss = encoder > 0 ? ProcPeakRss(encoder) : 0;
  if (live.Do("stop").rfind("0 ", 0) != 0) return r.error = "the recording did not stop", r;
  const double engineDuring = ProcCpu(engine) - engineBefore;
  double kidsCpu = 0;
  for (int i = 0; i < 200 && kidsCpu <= 0; ++i) {
    kidsCpu = std::atof(live.Do("cpu").c_str());
    if (kidsCpu <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double selfCpu = ProcCpu(engine);
  const long selfRss = ProcPeakRss(engine);
  live.driver.reset();
  if (kidsCpu <= 0 || kidsRss <= 0) return r.error = "the encoder did not run or end", r;
  r.cpu = engineDuring + kidsCpu;
  r.engineCpu = engineDuring;
  r.engineLife = selfCpu;
  r.rssKiB = selfRss + kidsRss;
  const std::string file = FirstFile(hs.RecordFolder());
  if (!ProbeFile(file, &r.media, &r.frames)) return r.error = "no readable recording: " + file, r;
  if (!ProbeAudio(file, &r.audioRate, &r.audioBitrate)) return r.error = "no sound in the recording: " + file, r;
  r.options = X264Options(file);
  r.bytes = static_cast<long>(std::filesystem::file_size(file, ec));
  r.ok = true;
  return r;
}

// The peer encodes its sound at our recording's sample rate and bit rate (ffmpeg's own AAC
// default is 128 kbit/s at the sound server's 48 kHz).
Run Peer(const std::string& folder, HWND game, int w, int h, int seconds,
         const std::vector<std::pair<std::string, std::string>>& x264, const Run& ours) {
  Run r;
  RECT rc{};
  if (!platform::GetWindowRect(game, &rc)) return r.error = "the game window is gone", r;
  const std::string file = folder + "peer.flv";
  std::error_code ec;
  std::filesystem::remove(file, ec);
  const char* display = getenv("DISPLAY");
  // Each input with a queue deep enough that a busy encoder never stalls the grabbing (ffmpeg's
  // default of 8 packets makes x11grab skip frames).
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-thread_queue_size", "512",
                                   "-f", "x11grab", "-framerate",
                                   std::to_string(kFps), "-video_size", std::to_string(w) + "x" + std::to_string(h),
                                   "-i", std::string(display ? display : ":0") + "+" + std::to_string(rc.left) + "," +
                                             std::to_string(rc.top),
                                   "-thread_queue_size", "512", "-f", "pulse", "-i", "speaker.monitor", "-c:v", "libx264", "-pix_fmt", "yuv420p"};
  for (const auto& [key, value] : x264) {
    args.push_back(key == "profile" ? "-profile:v" : "-" + key);
    args.push_back(value);
  }
  for (const std::string& a : {std::string("-c:a"), std::string("aac"), std::string("-ar"), ours.audioRate,
                               std::string("-b:a"), ours.audioBitrate, std::string("-t"), std::to_string(seconds), file})
    args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return r.error = "no ffmpeg", r;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return r.error = "ffmpeg failed", r;
  r.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  r.rssKiB = ru.ru_maxrss;
  if (!ProbeFile(file, &r.media, &r.frames)) return r.error = "no readable peer file", r;
  r.options = X264Options(file);
  r.bytes = static_cast<long>(std::filesystem::file_size(file, ec));
  r.ok = true;
  return r;
}

struct Stats {
  double min = 0, median = 0, max = 0;
};
Stats Of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

std::string Fmt(const Stats& s, int digits = 2) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.*f/%.*f/%.*f", digits, s.min, digits, s.median, digits, s.max);
  return buf;
}

double LoadAverage() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

// Our fixed shared-memory names must not meet another run's.
bool SharedMemoryIsOurs() {
  const std::string prefix = "orv-" + std::to_string(getuid()) + "-";
  DIR* d = opendir("/dev/shm");
  if (!d) return true;
  bool clean = true;
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) clean = false;
  closedir(d);
  return clean;
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 5, seconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--pairs")) pairs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2, std::atoi(argv[i + 1]));
  }
  signal(SIGPIPE, SIG_IGN);
  // The program and test folders beside this one (build/bench -> build/bin, build/tests).
  const std::string here = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
  setenv("ORV_BIN_DIR", (here + "/bin").c_str(), 0);
  setenv("ORV_TEST_DIR", (here + "/tests").c_str(), 0);
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "no DISPLAY: start the test services first (scripts/services)\n");
    return 2;
  }
  if (!SharedMemoryIsOurs()) {
    std::fprintf(stderr, "/dev/shm holds blocks of another run: run inside a private /dev/shm\n");
    return 2;
  }
  struct Size {
    const char* name;
    int w, h, resIndex;
  } sizes[] = {{"720p", 1280, 720, 4}, {"1080p", 1920, 1080, 5}};
  std::vector<std::string> summary;
  for (const Size& sz : sizes) {
    // The encoder's x264 settings for this size, from its log in a short run of its own (the
    // measured runs do not log).
    std::vector<std::pair<std::string, std::string>> x264;
    {
      enctest::EncoderHarness hs;
      enginetest::LiveProgram live(hs);
      std::ofstream(hs.ProgramFolder() + "dolog.txt") << "1\n";
      const HWND game = live.Ready() ? live.StartGame(sz.w, sz.h, 60) : 0;
      const Run r = game ? Ours(live, hs, game, sz.resIndex, 2) : Run{};
      x264 = LoggedX264Settings(hs.ProgramFolder());
      if (!r.ok || x264.empty()) return std::fprintf(stderr, "%s: no x264 settings logged (%s)\n", sz.name, r.error.c_str()), 1;
      std::printf("%s x264 settings:", sz.name);
      for (const auto& [key, value] : x264) std::printf(" %s=[%s]", key.c_str(), value.c_str());
      std::printf("; sound %s Hz, %s bit/s\n", r.audioRate.c_str(), r.audioBitrate.c_str());
    }
    std::vector<double> ratios, lifeRatios, frameRatios, oursCpu, engineCpu, peerCpu, oursRss, peerRss;
    int sameOptions = 0;
    for (int p = 0; p < pairs; ++p) {
      enctest::EncoderHarness hs;
      enginetest::LiveProgram live(hs);
      if (!live.Ready()) return std::fprintf(stderr, "cannot prepare the program folder\n"), 1;
      const HWND game = live.StartGame(sz.w, sz.h, 3 * seconds + 120);
      if (!game) return std::fprintf(stderr, "the Direct3D demo game did not show its window\n"), 1;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      hs.StartTone(2 * seconds + 60);
      const double load = LoadAverage();
      Pair r;
      r.ours = Ours(live, hs, game, sz.resIndex, seconds);
      if (!r.ours.ok) return std::fprintf(stderr, "%s ours: %s\n%s\n", sz.name, r.ours.error.c_str(), hs.Logs().c_str()), 1;
      r.peer = Peer(hs.Dir().dir(), game, sz.w, sz.h, seconds, x264, r.ours);
      if (!r.peer.ok) return std::fprintf(stderr, "%s peer: %s\n", sz.name, r.peer.error.c_str()), 1;
      live.EndGame();
      const double o = r.ours.cpu / r.ours.media, q = r.peer.cpu / r.peer.media;
      const bool same = !r.ours.options.empty() && r.ours.options == r.peer.options;
      sameOptions += same;
      ratios.push_back(o / q);
      // With the engine's whole life instead (its start-up and the composing before the start).
      lifeRatios.push_back((r.ours.cpu - r.ours.engineCpu + r.ours.engineLife) / r.ours.media / q);
      oursCpu.push_back(o);
      peerCpu.push_back(q);
      oursRss.push_back(r.ours.rssKiB / 1024.0);
      peerRss.push_back(r.peer.rssKiB / 1024.0);
      // Per frame as well: a peer that falls behind drops frames and so does less work.
      const double perFrame = (r.ours.cpu / r.ours.frames) / (r.peer.cpu / r.peer.frames);
      frameRatios.push_back(perFrame);
      engineCpu.push_back(r.ours.engineCpu / r.ours.media);
      std::printf("%s pair %d (load %.1f): ours %.2f s CPU (engine %.2f, whole life %.2f) / %.2f s = %.3f, %ld frames, %ld KiB, %.0f MiB; peer "
                  "%.2f s CPU / %.2f s = %.3f, %ld frames, %ld KiB, %.0f MiB; ratio %.3f (per frame %.3f); x264 options %s\n",
                  sz.name, p + 1, load, r.ours.cpu, r.ours.engineCpu, r.ours.engineLife, r.ours.media, o, r.ours.frames, r.ours.bytes / 1024, oursRss.back(),
                  r.peer.cpu, r.peer.media, q, r.peer.frames, r.peer.bytes / 1024, peerRss.back(), o / q, perFrame,
                  same ? "identical" : "DIFFER");
      if (!same) std::printf("  ours: %s\n  peer: %s\n", r.ours.options.c_str(), r.peer.options.c_str());
      std::fflush(stdout);
    }
    std::printf("%s CPU per media second: ours %s (the engine alone %s), peer %s (min/median/max)\n", sz.name,
                Fmt(Of(oursCpu), 3).c_str(), Fmt(Of(engineCpu), 3).c_str(), Fmt(Of(peerCpu), 3).c_str());
    std::printf("%s peak RSS summed: ours %s MiB, peer %s MiB; x264 option lines identical in %d of %d pairs\n",
                sz.name, Fmt(Of(oursRss), 0).c_str(), Fmt(Of(peerRss), 0).c_str(), sameOptions, pairs);
    std::printf("%s CPU per frame, ours / peer: %s\n", sz.name, Fmt(Of(frameRatios)).c_str());
    std::printf("%s ratio with the engine's whole life: %s\n", sz.name, Fmt(Of(lifeRatios)).c_str());
    summary.push_back(std::string(sz.name) + " ratio " + Fmt(Of(ratios)));
  }
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  return 0;
}
