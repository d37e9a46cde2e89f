// The game layer hooked into the demo games: the Direct3D demo's frames in the layer (stamps
// that increase), a Reset that moves to the other frame block while the layer keeps its size,
// game skins over the lower-left corner (reloaded for the new size, clipped when larger, refused
// when missing or without alpha), and the GDI demo through the hook's GDI path.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine/tests/support/CaptureEnv.h"
#include "engine/tests/support/GameTest.h"

using namespace enginetest;

namespace {

class GameHookTest : public GameTestBase {
 protected:
  void SetUp() override {
    GameTestBase::SetUp();
    if (IsSkipped()) return;
    scene.layer.SetSkinFolder(tmp.path());
    ASSERT_TRUE(scene.Start(u"Unlisted Test Game"));
  }

  // Stamps of the Direct3D demo read from the layer every 200 ms (unreadable ones left out).
  std::vector<int64_t> LayerStamps(int srcW, int srcH, int samples) {
    std::vector<int64_t> out;
    for (int i = 0; i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      scene.WithLayerImage([&](const CImage& image) {
        const int64_t n = ScaledD3D9Stamp(image, srcW, srcH);
        if (n >= 0) out.push_back(n);
      });
    }
    return out;
  }

  // A skin picture: opaque `colour`, with its top `topRows` rows in `top`; one pixel of
  // (0, 0, 200) at half alpha at (x, bottom row) when halfX >= 0.
  void WriteSkin(const std::string& rel, int w, int h, COLORREF colour, int topRows = 0, COLORREF top = 0,
                 int halfX = -1, int bpp = 32) {
    CImage skin;
    ASSERT_TRUE(skin.Create(w, h, bpp, bpp == 32 ? CImage::createAlphaChannel : 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) skin.SetPixel(x, y, y < topRows ? top : colour, 255);
    if (halfX >= 0) skin.SetPixel(halfX, h - 1, RGB(0, 0, 200), 128);
    const std::string path = tmp.path() + "/GameSkin/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(skin.Save(path), S_OK);
  }

  GameLayerScene scene;
};

// The GDI demo's frame number: 32 cells of 8 x 8 pixels along the top-left edge, white for 1.
uint32_t GdiStamp(const CImage& image) {
  uint32_t n = 0;
  for (int i = 0; i < 32; ++i) n = (n << 1) | (GetGValue(image.GetPixel(i * 8 + 4, 4)) > 127 ? 1u : 0u);
  return n;
}

// The game's frames go on and never go back (a busy machine may show one frame twice).
void ExpectAdvancing(const std::vector<int64_t>& stamps, size_t atLeast) {
  ASSERT_GE(stamps.size(), atLeast);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i], stamps[i - 1]) << "sample " << i;
  EXPECT_GT(stamps.back(), stamps.front());
}

TEST_F(GameHookTest, Direct3DFramesResetAndSkins) {
  scene.layer.SetKeepRatio(FALSE);  // the picture fills the layer whatever the game's shape
  WriteSkin("D3D9Demo/2/1280x720.png", 64, 32, RGB(255, 0, 0), 0, 0, /*halfX=*/20);
  WriteSkin("D3D9Demo/2/1024x768.png", 1100, 800, RGB(0, 0, 255), /*topRows=*/32, RGB(0, 255, 0));
  WriteSkin("D3D9Demo/3/1280x720.png", 64, 32, RGB(255, 0, 0), 0, 0, -1, /*bpp=*/24);

  GameProcess g;
  ASSERT_TRUE(g.StartD3D9(tmp.file("dump"), 1280, 720));
  ASSERT_EQ(scene.Capture(g), 0);
  ASSERT_TRUE(scene.layer.IsHookMode()) << ReadLog();
  EXPECT_TRUE(scene.layer.IsCaptureStarted());
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_DX9);
  EXPECT_EQ(GetShareMemoryUse(), 0);
  EXPECT_TRUE(LogHas("CGameManager::StartHookCapture GetGameBackBufInfo m_nSrcWidth = 1280, m_nSrcHeight = 720"));
  ExpectAdvancing(LayerStamps(1280, 720, 8), 5);

  // Skins: missing, 24-bit, then the 1280x720 one of index 2 bottom-left over the stamp.
  EXPECT_EQ(scene.layer.UpdateGameSkin(TRUE, u"D3D9Demo", 7), -1);
  EXPECT_TRUE(LogHas("load skin file fail.(" + tmp.path() + "/GameSkin/D3D9Demo/7/1280x720.png)"));
  EXPECT_EQ(scene.layer.UpdateGameSkin(TRUE, u"D3D9Demo", 3), -1);
  EXPECT_TRUE(LogHas("SkinFile is not 32 bit png image. (" + tmp.path() + "/GameSkin/D3D9Demo/3/1280x720.png)"));
  EXPECT_EQ(scene.layer.UpdateGameSkin(TRUE, nullptr, 2), -7);
  EXPECT_EQ(scene.layer.UpdateGameSkin(TRUE, u"", 2), -7);
  ASSERT_EQ(scene.layer.UpdateGameSkin(TRUE, u"D3D9Demo", 2), 0);
  const int b = testbed::BlockStampSize(1280);
  ASSERT_TRUE(WaitFor([&] {
    bool on = false;
    scene.WithLayerImage([&](const CImage& image) { on = image.GetPixel(5, 719) == RGB(255, 0, 0); });
    return on;
  }));
  scene.WithLayerImage([&](const CImage& image) {
    EXPECT_EQ(image.GetPixel(63, 688), RGB(255, 0, 0)) << "the skin's top-right pixel";
    EXPECT_NE(image.GetPixel(63, 687), RGB(255, 0, 0)) << "above the skin";
    EXPECT_NE(image.GetPixel(64, 719), RGB(255, 0, 0)) << "right of the skin";
    // Half alpha over block 1 of the stamp (black): the premultiplied colour, 200 * 128 / 255.
    ASSERT_TRUE(20 >= b && 20 < 2 * b);
    EXPECT_NEAR(GetBValue(image.GetPixel(20, 719)), 100, 1);
    EXPECT_EQ(ScaledD3D9Stamp(image, 1280, 720), -1) << "the skin covers the stamp's marker";
  });

  // Reset to 1024x768: the other block, a game image of the new size, the layer keeps its
  // size, the skin of the new size (larger than the game: cut at its top).
  ASSERT_TRUE(platform::PostMessage(g.hwnd, WM_DEMO_RESET, 1024, 768));
  ASSERT_TRUE(WaitFor([] { return HookDescription() == std::vector<int>{1024, 768, 1024, 768, 32, 22}; }, 10000));
  ASSERT_EQ(scene.Restart(), 0);
  EXPECT_TRUE(WH_IsHook()) << "a restart keeps the hook";
  EXPECT_EQ(GetShareMemoryUse(), 1);
  int gw = 0, gh = 0;
  scene.layer.GetGameImageSize(&gw, &gh);
  EXPECT_EQ(gw, 1024);
  EXPECT_EQ(gh, 768);
  ASSERT_TRUE(WaitFor([&] {
    bool blue = false;
    scene.WithLayerImage([&](const CImage& image) {
      blue = image.GetWidth() == 1280 && image.GetHeight() == 720 && CountOther(image, RGB(0, 0, 255)) == 0;
    });
    return blue;
  })) << "the whole layer shows the bottom of the 1100x800 skin";

  // Without a skin the stamps of the new size go on increasing.
  ASSERT_EQ(scene.layer.UpdateGameSkin(FALSE, nullptr, 0), 0);
  const std::vector<int64_t> after = LayerStamps(1024, 768, 8);
  ExpectAdvancing(after, 5);
  scene.WithLayerImage([&](const CImage& image) {
    EXPECT_EQ(image.GetWidth(), 1280);
    EXPECT_EQ(image.GetHeight(), 720);
  });

  scene.layer.StopCaptureGame();
  EXPECT_FALSE(WH_IsHook());
  EXPECT_FALSE(scene.layer.IsCaptureStarted());
  scene.WithLayerImage([&](const CImage& image) { EXPECT_EQ(CountOther(image, 0), 0) << "black once stopped"; });
}

TEST_F(GameHookTest, GdiDemoThroughTheHooksGdiPath) {
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(BinPath("GdiGame"), tmp.file("gdi.log"), {"--width", "1280", "--height", "720"}));
  ASSERT_EQ(scene.Capture(g), 0);
  EXPECT_TRUE(scene.layer.IsHookMode());
  EXPECT_EQ(GetGameHookType(), GAME_HOOK_GDI);
  EXPECT_TRUE(Mapped(g.pid, "libGlint32.so"));
  std::vector<uint32_t> stamps;
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    scene.WithLayerImage([&](const CImage& image) {
      ASSERT_EQ(image.GetWidth(), 1280);
      stamps.push_back(GdiStamp(image));
    });
  }
  ASSERT_GE(stamps.size(), 5u);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << "sample " << i;
}

// A restart keeps the hook; when the restart finds no window to capture, the next stop still
// removes it, so that the next game can be hooked.
TEST_F(GameHookTest, ARestartWithoutAWindowStillGivesTheHookBack) {
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(BinPath("GdiGame"), tmp.file("gdi.log"), {"--width", "640", "--height", "480"}));
  ASSERT_EQ(scene.Capture(g), 0);
  ASSERT_TRUE(scene.layer.IsHookMode());
  ASSERT_TRUE(WH_IsHook());
  scene.layer.SetKeepHook(TRUE);
  scene.layer.StopCaptureGame();
  EXPECT_TRUE(WH_IsHook()) << "kept for the restart";
  scene.layer.SetGameTarget(g.pid, g.exe, 0);  // the window went while restarting
  EXPECT_EQ(scene.layer.StartCapture(), -1);
  scene.layer.SetKeepHook(FALSE);
  scene.layer.StopCaptureGame();
  EXPECT_FALSE(WH_IsHook());
}

}  // namespace
