// The compositor on test layers: the composed frame as a second process reads it from
// "ShareEncodeRGB24" (black, the drawing rule of every layer type, the border, the order, the
// bottom row first), text layers, clipping, a reader that keeps the frame's lock, a resolution
// change while encoding, the encode block's failures, the snapshot, the preview through a
// surface's frame sink (selection frame, rate, switching off and on) and a steady frame that
// allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/support/CompositorEnv.h"
#include "platform/win/module.h"

using namespace enginetest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Allocation counter for the steady-frame test: counts operator new on threads that ask for it.
namespace {
thread_local bool t_countAllocations = false;
thread_local unsigned t_allocations = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (t_countAllocations) ++t_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (t_countAllocations) ++t_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int W = 640, H = 360;
constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = 0;

// Screen rectangle of a layer window whose picture lands at (x, y, w, h) of a 640 x 360 frame.
RECT At(int x, int y, int w, int h) { return RECT{100 + x, 100 + y, 100 + x + w, 100 + y + h}; }

bool Near(COLORREF a, COLORREF b) { return NearColour(a, b, 1); }

std::string Hex(COLORREF c) {
  char buf[16];
  snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(c));
  return buf;
}

class CompositorTest : public testing::Test {
 protected:
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 1);  // 30 fps, 640 x 360
    ASSERT_TRUE(reader.Started());
  }
  // A layer window; kept until the test ends.
  HWND Window(RECT rc) {
    windows.push_back(std::make_unique<TestSurface>(rc));
    return windows.back()->Hwnd();
  }
  // A manager with a 640 x 360 encode image and the shared encode frame, read by the peer.
  std::unique_ptr<CSourceManager> Encoding() {
    auto m = std::make_unique<CSourceManager>(&factory);
    EXPECT_EQ(m->UpdateEncodeImage(W, H), 0);
    EXPECT_EQ(m->InitOverlayEncode(), 0);
    EXPECT_TRUE(reader.Open(W, H));
    return m;
  }
  int AddRegion(CSourceManager& m, RECT rc, COLORREF color) {
    factory.config[LAYER_REGION] = TestLayerConfig{.color = color};
    auto r = LayerRecord<REGIONSOURCEINFO>(bg.Hwnd(), Window(rc));
    return m.AddRegionSource(&r);
  }
  // Composes one frame on this thread and reads it back through the second process.
  Picture Compose(CSourceManager& m) {
    EXPECT_TRUE(LayersReady(m));
    m.ComposeFrame();
    return reader.Read();
  }

  TestSurface bg{RECT{100, 100, 100 + W, 100 + H}};
  std::vector<std::unique_ptr<TestSurface>> windows;
  CTestLayerFactory factory;
  FrameReader reader;
};

TEST_F(CompositorTest, AnEmptySceneIsBlackAndRowsLieBottomFirst) {
  auto m = Encoding();
  Picture p = Compose(*m);
  ASSERT_EQ(p.bgr.size(), static_cast<size_t>(W * H * 3));
  EXPECT_EQ(std::count(p.bgr.begin(), p.bgr.end(), 0), W * H * 3);

  // A red band over the top ten rows: the last rows of the block.
  factory.config[LAYER_REGION] = TestLayerConfig{.nSrcWidth = 640, .nSrcHeight = 10, .color = kRed};
  auto r = LayerRecord<REGIONSOURCEINFO>(bg.Hwnd(), Window(At(0, 0, 640, 10)));
  ASSERT_EQ(m->AddRegionSource(&r), 0);
  ASSERT_TRUE(LayersReady(*m));
  m->ComposeFrame();
  const std::vector<BYTE> raw = reader.Raw();
  ASSERT_EQ(raw.size(), static_cast<size_t>(W * H * 3));
  const size_t lastRow = static_cast<size_t>(H - 1) * W * 3;
  EXPECT_EQ(raw[lastRow + 0], 0);    // blue
  EXPECT_EQ(raw[lastRow + 1], 0);    // green
  EXPECT_EQ(raw[lastRow + 2], 255);  // red: the top row, stored last
  EXPECT_EQ(raw[2], 0) << "the bottom row comes first and is black";
  EXPECT_EQ(raw[static_cast<size_t>(H - 10) * W * 3 + 2], 255);
  EXPECT_EQ(raw[static_cast<size_t>(H - 11) * W * 3 + 2], 0);
}

TEST_F(CompositorTest, EveryLayerTypeIsDrawnByItsRule) {
  struct Case {
    const char* name;
    int nType;
    TestLayerConfig cfg;
    double fAlpha;
    bool bWhiteBelow;  // an opaque white layer under the whole frame
    COLORREF expect;   // inside the picture
  };
  const Case cases[] = {
      {"game: opaque copy", LAYER_GAME, {.color = kRed}, 0.7, true, kRed},
      {"region: opaque copy", LAYER_REGION, {.color = kGreen}, 0.0, true, kGreen},
      {"video 0.0 covers", LAYER_VIDEO, {.color = kBlue}, 0.0, true, kBlue},
      {"video 0.5 gives 127", LAYER_VIDEO, {.color = kBlue}, 0.5, false, RGB(0, 0, 127)},
      {"video 1.0 is invisible", LAYER_VIDEO, {.color = kBlue}, 1.0, true, kWhite},
      {"camera 0.5 gives 127", LAYER_CAMERA, {.color = kRed}, 0.5, false, RGB(127, 0, 0)},
      {"camera 0.25 gives 191", LAYER_CAMERA, {.color = kRed}, 0.25, false, RGB(191, 0, 0)},
      {"picture without alpha 0.5", LAYER_PICTURE, {.color = kGreen}, 0.5, false, RGB(0, 127, 0)},
      {"picture 1.0 is invisible", LAYER_PICTURE, {.color = kGreen}, 1.0, true, kWhite},
      // Premultiplied red at alpha 128 over white: 128 + 255 x 127 / 255, and 255 x 127 / 255.
      {"picture with alpha 128", LAYER_PICTURE, {.color = RGB(128, 0, 0), .nBPP = 32, .alpha = 128}, 0.0, true,
       RGB(255, 127, 127)},
      // The constant alpha scales it first: 128 x 127 / 255 = 64, alpha 64 -> 64 + 191.
      {"picture with alpha 128 at 0.5", LAYER_PICTURE, {.color = RGB(128, 0, 0), .nBPP = 32, .alpha = 128}, 0.5,
       true, RGB(255, 191, 191)},
      {"picture with alpha 0", LAYER_PICTURE, {.color = RGB(0, 0, 0), .nBPP = 32, .alpha = 0}, 0.0, true, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CSourceManager> scene = Encoding();
    if (c.bWhiteBelow) {
      ASSERT_EQ(AddRegion(*scene, At(0, 0, W, H), kWhite), 0);
    }
    factory.config[c.nType] = c.cfg;
    const HWND wnd = Window(At(10, 10, 320, 180));
    int ret = -100;
    switch (c.nType) {
      case LAYER_GAME: { auto r = LayerRecord<GAMESOURCEINFO>(bg.Hwnd(), wnd); ret = scene->AddGameSource(&r); break; }
      case LAYER_REGION: { auto r = LayerRecord<REGIONSOURCEINFO>(bg.Hwnd(), wnd); ret = scene->AddRegionSource(&r); break; }
      case LAYER_VIDEO: {
        auto r = LayerRecord<VIDEOSOURCEINFO>(bg.Hwnd(), wnd);
        r.fAlpha = c.fAlpha;
        ret = scene->AddVideoSource(&r);
        break;
      }
      case LAYER_PICTURE: {
        auto r = LayerRecord<PICTURESOURCEINFO>(bg.Hwnd(), wnd);
        r.fAlpha = c.fAlpha;
        ret = scene->AddPicSource(&r);
        break;
      }
      case LAYER_CAMERA: {
        auto r = LayerRecord<CAMERASOURCEINFO>(bg.Hwnd(), wnd);
        r.fAlpha = c.fAlpha;
        ret = scene->AddCameraSource(&r);
        break;
      }
    }
    ASSERT_EQ(ret, 0);
    Picture p = Compose(*scene);
    ASSERT_FALSE(p.Empty());
    EXPECT_PRED2(Near, p.Pixel(10, 10), c.expect) << Hex(p.Pixel(10, 10));
    EXPECT_PRED2(Near, p.Pixel(329, 189), c.expect) << Hex(p.Pixel(329, 189));
    const COLORREF outside = c.bWhiteBelow ? kWhite : kBlack;
    EXPECT_EQ(p.Pixel(9, 9), outside);
    EXPECT_EQ(p.Pixel(330, 190), outside);
    factory.config.erase(c.nType);
  }
}

TEST_F(CompositorTest, CameraBorderIsDrawnInsideThePictureInItsColour) {
  struct Case {
    int nWidth;
    int inner;  // first column inside the border, from the picture's left edge
  };
  // Width 4: the outline (12, 12, 316, 176) with a 4-pixel pen covers pixels 10..13 and 326..329.
  const Case cases[] = {{4, 4}, {2, 2}, {5, 5}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nWidth);
    auto m = Encoding();
    factory.config[LAYER_CAMERA] = TestLayerConfig{.color = kGreen};
    auto r = LayerRecord<CAMERASOURCEINFO>(bg.Hwnd(), Window(At(10, 10, 320, 180)));
    r.bBorder = 1;
    r.nBorderWidth = c.nWidth;
    r.dwBorderColor = 0x0000FF;  // red in bits 0-7
    ASSERT_EQ(m->AddCameraSource(&r), 0);
    Picture p = Compose(*m);
    ASSERT_FALSE(p.Empty());
    const BYTE* px = p.At(10, 10);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    if (c.nWidth == 4) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.Pixel(10 + i, 100), kRed) << i;
        EXPECT_EQ(p.Pixel(329 - i, 100), kRed) << i;
        EXPECT_EQ(p.Pixel(150, 10 + i), kRed) << i;
        EXPECT_EQ(p.Pixel(150, 189 - i), kRed) << i;
      }
    }
    EXPECT_EQ(p.Pixel(10 + c.inner, 100), kGreen);
    EXPECT_EQ(p.Pixel(150, 10 + c.inner), kGreen);
    EXPECT_EQ(p.Pixel(160, 100), kGreen);
    // Nothing outside the picture.
    EXPECT_EQ(p.Pixel(9, 100), kBlack);
    EXPECT_EQ(p.Pixel(330, 100), kBlack);
    EXPECT_EQ(p.Pixel(150, 9), kBlack);
    EXPECT_EQ(p.Pixel(150, 190), kBlack);
    // Switched off by an update: gone from the next frame.
    r.bBorder = 0;
    ASSERT_EQ(m->UpdateCameraSource(&r), 0);
    m->ComposeFrame();
    EXPECT_EQ(reader.Read().Pixel(10, 10), kGreen);
  }
}

TEST_F(CompositorTest, ANewOrderShowsFromTheNextFrame) {
  auto m = Encoding();
  ASSERT_EQ(AddRegion(*m, At(10, 10, 320, 180), kRed), 0);
  const HWND green = Window(At(100, 50, 320, 180));
  factory.config[LAYER_GAME] = TestLayerConfig{.color = kGreen};
  auto g = LayerRecord<GAMESOURCEINFO>(bg.Hwnd(), green);
  ASSERT_EQ(m->AddGameSource(&g), 0);
  EXPECT_EQ(Compose(*m).Pixel(200, 100), kGreen) << "the later layer is on top";
  ASSERT_EQ(m->ChangeSourceOrder(green, 1), 0);
  m->ComposeFrame();
  Picture p = reader.Read();
  EXPECT_EQ(p.Pixel(200, 100), kRed);
  EXPECT_EQ(p.Pixel(400, 200), kGreen);
  ASSERT_EQ(m->DelSource(green), 0);
  m->ComposeFrame();
  EXPECT_EQ(reader.Read().Pixel(400, 200), kBlack);
}

// A layer over the whole frame leaves nothing of the frame before it; once it is gone, what the
// layers left do not cover is black again.
TEST_F(CompositorTest, WhatNoLayerCoversIsBlackAfterFramesThatALayerCoveredWhole) {
  auto m = Encoding();
  ASSERT_EQ(AddRegion(*m, At(0, 0, W, H), kRed), 0);
  TestSurface& full = *windows.back();
  auto count = [](const Picture& p, COLORREF c, RECT rc) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
      for (int x = rc.left; x < rc.right; ++x) n += p.Pixel(x, y) == c;
    return n;
  };
  Picture p = Compose(*m);
  ASSERT_EQ(count(p, kRed, RECT{0, 0, W, H}), W * H);

  ASSERT_EQ(AddRegion(*m, At(20, 20, 100, 50), kBlue), 0);
  p = Compose(*m);
  const int blue = count(p, kBlue, RECT{20, 20, 120, 70});
  EXPECT_GT(blue, 80 * 40);
  EXPECT_EQ(count(p, kRed, RECT{0, 0, W, H}), W * H - blue);
  ASSERT_EQ(m->DelSource(full.Hwnd()), 0);
  p = Compose(*m);
  EXPECT_EQ(count(p, kBlue, RECT{20, 20, 120, 70}), blue);
  EXPECT_EQ(count(p, kBlack, RECT{0, 0, W, H}), W * H - blue);
}

TEST_F(CompositorTest, TextFillsTheHeightOfItsLayerInsideItsRectangle) {
  auto m = Encoding();
  const HWND wnd = Window(At(20, 100, 400, 40));
  constexpr COLORREF kYellow = RGB(255, 255, 0);
  TEXTSOURCEINFO t = TextRecord(bg.Hwnd(), wnd, u"Hello World", u"DejaVu Sans", 20, kYellow);
  ASSERT_EQ(m->AddTextSource(&t), 0);
  Picture p = Compose(*m);
  ASSERT_FALSE(p.Empty());
  RECT ink, everywhere;
  ASSERT_TRUE(InkBounds(p, RECT{20, 100, 420, 140}, kYellow, &ink));
  ASSERT_TRUE(InkBounds(p, RECT{0, 0, W, H}, kYellow, &everywhere, 254));
  EXPECT_GE(everywhere.left, 20);
  EXPECT_GE(everywhere.top, 100);
  EXPECT_LE(everywhere.right, 420);
  EXPECT_LE(everywhere.bottom, 140);
  EXPECT_LT(ink.left, 30) << "left-aligned";
  const int inkHeight = ink.bottom - ink.top;
  EXPECT_GE(inkHeight, 18) << "a line about as high as the layer";
  // Vertically centred: the ink's middle near the layer's (cap height and descenders vary).
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 120.0, 6.0);

  // Double height: about double the ink; the record's size changes nothing, the colour does.
  windows.back()->Move(At(20, 100, 400, 80));
  t.dwTextSize = 40;
  t.dwTextColor = kBlue;
  ASSERT_EQ(m->UpdateTextSource(&t), 0);
  ASSERT_TRUE(WaitFor([&] {
    LAYER_POSITIONS pos{};
    m->ForEachLayer([&](int, CLayerBase* l) { pos = l->GetPositions(); });
    return pos.nPicHeight == 80;
  }));
  m->ComposeFrame();
  p = reader.Read();
  RECT ink2;
  ASSERT_TRUE(InkBounds(p, RECT{20, 100, 420, 180}, kBlue, &ink2));
  EXPECT_NEAR(static_cast<double>(ink2.bottom - ink2.top) / inkHeight, 2.0, 0.35);
  EXPECT_FALSE(InkBounds(p, RECT{0, 0, W, H}, kYellow, &ink, 10));

  // A font that does not exist: drawn in the generic family.
  TEXTSOURCEINFO other = TextRecord(bg.Hwnd(), wnd, u"Fallback", u"No Such Font Family", 20, kGreen);
  ASSERT_EQ(m->UpdateTextSource(&other), 0);
  m->ComposeFrame();
  EXPECT_TRUE(InkBounds(reader.Read(), RECT{20, 100, 420, 180}, kGreen, &ink));
}

TEST_F(CompositorTest, BorderTextAndSelectionFrameAreClippedLikeImages) {
  // Layers placed for 1920 x 1080 while the encode image is still 640 x 360: most of every
  // picture lies outside the image.
  SetSettings(4, 5);
  auto m = Encoding();
  const HWND cam = Window(At(200, 100, 320, 180));  // picture (600, 300) 960 x 540
  factory.config[LAYER_CAMERA] = TestLayerConfig{.nSrcWidth = 1280, .nSrcHeight = 720, .color = kGreen};
  auto c = LayerRecord<CAMERASOURCEINFO>(bg.Hwnd(), cam);
  c.bBorder = 1;
  c.nBorderWidth = 8;
  c.dwBorderColor = 0x0000FF;
  ASSERT_EQ(m->AddCameraSource(&c), 0);
  // Picture (450, 300) 1200 x 60: the line's upper part is visible.
  TEXTSOURCEINFO t = TextRecord(bg.Hwnd(), Window(At(150, 100, 400, 20)), u"Clipped text", u"DejaVu Sans", 30, kBlue);
  ASSERT_EQ(m->AddTextSource(&t), 0);
  ASSERT_EQ(m->SetSelectedLayer(cam), 0);
  Picture p = Compose(*m);
  ASSERT_FALSE(p.Empty());
  EXPECT_EQ(p.Pixel(639, 359), kGreen);
  EXPECT_EQ(p.Pixel(600, 359), kRed) << "the visible part of the border";
  EXPECT_EQ(p.Pixel(607, 359), kRed);
  EXPECT_EQ(p.Pixel(608, 359), kGreen);
  EXPECT_EQ(p.Pixel(599, 359), kBlack);
  RECT ink;
  EXPECT_TRUE(InkBounds(p, RECT{450, 300, W, H}, kBlue, &ink)) << "the text's visible part";
  const RECT sel = m->SelectedRect();
  EXPECT_EQ(sel.left, 599);
  SetSettings(4, 1);
}

TEST_F(CompositorTest, AResolutionChangeWhileEncodingSkipsFramesWithoutOverflow) {
  auto m = Encoding();
  ASSERT_EQ(AddRegion(*m, At(10, 10, 320, 180), kRed), 0);
  Picture before = Compose(*m);
  ASSERT_EQ(before.Pixel(10, 10), kRed);
  const unsigned written = m->EncodeFramesWritten();

  ASSERT_EQ(m->UpdateEncodeImage(1280, 720), 0);
  ASSERT_EQ(m->DelSource(windows.back()->Hwnd()), 0);
  for (int i = 0; i < 3; ++i) m->ComposeFrame();
  EXPECT_EQ(m->EncodeFramesWritten(), written);
  EXPECT_EQ(reader.Read().bgr, before.bgr) << "the block keeps its last frame";
  EXPECT_TRUE(LogHas("CSourceControlManager::ComposeFrame The encode image is 1280x720, the shared frame 640x360"));

  ASSERT_EQ(m->UpdateEncodeImage(W, H), 0);
  m->ComposeFrame();
  EXPECT_EQ(m->EncodeFramesWritten(), written + 1);
  EXPECT_EQ(reader.Read().Pixel(10, 10), kBlack);

  // A width whose rows are padded in the image: the block still gets rows of width x 3 bytes.
  ASSERT_EQ(reader.Close(), true);
  ASSERT_EQ(m->UpdateEncodeImage(322, 181), 0);
  ASSERT_EQ(m->InitOverlayEncode(), 0);
  EXPECT_TRUE(LogHas("Create encode rgb24 shared memory success! Shared Memory size = 174846"));
  ASSERT_TRUE(reader.Open(322, 181));
  ASSERT_EQ(AddRegion(*m, At(10, 10, 320, 180), kGreen), 0);
  Picture odd = Compose(*m);
  ASSERT_EQ(odd.width, 322);
  EXPECT_EQ(odd.Pixel(10, 10), kGreen);
  EXPECT_EQ(odd.Pixel(321, 180), kGreen);
  EXPECT_EQ(odd.Pixel(9, 180), kBlack);
  EXPECT_EQ(odd.Pixel(0, 0), kBlack);
}

TEST_F(CompositorTest, InitOverlayEncodeFailsVisiblyAndKeepsNothing) {
  CSourceManager none(&factory);
  EXPECT_EQ(none.InitOverlayEncode(), -1) << "no encode image";

  // Another process holds a block of that name that is too small.
  ASSERT_EQ(reader.Peer().Do("create ShareEncodeRGB24 16 0"), "ok");
  CSourceManager m(&factory);
  ASSERT_EQ(m.UpdateEncodeImage(W, H), 0);
  EXPECT_EQ(m.InitOverlayEncode(), -1);
  EXPECT_TRUE(LogHas("CSourceControlManager::InitOverlayEncode Create encode rgb24 shared memory failed...GetLastError = "));
  m.ComposeFrame();
  EXPECT_EQ(m.EncodeFramesWritten(), 0u);
  // The engine holds no part of it: once the peer lets go, the name is free.
  ASSERT_EQ(reader.Peer().Do("close"), "ok");
  ASSERT_EQ(reader.Peer().Do("create ShareEncodeRGB24 16 1"), "ok");
  ASSERT_EQ(reader.Peer().Do("close"), "ok");

  EXPECT_EQ(m.InitOverlayEncode(), 0);
  EXPECT_EQ(m.InitOverlayEncode(), 0) << "a second start replaces the block";
  ASSERT_TRUE(reader.Open(W, H));
  m.ComposeFrame();
  EXPECT_EQ(m.EncodeFramesWritten(), 1u);
  EXPECT_EQ(m.StopOverlayEncode(), 0);
  m.ComposeFrame();
  EXPECT_EQ(m.EncodeFramesWritten(), 1u);
}

TEST_F(CompositorTest, SnapshotIsASmallJpegInTheTempFolder) {
  const std::string path = platform::GetProgramFolder() + "Temp/temp";
  std::remove(path.c_str());
  CSourceManager none(&factory);
  EXPECT_EQ(none.GenerateSnatshot(), E_FAIL);
  struct stat st;
  EXPECT_NE(stat(path.c_str(), &st), 0) << "nothing written";

  auto m = Encoding();
  ASSERT_EQ(AddRegion(*m, At(0, 0, W, H), kRed), 0);
  Compose(*m);
  ASSERT_EQ(m->GenerateSnatshot(), 0);
  EXPECT_TRUE(LogHas("CSourceControlManager::GenerateSnatshot Snatshot file:" + path + "."));
  const std::string cmd = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128] = {};
  const bool got = fgets(line, sizeof line, f) != nullptr;
  pclose(f);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(line), "mjpeg,320,180\n");
  CImage back;
  ASSERT_EQ(back.Load(path), S_OK);
  EXPECT_PRED3(NearColour, back.GetPixel(160, 90), kRed, 8);
}

// The snapshot is the newest composed frame, whichever image holds it, and never shows the
// selection frame of the preview.
TEST_F(CompositorTest, SnapshotIsTheNewestFrameWithoutTheSelectionFrame) {
  const std::string path = platform::GetProgramFolder() + "Temp/temp";
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "a layer selected" : "nothing selected");
    auto m = Encoding();
    ASSERT_EQ(AddRegion(*m, At(0, 0, W, H), kRed), 0);
    Compose(*m);
    Compose(*m);
    // Blue over (40, 40) 560 x 280; its selection frame lies on columns 38 and 39.
    ASSERT_EQ(AddRegion(*m, At(40, 40, 560, 280), kBlue), 0);
    if (selected) {
      ASSERT_EQ(m->SetSelectedLayer(windows.back()->Hwnd()), 0);
    }
    Compose(*m);
    std::remove(path.c_str());
    ASSERT_EQ(m->GenerateSnatshot(), 0);
    CImage back;
    ASSERT_EQ(back.Load(path), S_OK);
    EXPECT_PRED3(NearColour, back.GetPixel(160, 90), kBlue, 8) << "the frame composed last";
    // Red and blue have no green; a white frame would.
    EXPECT_LT(static_cast<int>(GetGValue(back.GetPixel(19, 90))), 64) << Hex(back.GetPixel(19, 90));
  }
}

TEST_F(CompositorTest, ASteadyFrameAllocatesNothing) {
  auto m = Encoding();
  ASSERT_EQ(AddRegion(*m, At(0, 0, W, H), kWhite), 0);
  factory.config[LAYER_GAME] = TestLayerConfig{.color = kRed};
  auto g = LayerRecord<GAMESOURCEINFO>(bg.Hwnd(), Window(At(10, 10, 320, 180)));
  ASSERT_EQ(m->AddGameSource(&g), 0);
  auto v = LayerRecord<VIDEOSOURCEINFO>(bg.Hwnd(), Window(At(100, 100, 320, 180)));
  v.fAlpha = 0.5;
  ASSERT_EQ(m->AddVideoSource(&v), 0);
  factory.config[LAYER_PICTURE] = TestLayerConfig{.color = RGB(0, 0, 128), .nBPP = 32, .alpha = 128};
  auto pic = LayerRecord<PICTURESOURCEINFO>(bg.Hwnd(), Window(At(200, 150, 320, 180)));
  ASSERT_EQ(m->AddPicSource(&pic), 0);
  const HWND cam = Window(At(300, 20, 320, 180));
  auto c = LayerRecord<CAMERASOURCEINFO>(bg.Hwnd(), cam);
  c.bBorder = 1;
  c.nBorderWidth = 4;
  ASSERT_EQ(m->AddCameraSource(&c), 0);
  TEXTSOURCEINFO t = TextRecord(bg.Hwnd(), Window(At(20, 300, 400, 40)), u"Steady text", u"DejaVu Sans", 20, kBlue);
  ASSERT_EQ(m->AddTextSource(&t), 0);
  ASSERT_EQ(m->SetSelectedLayer(cam), 0);
  ASSERT_TRUE(LayersReady(*m));
  for (int i = 0; i < 3; ++i) m->ComposeFrame();
  t_allocations = 0;
  t_countAllocations = true;
  for (int i = 0; i < 20; ++i) m->ComposeFrame();
  t_countAllocations = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_GT(m->EncodeFramesWritten(), 20u);
}

// ---- With the overlay and render threads, the preview a surface ----

class CompositorThreadsTest : public CompositorTest {
 protected:
  void Start(CSourceManager& m) {
    SOURCEMANAGERPARAM param{};
    param.hBgWnd = preview.Hwnd();
    ASSERT_EQ(m.InitSourceManager(&param), 0);
    ASSERT_TRUE(m.OverlayThreadRunning());
  }
  // Waits for a preview frame that satisfies pred.
  template <class F>
  bool PreviewShows(F pred, int timeoutMs = 5000) {
    return WaitFor([&] {
      Picture p = preview.Last();
      return !p.Empty() && pred(p);
    }, timeoutMs);
  }
  SinkSurface preview{RECT{100, 100, 100 + W, 100 + H}};
};

TEST_F(CompositorThreadsTest, TheSelectionFrameIsDrawnInThePreviewOnly) {
  auto m = Encoding();
  Start(*m);
  factory.config[LAYER_REGION] = TestLayerConfig{.color = kGreen};
  const HWND wnd = Window(RECT{110, 110, 430, 290});
  auto r = LayerRecord<REGIONSOURCEINFO>(preview.Hwnd(), wnd);
  ASSERT_EQ(m->AddRegionSource(&r), 0);
  ASSERT_TRUE(PreviewShows([](const Picture& p) { return p.Pixel(100, 100) == kGreen; }));
  EXPECT_EQ(preview.Last().Pixel(9, 100), kBlack);

  ASSERT_EQ(m->SetSelectedLayer(wnd), 0);
  // The frame (9, 9, 321, 181) with a 2-pixel pen: columns 8 and 9 on the left.
  ASSERT_TRUE(PreviewShows([](const Picture& p) { return p.Pixel(8, 100) == kWhite && p.Pixel(9, 100) == kWhite; }));
  const Picture shown = preview.Last();
  EXPECT_EQ(shown.Pixel(10, 100), kGreen);
  EXPECT_EQ(shown.Pixel(7, 100), kBlack);
  const Picture block = reader.Read();
  EXPECT_EQ(block.Pixel(8, 100), kBlack) << "no frame in the encoded picture";
  EXPECT_EQ(block.Pixel(9, 100), kBlack);
  EXPECT_EQ(block.Pixel(10, 100), kGreen);

  ASSERT_EQ(m->SetSelectedLayer(0), 0);
  ASSERT_TRUE(PreviewShows([](const Picture& p) { return p.Pixel(8, 100) == kBlack; }));
}

TEST_F(CompositorThreadsTest, AReaderHoldingTheFrameLockCostsFramesNotTheEngine) {
  auto m = Encoding();
  Start(*m);
  factory.config[LAYER_REGION] = TestLayerConfig{.color = kGreen};
  const HWND wnd = Window(RECT{110, 110, 430, 290});
  auto r = LayerRecord<REGIONSOURCEINFO>(preview.Hwnd(), wnd);
  ASSERT_EQ(m->AddRegionSource(&r), 0);
  ASSERT_TRUE(WaitFor([&] { return reader.Read().Pixel(100, 100) == kGreen; }));

  auto& peer = reader.Peer();
  peer.Send("hold 2000");
  ASSERT_EQ(peer.Reply(5s), "locked");
  const auto held = Clock::now();
  const unsigned written = m->EncodeFramesWritten(), composed = m->OverlayFrames(), shown = preview.Frames();

  const auto t0 = Clock::now();
  EXPECT_EQ(m->DelSource(wnd), 0);
  const auto delTook = Clock::now() - t0;
  EXPECT_LT(delTook, 1000ms) << "DelSource waited for the reader";
  EXPECT_TRUE(PreviewShows([](const Picture& p) { return p.Pixel(100, 100) == kBlack; }, 1500))
      << "the preview follows while the reader holds the lock";
  std::this_thread::sleep_until(held + 1500ms);
  EXPECT_GE(m->OverlayFrames() - composed, 10u) << "the compositor kept composing";
  EXPECT_GE(preview.Frames() - shown, 10u) << "the preview kept presenting";
  EXPECT_EQ(m->EncodeFramesWritten(), written) << "frames are dropped while the lock is held";

  ASSERT_EQ(peer.Reply(5s), "ok");
  ASSERT_TRUE(WaitFor([&] { return m->EncodeFramesWritten() > written; }));
  EXPECT_EQ(reader.Read().Pixel(100, 100), kBlack);
  EXPECT_TRUE(LogHas("CSourceControlManager::ComposeFrame The shared frame stays locked by its reader: frames are dropped."));
}

// Frames per second of counter() over about three seconds; tries again under load.
template <class F>
double MeasureRate(F counter, double expect) {
  double rate = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const unsigned n0 = counter();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(3s);
    const unsigned n1 = counter();
    rate = (n1 - n0) / std::chrono::duration<double>(Clock::now() - t0).count();
    if (std::abs(rate - expect) <= expect * 0.1) break;
  }
  return rate;
}

TEST_F(CompositorThreadsTest, OverlayAndPreviewRunAtTheGlobalRate) {
  SetSettings(0, 1);  // 10 fps
  auto m = Encoding();
  Start(*m);
  ASSERT_TRUE(WaitFor([&] { return preview.Frames() > 3; }));
  EXPECT_NEAR(MeasureRate([&] { return preview.Frames(); }, 10), 10, 1.0);
  SetSettings(2, 1);  // 20 fps
  EXPECT_NEAR(MeasureRate([&] { return preview.Frames(); }, 20), 20, 2.0);
  EXPECT_NEAR(MeasureRate([&] { return m->OverlayFrames(); }, 20), 20, 2.0);
  SetSettings(7, 1);  // outside the table: the previous rate
  EXPECT_NEAR(MeasureRate([&] { return preview.Frames(); }, 20), 20, 2.0);
  SetSettings(4, 1);
}

TEST_F(CompositorThreadsTest, SwitchingThePreviewOffStopsItAndRepaintsTheWindow) {
  auto m = Encoding();
  const int starts = LogCount("CSourceControlManager::RenderThread. Start");
  Start(*m);
  ASSERT_TRUE(WaitFor([&] { return preview.Frames() > 3; }));
  EXPECT_TRUE(LogHas("CSourceControlManager::InitSourceManager, use gdi render mode."));
  EXPECT_EQ(m->EnableRenderThread(1), 0);
  EXPECT_EQ(m->EnableRenderThread(1), 0);
  EXPECT_TRUE(LogHas("CSourceControlManager::EnableRenderThread, use gdi render mode."));
  EXPECT_EQ(LogCount("CSourceControlManager::RenderThread. Start"), starts + 1) << "one preview thread";

  const unsigned paints = preview.ErasePaints();
  EXPECT_EQ(m->EnableRenderThread(0), 0);
  EXPECT_FALSE(m->RenderThreadRunning());
  EXPECT_EQ(preview.ErasePaints(), paints + 1) << "invalidated with erasing";
  EXPECT_TRUE(LogHas("CSourceControlManager::RenderThread Exit."));
  const unsigned frames = preview.Frames();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(preview.Frames(), frames);
  const unsigned composed = m->OverlayFrames();
  ASSERT_TRUE(WaitFor([&] { return m->OverlayFrames() > composed + 2; })) << "composition goes on";

  EXPECT_EQ(m->EnableRenderThread(1), 0);
  ASSERT_TRUE(WaitFor([&] { return preview.Frames() > frames + 3; }));
  EXPECT_EQ(LogCount("CSourceControlManager::RenderThread. Start"), starts + 2);
}

}  // namespace
