// End-to-end runs of the codec on synthetic input, judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/codec/AudioPath.h"
#include "encoder/codec/MivLiveCodec.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

#include <unistd.h>
#include <cstring>

#include "testbed/common/RunTool.h"

namespace {

struct Probe {
  std::map<std::string, std::map<std::string, std::string>> streams;  // by codec_type
  double duration = 0;
  std::map<std::string, std::vector<double>> dts;                    // by codec_type
};

Probe ProbeFile(const std::string& file) {
  Probe p;
  std::istringstream s(testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries",
                                            "stream=codec_type,codec_name,profile,width,height,r_frame_rate,"
                                            "sample_rate,channels",
                                            "-of", "default=nw=0", file}));
  std::string line;
  std::map<std::string, std::string> cur;
  while (std::getline(s, line)) {
    if (line == "[/STREAM]") {
      p.streams[cur["codec_type"]] = cur;
      cur.clear();
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) cur[line.substr(0, eq)] = line.substr(eq + 1);
  }
  p.duration = atof(
      testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}).c_str());
  std::istringstream k(testbed::ToolOutput(
      {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,dts_time", "-of", "csv=p=0", file}));
  while (std::getline(k, line)) {
    size_t c = line.find(',');
    if (c == std::string::npos) continue;
    p.dts[line.substr(0, c)].push_back(atof(line.substr(c + 1).c_str()));
  }
  return p;
}

// MP4 keeps the encoder delay as negative decode times behind an edit list.
void ExpectStrictlyIncreasing(const std::vector<double>& v, const char* what, double first = 0.0) {
  for (size_t i = 1; i < v.size(); ++i) {
    ASSERT_GT(v[i], v[i - 1]) << what << " packet " << i;
  }
  if (!v.empty()) {
    EXPECT_GE(v.front(), first) << what;
  }
}

double MaxGap(const std::vector<double>& v) {
  double g = 0;
  for (size_t i = 1; i < v.size(); ++i) g = std::max(g, v[i] - v[i - 1]);
  return g;
}

constexpr int W = 640, H = 360, FPS = 25;

// A red block on the left, a grey bar that moves, a blue background.
void FillPicture(std::vector<uint8_t>& buf, int n) {
  buf.resize(W * H * 3 / 2);
  uint8_t* y = buf.data();
  uint8_t* u = y + W * H;
  uint8_t* v = u + W * H / 4;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      bool red = c >= 40 && c < 200 && r >= 80 && r < 280;
      bool bar = c >= (n * 8) % W && c < (n * 8) % W + 32;
      y[r * W + c] = red ? 81 : bar ? 200 : 41;
    }
  for (int r = 0; r < H / 2; ++r)
    for (int c = 0; c < W / 2; ++c) {
      bool red = c >= 20 && c < 100 && r >= 40 && r < 140;
      u[r * W / 2 + c] = red ? 90 : 240;
      v[r * W / 2 + c] = red ? 240 : 110;
    }
}

struct Feed {
  double seconds = 10;
  bool video = true;
  bool audio = true;
  int audioRate = 44100, audioChannels = 2, audioBits = 16;
  // Raw clock offset (100 ns) added from `at` seconds on.
  double at = -1;
  int64_t jump = 0;
};

// Feeds the codec in time order: 25 fps pictures and 10 ms buffers of a 1 kHz tone.
void RunFeed(CMivLiveCodec& codec, const Feed& f) {
  if (f.video) {
    VIDEO_PARAM v{800000, 900000, FPS, W, H, PIC_YUV420};
    ASSERT_EQ(codec.SetVideoParam(&v), 0);
  }
  if (f.audio) {
    AUDIO_PARAM a{64000, f.audioChannels, f.audioRate, f.audioBits};
    ASSERT_EQ(codec.SetAudioParam(&a), 0);
  }
  std::vector<uint8_t> pic;
  const int perBuf = f.audioRate / 100;
  std::vector<uint8_t> pcm(perBuf * f.audioChannels * (f.audioBits / 8));
  int64_t nextVideo = 0, nextAudio = 0, sample = 0;
  const int64_t end = int64_t(f.seconds * 1e7);
  int frame = 0;
  auto raw = [&](int64_t t) { return (f.at >= 0 && t >= int64_t(f.at * 1e7)) ? t + f.jump : t; };
  while ((f.video && nextVideo < end) || (f.audio && nextAudio < end)) {
    bool doVideo = f.video && nextVideo < end && (!f.audio || nextAudio >= end || nextVideo <= nextAudio);
    if (doVideo) {
      FillPicture(pic, frame++);
      CODEC_FRAME cf{CODEC_FRAME_VIDEO, 0, raw(nextVideo), 400000, uint32_t(pic.size()), pic.data()};
      ASSERT_EQ(codec.Encode(&cf), 0);
      nextVideo += 10000000 / FPS;
    } else {
      for (int i = 0; i < perBuf; ++i, ++sample) {
        double s = std::sin(2 * M_PI * 1000.0 * double(sample) / f.audioRate);
        for (int c = 0; c < f.audioChannels; ++c) {
          if (f.audioBits == 16) {
            int16_t v = int16_t(s * 12000);
            memcpy(&pcm[(i * f.audioChannels + c) * 2], &v, 2);
          } else {
            pcm[i * f.audioChannels + c] = uint8_t(128 + s * 60);
          }
        }
      }
      CODEC_FRAME cf{CODEC_FRAME_AUDIO, 0, raw(nextAudio), 100000, uint32_t(pcm.size()), pcm.data()};
      ASSERT_EQ(codec.Encode(&cf), 0);
      nextAudio += 100000;
    }
  }
  codec.Stop();
}

// Y, U, V of the pixel (x, y) in frame `index` as ffmpeg decodes it.
std::vector<int> DecodedPixel(const std::string& file, int index, int x, int y) {
  std::string raw = testbed::ToolOutput({"ffmpeg", "-v", "error", "-i", file, "-vf",
                                         "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "yuv420p", "-"});
  if (raw.size() < size_t(W * H * 3 / 2)) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  return {p[y * W + x], p[W * H + (y / 2) * (W / 2) + x / 2], p[W * H * 5 / 4 + (y / 2) * (W / 2) + x / 2]};
}

TEST(CodecPipeline, RecordsFlvAndMp4) {
  struct Case {
    const char* name;
    const char* ini;
    const char* ext;
    const char* audioCodec;
    const char* profile;
    const char* audioProfile;
  } cases[] = {
      {"flv aac", "", "flv", "aac", "High", "LC"},
      {"mp4 aac, profile 0", "[Stream]\nFormat=1\n[Audio]\nProfile=0\n", "mp4", "aac", "High", "LC"},
      {"mp4 mp3", "[Stream]\nFormat=1\n[Audio]\nCodec=1\n[VQ0]\nx264Profile=main\n", "mp4", "mp3", "Main",
       nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testbed::TempDir dir;
    dir.write("MivLiveCodec.ini", k.ini);
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
    RunFeed(codec, Feed());
    const std::string file = codec.OutputName();
    ASSERT_EQ(file.substr(file.size() - 3), k.ext);
    Probe p = ProbeFile(file);
    auto& v = p.streams["video"];
    auto& a = p.streams["audio"];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], k.profile);
    EXPECT_EQ(v["width"], "640");
    EXPECT_EQ(v["height"], "360");
    EXPECT_EQ(v["r_frame_rate"], "25/1");
    EXPECT_EQ(a["codec_name"], k.audioCodec);
    if (k.audioProfile) EXPECT_EQ(a["profile"], k.audioProfile);
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], "2");
    EXPECT_NEAR(p.duration, 10.0, 0.3);
    EXPECT_NEAR(double(p.dts["video"].size()), 250, 2);
    const double first = std::string(k.ext) == "mp4" ? -0.2 : 0.0;
    ExpectStrictlyIncreasing(p.dts["video"], "video", first);
    ExpectStrictlyIncreasing(p.dts["audio"], "audio", first);
    std::vector<int> px = DecodedPixel(file, 125, 120, 180);
    ASSERT_EQ(px.size(), 3u);
    EXPECT_NEAR(px[0], 81, 6);
    EXPECT_NEAR(px[1], 90, 6);
    EXPECT_NEAR(px[2], 240, 6);
    std::vector<int> bg = DecodedPixel(file, 125, 600, 20);
    ASSERT_EQ(bg.size(), 3u);
    EXPECT_NEAR(bg[0], 41, 6);
  }
}

// Feeds `count` video frames of `pic` (YUV 4:2:0 of w x h) with the given flags, then stops.
void FeedPictures(CMivLiveCodec& codec, int w, int h, const std::vector<uint8_t>& pic, int count, uint32_t flags) {
  VIDEO_PARAM v{800000, 900000, FPS, w, h, PIC_YUV420};
  ASSERT_EQ(codec.SetVideoParam(&v), 0);
  for (int i = 0; i < count; ++i) {
    CODEC_FRAME cf{CODEC_FRAME_VIDEO, flags, int64_t(i) * 10000000 / FPS, 10000000 / FPS, uint32_t(pic.size()),
                   const_cast<uint8_t*>(pic.data())};
    ASSERT_EQ(codec.Encode(&cf), 0);
  }
  codec.Stop();
}

// Luma of frame `index` as ffmpeg decodes it (w x h bytes, empty on failure).
std::string DecodedLuma(const std::string& file, int index, int w, int h) {
  std::string raw = testbed::ToolOutput({"ffmpeg", "-v", "error", "-i", file, "-vf",
                                         "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "yuv420p", "-"});
  return raw.size() == size_t(w) * h * 3 / 2 ? raw.substr(0, size_t(w) * h) : std::string();
}

// One-pixel horizontal lines: frames flagged progressive keep them, at the input size and
// rescaled; without the flag the default deinterlacing melts them, unless it is switched off.
TEST(CodecPipeline, ProgressiveFramesKeepTheirLines) {
  struct Case {
    const char* name;
    uint32_t flags;
    const char* ini;
    int outWidth;
    bool intact;
  } cases[] = {
      {"progressive", CODEC_FRAME_NO_DEINTERLACE, "", W, true},
      {"progressive, rescaled", CODEC_FRAME_NO_DEINTERLACE, "[VQ0]\nRescale=1\nResWidth=320\nResHeight=360\n", 320,
       true},
      {"without the flag", 0, "", W, false},
      {"without the flag, rescaled", 0, "[VQ0]\nRescale=1\nResWidth=320\nResHeight=360\n", 320, false},
      {"without the flag, deinterlacing off", 0, "[VideoQuality]\nDeinterlaced=0\n", W, true},
  };
  std::vector<uint8_t> lines(W * H * 3 / 2, 128);
  for (int r = 0; r < H; ++r) memset(&lines[size_t(r) * W], r % 2 ? 16 : 235, W);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testbed::TempDir dir;
    dir.write("MivLiveCodec.ini", k.ini);
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
    FeedPictures(codec, W, H, lines, 15, k.flags);
    std::string luma = DecodedLuma(codec.OutputName(), 10, k.outWidth, H);
    ASSERT_FALSE(luma.empty());
    double sum[2] = {0, 0};
    for (int r = 8; r < H - 8; ++r)
      for (int c = 8; c < k.outWidth - 8; ++c) sum[r % 2] += uint8_t(luma[size_t(r) * k.outWidth + c]);
    const double n = (H - 16) / 2.0 * (k.outWidth - 16);
    const double contrast = std::abs(sum[0] - sum[1]) / n;
    if (k.intact)
      EXPECT_GT(contrast, 150.0);
    else
      EXPECT_LT(contrast, 50.0);
  }
}

// Key frames of noise at a very low quantiser are larger than the first packet buffers:
// they grow, and every packet reaches the file whole.
TEST(CodecPipeline, PacketsLargerThanTheFirstBufferPassWhole) {
  constexpr int w = 1280, h = 720, frames = 8;
  testbed::TempDir dir;
  dir.write("MivLiveCodec.ini", "[VQ0]\nx264Opts0=qp=1:keyint=1\n");
  CMivLiveCodec codec(dir.dir());
  codec.SetLiveRecordType(LIVE_TYPE_RECORD);
  codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
  std::vector<uint8_t> noise(w * h * 3 / 2);
  uint32_t seed = 12345;
  for (auto& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 23);
  }
  FeedPictures(codec, w, h, noise, frames, CODEC_FRAME_NO_DEINTERLACE);
  std::istringstream sizes(testbed::ToolOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=size", "-of", "csv=p=0",
       codec.OutputName()}));
  std::string line;
  int count = 0, largest = 0;
  while (std::getline(sizes, line))
    if (!line.empty()) {
      ++count;
      largest = std::max(largest, atoi(line.c_str()));
    }
  EXPECT_EQ(count, frames);
  EXPECT_GT(largest, int(CPacketMuxer::kFirstPacketBuffer));
  EXPECT_EQ(codec.DroppedPackets(), 0u);
  std::string luma = DecodedLuma(codec.OutputName(), frames / 2, w, h);
  ASSERT_FALSE(luma.empty());
  double diff = 0;
  for (size_t i = 0; i < luma.size(); ++i) diff += std::abs(int(uint8_t(luma[i])) - int(noise[i]));
  EXPECT_LT(diff / luma.size(), 2.0) << "decoded picture differs from the noise fed";
}

TEST(CodecPipeline, ClockJumpsLeaveNoGapAndNoRepeats) {
  struct Case {
    const char* name;
    int64_t jump;
  } cases[] = {{"forward 5 s", 50000000}, {"backward 2 s", -20000000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testbed::TempDir dir;
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
    Feed f;
    f.seconds = 4;
    f.at = 2;
    f.jump = k.jump;
    RunFeed(codec, f);
    Probe p = ProbeFile(codec.OutputName());
    EXPECT_NEAR(p.duration, 4.0, 0.3);
    ExpectStrictlyIncreasing(p.dts["video"], "video");
    ExpectStrictlyIncreasing(p.dts["audio"], "audio");
    EXPECT_LE(MaxGap(p.dts["video"]), 0.1);
    EXPECT_LE(MaxGap(p.dts["audio"]), 0.1);
  }
}

TEST(CodecPipeline, OneStreamAloneAndConvertedAudio) {
  struct Case {
    const char* name;
    Feed feed;
    bool video, audio;
  } cases[] = {
      {"video only", Feed{3, true, false}, true, false},
      {"audio only", Feed{3, false, true}, false, true},
      {"22050 Hz mono 8-bit", Feed{3, true, true, 22050, 1, 8}, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testbed::TempDir dir;
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
    RunFeed(codec, k.feed);
    Probe p = ProbeFile(codec.OutputName());
    EXPECT_EQ(p.streams.count("video"), k.video ? 1u : 0u);
    EXPECT_EQ(p.streams.count("audio"), k.audio ? 1u : 0u);
    if (k.audio) {
      EXPECT_EQ(p.streams["audio"]["sample_rate"], "44100");
      EXPECT_EQ(p.streams["audio"]["channels"], "2");
    }
    EXPECT_NEAR(p.duration, 3.0, 0.3);
    // Playable: ffmpeg decodes it without errors.
    EXPECT_EQ(testbed::ToolOutput({"ffmpeg", "-v", "error", "-i", codec.OutputName(), "-f", "null", "-"}, true), "");
  }
}

TEST(CodecPipeline, NewRecordingNeverOverwrites) {
  testbed::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    CMivLiveCodec codec(dir.dir());
    codec.SetLiveRecordType(LIVE_TYPE_RECORD);
    codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
    RunFeed(codec, Feed{0.5, true, true});
    names.push_back(codec.OutputName());
  }
  // Either different seconds or a suffix: never the same file.
  EXPECT_NE(names[0], names[1]);
  EXPECT_GT(ProbeFile(names[0]).duration, 0.3);
  EXPECT_GT(ProbeFile(names[1]).duration, 0.3);
}

// An output stream of the test's own: collects the bytes, or fails every write.
class MemOutlet : public IOutlet {
 public:
  int Open(const char* url) override {
    m_url = url;
    return 0;
  }
  int Write(int size, const void* data, int* put) override {
    if (m_fail) return -1;
    m_bytes.append(static_cast<const char*>(data), size);
    *put = size;
    return 0;
  }
  int Close() override {
    ++m_closed;
    return 0;
  }
  int GetUploadSpeed(double* out) override {
    *out = 123.0;
    return 0;
  }
  std::string m_url, m_bytes;
  bool m_fail = false;
  int m_closed = 0;
};

class MemOutlets : public IOutlets {
 public:
  int CreateStream(int type, int* handle) override {
    *handle = 7;
    return 0;
  }
  int GetStream(int handle, IOutlet** out) override {
    if (handle == 7) *out = &s_outlet;
    return 0;
  }
  int DestroyStream(int handle) override {
    ++s_destroyed;
    return 0;
  }
  static MemOutlet s_outlet;
  static int s_destroyed;
};
MemOutlet MemOutlets::s_outlet;
int MemOutlets::s_destroyed = 0;
MemOutlets g_outlets;
int CreateMemOutlets(IOutlets** out) {
  *out = &g_outlets;
  return 0;
}

TEST(CodecPipeline, LiveStreamGoesThroughTheOutletAsFlv) {
  testbed::TempDir dir;
  dir.write("MivLiveCodec.ini", "[Stream]\nFormat=1\n");  // live types mux FLV anyway
  MemOutlets::s_outlet = MemOutlet();
  CMivLiveCodec codec(dir.dir());
  codec.SetOutletFactory(CreateMemOutlets);
  codec.SetLiveRecordType(LIVE_TYPE_LIVE);
  RunFeed(codec, Feed{3, true, true});
  EXPECT_EQ(MemOutlets::s_outlet.m_url, "mivsp://mivlive_codec_7.flv");
  EXPECT_EQ(MemOutlets::s_outlet.m_closed, 1);
  EXPECT_GE(MemOutlets::s_destroyed, 1);
  ASSERT_GT(MemOutlets::s_outlet.m_bytes.size(), 1000u);
  EXPECT_EQ(MemOutlets::s_outlet.m_bytes.substr(0, 3), "FLV");
  dir.write("live.flv", MemOutlets::s_outlet.m_bytes);
  Probe p = ProbeFile(dir.file("live.flv"));
  EXPECT_EQ(p.streams["video"]["codec_name"], "h264");
  EXPECT_EQ(p.streams["audio"]["codec_name"], "aac");
  EXPECT_EQ(p.streams["audio"]["profile"], "LC");
  ExpectStrictlyIncreasing(p.dts["video"], "video");
  EXPECT_NEAR(p.dts["video"].back(), 3.0, 0.3);
}

// The settings' AAC profile: 0 (the default) and 1 are LC, LTP is kept for FFmpeg's own
// encoder, anything else is refused (-1); an encoder that lists its profiles gets those.
TEST(CodecAudio, AacProfileFromTheSettings) {
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  ASSERT_NE(aac, nullptr);
  AVCodec lister = *aac;
  lister.name = "lister";
  const AVProfile listed[] = {{FF_PROFILE_AAC_LOW, "LC"}, {FF_PROFILE_AAC_HE, "HE-AAC"}, {FF_PROFILE_UNKNOWN, nullptr}};
  lister.profiles = listed;
  struct Case {
    int setting;
    const AVCodec* encoder;
    int expected;
  } cases[] = {
      {0, aac, FF_PROFILE_AAC_LOW},      {1, aac, FF_PROFILE_AAC_LOW},   {3, aac, FF_PROFILE_AAC_LTP},
      {2, aac, -1},                      {4, aac, -1},                   {-1, aac, -1},
      {128, aac, -1},                    {0, nullptr, FF_PROFILE_AAC_LOW}, {3, nullptr, -1},
      {4, &lister, FF_PROFILE_AAC_HE},   {3, &lister, -1},               {0, &lister, FF_PROFILE_AAC_LOW},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codec::AacProfileFor(c.setting, c.encoder), c.expected)
        << "Profile=" << c.setting << " for " << (c.encoder ? c.encoder->name : "none");
}

// A registry that fails in a chosen way and counts the streams it still holds.
class BrokenOutlets : public IOutlets {
 public:
  int CreateStream(int type, int* handle) override {
    if (s_createCode != 0) return s_createCode;
    *handle = 9;
    ++s_live;
    return 0;
  }
  int GetStream(int handle, IOutlet** out) override {
    if (s_getCode != 0) return s_getCode;
    if (s_giveStream) *out = &s_outlet;
    return 0;
  }
  int DestroyStream(int handle) override {
    if (handle == 9) --s_live;
    return 0;
  }
  static int s_createCode, s_getCode, s_live;
  static bool s_giveStream;
  static MemOutlet s_outlet;
};
int BrokenOutlets::s_createCode = 0, BrokenOutlets::s_getCode = 0, BrokenOutlets::s_live = 0;
bool BrokenOutlets::s_giveStream = true;
MemOutlet BrokenOutlets::s_outlet;
BrokenOutlets g_broken;
int CreateBrokenOutlets(IOutlets** out) {
  *out = &g_broken;
  return 0;
}
int CreateNoOutlets(IOutlets** out) { return -1; }

TEST(CodecPipeline, FailedStartsReturnTheirCodeAndStayFailed) {
  struct Case {
    const char* name;
    int type;
    PFN_CreateOutlets factory;
    int createCode, getCode;
    bool giveStream;
    int picType;
    int expected;
  } cases[] = {
      {"no registry", LIVE_TYPE_LIVE, CreateNoOutlets, 0, 0, true, PIC_YUV420, int(E_OUTOFMEMORY)},
      {"the registry's own code", LIVE_TYPE_LIVE_AND_RECORD, CreateBrokenOutlets, -7, 0, true, PIC_YUV420, -7},
      {"a stream that cannot be found", LIVE_TYPE_LIVE, CreateBrokenOutlets, 0, 0, false, PIC_YUV420, -1},
      {"a stream lookup that fails", LIVE_TYPE_LIVE, CreateBrokenOutlets, 0, -3, true, PIC_YUV420, -3},
      {"live input that is not YUV 4:2:0", LIVE_TYPE_LIVE, CreateBrokenOutlets, 0, 0, true, PIC_RGB24, -1},
      {"recorded input that is not YUV 4:2:0", LIVE_TYPE_RECORD, CreateBrokenOutlets, 0, 0, true, PIC_RGB32, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    BrokenOutlets::s_createCode = k.createCode;
    BrokenOutlets::s_getCode = k.getCode;
    BrokenOutlets::s_giveStream = k.giveStream;
    BrokenOutlets::s_live = 0;
    BrokenOutlets::s_outlet = MemOutlet();
    testbed::TempDir dir;
    {
      CMivLiveCodec codec(dir.dir());
      codec.SetOutletFactory(k.factory);
      codec.SetLiveRecordType(k.type);
      codec.SetFileSavePath(platform::Utf8ToUtf16(dir.dir()).c_str());
      VIDEO_PARAM v{800000, 900000, FPS, W, H, k.picType};
      ASSERT_EQ(codec.SetVideoParam(&v), 0);
      std::vector<uint8_t> pic(W * H * 4);
      CODEC_FRAME cf{CODEC_FRAME_VIDEO, 0, 0, 400000, uint32_t(pic.size()), pic.data()};
      EXPECT_EQ(codec.Encode(&cf), k.expected);
      EXPECT_FALSE(codec.Started());
      EXPECT_EQ(codec.Encode(&cf), -1);  // a failed start is final
    }
    // The stream a failed start made is gone again, and nothing was opened.
    EXPECT_EQ(BrokenOutlets::s_live, 0);
    EXPECT_EQ(BrokenOutlets::s_outlet.m_url, "");
  }
}

TEST(CodecPipeline, WriteErrorPutsTheCodecIntoAnErrorState) {
  testbed::TempDir dir;
  MemOutlets::s_outlet = MemOutlet();
  CMivLiveCodec codec(dir.dir());
  codec.SetOutletFactory(CreateMemOutlets);
  VIDEO_PARAM v{800000, 900000, FPS, W, H, PIC_YUV420};
  ASSERT_EQ(codec.SetVideoParam(&v), 0);
  std::vector<uint8_t> pic;
  FillPicture(pic, 0);
  CODEC_FRAME cf{CODEC_FRAME_VIDEO, 0, 0, 400000, uint32_t(pic.size()), pic.data()};
  ASSERT_EQ(codec.Encode(&cf), 0);
  EXPECT_EQ(codec.GetUploadSpeed(), 123.0);
  MemOutlets::s_outlet.m_fail = true;
  int ret = 0;
  for (int i = 1; i < 300 && ret == 0; ++i) {
    FillPicture(pic, i * 7);
    cf.llTimeStamp = int64_t(i) * 400000;
    ret = codec.Encode(&cf);
    if (ret == 0) usleep(5000);
  }
  EXPECT_EQ(ret, MIVLIVECODEC_E_OUTPUT);
  EXPECT_TRUE(codec.Failed());
  EXPECT_EQ(codec.GetUploadSpeed(), -1.0);
  codec.Stop();
}

}  // namespace
