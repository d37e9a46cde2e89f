// The common layer contract on the test layers: record checks in order, the start without a
// record, the geometry through the layer windows, the layer image and its scaling, the frame
// thread and the pause handshake (bounded, also for layers whose frame thread does not run).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "engine/tests/support/TestEnv.h"
#include "engine/tests/support/TestLayers.h"

using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

template <int nType>
std::unique_ptr<CTestLayer<nType>> MakeLayer(const TestLayerConfig& cfg = {}) {
  static auto stats = std::make_shared<TestLayerStats>();
  return std::make_unique<CTestLayer<nType>>(cfg, stats);
}

REGIONSOURCEINFO RegionRecord(HWND bg, HWND layer) {
  REGIONSOURCEINFO r{};
  r.hBgWnd = bg;
  r.hLayerWnd = layer;
  return r;
}

bool SamePositions(const LAYER_POSITIONS& a, const LAYER_POSITIONS& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class LayerBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 5);  // 30 fps, 1920 x 1080
  }
  TestSurface bg{RECT{100, 100, 1060, 640}};     // 960 x 540
  TestSurface layer{RECT{110, 110, 430, 290}};  // 320 x 180 at (10, 10)
};

TEST_F(LayerBaseTest, SetInfoChecksTheRecordInOrder) {
  TestSurface other{RECT{0, 0, 100, 100}};
  HWND gone;
  {
    TestSurface tmp{RECT{0, 0, 10, 10}};
    gone = tmp.Hwnd();
  }
  struct Case {
    const char* name;
    bool null;
    HWND bg, layer;
    int ownResult;
    int expect;
    HWND layerAfter;  // the record in force afterwards
  };
  const Case cases[] = {
      {"accepted", false, bg.Hwnd(), layer.Hwnd(), 0, 0, layer.Hwnd()},
      {"NULL record", true, 0, 0, 0, -7, layer.Hwnd()},
      {"layer window 0 (preview 0 too)", false, 0, 0, 0, -29, layer.Hwnd()},
      {"layer window gone", false, bg.Hwnd(), gone, 0, -29, layer.Hwnd()},
      {"preview window 0", false, 0, other.Hwnd(), 0, -28, layer.Hwnd()},
      {"preview window gone", false, gone, other.Hwnd(), 0, -28, layer.Hwnd()},
      {"the type's own refusal", false, bg.Hwnd(), other.Hwnd(), -35, -35, layer.Hwnd()},
      {"a new record replaces the old one", false, bg.Hwnd(), other.Hwnd(), 0, 0, other.Hwnd()},
  };
  auto l = MakeLayer<LAYER_REGION>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal of the type itself comes from the layer's configuration.
    const_cast<TestLayerConfig&>(l->Config()).nSetInfoResult = c.ownResult;
    REGIONSOURCEINFO r = RegionRecord(c.bg, c.layer);
    EXPECT_EQ(l->SetInfo(c.null ? nullptr : &r), c.expect);
    EXPECT_EQ(l->GetLayerWnd(), c.layerAfter);
  }
  char line[160];
  snprintf(line, sizeof line, "CTestRegionLayer::SetInfo: Invalid layer window handle(0x%x).", gone);
  EXPECT_TRUE(LogHas(line));
  snprintf(line, sizeof line, "CTestRegionLayer::SetInfo: Invalid background window handle(0x%x).", gone);
  EXPECT_TRUE(LogHas(line));
}

TEST_F(LayerBaseTest, WithoutARecordStartIsRefusedAndTheWindowIsZero) {
  auto l = MakeLayer<LAYER_VIDEO>();
  EXPECT_EQ(l->Start(), -34);
  EXPECT_FALSE(l->IsFrameThreadRunning());
  EXPECT_EQ(l->GetLayerWnd(), 0u);
  EXPECT_TRUE(LogHas("CTestVideoLayer::Start: Video Information has not been initialized."));
  EXPECT_TRUE(LogHas("CTestVideoLayer::GetLayerWnd: Video Information has not been initialized."));
  EXPECT_EQ(l->UpdateRenderEncodePosSize(), -1);  // no windows to read
}

TEST_F(LayerBaseTest, GeometryFollowsTheWindowsTheSettingsAndTheKeepRatioFlag) {
  auto l = MakeLayer<LAYER_REGION>(TestLayerConfig{.nSrcWidth = 640, .nSrcHeight = 480});
  REGIONSOURCEINFO r = RegionRecord(bg.Hwnd(), layer.Hwnd());
  ASSERT_EQ(l->SetInfo(&r), 0);
  ASSERT_EQ(l->UpdateRenderEncodePosSize(), 0);
  // 4:3 in 320 x 180 at (10, 10) of a 960-wide preview, two encode pixels per preview pixel.
  EXPECT_TRUE(SamePositions(l->GetPositions(), LAYER_POSITIONS{100, 20, 480, 360, 19, 19, 641, 361}));
  l->SetKeepRatio(0);
  ASSERT_EQ(l->UpdateRenderEncodePosSize(), 0);
  EXPECT_TRUE(SamePositions(l->GetPositions(), LAYER_POSITIONS{20, 20, 640, 360, 19, 19, 641, 361}));
  SetSettings(4, 1);  // 640 x 360: two thirds of a pixel per preview pixel
  ASSERT_EQ(l->UpdateRenderEncodePosSize(), 0);
  EXPECT_TRUE(SamePositions(l->GetPositions(), LAYER_POSITIONS{6, 6, 212, 120, 5, 5, 214, 121}));
  SetSettings(4, 9);  // outside the table: 800 x 450
  ASSERT_EQ(l->UpdateRenderEncodePosSize(), 0);
  EXPECT_EQ(l->GetPositions().nFrameWidth, 267);  // 320 x 800 / 960 + 1

  // Failures keep the last positions.
  const LAYER_POSITIONS before = l->GetPositions();
  layer.Move(RECT{110, 110, 110, 290});
  EXPECT_EQ(l->UpdateRenderEncodePosSize(), E_FAIL);
  EXPECT_TRUE(LogHas("CTestRegionLayer::UpdateRenderEncodePosSize, nLayerWidth == 0 || nLayerHeight == 0"));
  layer.Move(RECT{110, 110, 430, 290});
  l->SetSourceSize(0, 0);
  EXPECT_EQ(l->UpdateRenderEncodePosSize(), E_FAIL);
  EXPECT_TRUE(LogHas("CTestRegionLayer::UpdateRenderEncodePosSize, nTestSrcWidth == 0 || nTestSrcHeight == 0"));
  bg.Move(RECT{100, 100, 100, 640});
  l->SetSourceSize(64, 36);
  EXPECT_EQ(l->UpdateRenderEncodePosSize(), E_FAIL);
  EXPECT_TRUE(LogHas("CTestRegionLayer::UpdateRenderEncodePosSize, nBgWidth == 0 || nBgHeight == 0"));
  EXPECT_TRUE(SamePositions(l->GetPositions(), before));
}

TEST_F(LayerBaseTest, TheTextLayerHasNoKeepRatioAndTakesTheWholeLayer) {
  auto l = MakeLayer<LAYER_TEXT>(TestLayerConfig{.nSrcWidth = 0, .nSrcHeight = 0});
  EXPECT_FALSE(l->HasKeepRatio());
  l->SetKeepRatio(0);
  EXPECT_EQ(l->GetKeepRatio(), 1);
  TestSurface odd{RECT{110, 110, 271, 201}};  // 161 x 91
  TEXTSOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = odd.Hwnd();
  ASSERT_EQ(l->SetInfo(&r), 0);
  ASSERT_EQ(l->UpdateRenderEncodePosSize(), 0);
  EXPECT_TRUE(SamePositions(l->GetPositions(), LAYER_POSITIONS{20, 20, 322, 182, 19, 19, 323, 183}));
}

TEST_F(LayerBaseTest, TheLayerImageTakesThePictureSizeAndIsRemadeWhenItChanges) {
  auto l = MakeLayer<LAYER_CAMERA>(TestLayerConfig{.nSrcWidth = 320, .nSrcHeight = 180});
  CAMERASOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  ASSERT_EQ(l->SetInfo(&r), 0);
  platform::AutoLock lock(l->ImageLock());
  CImage* image = l->CreateResizeImageWithCurLayerInfo();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 640);
  EXPECT_EQ(image->GetHeight(), 360);
  EXPECT_EQ(image->GetBPP(), 24);
  EXPECT_EQ(image->GetPixel(5, 5), 0u);  // new images are black
  EXPECT_EQ(l->CreateResizeImageWithCurLayerInfo(), image);
  layer.Move(RECT{110, 110, 271, 201});  // 161 x 91 -> 322 x 182 -> 320 x 180
  image = l->CreateResizeImageWithCurLayerInfo();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 320);
  EXPECT_EQ(image->GetHeight(), 180);
  EXPECT_TRUE(LogHas("CTestCameraLayer::CreateResizeImageWithCurLayerInfo Encode resolution has been change.(640x360 -> 320x180)."));
  // No picture size: the current image stays.
  layer.Move(RECT{110, 110, 111, 111});
  EXPECT_EQ(l->CreateResizeImageWithCurLayerInfo(), image);
  EXPECT_EQ(image->GetWidth(), 320);
}

TEST_F(LayerBaseTest, ResizeImageCopiesEqualSizesAndScalesOthersTopRowFirst) {
  auto l = MakeLayer<LAYER_REGION>();
  CImage src, same, other;
  ASSERT_TRUE(src.Create(63, 40, 24));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 63; ++x) src.SetPixel(x, y, y < 20 ? 0x0000FF : 0xFF0000);
  std::memset(src.GetBitmapMemory() + 63 * 3, 0x5A, 1);  // a padding byte: copied with the rows
  ASSERT_TRUE(same.Create(63, 40, 24));
  ASSERT_TRUE(l->ResizeImage(src, same));
  EXPECT_EQ(std::memcmp(src.GetBitmapMemory(), same.GetBitmapMemory(), src.GetBitmapSize()), 0);
  ASSERT_TRUE(other.Create(128, 80, 24));
  ASSERT_TRUE(l->ResizeImage(src, other));
  EXPECT_EQ(other.GetPixel(64, 5), 0x0000FFu);   // top stays red
  EXPECT_EQ(other.GetPixel(64, 75), 0xFF0000u);  // bottom stays blue
}

TEST_F(LayerBaseTest, TheFrameThreadFillsTheLayerImageAtTheGlobalRate) {
  const std::string debugFile = std::string(getenv("ORV_TEST_DIR")) + "/layer-debug-" + std::to_string(getpid());
  unlink(debugFile.c_str());
  setenv("ORV_DEBUG_OUTPUT", debugFile.c_str(), 1);
  auto l = MakeLayer<LAYER_REGION>(TestLayerConfig{.nSrcWidth = 320, .nSrcHeight = 180, .color = 0x00FF00});
  REGIONSOURCEINFO r = RegionRecord(bg.Hwnd(), layer.Hwnd());
  ASSERT_EQ(l->SetInfo(&r), 0);
  ASSERT_EQ(l->Start(), 0);
  EXPECT_EQ(l->Start(), 2);
  ASSERT_TRUE(WaitFor([&] { return l->FramesProduced() >= 3; }));
  {
    platform::AutoLock lock(l->ImageLock());
    ASSERT_NE(l->LayerImage(), nullptr);
    EXPECT_EQ(l->LayerImage()->GetWidth(), 640);
    EXPECT_EQ(l->LayerImage()->GetPixel(100, 100), 0x00FF00u);
  }
  EXPECT_TRUE(LogHas("CTestRegionLayer::FrameDataThread Start."));
  l.reset();
  EXPECT_TRUE(LogHas("CTestRegionLayer::FrameDataThread Exit."));
  std::ifstream in(debugFile);
  std::stringstream debug;
  debug << in.rdbuf();
  EXPECT_EQ(debug.str(), "CTestRegionLayer::FrameDataThread Start.\nCTestRegionLayer::FrameDataThread Exit.\n");
  unsetenv("ORV_DEBUG_OUTPUT");
}

TEST_F(LayerBaseTest, PauseFreezesThePositionsUntilCleared) {
  auto l = MakeLayer<LAYER_PICTURE>(TestLayerConfig{.nSrcWidth = 320, .nSrcHeight = 180});
  PICTURESOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  ASSERT_EQ(l->SetInfo(&r), 0);
  ASSERT_EQ(l->Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return l->FramesProduced() >= 1; }));
  const LAYER_POSITIONS before = l->GetPositions();
  EXPECT_EQ(l->Pause(), 0);
  EXPECT_EQ(l->UpdateRenderEncodePosSize(), 3);
  layer.Move(RECT{300, 300, 620, 480});  // the main window is minimised: rectangles mean nothing
  const unsigned frames = l->FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l->FramesProduced() >= frames + 3; }));  // pictures go on
  EXPECT_TRUE(SamePositions(l->GetPositions(), before));
  l->ClearPause();
  EXPECT_TRUE(WaitFor([&] { return l->GetPositions().nFrameLeft == 399; }));
}

TEST_F(LayerBaseTest, PauseIsBoundedForLayersWhoseFrameThreadDoesNotAnswer) {
  PICTURESOURCEINFO r{};
  r.hBgWnd = bg.Hwnd();
  r.hLayerWnd = layer.Hwnd();
  // Start failed: no frame thread, no wait at all.
  auto noThread = MakeLayer<LAYER_PICTURE>(TestLayerConfig{.bStartFails = true});
  ASSERT_EQ(noThread->SetInfo(&r), 0);
  ASSERT_EQ(noThread->Start(), -1);
  auto t0 = Clock::now();
  EXPECT_EQ(noThread->Pause(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_TRUE(noThread->IsPaused());
  // Never started at all.
  auto never = MakeLayer<LAYER_PICTURE>();
  t0 = Clock::now();
  EXPECT_EQ(never->Pause(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
  // A running frame thread that never reaches its geometry: the bound ends the wait.
  auto stuck = MakeLayer<LAYER_PICTURE>(TestLayerConfig{.bStuck = true});
  ASSERT_EQ(stuck->SetInfo(&r), 0);
  ASSERT_EQ(stuck->Start(), 0);
  t0 = Clock::now();
  EXPECT_EQ(stuck->Pause(), 0);
  const auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(CLayerBase::kPauseWaitMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(CLayerBase::kPauseWaitMs + 3000));
  EXPECT_TRUE(LogHas("CTestPictureLayer::Pause The frame thread did not acknowledge within 1000 ms."));
}

}  // namespace
