// The video-file layer on real X11 windows: record checks, start, the picture in the layer
// image at the layer's size, a file that cannot be opened.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/layers/LayerFactory.h"
#include "engine/layers/VideoManager.h"
#include "engine/tests/support/TestEnv.h"
#include "engine/videofile/tests/MediaFiles.h"
#include "platform/window/window.h"

using namespace enginetest;

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); }

struct NoSound : IPlaybackAudio {
  int Run() override { return 0; }
  int Stop() override { return 0; }
  int DeliverFrame(const AUDIO_SAMPLES* s) override { return s ? 0 : -7; }
};

class VideoLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    OpenTestLog();
    SetSettings(4, 5);  // 30 fps, 1920 x 1080
    static bool registered = platform::RegisterClass(platform::WNDCLASS{0, Proc, "VideoLayerTest"});
    (void)registered;
    preview = platform::CreateWindowEx(0, "VideoLayerTest", "preview", platform::WS_POPUP | platform::WS_VISIBLE, 50,
                                       40, 960, 540);
    ASSERT_NE(preview, 0u);
    layerWnd = platform::CreateWindowEx(0, "VideoLayerTest", "layer", platform::WS_CHILD | platform::WS_VISIBLE, 10,
                                        10, 320, 240, preview);
    ASSERT_NE(layerWnd, 0u);
  }
  void TearDown() override {
    if (layerWnd) platform::DestroyWindow(layerWnd);
    if (preview) platform::DestroyWindow(preview);
  }
  VIDEOSOURCEINFO Record(const std::string& file, double alpha = 0.0) {
    VIDEOSOURCEINFO r{};
    r.hBgWnd = preview;
    r.hLayerWnd = layerWnd;
    r.fAlpha = alpha;
    for (size_t i = 0; i < file.size() && i < 511; ++i) r.szFileName[i] = static_cast<char16_t>(file[i]);
    return r;
  }
  static PLAYBACK_HOOKS Silent() {
    PLAYBACK_HOOKS h;
    h.makeAudio = [](const WAVEFORMATEX&) { return std::make_unique<NoSound>(); };
    return h;
  }
  testbed::TempDir dir;
  HWND preview = 0;
  HWND layerWnd = 0;
};

TEST_F(VideoLayerTest, FactoryMakesTheVideoLayer) {
  std::unique_ptr<CLayerBase> layer;
  ASSERT_EQ(DefaultLayerFactory()->CreateLayer(LAYER_VIDEO, &layer), 0);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->ClassName(), "CVideoManager");
  EXPECT_EQ(layer->Type(), LAYER_VIDEO);
  EXPECT_EQ(layer->Start(), -34);  // no record yet
}

TEST_F(VideoLayerTest, RecordChecksKeepThePreviousRecord) {
  const std::string clip = videotest::MakeClip(dir, "ok.mkv", 1, 10, 64, 48, 0);
  ASSERT_FALSE(clip.empty());
  CVideoManager layer(Silent());
  VIDEOSOURCEINFO good = Record(clip, 0.25);
  ASSERT_EQ(layer.SetInfo(&good), 0);
  // Bytes no demuxer takes for a video.
  std::ofstream(dir.file("garbage.mp4"), std::ios::binary) << std::string(4096, '\x5a') << "not a video";
  struct Case {
    VIDEOSOURCEINFO r;
    int code;
  } cases[] = {
      {Record(clip, 1.5), -35},
      {Record(clip, -0.1), -35},
      {Record(dir.file("missing.mkv")), -3},
      {Record(dir.path()), -3},  // a folder
      {Record(""), -3},
      {Record(dir.file("garbage.mp4")), -3},
  };
  for (auto& c : cases) EXPECT_EQ(layer.SetInfo(&c.r), c.code);
  EXPECT_EQ(layer.SetInfo(nullptr), -7);
  VIDEOSOURCEINFO noWindow = good;
  noWindow.hLayerWnd = 0;
  EXPECT_EQ(layer.SetInfo(&noWindow), -29);
  VIDEOSOURCEINFO kept{};
  ASSERT_TRUE(layer.GetInfo(&kept));
  EXPECT_EQ(kept.fAlpha, 0.25);
}

TEST_F(VideoLayerTest, PlaysTheFileIntoTheLayerImage) {
  // A red picture: the layer image (the layer's size in the encoded frame) turns red.
  const std::string clip = videotest::MakeMedia(
      dir, "red.mkv", {"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10", "-t", "1", "-c:v", "mpeg4", "-q:v", "2"});
  ASSERT_FALSE(clip.empty());
  CVideoManager layer(Silent());
  VIDEOSOURCEINFO r = Record(clip);
  ASSERT_EQ(layer.SetInfo(&r), 0);
  ASSERT_EQ(layer.Start(), 0);
  EXPECT_EQ(layer.Start(), 2);
  EXPECT_EQ(layer.VideoWidth(), 160);
  EXPECT_EQ(layer.VideoHeight(), 120);
  ASSERT_TRUE(WaitFor([&] {
    platform::AutoLock lock(layer.ImageLock());
    CImage* image = layer.LayerImage();
    if (!image || image->GetWidth() != 640 || image->GetHeight() != 480) return false;
    COLORREF c = image->GetPixel(320, 240);
    return (c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 60;
  }));
  LAYER_POSITIONS p = layer.GetPositions();
  EXPECT_EQ(p.nPicWidth, 640);
  EXPECT_EQ(p.nPicHeight, 480);
}

TEST_F(VideoLayerTest, FileGoneBeforeStartGivesFailAndTheLayerStays) {
  const std::string clip = videotest::MakeClip(dir, "gone.mkv", 1, 10, 64, 48, 0);
  ASSERT_FALSE(clip.empty());
  CVideoManager layer(Silent());
  VIDEOSOURCEINFO r = Record(clip);
  ASSERT_EQ(layer.SetInfo(&r), 0);
  std::filesystem::remove(clip);
  EXPECT_EQ(layer.Start(), E_FAIL);
  EXPECT_FALSE(layer.IsFrameThreadRunning());
  EXPECT_EQ(layer.GetLayerWnd(), layerWnd);
}

}  // namespace
