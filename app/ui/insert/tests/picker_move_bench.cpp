// Region picker: UI-thread CPU per mouse move on a 1920x1080 screen (frozen screen copied over
// the canvas, lines and frame drawn, the window repainted), against one full-screen copy of the
// same picture in the same binary. Needs the test X server (DISPLAY). Reports, never fails.
#include <time.h>

#include <QApplication>
#include <QWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ui/insert/DeskPictureShotWnd.h"
#include "app/ui/scene/tests/SceneTestHost.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"

namespace {

double ThreadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Stats {
  double min, median, max;
};
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (!getenv("DISPLAY")) {
    std::printf("picker_move_bench: needs DISPLAY (the test X server)\n");
    return 0;
  }
  if (!getenv("ORV_BIN_DIR")) setenv("ORV_BIN_DIR", (std::string(CMAKE_BIN_DIR)).c_str(), 1);
  QApplication app(argc, argv);
  uitest::UseProgramResources();
  testbed::TempDir dir;
  SetAppSettingsDir(dir.path());
  constexpr int kMoves = 300;
  std::vector<double> moves, copies;
  {
    CSceneTestHost host;
    host.MakeScene();
    CDeskPictureShotWnd picker(host);
    QTimer::singleShot(800, [&] {
      const int w = platform::GetScreenWidth(), h = platform::GetScreenHeight();
      for (int i = 0; i < kMoves; ++i) {
        const int x = 50 + (i * 37) % (w - 100), y = 50 + (i * 23) % (h - 100);
        const double t0 = ThreadCpuUs();
        picker.OnMouseMove(x, y);
        moves.push_back(ThreadCpuUs() - t0);
      }
      // One full-screen copy of a picture of the same size and format.
      std::vector<uint32_t> src(static_cast<size_t>(w) * h, 0x336699), dst(src.size());
      for (int i = 0; i < kMoves; ++i) {
        src[i] = i;
        const double t0 = ThreadCpuUs();
        std::memcpy(dst.data(), src.data(), src.size() * 4);
        copies.push_back(ThreadCpuUs() - t0);
        if (dst[i] != static_cast<uint32_t>(i)) std::printf("copy check failed\n");
      }
      picker.GetWin()->Close(0);
    });
    picker.Create();
  }
  SetAppSettingsDir("");
  if (moves.empty()) {
    std::printf("picker_move_bench: the picker did not run\n");
    return 0;
  }
  const Stats m = Summarise(moves), c = Summarise(copies);
  std::printf("picker move at %dx%d, UI-thread CPU per move (us): min %.0f median %.0f max %.0f\n",
              platform::GetScreenWidth(), platform::GetScreenHeight(), m.min, m.median, m.max);
  std::printf("full-screen copy (us): min %.0f median %.0f max %.0f\n", c.min, c.median, c.max);
  std::printf("ratio move / copy (medians): %.2f\n", m.median / c.median);
  return 0;
}
