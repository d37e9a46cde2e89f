// The game layer without a hook in the game: record checks and start codes, the idle layer
// laid out as 16:9, window capture for a window that cannot be hooked and for a game on the
// window-capture list, forged frame descriptions refused, and screenshots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/shm/SharedMemory.h"
#include "engine/tests/support/CaptureEnv.h"
#include "engine/tests/support/GameTest.h"
#include "testbed/common/RunTool.h"

using namespace enginetest;

namespace {

using GameLayerTest = GameTestBase;

TEST_F(GameLayerTest, RecordChecksStartCodesAndTheIdleLayer) {
  GameLayerScene s;
  struct Case {
    const char* name;
    bool null;
    HWND bg, layer;
    const char16_t* game;
    int result;
    const char* line;
  } cases[] = {
      {"null record", true, 0, 0, u"", -7, nullptr},
      {"no layer window", false, s.bg.Hwnd(), 0, u"G", -29, "CGameManager::SetInfo: Invalid layer window handle(0x0)."},
      {"no preview window", false, 0, s.layerWnd.Hwnd(), u"G", -28,
       "CGameManager::SetInfo: Invalid background window handle(0x0)."},
      {"empty game name", false, s.bg.Hwnd(), s.layerWnd.Hwnd(), u"", -32, "CGameManager::SetInfo: Invalid game name."},
      {"accepted", false, s.bg.Hwnd(), s.layerWnd.Hwnd(), u"Unlisted Test Game", 0,
       "640x360. GameName:Unlisted Test Game."},
  };
  EXPECT_EQ(s.layer.Start(), -34);
  EXPECT_TRUE(LogHas("CGameManager::Start: Game Information has not been initialized."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GAMESOURCEINFO r{c.bg, c.layer, {}, nullptr};
    platform::WStrCopy(r.szGameName, std::size(r.szGameName), c.game);
    EXPECT_EQ(s.layer.SetInfo(c.null ? nullptr : &r), c.result);
    if (c.line) EXPECT_TRUE(LogHas(c.line));
  }
  // Without a game window neither capture starts.
  EXPECT_EQ(s.layer.StartWndCapture(), -1);
  EXPECT_EQ(s.layer.StartHookCapture(), -1);
  EXPECT_TRUE(LogHas("CGameManager::StartWndCapture: m_hGameWnd is NULL."));
  EXPECT_TRUE(LogHas("CGameManager::StartHookCapture: m_hGameWnd is NULL."));

  // Started, no game: no frames, no layer image, the picture laid out as 16:9 even in a 4:3
  // layer window while keep-ratio says the game's own shape.
  s.layerWnd.Move(RECT{0, 0, 480, 360});
  ASSERT_EQ(s.layer.Start(), 0);
  EXPECT_EQ(s.layer.Start(), 2);
  ASSERT_TRUE(WaitFor([&] { return s.layer.GetPositions().nPicWidth > 0; }));
  const LAYER_POSITIONS p = s.layer.GetPositions();
  EXPECT_EQ(p.nPicWidth, 960);
  EXPECT_EQ(p.nPicHeight, 540);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(s.layer.FramesProduced(), 0u);
  EXPECT_FALSE(s.WithLayerImage([](const CImage&) {}));
  EXPECT_EQ(s.layer.Pause(), 0);
  s.layer.ClearPause();
}

TEST_F(GameLayerTest, WindowsThatAreNotHookedAreCapturedFromOutside) {
  GameLayerScene s;
  ASSERT_TRUE(s.Start(u"Unlisted Test Game"));

  // A window without our message queue: the install is refused, window capture at once.
  {
    GameProcess raw;
    ASSERT_TRUE(raw.StartGdi(BinPath("GdiGame"), tmp.file("raw.log"), {"--raw", "--width", "800", "--height", "600"}));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(s.Capture(raw), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(s.layer.IsHookMode());
    EXPECT_TRUE(s.layer.IsCaptureStarted());
    EXPECT_EQ(GetGameHookType(), GAME_HOOK_NONE);
    EXPECT_FALSE(WH_IsHook());
    int w = 0, h = 0;
    s.layer.GetGameImageSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(LogHas("CGameManager::StartWndCapture m_nSrcWidth = 800, m_nSrcHeight = 600."));
    s.layer.StopCaptureGame();
  }

  // A game on the always-window-capture list (a copy of the GDI demo under that name): never
  // an install, its picture in the layer.
  const std::string dir = tmp.file("wnd");
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(BinPath("GdiGame"), dir + "/GdiGameWnd");
  std::filesystem::copy_file(BinPath("libOrvWindowSurfaces.so"), dir + "/libOrvWindowSurfaces.so");
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(dir + "/GdiGameWnd", tmp.file("wnd.log"),
                         {"--width", "1280", "--height", "720", "--color", "336699"}));
  EXPECT_EQ(g.exe, "GdiGameWnd");
  ASSERT_EQ(s.Capture(g), 0);
  EXPECT_FALSE(s.layer.IsHookMode());
  EXPECT_EQ(s.layer.GetGameExeName(), u"GdiGameWnd");
  ASSERT_TRUE(WaitFor([&] {
    bool shown = false;
    s.WithLayerImage([&](const CImage& image) { shown = NearColour(image.GetPixel(640, 360), kDemoColour, 2); });
    return shown;
  }));
  EXPECT_FALSE(WH_IsHook());
  EXPECT_FALSE(Mapped(g.pid, "libGlint32.so"));
  EXPECT_EQ(wtest::ReadFile(tmp.file("wnd.log")).find("msg 123 "), std::string::npos) << "no install message";

  // A frame-rate change reaches the window capture; an index outside the table keeps the rate.
  SetSettings(0, 4);
  ASSERT_TRUE(WaitFor([] { return LogHas("CGameManager::FrameDataThread change frame rate: 10"); }));
  const unsigned before = s.layer.FramesProduced();
  SetSettings(9, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(s.layer.FramesProduced(), before) << "the thread goes on at the previous rate";
  EXPECT_FALSE(LogHas("change frame rate: 15"));
}

TEST_F(GameLayerTest, ForgedFrameDescriptionsAreRefused) {
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(BinPath("GdiGame"), tmp.file("gdi.log"), {"--width", "640", "--height", "480"}));
  // The game made a small block; descriptions that claim more, or 16 bits, are not read.
  CSharedMemory block("SharedMemory0", 16 * 8 * 3);
  ASSERT_NE(block.Create(), nullptr);
  struct Case {
    const char* name;
    GAME_BACKBUF_INFO d;
  } cases[] = {
      {"larger than the block", {1280, 720, 1280, 720, 32, 21}},
      {"16 bits", {16, 8, 16, 8, 16, 23}},
      {"source larger than the buffer", {16, 8, 32, 8, 24, 20}},
  };
  GameLayerScene s;
  ASSERT_TRUE(s.Start(u"Unlisted Test Game"));
  s.layer.SetGameTarget(g.pid, g.exe, g.hwnd);
  s.layer.SetKeepHook(TRUE);  // the hook counts as installed: only the description is read
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishDescription(c.d);
    EXPECT_EQ(s.layer.StartHookCapture(), -1);
    int w = 0, h = 0;
    s.layer.GetGameImageSize(&w, &h);
    if (first) EXPECT_EQ(w * h, 0) << "no game image for a refused description";
    first = false;
    // The capture falls back to the window.
    ASSERT_EQ(s.layer.StartCapture(), 0);
    EXPECT_FALSE(s.layer.IsHookMode());
    s.layer.GetGameImageSize(&w, &h);
    EXPECT_EQ(w, 640);
    s.layer.StopCaptureGame();
  }
  EXPECT_TRUE(LogHas("CGameManager::StartHookCapture The frame memory of 1280x720, 32 bits could not be opened."));
}

// A game's device set-up describes its back buffer before its first frame names the source
// size: the layer waits for the whole description instead of falling back to the window.
TEST_F(GameLayerTest, ADescriptionWithoutItsSourceSizeIsWaitedFor) {
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(BinPath("GdiGame"), tmp.file("gdi.log"), {"--width", "640", "--height", "480"}));
  CSharedMemory block("SharedMemory0", 16 * 8 * 3);
  ASSERT_NE(block.Create(), nullptr);
  GameLayerScene s;
  ASSERT_TRUE(s.Start(u"Unlisted Test Game"));
  s.layer.SetGameTarget(g.pid, g.exe, g.hwnd);
  s.layer.SetKeepHook(TRUE);
  PublishDescription(GAME_BACKBUF_INFO{16, 8, 0, 0, 24, 20});
  std::atomic<int> result{-2};
  std::thread start([&] { result = s.layer.StartHookCapture(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(result.load(), -2) << "the set-up description alone is not taken";
  glint::Store(HookState().BackBufInfo.nSrcWidth, 16);
  glint::Store(HookState().BackBufInfo.nSrcHeight, 8);
  start.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(s.layer.IsHookMode());
  int w = 0, h = 0;
  s.layer.GetGameImageSize(&w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  s.layer.StopCaptureGame();
}

// A layer of the game's own size takes each new picture whole: it shows the newest one, never
// an older one again, and a screenshot is of the newest picture.
TEST_F(GameLayerTest, ALayerOfTheGamesSizeShowsTheNewestPicture) {
  const GAME_BACKBUF_INFO d{1280, 720, 1280, 720, 32, 21};
  CSharedMemory block("SharedMemory0", static_cast<DWORD>(glint::FrameBlockSize(d)));
  auto* bits = static_cast<uint8_t*>(block.Create());
  ASSERT_NE(bits, nullptr);
  auto fill = [&](uint8_t v) {
    ASSERT_TRUE(block.Lock());
    std::memset(bits, v, glint::FrameBlockSize(d));
    block.Unlock();
  };
  fill(0x40);
  PublishDescription(d);
  GameLayerScene s;  // the picture is 1280x720 and the layer window covers it
  ASSERT_TRUE(s.Start(u"Unlisted Test Game"));
  s.layer.SetKeepHook(TRUE);
  s.layer.SetGameTarget(getpid(), "bench", s.bg.Hwnd());
  ASSERT_EQ(s.layer.StartCapture(), 0);
  ASSERT_TRUE(s.layer.IsHookMode());
  auto layerGrey = [&] {
    int v = -1;
    s.WithLayerImage([&](const CImage& image) {
      if (image.GetWidth() == 1280 && image.GetHeight() == 720) v = GetGValue(image.GetPixel(640, 360));
    });
    return v;
  };
  ASSERT_TRUE(WaitFor([&] { return layerGrey() == 0x40; }, 3000));
  fill(0xA0);
  ASSERT_TRUE(WaitFor([&] { return layerGrey() == 0xA0; }, 3000));
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(23));
    EXPECT_EQ(layerGrey(), 0xA0) << "sample " << i;
  }

  const std::string shots = tmp.file("shots") + "/";
  std::filesystem::create_directories(shots);
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  platform::WStrCopy(gs.SaveSetting.ImageSavePath, std::size(gs.SaveSetting.ImageSavePath),
                     platform::Utf8ToUtf16(shots));
  gs.SaveSetting.ImageSaveFormat = 1;
  SetGlobalSetting(gs);
  s.layer.SetLocalTimeSource([](SYSTEMTIME* st) { *st = SYSTEMTIME{2015, 3, 6, 7, 9, 5, 2, 0}; });
  ASSERT_EQ(s.layer.SnatGameImage(), 0);
  CImage shot;
  ASSERT_EQ(shot.Load(shots + "-2015-03-07-09-05-02.png"), S_OK);
  EXPECT_EQ(shot.GetWidth(), 1280);
  EXPECT_EQ(GetGValue(shot.GetPixel(640, 360)), 0xA0);
  s.layer.StopCaptureGame();
}

TEST_F(GameLayerTest, ScreenshotsAreNamedSavedAndKept) {
  GameProcess g;
  ASSERT_TRUE(g.StartGdi(BinPath("GdiGame"), tmp.file("gdi.log"), {"--width", "642", "--height", "481", "--raw"}));
  const std::string shots = tmp.file("shots") + "/";
  std::filesystem::create_directories(shots);
  GLOBALSETTING gs{};
  GetGlobalSetting(&gs);
  platform::WStrCopy(gs.SaveSetting.ImageSavePath, std::size(gs.SaveSetting.ImageSavePath),
                     platform::Utf8ToUtf16(shots));
  auto setFormat = [&](int f) {
    gs.SaveSetting.ImageSaveFormat = f;
    SetGlobalSetting(gs);
  };
  auto clock = [](SYSTEMTIME* st) { *st = SYSTEMTIME{2015, 3, 6, 7, 9, 5, 2, 0}; };

  // A game with a row of the table: its short name. No game image yet: nothing written, 0.
  GameLayerScene listed;
  GAMESOURCEINFO r = listed.Record(u"Quilsta GDI Demo");
  ASSERT_EQ(listed.layer.SetInfo(&r), 0);
  listed.layer.SetLocalTimeSource(clock);
  setFormat(1);
  EXPECT_EQ(listed.layer.SnatGameImage(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(shots));
  EXPECT_TRUE(LogHas("CGameManager::SnatGameImage FilePath: " + shots + "GdiDemo-2015-03-07-09-05-02.png"));
  ASSERT_EQ(listed.Capture(g), 0);  // window capture (the window cannot be hooked)
  struct Case {
    int format;
    const char* file;
    const char* codec;
  } cases[] = {
      {1, "GdiDemo-2015-03-07-09-05-02.png", "png"},
      {1, "GdiDemo-2015-03-07-09-05-02(2).png", "png"},  // same second: both kept
      {0, "GdiDemo-2015-03-07-09-05-02.jpg", "mjpeg"},
      {2, "GdiDemo-2015-03-07-09-05-02.bmp", "bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    setFormat(c.format);
    EXPECT_EQ(listed.layer.SnatGameImage(), 0);
    const std::string path = shots + c.file;
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string out;
    ASSERT_EQ(testbed::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height", "-of", "csv=p=0", path},
                               &out),
              0);
    EXPECT_EQ(out, std::string(c.codec) + ",640,480\n");
  }
  EXPECT_TRUE(std::filesystem::exists(shots + "GdiDemo-2015-03-07-09-05-02.png")) << "the first is kept";

  // An unknown format: no extension, no encoder for it: reported, -1.
  setFormat(7);
  EXPECT_EQ(listed.layer.SnatGameImage(), -1);
  EXPECT_FALSE(std::filesystem::exists(shots + "GdiDemo-2015-03-07-09-05-02"));
  EXPECT_TRUE(LogHas("CGameManager::SnatGameImage Save game image fail.(" + shots + "GdiDemo-2015-03-07-09-05-02)"));
  // A missing folder: reported, -1.
  platform::WStrCopy(gs.SaveSetting.ImageSavePath, std::size(gs.SaveSetting.ImageSavePath),
                     platform::Utf8ToUtf16(shots + "missing/"));
  setFormat(1);
  EXPECT_EQ(listed.layer.SnatGameImage(), -1);
  listed.layer.StopCaptureGame();

  // A game without a row: the name starts with the time part's hyphen.
  platform::WStrCopy(gs.SaveSetting.ImageSavePath, std::size(gs.SaveSetting.ImageSavePath),
                     platform::Utf8ToUtf16(shots));
  setFormat(1);
  GameLayerScene unlisted;
  ASSERT_TRUE(unlisted.Start(u"Unlisted Test Game"));
  unlisted.layer.SetLocalTimeSource(clock);
  ASSERT_EQ(unlisted.Capture(g), 0);
  EXPECT_EQ(unlisted.layer.SnatGameImage(), 0);
  EXPECT_TRUE(std::filesystem::exists(shots + "-2015-03-07-09-05-02.png"));
}

}  // namespace
