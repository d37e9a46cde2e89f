// Timed run: UI-thread CPU of OrvUiStand per preview frame with six layer windows over the
// preview, against the preview alone (same program, same X server). Needs DISPLAY.
//   scene_preview_bench [seconds]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

extern char** environ;

namespace {

// utime + stime of the process's main thread, in clock ticks.
long long MainThreadTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream s(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && s >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

struct Result {
  double cpuMsPerSecond = 0;
  double framesPerSecond = 0;
};

Result Run(const std::string& bin, const std::string& settings, int seconds) {
  std::string out = settings + "/out.txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {bin + "/OrvUiStand", "--settings-dir", settings};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and the first frames
  const long long t0 = MainThreadTicks(pid);
  const auto w0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long long t1 = MainThreadTicks(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream f(out);
  std::string line;
  long long frames = 0;
  while (std::getline(f, line))
    if (line.rfind("preview frames ", 0) == 0) frames = std::atoll(line.c_str() + 15);
  Result r;
  r.cpuMsPerSecond = (t1 - t0) * 1000.0 / sysconf(_SC_CLK_TCK) / wall;
  r.framesPerSecond = frames / (wall + 3.0);  // over the whole run: an estimate of the rate
  return r;
}

std::string Picture(int n, const std::string& file, int x, int y) {
  return "[Wnd" + std::to_string(n) + "]\r\nType=2\r\nPos=(" + std::to_string(x) + ", " + std::to_string(y) +
         ")\r\nSize=(200, 150)\r\nPictureFile=" + file + "\r\nPictureAlpha=0.000000\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  const char* bin = getenv("ORV_BIN_DIR");
  if (!getenv("DISPLAY") || !bin) {
    std::fprintf(stderr, "needs DISPLAY and ORV_BIN_DIR\n");
    return 1;
  }
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  testbed::TempDir alone, six;
  const std::string pic = six.path() + "/p.png";
  testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=200x150", "-frames:v", "1", pic});
  std::string cfg = "[Root]\r\nCount=6\r\n";
  for (int i = 0; i < 6; ++i) cfg += Picture(i + 1, pic, 40 + i * 110, 40 + (i % 3) * 120);
  std::ofstream(six.path() + "/Wnd.cfg", std::ios::binary) << cfg;
  const Result a = Run(bin, alone.path(), seconds);
  const Result b = Run(bin, six.path(), seconds);
  auto perFrame = [](const Result& r) { return r.framesPerSecond > 0 ? r.cpuMsPerSecond / r.framesPerSecond : 0.0; };
  std::printf("preview alone: %.1f frames/s, UI thread %.2f ms CPU/s, %.3f ms per frame\n", a.framesPerSecond,
              a.cpuMsPerSecond, perFrame(a));
  std::printf("six layers:    %.1f frames/s, UI thread %.2f ms CPU/s, %.3f ms per frame\n", b.framesPerSecond,
              b.cpuMsPerSecond, perFrame(b));
  if (perFrame(a) > 0) std::printf("ratio six layers / preview alone: %.2f\n", perFrame(b) / perFrame(a));
  return 0;
}
