// The Direct3D demo game under the test command's Xvfb: its window shows numbered frames,
// a Reset message changes its size, and its dumps carry the frames it presented.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"
#include "testbed/d3d9game/BlockStamp.h"

namespace {

constexpr UINT WM_DEMO_RESET = platform::WM_USER + 200;

std::string Demo() { return std::string(getenv("ORV_BIN_DIR") ? getenv("ORV_BIN_DIR") : "../bin") + "/orv_d3d9_demo"; }

class DemoGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
  }
};

HWND WaitForWindow(const std::string& title) {
  for (int i = 0; i < 200; ++i) {
    HWND h = platform::FindWindow("OrvD3D9Demo", title);
    if (h) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

// The frame number shown in the window's client area, -1 when none can be read.
int64_t ShownFrame(HWND hwnd, int* w = nullptr, int* h = nullptr) {
  std::vector<BYTE> bgr;
  int cw = 0, ch = 0;
  if (!platform::CaptureOnce(hwnd, platform::CaptureArea::ClientArea, nullptr, &bgr, &cw, &ch) || cw == 0) return -1;
  if (w) *w = cw;
  if (h) *h = ch;
  // Bottom-up rows: the top row is the last one in memory.
  return testbed::ReadBlockStamp(bgr.data() + static_cast<size_t>(ch - 1) * cw * 3, -static_cast<long>(cw) * 3, 3,
                                 cw, ch);
}

int64_t WaitForShownFrame(HWND hwnd, int64_t after, int* w = nullptr, int* h = nullptr) {
  for (int i = 0; i < 100; ++i) {
    const int64_t n = ShownFrame(hwnd, w, h);
    if (n > after) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return -1;
}

TEST_F(DemoGame, WindowShowsItsFramesAndFollowsAResetMessage) {
  testbed::TempDir dir;
  const std::string title = "d3d9 demo test " + std::to_string(getpid());
  pid_t pid = platform::StartProcess(Demo(), {"--width", "640", "--height", "360", "--reset-size", "800x450", "--pos",
                                              "1100,80", "--title", title, "--dump", dir.path(), "--dump-count", "3",
                                              "--seconds", "60"});
  ASSERT_GT(pid, 0);
  HWND hwnd = WaitForWindow(title);
  ASSERT_NE(0u, hwnd);

  int w = 0, h = 0;
  const int64_t first = WaitForShownFrame(hwnd, -1, &w, &h);
  ASSERT_GE(first, 0);
  EXPECT_EQ(640, w);
  EXPECT_EQ(360, h);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int64_t later = WaitForShownFrame(hwnd, first);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_GT(later, first);
  // Paced at 30 frames per second: loose bounds, the machine may be busy.
  EXPECT_LT((later - first) / secs, 45.0);
  EXPECT_GT((later - first) / secs, 8.0);

  // Reset to the other size by message from this process.
  ASSERT_TRUE(platform::PostMessage(hwnd, WM_DEMO_RESET, 0, 0));
  int64_t after = -1;
  for (int i = 0; i < 100 && !(w == 800 && h == 450 && after >= 0); ++i) {
    after = ShownFrame(hwnd, &w, &h);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(800, w);
  EXPECT_EQ(450, h);
  EXPECT_GT(after, later);
  // And back to the start size.
  ASSERT_TRUE(platform::PostMessage(hwnd, WM_DEMO_RESET, 640, 360));
  for (int i = 0; i < 100 && w != 640; ++i) {
    ShownFrame(hwnd, &w, &h);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_EQ(640, w);

  ASSERT_TRUE(platform::PostMessage(hwnd, platform::WM_CLOSE, 0, 0));
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcessExit(pid, 10000, &code));
  EXPECT_EQ(0, code);

  // The first three frames were dumped, each carrying its own number.
  for (int n = 0; n < 3; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "frame_%06d_640x360.bgrx", n);
    const std::string data = dir.read(name);
    ASSERT_EQ(640u * 360 * 4, data.size()) << name;
    EXPECT_EQ(n, testbed::ReadBlockStamp(reinterpret_cast<const uint8_t*>(data.data()), 640 * 4, 4, 640, 360));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("frame_000003_640x360.bgrx")));
}

TEST_F(DemoGame, EveryConfigurationPresentsNumberedFrames) {
  struct Case {
    std::vector<std::string> args;
    int w, h;                // back buffer
    RECT shown;              // the presented area inside it
  } cases[] = {
      {{"--format", "a8r8g8b8", "--present", "device"}, 320, 200, {0, 0, 320, 200}},
      {{"--format", "r5g6b5", "--present", "ex"}, 320, 200, {0, 0, 320, 200}},
      {{"--format", "a2r10g10b10", "--present", "swapchain"}, 320, 200, {0, 0, 320, 200}},
      {{"--format", "a1r5g5b5", "--multisample", "4"}, 320, 200, {0, 0, 320, 200}},
      {{"--fullscreen"}, 320, 200, {0, 0, 320, 200}},
      {{"--width", "1024", "--height", "768", "--source-rect", "0,0,800,600"}, 1024, 768, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    testbed::TempDir dir;
    std::vector<std::string> args = {"--frames", "3", "--fps", "0", "--dump", dir.path(), "--pos", "1100,600"};
    if (c.w != 1024) args.insert(args.end(), {"--width", "320", "--height", "200"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    pid_t pid = platform::StartProcess(Demo(), args);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(platform::WaitForProcessExit(pid, 30000, &code));
    ASSERT_EQ(0, code);
    const int sw = c.shown.right - c.shown.left, sh = c.shown.bottom - c.shown.top;
    for (int n = 0; n < 3; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "frame_%06d_%dx%d.bgrx", n, c.w, c.h);
      const std::string data = dir.read(name);
      ASSERT_EQ(static_cast<size_t>(c.w) * c.h * 4, data.size()) << name;
      const auto* top = reinterpret_cast<const uint8_t*>(data.data()) + (c.shown.top * c.w + c.shown.left) * 4;
      EXPECT_EQ(n, testbed::ReadBlockStamp(top, c.w * 4, 4, sw, sh)) << name;
    }
  }
}

TEST_F(DemoGame, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {"--format", "yuy2"}, {"--source-rect", "0,0,2000,10"}, {"--present", "gdi"}, {"--nonsense"}, {"--width"}};
  for (const auto& args : bad) {
    pid_t pid = platform::StartProcess(Demo(), args);
    ASSERT_GT(pid, 0);
    int code = -1;
    ASSERT_TRUE(platform::WaitForProcessExit(pid, 10000, &code));
    EXPECT_EQ(1, code) << args[0];
  }
}

}  // namespace
