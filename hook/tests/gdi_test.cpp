// GDI capture inside the demo game, driven through the exports as the engine drives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hook/Glint32.h"
#include "hook/SharedBlock.h"
#include "hook/handover/FrameHandover.h"
#include "platform/window/tests/TestUtil.h"
#include "testbed/common/TempDir.h"
#include "testbed/gdigame/FrameStamp.h"

using namespace glint;
using wtest::Demo;
using wtest::WaitFor;

namespace {

HOOK_SHARED_STATE& S() {
  static GLINT_SHARED_BLOCK* b = MapSharedBlock(SharedBlockName());
  return b->state;
}

bool Mapped(pid_t pid, const std::string& what) {
  return wtest::ReadFile("/proc/" + std::to_string(pid) + "/maps").find(what) != std::string::npos;
}

struct Description {
  int v[6] = {0, 0, 0, 0, 0, 0};
  bool Read() { return GetGameBackBufInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); }
  GAME_BACKBUF_INFO Info() const { return {v[0], v[1], v[2], v[3], v[4], v[5]}; }
};

// The demo's pattern at (x, y) of frame f, top-down coordinates, as blue, green, red.
void Pattern(int x, int y, uint32_t f, uint8_t out[3]) {
  out[0] = static_cast<uint8_t>(x + f);
  out[1] = static_cast<uint8_t>(y + f * 2);
  out[2] = static_cast<uint8_t>((x ^ y) + f);
}

class GdiCapture : public ::testing::Test {
 protected:
  testbed::TempDir tmp;
  std::string debugFile;

  void SetUp() override {
    debugFile = tmp.file("debug.txt");
    setenv("ORV_DEBUG_OUTPUT", debugFile.c_str(), 1);  // the games inherit it
    platform::SetCursorPos(platform::GetScreenWidth() - 1, platform::GetScreenHeight() - 1);
    if (WH_IsHook()) WH_Uninstall();
    SetGameCaptureMode(0);
  }
  void TearDown() override {
    if (WH_IsHook()) WH_Uninstall();
    unsetenv("ORV_DEBUG_OUTPUT");
  }
  bool Debug(const std::string& text) { return wtest::ReadFile(debugFile).find(text) != std::string::npos; }

  bool StartGame(Demo& demo, int w, int h, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--width", std::to_string(w), "--height", std::to_string(h), "--fps", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    return demo.Start(tmp.file("demo-" + std::to_string(w) + "x" + std::to_string(h) + ".log"), args);
  }

  // Waits for a valid description of the given size.
  bool WaitDescription(Description* d, int w, int h) {
    return WaitFor([&] { return d->Read() && d->v[0] == w && d->v[1] == h; }, 8000);
  }

  // One request served by the game, copied out as the engine does.
  bool Grab(const Description& d, std::vector<uint8_t>* bits) {
    CaptureGameFrame(1);
    if (!WaitFor([] { return S().bCaptureFrame == 0; }, 5000)) return false;
    CGameFrameSource src;
    if (src.Open(GetShareMemoryUse(), d.Info()) != 0) return false;
    bits->assign(static_cast<size_t>(d.v[0]) * 3 * d.v[1], 0);
    Image24 img{bits->data(), d.v[0], d.v[1], d.v[0] * 3};
    return src.CopyData(img) == FRAME_COPY_OK;
  }
};

// Frame number from the stamp, and whether every checked pixel matches the pattern of it.
uint32_t CheckPicture(const std::vector<uint8_t>& bits, int w, int h, int* mismatches) {
  int stride = w * 3;
  const uint8_t* top = bits.data() + static_cast<size_t>(h - 1) * stride;
  uint32_t f = testbed::ReadFrameStamp(top, -stride, 3);
  *mismatches = 0;
  for (int row = 0; row < h; row += 7) {  // row 0 of the block is the picture's bottom row
    int y = h - 1 - row;
    if (y < testbed::kStampCell) continue;
    for (int x = 0; x < w; x += 5) {
      uint8_t want[3];
      Pattern(x, y, f, want);
      const uint8_t* p = bits.data() + static_cast<size_t>(row) * stride + x * 3;
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++*mismatches;
    }
  }
  return f;
}

TEST_F(GdiCapture, InstallDescribesCapturesResizesAndUninstalls) {
  Demo demo;
  ASSERT_TRUE(StartGame(demo, 1023, 767));
  std::string lib = "libGlint32.so";
  EXPECT_FALSE(Mapped(demo.pid, lib));

  ASSERT_TRUE(WH_Install(demo.hwnd));
  EXPECT_FALSE(WH_Install(demo.hwnd)) << "a second install keeps the first hook";
  EXPECT_TRUE(WH_IsHook());
  EXPECT_EQ(S().hGameWnd, demo.hwnd);

  Description d;
  ASSERT_TRUE(WaitDescription(&d, 1020, 766)) << wtest::ReadFile(debugFile);
  EXPECT_EQ(std::vector<int>(d.v, d.v + 6), (std::vector<int>{1020, 766, 1020, 766, 24, 20}));
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_GDI);
  EXPECT_EQ(GetShareMemoryUse(), 0);
  EXPECT_TRUE(Mapped(demo.pid, lib));
  EXPECT_FALSE(IsHookFree());
  EXPECT_TRUE(Debug("Successful to hook by GDI!"));
  EXPECT_TRUE(Debug("InitGDI::GetBitmapSize = 2343960"));

  std::vector<uint8_t> bits;
  ASSERT_TRUE(Grab(d, &bits));
  int bad = 0;
  uint32_t f1 = CheckPicture(bits, 1020, 766, &bad);
  EXPECT_EQ(bad, 0) << "frame " << f1;
  ASSERT_TRUE(Grab(d, &bits));
  uint32_t f2 = CheckPicture(bits, 1020, 766, &bad);
  EXPECT_EQ(bad, 0);
  EXPECT_GT(f2, f1) << "a later request gets a later frame";

  // A new size: the capture moves to the other block with the new description.
  ASSERT_TRUE(demo.Command(2, 642, 481));
  ASSERT_TRUE(WaitDescription(&d, 640, 480));
  EXPECT_EQ(std::vector<int>(d.v, d.v + 6), (std::vector<int>{640, 480, 640, 480, 24, 20}));
  EXPECT_EQ(GetShareMemoryUse(), 1);
  ASSERT_TRUE(Grab(d, &bits));
  CheckPicture(bits, 640, 480, &bad);
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(Debug("Switch to Create shared memory for index 1"));

  ASSERT_TRUE(WH_Uninstall());
  EXPECT_FALSE(WH_Uninstall()) << "already uninstalled";
  EXPECT_TRUE(WaitFor([&] { return !Mapped(demo.pid, lib); }));
  EXPECT_TRUE(WaitFor([] { return IsHookFree() == TRUE; }));
  EXPECT_FALSE(Description().Read());
  // The game's own procedure is back (no capture serves requests) and the game runs on.
  CaptureGameFrame(1);
  ASSERT_TRUE(demo.Command(5, 0x102030));
  EXPECT_EQ(S().bCaptureFrame, 1);
  CaptureGameFrame(0);
  EXPECT_TRUE(platform::IsProcessRunning(demo.pid));
}

TEST_F(GdiCapture, ReinstallWhileTheLibraryStaysLoadedPublishesAgain) {
  Demo demo;
  ASSERT_TRUE(StartGame(demo, 640, 480));
  ASSERT_TRUE(WH_Install(demo.hwnd));
  Description d;
  ASSERT_TRUE(WaitDescription(&d, 640, 480));
  // Uninstall and install at once: the game fetches both changes together and keeps the
  // library loaded.
  kill(demo.pid, SIGSTOP);
  ASSERT_TRUE(WH_Uninstall());
  ASSERT_TRUE(WH_Install(demo.hwnd));
  EXPECT_FALSE(d.Read()) << "install clears the description";
  kill(demo.pid, SIGCONT);
  ASSERT_TRUE(WaitDescription(&d, 640, 480));
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_GDI);
  std::vector<uint8_t> bits;
  ASSERT_TRUE(Grab(d, &bits));
  int bad = 0;
  CheckPicture(bits, 640, 480, &bad);
  EXPECT_EQ(bad, 0);
}

TEST_F(GdiCapture, LateUnloadOfAnOldGameLeavesTheNewGamesCapture) {
  Demo oldGame, newGame;
  ASSERT_TRUE(StartGame(oldGame, 640, 480));
  ASSERT_TRUE(StartGame(newGame, 800, 600, {"--x", "700"}));
  ASSERT_TRUE(WH_Install(oldGame.hwnd));
  Description d;
  ASSERT_TRUE(WaitDescription(&d, 640, 480));

  kill(oldGame.pid, SIGSTOP);  // it cannot unload until it runs again
  ASSERT_TRUE(WH_Uninstall());
  ASSERT_TRUE(WH_Install(newGame.hwnd));
  ASSERT_TRUE(WaitDescription(&d, 800, 600));
  kill(oldGame.pid, SIGCONT);
  EXPECT_TRUE(WaitFor([&] { return !Mapped(oldGame.pid, "libGlint32.so"); }));
  EXPECT_TRUE(d.Read()) << "the old game's detach left the new description alone";
  EXPECT_EQ(d.v[0], 800);
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_GDI);
  std::vector<uint8_t> bits;
  ASSERT_TRUE(Grab(d, &bits));
  int bad = 0;
  CheckPicture(bits, 800, 600, &bad);
  EXPECT_EQ(bad, 0);
}

TEST_F(GdiCapture, DestroyingTheGameWindowRestoresItAndClearsTheDescription) {
  Demo demo;
  ASSERT_TRUE(StartGame(demo, 640, 480));
  ASSERT_TRUE(WH_Install(demo.hwnd));
  Description d;
  ASSERT_TRUE(WaitDescription(&d, 640, 480));
  ASSERT_TRUE(platform::PostMessage(demo.hwnd, platform::WM_USER + 6, 0, 0));  // the game destroys its window
  int code = -1;
  ASSERT_TRUE(platform::WaitForProcessExit(demo.pid, 5000, &code));
  demo.pid = -1;
  EXPECT_EQ(code, 0) << "the game's own WM_DESTROY handling ran (it quits its loop)";
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_NONE);
  EXPECT_EQ(GetShareMemoryUse(), -1);
  EXPECT_FALSE(d.Read());
}

TEST_F(GdiCapture, SmallWindowsAreNotTakenForTheGame) {
  Demo demo;
  ASSERT_TRUE(StartGame(demo, 300, 400));  // not wider than 300 nor taller than 400
  ASSERT_TRUE(WH_Install(demo.hwnd));
  EXPECT_TRUE(WaitFor([&] { return Debug("AttemptToHookSomething!"); }));
  usleep(200000);
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_NONE);
  EXPECT_FALSE(Description().Read());
  EXPECT_FALSE(Debug("Successful to hook by GDI!"));
}

}  // namespace
