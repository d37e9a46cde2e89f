// The game layer's check thread against the real demo games on the test X server: the status
// callback, the readiness rule, the launcher followed by its game, the game's exit and restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log/AppLog.h"
#include "engine/layers/GameManager.h"
#include "hook/Glint32.h"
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

// Lit pixels of the layer image (0 without one).
size_t LitPixels(CGameManager& layer) {
  platform::AutoLock lock(layer.ImageLock());
  const CImage* img = layer.LayerImage();
  if (!img) return 0;
  const BYTE* p = img->GetBitmapMemory();
  return static_cast<size_t>(std::count_if(p, p + img->GetBitmapSize(), [](BYTE b) { return b > 16; }));
}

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
bool StartD3D9Demo(Child& c, const std::string& title, int w, int h, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", "20",
                                   "--title", title, "--seconds", "60"};
  args.insert(args.end(), extra.begin(), extra.end());
  c.pid = platform::StartProcess(Bin("orv_d3d9_demo"), args);
  return c.pid > 0 && WaitFor([&] { return (c.hwnd = platform::FindWindow("OrvD3D9Demo", title)) != 0; }, 10000);
}

// The layer sees every demo process of this user. Other test runs on the same machine (other
// X servers) may have some; wait (bounded) until there are none.
void WaitForNoOtherDemos() {
  WaitFor([] {
    for (const char* name : {"orv_d3d9_demo", "orv_demo_launcher", "GdiGame"})
      if (!platform::FindProcessesByName(name).empty()) return false;
    return true;
  }, 120000);
}

class GameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    WaitForNoOtherDemos();
    // One log for the whole run (the log is opened once per process).
    static testbed::TempDir logDir;
    if (!g_AppLog.IsOpened()) {
      std::ofstream(logDir.file("dolog_1.txt")) << "[Log]\nLevel=40\n";
      g_AppLog.Open("GameCheck.log", "dolog_1.txt", logDir.dir().c_str(), 8u << 20, 2, LOG_TRACE, 3, logDir.dir());
    }
  }
  std::string Log() { return wtest::ReadFile(g_AppLog.LogPath()); }
  testbed::TempDir tmp;
};

// Every kind of readiness rule on real windows: sizes must be strictly larger, class names
// compare without letter case, the title rule looks for a part of the title; only the size
// rules restore a minimised window.
TEST_F(GameCheck, ReadinessRulesOnRealWindows) {
  wtest::Demo small, edge, large;
  ASSERT_TRUE(small.Start(tmp.file("small.log"), {"--width", "401", "--height", "301", "--class", "OrvGdiGame"}));
  ASSERT_TRUE(edge.Start(tmp.file("edge.log"), {"--width", "400", "--height", "300", "--x", "500"}));
  ASSERT_TRUE(large.Start(tmp.file("large.log"), {"--width", "701", "--height", "501", "--y", "320", "--class",
                                                  "PrismWnd", "--title", "Demo FPS 60"}));
  CGameManager layer;
  const DWORD self = static_cast<DWORD>(getpid());  // a process without windows
  struct Case {
    const char* what;
    DWORD pid;
    GAME_READY_RULE rule;
    BOOL ready;
  } cases[] = {
      {"default, just larger", static_cast<DWORD>(small.pid), {GameReadyKind::Default, nullptr, 400, 300}, TRUE},
      {"default, equal size", static_cast<DWORD>(edge.pid), {GameReadyKind::Default, nullptr, 400, 300}, FALSE},
      {"default, no window", self, {GameReadyKind::Default, nullptr, 400, 300}, FALSE},
      {"large, too small", static_cast<DWORD>(small.pid), {GameReadyKind::LargeMainWindow, nullptr, 700, 500}, FALSE},
      {"large", static_cast<DWORD>(large.pid), {GameReadyKind::LargeMainWindow, nullptr, 700, 500}, TRUE},
      {"main class, any case", static_cast<DWORD>(small.pid), {GameReadyKind::MainWindowClass, "orvgdigame", 0, 0}, TRUE},
      {"main class, other", static_cast<DWORD>(large.pid), {GameReadyKind::MainWindowClass, "OrvGdiGame", 0, 0}, FALSE},
      {"class window", static_cast<DWORD>(large.pid), {GameReadyKind::ClassWindow, "prismwnd", 700, 500}, TRUE},
      {"class window, too small", static_cast<DWORD>(large.pid), {GameReadyKind::ClassWindow, "PrismWnd", 701, 501}, FALSE},
      {"class window, other class", static_cast<DWORD>(small.pid), {GameReadyKind::ClassWindow, "PrismWnd", 0, 0}, FALSE},
      {"title part", static_cast<DWORD>(large.pid), {GameReadyKind::WindowTitle, "FPS", 0, 0}, TRUE},
      {"title without it", static_cast<DWORD>(small.pid), {GameReadyKind::WindowTitle, "FPS", 0, 0}, FALSE},
      {"title, no window", self, {GameReadyKind::WindowTitle, "FPS", 0, 0}, FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(layer.CheckGameReadyRule(c.pid, c.rule), c.ready) << c.what;

  ASSERT_TRUE(small.Command(3));  // minimise
  ASSERT_TRUE(platform::IsIconic(small.hwnd));
  EXPECT_TRUE(layer.CheckGameReadyRule(static_cast<DWORD>(small.pid), {GameReadyKind::MainWindowClass, "OrvGdiGame", 0, 0}));
  EXPECT_TRUE(platform::IsIconic(small.hwnd)) << "the class rule restores nothing";
  EXPECT_TRUE(layer.CheckGameReadyRule(static_cast<DWORD>(small.pid), {GameReadyKind::Default, nullptr, 400, 300}));
  EXPECT_FALSE(platform::IsIconic(small.hwnd)) << "the size rule restores the window it measures";
}

// The process look-ups: "X.exe" finds executable X and makes it the layer's process (id and
// name together); the exit test asks for the one pid; a window search for a process without
// windows ends when the process ends instead of trying for ever.
TEST_F(GameCheck, ProcessLookUpExitAndWindowSearchOfAProcessWithoutWindows) {
  Child sleeper;
  sleeper.pid = platform::StartProcess(std::string(getenv("ORV_TEST_DIR")) + "/orv_test_sleeper", {"0", "60000"});
  ASSERT_GT(sleeper.pid, 0);
  CGameManager layer;
  EXPECT_FALSE(layer.FindProcessByName("orv_no_such_program"));
  EXPECT_EQ(layer.GetGameExeName(), u"");
  ASSERT_TRUE(layer.FindProcessByName("ORV_TEST_SLEEPER.exe"));
  EXPECT_EQ(layer.GetGameExeName(), u"orv_test_sleeper");
  EXPECT_FALSE(layer.IsProcessExited(static_cast<DWORD>(sleeper.pid)));

  auto search = std::async(std::launch::async, [&] { return layer.LanuchGame(); });
  EXPECT_EQ(search.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "it keeps looking";
  const pid_t pid = sleeper.pid;
  sleeper.Kill();
  EXPECT_TRUE(layer.IsProcessExited(static_cast<DWORD>(pid)));
  ASSERT_EQ(search.wait_for(std::chrono::seconds(2)), std::future_status::ready) << "the search ends with the process";
  EXPECT_EQ(search.get(), 0);
  EXPECT_EQ(layer.GameWindow(), 0u);
}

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

  EXPECT_TRUE(WaitFor([&] { return LitPixels(l.layer) > 0; }, 5000)) << "the game is in the layer";
  demo.Kill();
  const auto killed = Clock::now();
  EXPECT_TRUE(WaitFor([&] { return !l.layer.IsCaptureStarted(); }, 3000));
  EXPECT_LT(Seconds(killed), 1.5) << "the capture stops with the game";
  EXPECT_EQ(LitPixels(l.layer), 0u) << "black at once";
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
  ASSERT_TRUE(WaitFor([&] { return l.layer.GameWindow() == game.hwnd; }, 20000)) << Log();
  EXPECT_GE(Seconds(started), 11.0) << "the game proper is followed after 12 s\n" << Log();
  EXPECT_EQ(l.Exe(), "orv_d3d9_demo");
  EXPECT_TRUE(WaitFor([&] { return l.layer.IsCaptureStarted(); }, 10000)) << "the hook capture takes a moment\n" << Log();

  // The game ends on its own; the launcher, still running, is captured again.
  ASSERT_TRUE(WaitFor([&] { return l.layer.GameWindow() == launcher.hwnd; }, 20000));
  EXPECT_EQ(l.Exe(), "orv_demo_launcher");
  EXPECT_TRUE(WaitFor([&] { return l.layer.IsCaptureStarted(); }, 3000));
  EXPECT_TRUE(platform::IsProcessRunning(launcher.pid));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(l.log.Values(), std::vector<int>{1}) << "no second running report, no exit report\n" << Log();
  game.pid = -1;  // the launcher's child, reaped by the launcher
}

// A hooked game that resets its back buffer to another size: the capture restarts on the new
// size without removing the hook and without a new report.
TEST_F(GameCheck, AResetRestartsTheHookCaptureOnTheNewSize) {
  Child demo;
  ASSERT_TRUE(StartD3D9Demo(demo, "reset " + std::to_string(getpid()), 640, 480, {"--reset-size", "800x600"}));
  Layer<4> l(u"Quilsta D3D9 Demo");
  ASSERT_EQ(l.layer.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return l.log.Count() >= 1; }, 15000));
#ifdef __SANITIZE_ADDRESS__
  // The instrumented demo may miss the hook's description wait; window capture then takes over.
  if (!l.layer.IsHookMode()) GTEST_SKIP() << "the game was not hooked here (window capture took over)\n" << Log();
#endif
  ASSERT_TRUE(l.layer.IsHookMode()) << Log();
  int w = 0, h = 0;
  l.layer.GetGameImageSize(&w, &h);
  EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);

  ASSERT_TRUE(platform::PostMessage(demo.hwnd, platform::WM_USER + 200, 0, 0));  // Reset to the other size
  EXPECT_TRUE(WaitFor([&] {
    l.layer.GetGameImageSize(&w, &h);
    return w == 800 && h == 600 && l.layer.IsCaptureStarted();
  }, 10000)) << Log();
  EXPECT_TRUE(WH_IsHook()) << "the hook stays in the game";
  EXPECT_TRUE(l.layer.IsHookMode());
  const std::string log = Log();
  EXPECT_NE(log.find("Game resolution or format has been change(Hook Capture Mode) dwFormat = 22, SrcWidth = 800, "
                     "SrcHeight = 600, BackBufWidth = 800, BackBufHeight = 600"),
            std::string::npos)
      << log;
  EXPECT_EQ(l.log.Values(), std::vector<int>{1});
}

}  // namespace
