// Camera frames made by the ffmpeg program (YUYV, MJPEG, BGR24) converted to bottom-up BGR and
// compared with ffmpeg's own conversion of the same picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/frame_convert.h"
#include "platform/video/video_device.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

using namespace platform::video;

namespace {

constexpr int kW = 94, kH = 60;  // a width whose BGR rows need padding

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// One picture of ffmpeg's test pattern in the given form ("rawvideo" with a pixel format, or mjpeg).
std::vector<uint8_t> MakeFrame(testbed::TempDir& dir, const std::string& format, const std::string& pixfmt) {
  const std::string out = dir.file(format + "-" + pixfmt);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=1",
                                   "-frames:v", "1", "-pix_fmt", pixfmt, "-f", format};
  if (format == "mjpeg") args.insert(args.end(), {"-q:v", "2"});
  args.push_back(out);
  std::string log;
  EXPECT_EQ(testbed::RunTool(args, &log, true), 0) << log;
  return Bytes(dir.read(format + "-" + pixfmt));
}

// ffmpeg's decoding of a fixture file into top-down BGR24 without padding.
std::vector<uint8_t> Reference(testbed::TempDir& dir, const std::string& input, const std::vector<std::string>& inArgs) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
  args.insert(args.end(), inArgs.begin(), inArgs.end());
  args.insert(args.end(), {"-i", dir.file(input), "-pix_fmt", "bgr24", "-f", "rawvideo", dir.file(input + ".bgr")});
  std::string log;
  EXPECT_EQ(testbed::RunTool(args, &log, true), 0) << log;
  return Bytes(dir.read(input + ".bgr"));
}

// Largest and mean difference between a bottom-up padded picture and a top-down packed one.
void Compare(const std::vector<uint8_t>& ours, size_t stride, const std::vector<uint8_t>& ref, int* maxDiff,
             double* meanDiff) {
  *maxDiff = 0;
  double sum = 0;
  for (int y = 0; y < kH; ++y) {
    const uint8_t* a = ours.data() + stride * (kH - 1 - y);
    const uint8_t* b = ref.data() + static_cast<size_t>(kW) * 3 * y;
    for (int x = 0; x < kW * 3; ++x) {
      int d = std::abs(int(a[x]) - int(b[x]));
      *maxDiff = std::max(*maxDiff, d);
      sum += d;
    }
  }
  *meanDiff = sum / (kW * 3.0 * kH);
}

TEST(FrameConverter, CameraFormatsMatchFFmpegsConversion) {
  testbed::TempDir dir;
  struct Case {
    const char* name;
    uint32_t fourcc;
    std::string format, pixfmt;
    std::vector<std::string> refInput;  // how ffmpeg reads the fixture back
    int maxTolerance;
  };
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  const Case cases[] = {
      {"YUYV", kFormatYUYV, "rawvideo", "yuyv422", {"-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", size}, 40},
      {"MJPEG", kFormatMJPEG, "mjpeg", "yuvj422p", {"-f", "mjpeg"}, 40},
      {"BGR24", kFormatBGR24, "rawvideo", "bgr24", {"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> frame = MakeFrame(dir, c.format, c.pixfmt);
    ASSERT_FALSE(frame.empty());
    std::vector<uint8_t> ref = Reference(dir, c.format + "-" + c.pixfmt, c.refInput);
    ASSERT_EQ(ref.size(), size_t(kW) * 3 * kH);
    if (c.fourcc == kFormatBGR24) {
      // Our BGR24 input is bottom-up with padded rows, as the capture filter delivers it.
      const size_t stride = (kW * 3 + 3) & ~3;
      std::vector<uint8_t> padded(stride * kH, 0);
      for (int y = 0; y < kH; ++y)
        std::copy_n(frame.data() + size_t(kW) * 3 * y, kW * 3, padded.data() + stride * (kH - 1 - y));
      frame = padded;
    }

    CFrameConverter conv;
    ASSERT_TRUE(conv.Init(c.fourcc, kW, kH));
    EXPECT_EQ(conv.OutputStride(), size_t((kW * 3 + 3) & ~3));
    std::vector<uint8_t> out(conv.OutputBytes(), 0xEE);
    // Twice: the second frame reuses the decoder and scaler.
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(conv.Convert(frame.data(), frame.size(), out.data()));
    int maxDiff;
    double meanDiff;
    Compare(out, conv.OutputStride(), ref, &maxDiff, &meanDiff);
    EXPECT_LE(maxDiff, c.maxTolerance);
    EXPECT_LT(meanDiff, 2.0);

    // A short or broken frame leaves the picture as it was.
    std::vector<uint8_t> before = out;
    const size_t cut = c.fourcc == kFormatMJPEG ? 16 : frame.size() - 1;
    std::vector<uint8_t> broken(frame.begin(), frame.begin() + cut);
    if (c.fourcc == kFormatMJPEG) broken.assign(64, 0x5A);
    EXPECT_FALSE(conv.Convert(broken.data(), broken.size(), out.data()));
    EXPECT_EQ(out, before);
  }
}

TEST(FrameConverter, RefusesWhatItCannotConvert) {
  testbed::TempDir dir;
  CFrameConverter conv;
  std::string error;
  EXPECT_FALSE(conv.Init(kFormatDV, 720, 480, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(conv.Init(kFormatYUYV, 0, 480));
  EXPECT_FALSE(conv.Init(kFormatYUYV, 640, -2));
  EXPECT_FALSE(conv.Init(kFormatMJPEG, 100000, 10));
  uint8_t byte = 0;
  EXPECT_FALSE(conv.Convert(&byte, 1, &byte)) << "not initialised";

  // An MJPEG picture of another size than the connection's is not written.
  std::vector<uint8_t> jpeg = MakeFrame(dir, "mjpeg", "yuvj422p");
  ASSERT_TRUE(conv.Init(kFormatMJPEG, kW * 2, kH));
  std::vector<uint8_t> out(conv.OutputBytes(), 0x11);
  EXPECT_FALSE(conv.Convert(jpeg.data(), jpeg.size(), out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(conv.OutputBytes(), 0x11));
}

}  // namespace
