// The game layer's check thread against the real demo games on the test X server: the status
// callback, the readiness rule, the launcher followed by its game, the game's exit and restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/layers/GameManager.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/window/surface.h"
#include "platform/window/tests/TestUtil.h"
#include "testbed/common/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using wtest::WaitFor;

std::string Bin(const std::string& name) { return std::string(getenv("ORV_BIN_DIR")) + "/" + name; }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// What a layer's callback received, with the time of each call and whether the engine's record
// lock could be taken by another thread meanwhile.
struct CallbackLog {
  std::mutex lock;
  std::vector<int> values;
  std::vector<Clock::time_point> times;
  bool lockFree = true;
  CGameManager* layer = nullptr;

  std::vector<int> Values() {
    std::lock_guard<std::mutex> g(lock);
    return values;
  }
  size_t Count() { return Values().size(); }
  Clock::time_point Time(size_t i) {
    std::lock_guard<std::mutex> g(lock);
    return times.at(i);
  }
};

template <int N>
CallbackLog& LogOf() {
  static CallbackLog log;
  return log;
}

template <int N>
int Callback(int nStatus) {
  CallbackLog& log = LogOf<N>();
  // Another thread reads the record meanwhile: it must not wait for a lock held by this call.
  auto reader = std::async(std::launch::async, [&] { return log.layer->GetLayerWnd(); });
  const bool free = reader.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  std::lock_guard<std::mutex> g(log.lock);
  log.values.push_back(nStatus);
  log.times.push_back(Clock::now());
  log.lockFree = log.lockFree && free;
  return 0;
}

HWND Surface(RECT rc) {
  platform::SurfaceInfo info;
  info.screenRect = rc;
  info.clientRect = rc;
  info.className = "GameCheckTest";
  return platform::RegisterSurface(info);
}

// A game layer on the named game of the game table, its callback logged in LogOf<N>.
template <int N>
struct Layer {
  CGameManager layer;
  CallbackLog& log = LogOf<N>();
  HWND bg = Surface(RECT{0, 0, 640, 360});
  HWND wnd = Surface(RECT{0, 0, 640, 360});

  explicit Layer(const char16_t* game) {
    log.layer = &layer;
    GAMESOURCEINFO info{};
    info.hBgWnd = bg;
    info.hLayerWnd = wnd;
    platform::WStrCopy(info.szGameName, 30, game);
    info.pfnCallback = &Callback<N>;
    EXPECT_EQ(layer.SetInfo(&info), 0);
  }
  ~Layer() {
    platform::UnregisterSurface(bg);
    platform::UnregisterSurface(wnd);
  }
  std::string Exe() { return platform::Utf16ToUtf8(layer.GetGameExeName()); }
};

// A child process ended when this goes away.
struct Child {
  pid_t pid = -1;
  HWND hwnd = 0;
  void Kill() {
    if (pid > 0) {
      platform::TerminateProcess(pid);
      platform::WaitForProcessExit(pid, 5000);
    }
    pid = -1;
  }
  ~Child() { Kill(); }
};

// The Direct3D demo with a window title of its own; false when its window does not appear.
bool StartD3D9Demo(Child& c, const std::string& title, int w, int h) {
  c.pid = platform::StartProcess(Bin("orv_d3d9_demo"), {"--width", std::to_string(w), "--height", std::to_string(h),
                                                         "--fps", "20", "--title", title, "--seconds", "60"});
  return c.pid > 0 && WaitFor([&] { return (c.hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 10000);
}

class GameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
  }
  testbed::TempDir tmp;
};

// The Direct3D demo: 0 at once while it is not running, 1 once its window is ready, the capture
// stopped at once when it is killed and 0 after the next failed search, 1 again after a restart.
void RunsExitsAndRestarts() {
  Layer<1> l(u"Quilsta D3D9 Demo");
  ASSERT_EQ(l.layer.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 1; }, 5000));
  EXPECT_EQ(l.log.Values(), std::vector<int>{0});
  EXPECT_EQ(l.layer.GameWindow(), 0u);

  const std::string title = "game check " + std::to_string(getpid());
  Child demo;
  ASSERT_TRUE(StartD3D9Demo(demo, title, 640, 480));
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 2; }, 15000));
  EXPECT_EQ(l.log.Values(), (std::vector<int>{0, 1}));
  EXPECT_EQ(l.layer.GameWindow(), demo.hwnd);
  EXPECT_EQ(l.Exe(), "orv_d3d9_demo");
  EXPECT_TRUE(l.layer.IsCaptureStarted());

  demo.Kill();
  const auto killed = Clock::now();
  EXPECT_TRUE(WaitFor([&] { return !l.layer.IsCaptureStarted(); }, 3000));
  EXPECT_LT(Seconds(killed), 1.5) << "the capture stops with the game";
  EXPECT_EQ(l.Exe(), "");
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 3; }, 5000));
  EXPECT_EQ(l.log.Values(), (std::vector<int>{0, 1, 0}));

  Child again;
  ASSERT_TRUE(StartD3D9Demo(again, title + " again", 640, 480));
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 4; }, 15000));
  EXPECT_EQ(l.log.Values(), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(l.layer.GameWindow(), again.hwnd);
  EXPECT_TRUE(l.log.lockFree) << "the callback ran with the record lock held";
}

// A game whose window stays 300 x 200: reported as not running after 21 checks, never captured;
// grown to 640 x 480 it is reported running.
void SmallWindowIsNotReady(const std::string& logPath) {
  wtest::Demo gdi;
  ASSERT_TRUE(gdi.Start(logPath, {"--width", "300", "--height", "200", "--x", "700", "--y", "0"}));
  Layer<2> l(u"Quilsta GDI Demo");
  const auto t0 = Clock::now();
  ASSERT_EQ(l.layer.Start(), 0);
  bool everCaptured = false;
  WaitFor([&] {
    everCaptured = everCaptured || l.layer.IsCaptureStarted() || l.layer.GameWindow() != 0;
    return l.log.Count() >= 1;
  }, 30000);
  ASSERT_EQ(l.log.Values(), std::vector<int>{0});
  const double at = std::chrono::duration<double>(l.log.Time(0) - t0).count();
  EXPECT_GE(at, 10.0) << "21 checks of 500 ms";
  EXPECT_LT(at, 25.0);
  EXPECT_FALSE(everCaptured);

  ASSERT_TRUE(gdi.Command(2, 640, 480));
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 2; }, 10000));
  EXPECT_EQ(l.log.Values(), (std::vector<int>{0, 1}));
  EXPECT_EQ(l.layer.GameWindow(), gdi.hwnd);
  EXPECT_EQ(l.Exe(), "GdiGame");
}

TEST_F(GameCheck, ReportsTheGameAndAWindowThatNeverBecomesReady) {
  // The two games have rows of their own and run side by side.
  std::thread small([&] { SmallWindowIsNotReady(tmp.file("gdi.log")); });
  RunsExitsAndRestarts();
  small.join();
}

// The launcher is captured first, its game after it has run 12 s, and the launcher again when
// the game exits, all with one running report.
TEST_F(GameCheck, FollowsTheLauncherToItsGameAndBack) {
  const std::string log = tmp.file("launcher.log");
  const std::string title = "launched " + std::to_string(getpid());
  Child launcher;
  launcher.pid = platform::StartProcess(
      Bin("orv_demo_launcher"), {"--x", "0", "--y", "0", "--width", "640", "--height", "480", "--after", "3",
                                 "--log", log, "--", "--width", "640", "--height", "480", "--fps", "20", "--title",
                                 title, "--pos", "700,0", "--seconds", "18"});
  ASSERT_GT(launcher.pid, 0);
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& line : wtest::Lines(log))
      if (sscanf(line.c_str(), "ready %u", &launcher.hwnd) == 1) return true;
    return false;
  }, 10000));

  Layer<3> l(u"Quilsta D3D9 Demo");
  ASSERT_EQ(l.layer.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 1; }, 5000));
  EXPECT_EQ(l.log.Values(), std::vector<int>{1});
  EXPECT_EQ(l.layer.GameWindow(), launcher.hwnd);
  EXPECT_EQ(l.Exe(), "orv_demo_launcher");

  Child game;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& line : wtest::Lines(log))
      if (sscanf(line.c_str(), "game %d", &game.pid) == 1) return true;
    return false;
  }, 10000));
  const auto started = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return (game.hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 10000));
  // Until then the launcher stays in the picture.
  EXPECT_EQ(l.layer.GameWindow(), launcher.hwnd);
  ASSERT_TRUE(WaitFor([&] { return l.layer.GameWindow() == game.hwnd; }, 20000));
  EXPECT_GE(Seconds(started), 11.0) << "the game proper is followed after 12 s";
  EXPECT_EQ(l.Exe(), "orv_d3d9_demo");
  EXPECT_TRUE(WaitFor([&] { return l.layer.IsCaptureStarted(); }, 10000)) << "the hook capture takes a moment";

  // The game ends on its own; the launcher, still running, is captured again.
  ASSERT_TRUE(WaitFor([&] { return l.layer.GameWindow() == launcher.hwnd; }, 20000));
  EXPECT_EQ(l.Exe(), "orv_demo_launcher");
  EXPECT_TRUE(WaitFor([&] { return l.layer.IsCaptureStarted(); }, 3000));
  EXPECT_TRUE(platform::IsProcessRunning(launcher.pid));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(l.log.Values(), std::vector<int>{1}) << "no second running report, no exit report";
  game.pid = -1;  // the launcher's child, reaped by the launcher
}

}  // namespace
