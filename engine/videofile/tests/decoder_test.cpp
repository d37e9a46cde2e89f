#include "engine/videofile/FileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "engine/videofile/tests/MediaFiles.h"

namespace {

using videotest::MakeClip;
using videotest::MakeMedia;

struct PacketRef {
  AVPacket* p = av_packet_alloc();
  ~PacketRef() { av_packet_free(&p); }
};

struct FrameRef {
  CODEC_FRAME* f = nullptr;
  ~FrameRef() { Reset(); }
  void Reset() {
    if (f) av_free(f->pData);
    av_free(f);
    f = nullptr;
  }
};

class FileDecoderTest : public ::testing::Test {
 protected:
  testbed::TempDir m_dir;
};

TEST_F(FileDecoderTest, StampsStartAtZeroAndAudioAtOneSecondIsTenMillion) {
  // Also with the file's first time stamp at 5 s: stamps are measured from it.
  for (bool offset : {false, true}) {
    SCOPED_TRACE(offset ? "5 s start offset" : "no offset");
    std::string path = MakeClip(m_dir, offset ? "off.mkv" : "clip.mkv", 2, 10);
    ASSERT_FALSE(path.empty());
    if (offset) {
      std::string shifted = MakeMedia(m_dir, "shifted.mkv", {"-i", path, "-c", "copy", "-output_ts_offset", "5"});
      ASSERT_FALSE(shifted.empty());
      path = shifted;
    }
    CFileDecoder dec;
    ASSERT_EQ(dec.OpenFile(path.c_str()), 0);
    EXPECT_EQ(dec.ValidStreamCount(), 2);
    if (offset) EXPECT_NEAR(static_cast<double>(dec.StartTime()), 50000000.0, 1000000.0);
    PacketRef pkt;
    std::set<int64_t> audioStamps;
    int64_t first = -1, last = -1;
    int audio = -1, packets = 0;
    int64_t t = 0;
    while (dec.GetNextPacket(pkt.p, &audio, &t) == 0) {
      if (packets++ == 0) first = t;
      if (audio == 1) audioStamps.insert(t);
      last = t;
    }
    EXPECT_EQ(first, 0);
    EXPECT_EQ(audioStamps.count(10000000), 1u);
    EXPECT_GE(last, 18000000);
    EXPECT_LT(last, 21000000);
  }
}

TEST_F(FileDecoderTest, StreamDescriptionOfEachKindOfFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int streams;
    VIDEO_PARAM video;  // nBitrate not compared
    int channels;
  };
  const std::vector<Case> cases = {
      {"ntsc.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001", "-t", "1", "-c:v", "mpeg4"}, 1,
       {0, 450000, 29, 64, 48, PIC_YUV420}, 0},
      {"pal.mkv", {"-f", "lavfi", "-i", "testsrc=size=80x60:rate=25", "-t", "1", "-c:v", "mpeg4"}, 1,
       {0, 450000, 25, 80, 60, PIC_YUV420}, 0},
      {"audio.mka", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-t", "1", "-c:a", "pcm_s16le"}, 1,
       {400000, 450000, 25, 640, 480, 0}, 1},
      {"surround.mp4",
       {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):c=5.1:s=48000", "-t", "1", "-c:a", "aac"}, 1,
       {400000, 450000, 25, 640, 480, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = MakeMedia(m_dir, c.name, c.args);
    ASSERT_FALSE(path.empty());
    CFileDecoder dec;
    ASSERT_EQ(dec.OpenFile(path.c_str()), 0);
    EXPECT_EQ(dec.ValidStreamCount(), c.streams);
    VIDEO_PARAM v{};
    AUDIO_PARAM a{};
    dec.GetVideoAudioParam(&v, &a);
    EXPECT_EQ(v.nFrameRate, c.video.nFrameRate);
    EXPECT_EQ(v.nWidth, c.video.nWidth);
    EXPECT_EQ(v.nHeight, c.video.nHeight);
    EXPECT_EQ(v.ePicType, c.video.ePicType);
    EXPECT_EQ(v.nMaxBitrate, 450000);
    if (c.video.nBitrate) {
      EXPECT_EQ(v.nBitrate, c.video.nBitrate);
    }
    if (c.channels) {
      EXPECT_EQ(a.nChannels, c.channels);
      EXPECT_EQ(a.wBitsPerSample, 16);
    }
  }
}

TEST_F(FileDecoderTest, FailuresAreReportedNotCrashed) {
  CFileDecoder none;
  EXPECT_EQ(none.OpenFile(nullptr), -1);
  CFileDecoder missing;
  EXPECT_LT(missing.OpenFile(m_dir.file("missing.mkv").c_str()), 0);
  m_dir.write("junk.mp4", std::string(4096, 'x'));
  CFileDecoder junk;
  EXPECT_LT(junk.OpenFile(m_dir.file("junk.mp4").c_str()), 0);
  // A name is never a protocol.
  CFileDecoder url;
  EXPECT_LT(url.OpenFile("http://127.0.0.1:9/x.mp4"), 0);
  PacketRef pkt;
  int audio = 0;
  int64_t t = 0;
  EXPECT_EQ(missing.GetNextPacket(pkt.p, &audio, &t), -1);
  CODEC_FRAME* out = nullptr;
  EXPECT_EQ(missing.DecodeFrame(pkt.p, nullptr), -1);
  (void)out;
}

// Planar float 5.1 comes out as interleaved 16-bit stereo, both channels carrying the tone.
TEST_F(FileDecoderTest, SurroundSoundBecomesInterleavedStereo16Bit) {
  std::string path = MakeMedia(m_dir, "surround.mp4",
                               {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):c=5.1:s=48000", "-t", "1", "-c:a", "aac"});
  ASSERT_FALSE(path.empty());
  CFileDecoder dec;
  ASSERT_EQ(dec.OpenFile(path.c_str()), 0);
  PacketRef pkt;
  int audio = -1;
  int64_t t = 0;
  size_t bytes = 0;
  int peak[2] = {0, 0};
  while (dec.GetNextPacket(pkt.p, &audio, &t) == 0) {
    FrameRef fr;
    int ret = dec.DecodeFrame(pkt.p, &fr.f);
    ASSERT_GE(ret, 0);
    if (ret != 0) continue;
    EXPECT_EQ(fr.f->nType, CODEC_FRAME_AUDIO);
    ASSERT_EQ(fr.f->uiLength % 4, 0u);
    const int16_t* s = reinterpret_cast<const int16_t*>(fr.f->pData);
    for (size_t i = 0; i < fr.f->uiLength / 2; ++i) peak[i % 2] = std::max(peak[i % 2], std::abs(int(s[i])));
    bytes += fr.f->uiLength;
  }
  // About one second of 48 kHz stereo 16-bit.
  EXPECT_GT(bytes, 180000u);
  EXPECT_LT(bytes, 200000u);
  // The tone on both sides, as 16-bit numbers (float bits read as 16-bit would fill the range).
  for (int p : peak) {
    EXPECT_GT(p, 3000);
    EXPECT_LT(p, 32000);
  }
}

// Decodes every packet of the file, then drains the decoder with an empty packet of the
// video stream; calls onPicture for each picture. Returns the first packet's result.
int DecodeAll(CFileDecoder& dec, const std::function<void(const CODEC_FRAME&)>& onPicture) {
  PacketRef pkt;
  int audio = -1, first = 99;
  int64_t t = 0;
  bool draining = false;
  for (;;) {
    if (!draining && dec.GetNextPacket(pkt.p, &audio, &t) != 0) {
      av_packet_unref(pkt.p);
      pkt.p->stream_index = dec.VideoStreamIndex();
      draining = true;
    }
    FrameRef fr;
    const int ret = dec.DecodeFrame(pkt.p, &fr.f);
    if (first == 99) first = ret;
    EXPECT_GE(ret, 0);
    if (ret == 0 && fr.f->nType == CODEC_FRAME_VIDEO) onPicture(*fr.f);
    if (draining && ret != 0) return first;
  }
}

TEST_F(FileDecoderTest, PictureLengthOfOddWidthAndDelayedFirstPicture) {
  // x264 with B-frames: the first packets give no picture yet.
  std::string path = MakeMedia(m_dir, "w854.mp4", {"-f", "lavfi", "-i", "testsrc=size=854x480:rate=10", "-t", "1",
                                                   "-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-tune",
                                                   "zerolatency", "-x264-params", "bframes=2:rc-lookahead=4"});
  ASSERT_FALSE(path.empty());
  CFileDecoder dec;
  ASSERT_EQ(dec.OpenFile(path.c_str()), 0);
  EXPECT_EQ(dec.PictureSize(), 854 * 480 + 2 * 427 * 240);  // 614,880
  int pictures = 0;
  int64_t lastStamp = -1;
  const int first = DecodeAll(dec, [&](const CODEC_FRAME& f) {
    EXPECT_EQ(f.uiLength, 614880u);
    EXPECT_GT(f.llTimeStamp, lastStamp);
    lastStamp = f.llTimeStamp;
    ++pictures;
  });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(pictures, 10);
}

// A stream whose picture size changes in the middle is scaled to the announced size: every
// picture has the announced length (AddressSanitizer watches the buffers).
TEST_F(FileDecoderTest, PictureSizeChangeMidStreamStaysInBounds) {
  for (bool growing : {true, false}) {
    SCOPED_TRACE(growing ? "small then large" : "large then small");
    std::string a = MakeMedia(m_dir, "a.h264", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "0.5",
                                                "-c:v", "libx264", "-preset", "ultrafast"});
    std::string b = MakeMedia(m_dir, "b.h264", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "0.5",
                                                "-c:v", "libx264", "-preset", "ultrafast"});
    ASSERT_FALSE(a.empty() || b.empty());
    const std::string joined = m_dir.file("joined.h264");
    {
      std::ofstream out(joined, std::ios::binary);
      for (const std::string& part : growing ? std::vector<std::string>{a, b} : std::vector<std::string>{b, a}) {
        std::ifstream in(part, std::ios::binary);
        out << in.rdbuf();
      }
    }
    CFileDecoder dec;
    ASSERT_EQ(dec.OpenFile(joined.c_str()), 0);
    const int announced = dec.PictureSize();
    EXPECT_TRUE(announced == 64 * 48 * 3 / 2 || announced == 160 * 120 * 3 / 2) << announced;
    int pictures = 0;
    DecodeAll(dec, [&](const CODEC_FRAME& f) {
      EXPECT_EQ(f.uiLength, static_cast<uint32_t>(announced));
      ++pictures;
    });
    EXPECT_EQ(pictures, 10);
  }
}

// Alternate white and black lines, coded as interlaced pictures: each field is one flat
// colour, so a deinterlaced picture has no line-to-line combing left; every picture comes out.
TEST_F(FileDecoderTest, InterlacedPicturesAreDeinterlaced) {
  std::string path = MakeMedia(m_dir, "combed.mpg",
                               {"-f", "lavfi", "-i", "color=c=gray:size=64x48:rate=10", "-vf",
                                "geq=lum='if(mod(Y\\,2)\\,16\\,235)':cb=128:cr=128,setfield=tff", "-t", "1",
                                "-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1", "-q:v", "2"});
  ASSERT_FALSE(path.empty());
  CFileDecoder dec;
  ASSERT_EQ(dec.OpenFile(path.c_str()), 0);
  int pictures = 0;
  double worstComb = 0;
  DecodeAll(dec, [&](const CODEC_FRAME& f) {
    ++pictures;
    // Mean difference between neighbouring rows of the luma plane (64 x 48).
    double sum = 0;
    for (int y = 8; y < 40; ++y)
      for (int x = 8; x < 56; ++x) sum += std::abs(int(f.pData[y * 64 + x]) - int(f.pData[(y + 1) * 64 + x]));
    worstComb = std::max(worstComb, sum / (32 * 48));
  });
  EXPECT_EQ(pictures, 10);
  EXPECT_LT(worstComb, 40.0);  // combed: about 200
}

TEST(DTSProcess, SharedBaseNoValueAndDifferences) {
  CDTSProcess dts(10000.0, 10000.0 / 48.0);  // ms ticks; 48 kHz ticks
  int64_t rel = -1, diff = -1;
  dts.UpdateAudio(AV_NOPTS_VALUE, &rel, &diff);
  EXPECT_EQ(rel, 0);
  dts.UpdateVideo(5000, &rel, &diff);  // 5 s: the base
  EXPECT_EQ(rel, 0);
  EXPECT_EQ(diff, 0);
  dts.UpdateAudio(5000 * 48 + 48000, &rel, &diff);  // 1 s later on the audio clock
  EXPECT_EQ(rel, 10000000);
  dts.UpdateVideo(5040, &rel, &diff);
  EXPECT_EQ(rel, 400000);
  EXPECT_EQ(diff, 400000);
  dts.UpdateVideo(AV_NOPTS_VALUE, &rel, &diff);  // unchanged
  EXPECT_EQ(rel, 400000);
  EXPECT_EQ(dts.AudioRelative(), 10000000);
}

}  // namespace
