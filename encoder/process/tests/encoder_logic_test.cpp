// The encoder's settings from its parameters, and the frame path of the capture graph, with
// a codec that records what reaches it.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/process/CaptureGraph.h"
#include "encoder/process/EncoderParams.h"
#include "encoder/process/OrvEncoder.h"
#include "encoder/process/tests/FakeCodec.h"

namespace {

std::string Opt(const std::string& s, const std::string& key) {
  size_t p = s.find(":" + key + "=");
  if (p == std::string::npos) return "<none>";
  p += key.size() + 2;
  return s.substr(p, s.find(':', p) - p);
}

struct TemplateCase {
  int quality, type, height, upType;
  const char* maxrate;
  const char* bufsize;
  const char* level;
  bool raised;
};

TEST(X264Options, TemplatesAndRaisesByQualityTypeAndHeight) {
  const TemplateCase cases[] = {
      {0, 0, 270, 0, "350", "150", "3.0", true},
      {2, 0, 720, 2, "2150", "1050", "4.0", true},   // 1350 + 800, 650 + 400
      {0, 0, 720, 0, "1250", "650", "4.0", true},
      {0, 2, 1080, 1, "2050", "1150", "4.0", true},  // quality 0 live 1650 + 400, 950 + 200
      {1, 1, 1080, 2, "10500", "2000", "4.0", true},  // record 8500 + 2000, 2000 + 1000 capped
      {1, 1, 360, 1, "3000", "1500", "3.0", true},
      {2, 2, 540, 1, "1150", "550", "4.0", true},
      {1, 0, 450, 7, "1250", "550", "3.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "q" << c.quality << " type " << c.type << " h" << c.height << " up" << c.upType);
    const bool record = c.type == 1;
    int index = HeightIndex(c.height);
    ASSERT_GE(index, 0);
    std::string s = X264Template(c.quality, record, index);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(RaiseX264Bitrate(&s, record, index, c.upType), c.raised);
    EXPECT_EQ(Opt(":" + s, "vbv-maxrate"), c.maxrate);
    EXPECT_EQ(Opt(":" + s, "vbv-bufsize"), c.bufsize);
    EXPECT_EQ(Opt(":" + s, "level"), c.level);
    EXPECT_NE(s.find(record ? "scenecut=40" : "scenecut=0"), std::string::npos);
  }
  EXPECT_EQ(HeightIndex(600), -1);
  EXPECT_EQ(X264Template(0, false, -1), "");
}

TEST(X264Options, RaiseFailsOnAMissingOrUnterminatedOption) {
  std::string noBuf = "crf=20:vbv-maxrate=100:level=3.0";
  EXPECT_FALSE(RaiseX264Bitrate(&noBuf, true, 0, 1));
  EXPECT_EQ(noBuf, "crf=20:vbv-maxrate=1100:level=3.0");  // the maximum rate went first
  std::string last = "crf=20:vbv-maxrate=100:vbv-bufsize=50";
  EXPECT_FALSE(RaiseX264Bitrate(&last, false, 0, 1));
  EXPECT_EQ(last, "crf=20:vbv-maxrate=300:vbv-bufsize=50");
  std::string none = "crf=20";
  EXPECT_FALSE(RaiseX264Bitrate(&none, false, 0, 2));
}

TEST(AudioBitrate, ByHeightAndType) {
  const struct {
    int type, height, kbps;
  } cases[] = {{0, 270, 48}, {0, 360, 64}, {2, 450, 64}, {0, 540, 96}, {0, 720, 96},
               {2, 1080, 128}, {0, 600, 96}, {1, 270, 256}, {1, 1080, 256}};
  for (const auto& c : cases) EXPECT_EQ(AudioBitrateKbps(c.type, c.height), c.kbps) << c.type << " " << c.height;
}

FakeCodec* g_fake = nullptr;
int CreateFake(IMivLiveCodec** out) {
  *out = g_fake = new FakeCodec();
  return 0;
}
int CreateNone(IMivLiveCodec** out) {
  *out = nullptr;
  return -1;
}

SM_APP_PARAM Param(int type, int height, int quality, int up) {
  SM_APP_PARAM p{};
  p.nLiveRecordType = type;
  p.nStreamFormat = 1;
  std::memcpy(p.szSavePath, u"/rec/", 10);
  p.Video = SM_VIDEO_PARAM{height * 16 / 9, height, 24, 30, quality, up};
  return p;
}

TEST(EncoderInit, ConfiguresTheCodecInOrder) {
  COrvEncoder enc(CreateFake);
  ASSERT_EQ(enc.Init(Param(0, 720, 2, 2)), 0);
  FakeCodec& c = *g_fake;
  const std::vector<std::string> order = {"SetLiveRecordType", "SetFileSavePath",    "SetStreamFormat",
                                          "EnableLogo",        "SetX264EncodeParam", "SetAudioBitrate",
                                          "SetRescaleMethod",  "SetAdjust",          "SetX264EncodePreset",
                                          "SetX264EncodeProfile"};
  EXPECT_EQ(c.calls, order);
  EXPECT_EQ(c.savePath, u"/rec/");
  EXPECT_EQ(c.logo, TRUE);
  EXPECT_EQ(Opt(":" + c.x264, "vbv-maxrate"), "2150");
  EXPECT_EQ(c.audioKbps, 96);
  EXPECT_EQ(c.rescale, 512);
  EXPECT_EQ(c.adjust, TRUE);
  EXPECT_EQ(c.preset, "faster");
  EXPECT_EQ(c.profile, "high");
  ASSERT_NE(enc.Graph(), nullptr);
  enc.Uninit();
}

TEST(EncoderInit, UnknownHeightSetsNoOptionStringAndRecordTurnsTheLogoOff) {
  COrvEncoder enc(CreateFake);
  SM_APP_PARAM p = Param(1, 600, 0, 0);
  ASSERT_EQ(enc.Init(p), 0);
  FakeCodec& c = *g_fake;
  EXPECT_EQ(std::count(c.calls.begin(), c.calls.end(), "SetX264EncodeParam"), 0);
  EXPECT_EQ(c.audioKbps, 256);
  EXPECT_EQ(c.logo, FALSE);
  EXPECT_EQ(c.preset, "ultrafast");
  EXPECT_EQ(c.profile, "baseline");
  EXPECT_EQ(c.rescale, 1);
}

TEST(EncoderInit, NoCodecGivesMinusOne) {
  COrvEncoder enc(CreateNone);
  EXPECT_EQ(enc.Init(Param(0, 720, 0, 0)), -1);
  EXPECT_EQ(enc.Codec(), nullptr);
}

// The frame path of the graph, without a graph.
class FramePath : public ::testing::Test {
 protected:
  void SetUp() override { graph.SetCodec(&codec); }
  void TearDown() override { graph.SetCodec(nullptr); }
  CODEC_FRAME Video(std::vector<uint8_t>& buf, int64_t ts) {
    return CODEC_FRAME{CODEC_FRAME_VIDEO, 0, ts, 400000, static_cast<uint32_t>(buf.size()), buf.data()};
  }
  FakeCodec codec;
  CCaptureGraph graph;
};

// A bottom-up RGB24 picture of 640 x 360 reaches the codec as 345,600 bytes of YUV 4:2:0,
// upright: white top half, black bottom half.
TEST_F(FramePath, Rgb24IsConvertedUpright) {
  const int w = 640, h = 360;
  VIDEO_PARAM v{0, 0, 25, w, h, PIC_RGB24};
  ASSERT_EQ(graph.SetGrabVideoParam(&v), 0);
  EXPECT_EQ(codec.video.ePicType, PIC_YUV420);
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
  // Rows are stored bottom-up: the last stored rows are the top of the picture.
  std::memset(rgb.data() + size_t(w) * 3 * (h / 2), 255, size_t(w) * 3 * (h / 2));
  CODEC_FRAME f = Video(rgb, 1000);
  ASSERT_EQ(graph.OnFrame(&f), 0);
  ASSERT_EQ(codec.frames.size(), 1u);
  ASSERT_EQ(codec.frames[0].length, 345600u);
  const auto& y = codec.frames[0].data;
  EXPECT_GT(y[size_t(w) * 10 + 320], 230);           // top
  EXPECT_LT(y[size_t(w) * (h - 10) + 320], 30);      // bottom
}

// Each pixel layout converts to the same grey picture.
TEST_F(FramePath, EveryLayoutConverts) {
  const int w = 64, h = 32;
  struct Case {
    int type;
    int bytesPerPixel2;  // bytes per pixel x 2
    std::vector<uint8_t> pattern;
  };
  const Case cases[] = {{PIC_RGB24, 6, {128, 128, 128}}, {PIC_RGB32, 8, {128, 128, 128, 255}},
                        {PIC_UYVY, 4, {128, 126, 128, 126}}, {PIC_YUY2, 4, {126, 128, 126, 128}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    codec.frames.clear();
    VIDEO_PARAM v{0, 0, 25, w, h, c.type};
    ASSERT_EQ(graph.SetGrabVideoParam(&v), 0);
    std::vector<uint8_t> buf(size_t(w) * h * c.bytesPerPixel2 / 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = c.pattern[i % c.pattern.size()];
    CODEC_FRAME f = Video(buf, 0);
    graph.OnFrame(&f);
    ASSERT_EQ(codec.frames.size(), 1u);
    ASSERT_EQ(codec.frames[0].length, uint32_t(w * h * 3 / 2));
    EXPECT_NEAR(codec.frames[0].data[w * 5 + 5], 126, 4);
    EXPECT_NEAR(codec.frames[0].data[w * h + 10], 128, 3);
  }
  VIDEO_PARAM bad{0, 0, 25, w, h, 9};
  EXPECT_EQ(graph.SetGrabVideoParam(&bad), -1);
}

// Wrong lengths and frames before any format are dropped, never converted.
TEST_F(FramePath, MismatchedOrEarlyFramesAreDropped) {
  std::vector<uint8_t> buf(64 * 32 * 3);
  CODEC_FRAME early = Video(buf, 0);
  EXPECT_EQ(graph.OnFrame(&early), 0);
  EXPECT_TRUE(codec.frames.empty());
  VIDEO_PARAM v{0, 0, 25, 64, 32, PIC_RGB24};
  ASSERT_EQ(graph.SetGrabVideoParam(&v), 0);
  std::vector<uint8_t> shortBuf(64 * 32 * 3 - 3), longBuf(64 * 32 * 4);
  CODEC_FRAME s = Video(shortBuf, 1), l = Video(longBuf, 2);
  graph.OnFrame(&s);
  graph.OnFrame(&l);
  EXPECT_TRUE(codec.frames.empty());
  EXPECT_EQ(graph.VideoFramesDropped(), 3);
  CODEC_FRAME ok = Video(buf, 3);
  graph.OnFrame(&ok);
  EXPECT_EQ(codec.frames.size(), 1u);
}

// The first frame of either kind sets the reference; older frames are stamped 0.
TEST_F(FramePath, TimeStampsAreRebasedOnTheFirstFrame) {
  VIDEO_PARAM v{0, 0, 25, 64, 32, PIC_YUV420};
  ASSERT_EQ(graph.SetGrabVideoParam(&v), 0);
  std::vector<uint8_t> pic(64 * 32 * 3 / 2, 16), pcm(1764, 0);
  CODEC_FRAME a{CODEC_FRAME_AUDIO, 0, 5000000, 100000, static_cast<uint32_t>(pcm.size()), pcm.data()};
  CODEC_FRAME vf = Video(pic, 5400000);
  CODEC_FRAME old = Video(pic, 4000000);
  graph.OnFrame(&a);
  graph.OnFrame(&vf);
  graph.OnFrame(&old);
  ASSERT_EQ(codec.frames.size(), 3u);
  EXPECT_EQ(codec.frames[0].ts, 0);
  EXPECT_EQ(codec.frames[1].ts, 400000);
  EXPECT_EQ(codec.frames[2].ts, 0);
  EXPECT_EQ(codec.frames[1].length, pic.size());  // YUV passes unchanged
}

TEST_F(FramePath, AudioFormatNeedsEveryField) {
  AUDIO_PARAM zero{128000, 0, 44100, 16};
  EXPECT_EQ(graph.SetGrabAudioParam(&zero), -1);
  EXPECT_TRUE(codec.calls.empty());
  EXPECT_EQ(graph.SetGrabAudioParam(nullptr), -1);
  AUDIO_PARAM ok{1411200, 2, 44100, 16};
  EXPECT_EQ(graph.SetGrabAudioParam(&ok), 0);
  EXPECT_EQ(codec.audio.nChannels, 2);
}

// A codec that refuses the first frames is reported as failed; once it has taken a frame,
// a later refusal is not a start failure.
TEST_F(FramePath, CodecThatCannotStartIsReported) {
  std::vector<uint8_t> pcm(1764, 0);
  CODEC_FRAME a{CODEC_FRAME_AUDIO, 0, 0, 100000, static_cast<uint32_t>(pcm.size()), pcm.data()};
  codec.encodeResult = -1;
  graph.OnFrame(&a);
  EXPECT_TRUE(graph.CodecFailed());

  FakeCodec other;
  CCaptureGraph g2;
  g2.SetCodec(&other);
  g2.OnFrame(&a);
  other.encodeResult = -1;
  g2.OnFrame(&a);
  EXPECT_FALSE(g2.CodecFailed());
  g2.SetCodec(nullptr);
}

TEST(GraphVolumes, RefusedOutsideZeroToTenAndWithoutAMixer) {
  CCaptureGraph g;
  EXPECT_EQ(g.SetBackgroundVolume(12.0f), -1);
  EXPECT_EQ(g.SetMicrophoneVolume(-0.5f), -1);
  EXPECT_EQ(g.SetBackgroundVolume(0.5f), -1);  // no mixer yet
}

}  // namespace
