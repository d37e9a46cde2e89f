// Image files against the real FFmpeg tools: pictures written by ffmpeg load with the
// right depth, alpha and orientation; saved files are read back by ffprobe; broken files
// give an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/image.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

using testbed::RunTool;
using platform::gdi::ImageFormat;

namespace {

// 32 x 16: top half red, bottom half blue; alpha 255 on top, 64 below (when kept).
bool MakeFixture(const std::string& path, const std::string& pixFmt, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {
      "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=32x16",
      "-vf", "format=rgba,geq=r='if(lt(Y,8),255,0)':g=0:b='if(lt(Y,8),0,255)':a='if(lt(Y,8),255,64)',format=" + pixFmt,
      "-frames:v", "1"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  return RunTool(args) == 0 && std::filesystem::exists(path);
}

std::string Probe(const std::string& path) {
  std::string out;
  RunTool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height,pix_fmt", "-of",
           "csv=p=0", path},
          &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(ImageFiles, LoadsEveryFormatWithDepthAlphaAndOrientation) {
  testbed::TempDir dir;
  struct Case { const char* name; const char* pixFmt; int bpp; int tolerance; std::vector<std::string> extra; };
  const Case cases[] = {
      {"a.png", "rgba", 32, 0, {}},
      {"b.png", "rgb24", 24, 0, {}},
      {"c.bmp", "bgr24", 24, 0, {}},
      {"d.jpg", "yuvj444p", 24, 12, {"-q:v", "2"}},
      {"e.gif", "pal8", 24, 4, {}},
      {"f.tiff", "rgb24", 24, 0, {}},
      {"g.tiff", "rgba", 32, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(MakeFixture(path, c.pixFmt, c.extra));
    CImage img;
    std::string err;
    ASSERT_EQ(img.Load(path, &err), S_OK) << err;
    EXPECT_EQ(img.GetWidth(), 32);
    EXPECT_EQ(img.GetHeight(), 16);
    EXPECT_EQ(img.GetBPP(), c.bpp);
    EXPECT_EQ(img.HasAlphaChannel(), c.bpp == 32);
    EXPECT_FALSE(img.IsTopDown());
    const COLORREF top = img.GetPixel(16, 2), bottom = img.GetPixel(16, 13);
    EXPECT_NEAR(GetRValue(top), 255, c.tolerance);
    EXPECT_NEAR(GetBValue(top), 0, c.tolerance);
    EXPECT_NEAR(GetRValue(bottom), 0, c.tolerance);
    EXPECT_NEAR(GetBValue(bottom), 255, c.tolerance);
    if (c.bpp == 32) {
      EXPECT_EQ(img.GetAlpha(16, 2), 255);
      EXPECT_EQ(img.GetAlpha(16, 13), 64);
    }
  }
}

TEST(ImageFiles, SavesJpegPngAndBmpThatToolsRead) {
  testbed::TempDir dir;
  CImage img;
  ASSERT_TRUE(img.Create(40, 30, 24));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) img.SetPixel(x, y, y < 10 ? RGB(255, 0, 0) : RGB(x * 6, y * 8, 90));
  std::string err;

  ASSERT_EQ(img.Save(dir.file("q60.jpg"), ImageFormat::Unknown, 60, &err), S_OK) << err;
  EXPECT_EQ(Probe(dir.file("q60.jpg")).substr(0, 5), "mjpeg");
  EXPECT_NE(Probe(dir.file("q60.jpg")).find(",40,30,"), std::string::npos) << Probe(dir.file("q60.jpg"));
  // No extension: the format is given.
  ASSERT_EQ(img.Save(dir.file("temp"), ImageFormat::JPEG, 60, &err), S_OK) << err;
  EXPECT_EQ(Probe(dir.file("temp")).substr(0, 5), "mjpeg");
  // Quality changes the file: 5 is much smaller than 100.
  ASSERT_EQ(img.Save(dir.file("q5.jpg"), ImageFormat::JPEG, 5), S_OK);
  ASSERT_EQ(img.Save(dir.file("q100.jpg"), ImageFormat::JPEG, 100), S_OK);
  EXPECT_LT(std::filesystem::file_size(dir.file("q5.jpg")), std::filesystem::file_size(dir.file("q100.jpg")));
  CImage back;
  ASSERT_EQ(back.Load(dir.file("q100.jpg")), S_OK);
  EXPECT_GT(GetRValue(back.GetPixel(20, 2)), 230);  // red stays on top

  // PNG and BMP round-trip exactly, top-down and bottom-up alike.
  for (const char* name : {"x.png", "x.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(img.Save(dir.file(name), ImageFormat::Unknown, 75, &err), S_OK) << err;
    EXPECT_EQ(Probe(dir.file(name)).substr(0, 3), std::string(name + 2, 3));
    CImage round;
    ASSERT_EQ(round.Load(dir.file(name)), S_OK);
    ASSERT_EQ(round.GetWidth(), 40);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(round.GetPixel(x, y), img.GetPixel(x, y)) << x << "," << y;
  }
  // A PNG with alpha keeps it.
  CImage rgba;
  ASSERT_TRUE(rgba.Create(8, 8, 32, CImage::createAlphaChannel | CImage::createTopDown));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) rgba.SetPixel(x, y, RGB(10, 20, 30), static_cast<BYTE>(y * 30));
  ASSERT_EQ(rgba.Save(dir.file("alpha.png")), S_OK);
  EXPECT_NE(Probe(dir.file("alpha.png")).find("rgba"), std::string::npos);
  CImage rgbaBack;
  ASSERT_EQ(rgbaBack.Load(dir.file("alpha.png")), S_OK);
  EXPECT_EQ(rgbaBack.GetBPP(), 32);
  EXPECT_EQ(rgbaBack.GetAlpha(3, 7), 210);
  EXPECT_EQ(rgbaBack.GetPixel(3, 7), RGB(10, 20, 30));
}

TEST(ImageFiles, RefusesBadSaves) {
  testbed::TempDir dir;
  CImage img;
  std::string err;
  EXPECT_EQ(img.Save(dir.file("null.png"), ImageFormat::Unknown, 75, &err), E_FAIL);
  ASSERT_TRUE(img.Create(4, 4, 24));
  for (int q : {0, -5, 101}) EXPECT_EQ(img.Save(dir.file("q.jpg"), ImageFormat::Unknown, q), E_INVALIDARG) << q;
  EXPECT_EQ(img.Save(dir.file("what.xyz"), ImageFormat::Unknown, 75, &err), E_INVALIDARG);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(img.Save(dir.file("no/such/folder.png")), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(dir.file("q.jpg")));
  // A failed save leaves no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

// Broken, truncated and foreign files give an error with a reason, never a crash and
// never a half-filled image.
TEST(ImageFiles, CorruptAndTruncatedFilesGiveAnError) {
  testbed::TempDir dir;
  ASSERT_TRUE(MakeFixture(dir.file("ok.png"), "rgb24"));
  ASSERT_TRUE(MakeFixture(dir.file("ok.jpg"), "yuvj420p"));
  ASSERT_TRUE(MakeFixture(dir.file("ok.gif"), "pal8"));
  ASSERT_TRUE(MakeFixture(dir.file("ok.bmp"), "bgr24"));
  ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.2", dir.file("sound.wav")}), 0);
  for (const char* big : {"big.jpg", "big.png"})
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=320x240", "-frames:v", "1",
                       dir.file(big)}), 0);
  const std::string bigJpg = dir.read("big.jpg"), bigPng = dir.read("big.png");
  const std::string png = dir.read("ok.png"), jpg = dir.read("ok.jpg"), gif = dir.read("ok.gif"), bmp = dir.read("ok.bmp");
  struct Case { const char* name; std::string bytes; };
  std::string pngBadBody = png;
  for (size_t i = 40; i < pngBadBody.size() - 12; ++i) pngBadBody[i] = static_cast<char>(i * 7);
  std::string bmpHugeSize = bmp;
  bmpHugeSize[18] = bmpHugeSize[19] = bmpHugeSize[20] = '\x7f';  // width far past the data
  const Case cases[] = {
      {"empty.png", ""},
      {"text.png", "this is not a picture\n"},
      {"half.png", png.substr(0, png.size() / 2)},
      {"head.png", png.substr(0, 20)},
      {"badbody.png", pngBadBody},
      {"half.jpg", jpg.substr(0, jpg.size() / 2)},
      {"head.jpg", jpg.substr(0, 30)},
      {"cut.jpg", bigJpg.substr(0, bigJpg.size() * 7 / 10)},
      {"cut.png", bigPng.substr(0, bigPng.size() * 7 / 10)},
      {"half.gif", gif.substr(0, 40)},
      {"half.bmp", bmp.substr(0, bmp.size() / 3)},
      {"huge.bmp", bmpHugeSize},
      {"sound.png", dir.read("sound.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name, c.bytes);
    CImage img;
    std::string err;
    EXPECT_TRUE(FAILED(img.Load(dir.file(c.name), &err)));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(img.IsNull());
  }
  CImage img;
  std::string err;
  EXPECT_EQ(img.Load(dir.file("missing.png"), &err), E_FAIL);
  EXPECT_NE(err.find("missing.png"), std::string::npos);
  EXPECT_EQ(img.Load(dir.path(), &err), E_FAIL);  // a folder
  // A failed load keeps the image that was there.
  ASSERT_EQ(img.Load(dir.file("ok.png")), S_OK);
  EXPECT_TRUE(FAILED(img.Load(dir.file("half.png"))));
  EXPECT_EQ(img.GetWidth(), 32);
}
