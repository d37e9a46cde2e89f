// The picture layer on picture files made by ffmpeg: a PNG with an alpha ramp premultiplied
// exactly (copied at the same size, scaled otherwise), a 1023 x 767 JPEG cut to 1020 x 766, the
// record checks (missing file, folder, transparency out of range or not a number), a file that
// is not a picture, and the steady state that fills the layer image only when its size changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/layers/PictureManager.h"
#include "engine/tests/support/TestEnv.h"
#include "platform/win/text.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

using namespace enginetest;

namespace {

class PictureLayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_tmp = new testbed::TempDir();
    // 256 x 4: blue 50, green 100, red 200, alpha = the column.
    ASSERT_EQ(testbed::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=256x4", "-vf",
                                "format=rgba,geq=r='200':g='100':b='50':a='X'", "-frames:v", "1",
                                s_tmp->file("ramp.png")}),
              0);
    ASSERT_EQ(testbed::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=1024x768", "-vf",
                                "scale=1023:767,format=yuvj444p", "-frames:v", "1", "-q:v", "3",
                                s_tmp->file("odd.jpg")}),
              0);
    s_tmp->write("notapicture.png", "this is text, not a picture\n");
  }
  static void TearDownTestSuite() {
    delete s_tmp;
    s_tmp = nullptr;
  }
  void SetUp() override {
    OpenTestLog();
    SetSettings(4, 5);  // 30 fps, 1920 x 1080 over a 1920-wide preview: one encoded pixel per pixel
  }
  PICTURESOURCEINFO Record(const std::string& file, double fAlpha = 0.0) {
    PICTURESOURCEINFO r{};
    r.hBgWnd = bg.Hwnd();
    r.hLayerWnd = layer.Hwnd();
    platform::WStrCopy(r.szPictureFile, 512, platform::Utf8ToUtf16(file));
    r.fAlpha = fAlpha;
    return r;
  }
  // Waits until the layer image has this size.
  static bool LayerImageIs(CPictureManager& l, int w, int h) {
    return WaitFor([&] {
      platform::AutoLock lock(l.ImageLock());
      return l.LayerImage() && l.LayerImage()->GetWidth() == w && l.LayerImage()->GetHeight() == h;
    });
  }

  static testbed::TempDir* s_tmp;
  TestSurface bg{RECT{0, 0, 1920, 1080}};
  TestSurface layer{RECT{100, 100, 356, 104}};  // 256 x 4
};
testbed::TempDir* PictureLayerTest::s_tmp = nullptr;

TEST_F(PictureLayerTest, AnAlphaRampIsPremultipliedExactlyCopiedOrScaled) {
  CPictureManager l;
  PICTURESOURCEINFO r = Record(s_tmp->file("ramp.png"));
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  int w, h, bpp;
  l.GetSourceImageInfo(&w, &h, &bpp);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(bpp, 32);
  EXPECT_TRUE(LogHas("CPictureManager::Start, 32 bit alpha picture."));

  // The same size: copied, then premultiplied: every colour x alpha / 255, cut toward zero.
  ASSERT_TRUE(LayerImageIs(l, 256, 4));
  {
    platform::AutoLock lock(l.ImageLock());
    const CImage& img = *l.LayerImage();
    ASSERT_TRUE(img.HasAlphaChannel());
    int wrong = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 256; ++x) {
        const BYTE* p = img.GetPixelAddress(x, y);
        wrong += p[3] != x || p[0] != 50 * x / 255 || p[1] != 100 * x / 255 || p[2] != 200 * x / 255;
      }
    EXPECT_EQ(wrong, 0);
  }

  // Twice the size: scaled, then premultiplied by the scaled alpha.
  layer.Move(RECT{100, 100, 612, 108});
  ASSERT_TRUE(LayerImageIs(l, 512, 8));
  {
    platform::AutoLock lock(l.ImageLock());
    const CImage& img = *l.LayerImage();
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 512; ++x) {
        const BYTE* p = img.GetPixelAddress(x, y);
        const int a = p[3];
        wrong += std::abs(p[0] - 50 * a / 255) > 1 || std::abs(p[1] - 100 * a / 255) > 1 ||
                 std::abs(p[2] - 200 * a / 255) > 1;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(img.GetPixelAddress(0, 0)[3], 1);
    EXPECT_GE(img.GetPixelAddress(511, 0)[3], 254);
    EXPECT_NEAR(img.GetPixelAddress(256, 4)[3], 128, 2);
  }
  EXPECT_TRUE(LogHas("CPictureManager::CreateResizeImageWithCurLayerInfo Encode resolution has been change.(256x4 -> 512x8)."));
}

TEST_F(PictureLayerTest, AnOddJpegIsCutNotScaled) {
  CImage loaded;
  ASSERT_EQ(loaded.Load(s_tmp->file("odd.jpg")), S_OK);
  ASSERT_EQ(loaded.GetWidth(), 1023);
  CPictureManager l;
  layer.Move(RECT{0, 0, 1020, 766});  // the source's own size: the layer image is a copy of it
  PICTURESOURCEINFO r = Record(s_tmp->file("odd.jpg"), 1.0);
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  int w, h, bpp;
  l.GetSourceImageInfo(&w, &h, &bpp);
  EXPECT_EQ(w, 1020);
  EXPECT_EQ(h, 766);
  EXPECT_EQ(bpp, 24);
  EXPECT_TRUE(LogHas("CPictureManager::Start, Not 32 bit alpha picture."));
  ASSERT_TRUE(LayerImageIs(l, 1020, 766));
  platform::AutoLock lock(l.ImageLock());
  const CImage& img = *l.LayerImage();
  EXPECT_FALSE(img.HasAlphaChannel());
  int wrong = 0;
  for (int y = 0; y < 766; y += 5)
    for (int x = 0; x < 1020; x += 3) wrong += img.GetPixel(x, y) != loaded.GetPixel(x, y);
  for (int y = 0; y < 766; ++y) wrong += img.GetPixel(1019, y) != loaded.GetPixel(1019, y);
  for (int x = 0; x < 1020; ++x) wrong += img.GetPixel(x, 765) != loaded.GetPixel(x, 765);
  EXPECT_EQ(wrong, 0);
}

TEST_F(PictureLayerTest, RecordChecks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string file;
    double fAlpha;
    int result;
    std::string line;
  } cases[] = {
      {"missing file", s_tmp->file("none.png"), 0.0, -3,
       "CPictureManager::SetInfo The image file is not exit, " + s_tmp->file("none.png") + "."},
      {"a folder", s_tmp->path(), 0.0, -3, "The image file is not exit, " + s_tmp->path() + "."},
      {"transparency -0.1", s_tmp->file("ramp.png"), -0.1, -35,
       "CPictureManager::SetInfo Picture transprent(-0.10) is out of range."},
      {"transparency 1.1", s_tmp->file("ramp.png"), 1.1, -35, "Picture transprent(1.10) is out of range."},
      {"transparency not a number", s_tmp->file("ramp.png"), nan, -35, "Picture transprent(nan) is out of range."},
      {"transparency 0.0", s_tmp->file("ramp.png"), 0.0, 0, "PictureFile:" + s_tmp->file("ramp.png") + ". Alpha:0.00"},
      {"transparency 1.0", s_tmp->file("odd.jpg"), 1.0, 0, "PictureFile:" + s_tmp->file("odd.jpg") + ". Alpha:1.00"},
  };
  CPictureManager l;
  EXPECT_EQ(l.Start(), -34);
  EXPECT_TRUE(LogHas("CPictureManager::Start: Picture Information has not been initialized."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PICTURESOURCEINFO r = Record(c.file, c.fAlpha);
    EXPECT_EQ(l.SetInfo(&r), c.result);
    EXPECT_TRUE(LogHas(c.line)) << c.line;
  }
  PICTURESOURCEINFO kept{};
  ASSERT_TRUE(l.GetInfo(&kept));
  EXPECT_EQ(kept.fAlpha, 1.0) << "a refused record leaves the last accepted one";
}

TEST_F(PictureLayerTest, AFileThatIsNotAPictureStartsNothing) {
  CPictureManager l;
  PICTURESOURCEINFO r = Record(s_tmp->file("notapicture.png"));
  ASSERT_EQ(l.SetInfo(&r), 0);
  EXPECT_EQ(l.Start(), -1);
  EXPECT_TRUE(LogHas("CPictureManager::Start: Load picture fail."));
  EXPECT_FALSE(l.IsFrameThreadRunning());
  EXPECT_EQ(l.Pause(), 0) << "no frame thread to wait for";
  platform::AutoLock lock(l.ImageLock());
  EXPECT_EQ(l.LayerImage(), nullptr);
}

TEST_F(PictureLayerTest, ASteadyLayerIsFilledOnlyWhenItsSizeChanges) {
  CPictureManager l;
  PICTURESOURCEINFO r = Record(s_tmp->file("ramp.png"));
  ASSERT_EQ(l.SetInfo(&r), 0);
  ASSERT_EQ(l.Start(), 0);
  ASSERT_TRUE(LayerImageIs(l, 256, 4));
  {
    platform::AutoLock lock(l.ImageLock());
    l.LayerImage()->SetPixel(10, 1, RGB(1, 2, 3), 7);  // a mark that a refill would remove
  }
  const unsigned frames = l.FramesProduced();
  ASSERT_TRUE(WaitFor([&] { return l.FramesProduced() >= frames + 5; }));
  {
    platform::AutoLock lock(l.ImageLock());
    EXPECT_EQ(l.LayerImage()->GetAlpha(10, 1), 7);
  }
  // A new file in the record is not loaded; the picture stays.
  PICTURESOURCEINFO other = Record(s_tmp->file("odd.jpg"), 0.5);
  ASSERT_EQ(l.SetInfo(&other), 0);
  int w, h, bpp;
  l.GetSourceImageInfo(&w, &h, &bpp);
  EXPECT_EQ(w, 256);
  // Another size: made again and filled.
  layer.Move(RECT{100, 100, 228, 102});
  ASSERT_TRUE(LayerImageIs(l, 128, 2));
  platform::AutoLock lock(l.ImageLock());
  EXPECT_NEAR(l.LayerImage()->GetAlpha(5, 1), 10, 2);  // the ramp scaled: about twice the column
  EXPECT_NE(l.LayerImage()->GetAlpha(10, 1), 7);
}

TEST(PictureResize, NullAndMismatchedPairsAreRefused) {
  CPictureManager l;
  CImage a, b, c, d;
  ASSERT_TRUE(a.Create(8, 8, 32, CImage::createAlphaChannel));
  ASSERT_TRUE(b.Create(8, 8, 24));
  ASSERT_TRUE(c.Create(16, 16, 32, CImage::createAlphaChannel));
  ASSERT_TRUE(d.Create(8, 8, 32, CImage::createAlphaChannel));
  EXPECT_EQ(l.ResizePicture(nullptr, &a), -7);
  EXPECT_EQ(l.ResizePicture(&a, nullptr), -7);
  EXPECT_EQ(l.ResizePicture(&a, &b), -7);
  a.SetPixel(0, 0, RGB(200, 100, 50), 128);
  EXPECT_EQ(l.ResizePicture(&a, &c), 0);
  EXPECT_EQ(l.ResizePicture(&a, &d), 0);
  EXPECT_EQ(d.GetAlpha(0, 0), 128);
  EXPECT_EQ(d.GetPixel(0, 0), RGB(200 * 128 / 255, 100 * 128 / 255, 50 * 128 / 255));
  EXPECT_EQ(a.GetPixel(0, 0), RGB(200, 100, 50)) << "the source stays as it is";
}

}  // namespace
