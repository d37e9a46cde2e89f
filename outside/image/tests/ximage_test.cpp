// The snapshot path: a bottom-up frame from memory, resampled to 320 x 180, saved as a
// JPEG of quality 60 without extension, read back by ffprobe and by our loader.
#include <gtest/gtest.h>

#include <vector>

#include "outside/image/ximage.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace {

// A frame as the compositor holds it: bottom row first, red top quarter, blue bottom quarter.
std::vector<BYTE> Frame(int w, int h, int stride) {
  std::vector<BYTE> buf(static_cast<size_t>(stride) * h, 0x40);
  for (int i = 0; i < h; ++i) {
    const int pictureRow = h - 1 - i;
    BYTE* row = buf.data() + static_cast<size_t>(i) * stride;
    for (int x = 0; x < w; ++x) {
      if (pictureRow < h / 4) { row[3 * x] = 0; row[3 * x + 1] = 0; row[3 * x + 2] = 255; }
      if (pictureRow >= h * 3 / 4) { row[3 * x] = 255; row[3 * x + 1] = 0; row[3 * x + 2] = 0; }
    }
  }
  return buf;
}

}  // namespace

TEST(CxImage, SnapshotResampledToJpegQuality60) {
  testbed::TempDir dir;
  const int w = 1280, h = 720;
  const std::vector<BYTE> buf = Frame(w, h, w * 3);
  CxImage img;
  ASSERT_TRUE(img.CreateFromArray(buf.data(), w, h, 24, w * 3, false));
  ASSERT_TRUE(img.Resample2(320, 180, 6, 5));
  img.SetJpegQuality(60);
  const std::string path = dir.file("temp");
  ASSERT_TRUE(img.Save(path, CXIMAGE_FORMAT_JPG)) << img.GetLastError();
  std::string out;
  ASSERT_EQ(testbed::RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                              "csv=p=0", path}, &out), 0);
  EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "mjpeg,320,180");
  CImage back;
  ASSERT_EQ(back.Load(path), S_OK);
  EXPECT_GT(GetRValue(back.GetPixel(160, 10)), 220);   // red stays on top
  EXPECT_GT(GetBValue(back.GetPixel(160, 170)), 220);  // blue at the bottom
}

TEST(CxImage, FlipAndResampleMethodsAndRefusals) {
  const int w = 64, h = 32, stride = 192 + 4;  // padded rows
  const std::vector<BYTE> buf = Frame(w, h, stride);
  for (int method : {int(CxImage::IM_NEAREST_NEIGHBOUR), int(CxImage::IM_BILINEAR), 6}) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " flip " << flip);
      CxImage img;
      ASSERT_TRUE(img.CreateFromArray(buf.data(), w, h, 24, stride, flip));
      ASSERT_TRUE(img.Resample2(16, 8, method));
      const COLORREF top = img.GetImage().GetPixel(8, 0);
      // Without flip the first row is the bottom one: red comes out on top.
      EXPECT_GT(flip ? GetBValue(top) : GetRValue(top), 200);
    }
  }
  CxImage bad;
  EXPECT_FALSE(bad.CreateFromArray(nullptr, 4, 4, 24, 12, false));
  EXPECT_FALSE(bad.CreateFromArray(buf.data(), w, h, 16, stride, false));
  EXPECT_FALSE(bad.CreateFromArray(buf.data(), w, h, 24, w, false));  // rows shorter than the pixels
  EXPECT_FALSE(bad.Resample2(10, 10));
  EXPECT_FALSE(bad.Save("/nonexistent/x.jpg", CXIMAGE_FORMAT_JPG));
  CxImage ok;
  ASSERT_TRUE(ok.CreateFromArray(buf.data(), w, h, 24, stride, false));
  EXPECT_FALSE(ok.Resample2(0, 10));
  EXPECT_FALSE(ok.Save("/tmp/x.tga", 99));
  EXPECT_EQ(ok.GetWidth(), 64u);
}
