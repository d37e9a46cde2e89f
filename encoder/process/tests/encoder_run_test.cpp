// The encoder process against the engine's side played by the test: real shared blocks, a
// process named "OrvLive", the test sound server, the real codec and output libraries;
// recordings judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "encoder/process/OrvEncoder.h"
#include "testbed/encoderstand/EncoderFixture.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "testbed/common/Ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using enctest::EncoderHarness;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1280, H = 720, FPS = 30;

std::string FindRecording(const std::string& folder, const std::string& ext) {
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().extension() == ext) return e.path().string();
  return std::string();
}

SM_INFO_PARAM Info(double bg, double mic, int run) {
  SM_INFO_PARAM i{};
  i.fVolBackground = bg;
  i.fVolMicrophone = mic;
  i.bStart = run;
  return i;
}

void SetMicrophone(SM_APP_PARAM* p, const std::string& name) {
  std::u16string n = platform::Utf8ToUtf16(name);
  std::fill(std::begin(p->Audio.szAudioDevName), std::end(p->Audio.szAudioDevName), 0);
  std::copy(n.begin(), n.begin() + std::min<size_t>(n.size(), 255), p->Audio.szAudioDevName);
}

struct RunOutcome {
  int code = -100;
  bool endedInTime = false;
  float maxVideoKbps = 0, maxAudioKbps = 0;
};

// Runs the encoder for `seconds` (with `untilRates`, on until it has reported both bit rates,
// which a busy machine may take longer to reach; at most 30 s more), then clears the run flag
// and waits up to a second.
RunOutcome RecordFor(EncoderHarness& h, double seconds, bool untilRates = false) {
  RunOutcome r;
  EXPECT_GT(h.StartEncoder(), 0);
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(int(seconds * 1000));
  const auto latest = until + std::chrono::seconds(30);
  for (;;) {
    SM_INFO_PARAM i = h.ReadInfo();
    r.maxVideoKbps = std::max(r.maxVideoKbps, i.fVideoKbps);
    r.maxAudioKbps = std::max(r.maxAudioKbps, i.fAudioKbps);
    const auto now = std::chrono::steady_clock::now();
    const bool rates = r.maxVideoKbps > 0 && r.maxAudioKbps > 0;
    if (now >= latest || (now >= until && (!untilRates || rates))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  h.SetRunFlag(0);
  r.endedInTime = h.WaitEncoder(1000, &r.code);
  if (!r.endedInTime) h.WaitEncoder(20000, &r.code);
  return r;
}

class EncoderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.StartOrvLive());
    mic = enctest::SineMicDescription();
    ASSERT_FALSE(mic.empty()) << "the test sound server has no sine_mic";
  }
  EncoderHarness h;
  std::string mic;
};

struct RecordCase {
  const char* name;
  int format;  // 0 FLV, 1 MP4
  const char* ext;
  bool microphone;
};

class EncoderRecord : public EncoderRun, public ::testing::WithParamInterface<RecordCase> {};

// A recording of five seconds: H.264 at the size and rate set, AAC that is not silent (the
// tone on the computer's sound, and the sine microphone when chosen), ended within a second
// of the cleared run flag, with bit rates reported while it ran.
TEST_P(EncoderRecord, RecordsFiveSecondsAndEndsOnTheRunFlag) {
  const RecordCase& c = GetParam();
  SM_APP_PARAM app = EncoderHarness::AppParam(1, c.format, h.RecordFolder(), W, H, FPS, 0);
  if (c.microphone) SetMicrophone(&app, mic);
  ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), W, H));
  h.StartPictures(FPS);
  h.StartTone(10);
  RunOutcome r = RecordFor(h, 5.0, true);
  EXPECT_TRUE(r.endedInTime);
  EXPECT_EQ(r.code, 0);
  EXPECT_GT(r.maxVideoKbps, 0.0f);
  EXPECT_GT(r.maxAudioKbps, 0.0f);
  std::string file = FindRecording(h.RecordFolder(), c.ext);
  ASSERT_FALSE(file.empty()) << h.Dir().read("prog/MivLiveCodec.log");
  enctest::ProbeResult p = enctest::Probe(file);
  EXPECT_EQ(p.videoCodec, "h264");
  EXPECT_EQ(p.width, W);
  EXPECT_EQ(p.height, H);
  EXPECT_EQ(p.frameRate, "30/1");
  EXPECT_EQ(p.audioCodec, "aac");
  EXPECT_EQ(p.audioProfile, "LC");
  // The file spans the frames the codec was handed (a busy machine starts it late and skips
  // frames; the codec's own stamps say what it got).
  const enctest::FrameStamps stamps = enctest::VideoFrameStamps(h.Dir().read("prog/MivLiveCodecTimestamp.log"));
  ASSERT_GT(stamps.count, 1u);
  // (The sound may reach past the last picture.)
  EXPECT_NEAR(p.duration, (stamps.lastMs - stamps.firstMs) / 1000.0, 1.0);
  EXPECT_GT(p.duration, 1.0);
  EXPECT_GT(enctest::MaxVolume(file), -40.0);
  const std::string log = h.Dir().read("prog/Log/OrvEncoder.log");
  for (const char* line : {"COrvEncoder::COrvEncoder, OrvEncoder.exe Start.", ", OrvLive.exe Stop the OrvEncoder.",
                           "COrvEncoder::~COrvEncoder, OrvEncoder.exe exit.", "COrvEncoder::~COrvEncoder."})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The codec was handed sound as well.
  EXPECT_GT(enctest::CodecFrameStamps(h.Dir().read("prog/MivLiveCodecTimestamp.log"), "audio").count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncoderRecord,
                         ::testing::Values(RecordCase{"Flv", 0, ".flv", true}, RecordCase{"Mp4", 1, ".mp4", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// With both volumes at 0 the track is silent though the tone and the microphone play; a
// volume of 12 is refused and leaves the mixer at 0.
TEST_F(EncoderRun, VolumesOfZeroGiveASilentTrack) {
  SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), W, H, FPS, 0);
  SetMicrophone(&app, mic);
  ASSERT_TRUE(h.CreateBlocks(app, Info(0.0, 0.0, 1), W, H));
  h.StartPictures(FPS);
  h.StartTone(10);
  ASSERT_GT(h.StartEncoder(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  h.SetVolumes(12.0, 12.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  h.SetRunFlag(0);
  int code = -100;
  ASSERT_TRUE(h.WaitEncoder(5000, &code));
  EXPECT_EQ(code, 0);
  std::string file = FindRecording(h.RecordFolder(), ".flv");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(enctest::Probe(file).audioCodec, "aac");
  EXPECT_LT(enctest::MaxVolume(file), -60.0);
}

// Ending the "OrvLive" process ends the encoder by itself soon after, with a whole file.
TEST_F(EncoderRun, EndsWhenTheMainProgramIsGone) {
  SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), W, H, FPS, 0);
  ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), W, H));
  h.StartPictures(FPS);
  ASSERT_GT(h.StartEncoder(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  long long gone = enctest::WallMs();
  h.StopOrvLive();
  // The encoder looks for any "OrvLive" of this user: one of a test beside this one keeps it
  // running until that one ends too, so "gone" is when the test last saw none.
  int code = -100;
  bool ended = false;
  for (int i = 0; i < 1200 && !ended; ++i) {
    if (platform::FindProcessByName("OrvLive.exe") != 0) gone = enctest::WallMs();
    ended = h.WaitEncoder(100, &code);
  }
  EXPECT_TRUE(ended) << "the encoder ended by itself";
  EXPECT_EQ(code, 0);
  std::string file = FindRecording(h.RecordFolder(), ".flv");
  ASSERT_FALSE(file.empty());
  enctest::ProbeResult p = enctest::Probe(file);
  EXPECT_EQ(p.videoCodec, "h264");
  // The file runs from the codec's first frame to its last, and the last came soon after the
  // program was gone.
  const enctest::FrameStamps stamps = enctest::VideoFrameStamps(h.Dir().read("prog/MivLiveCodecTimestamp.log"));
  ASSERT_GT(stamps.count, 1u);
  EXPECT_NEAR(p.duration, (stamps.lastMs - stamps.firstMs) / 1000.0, 0.6) << h.Logs();
  EXPECT_LT(stamps.lastMs - gone, 10000) << h.Logs();
  EXPECT_GT(p.duration, 1.0);
  std::string err = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, true);
  EXPECT_EQ(err, "");
}

// A live broadcast reaches a real HTTP receiver and decodes there, with AAC LC at every quality.
TEST_F(EncoderRun, LiveStreamReachesAnHttpReceiver) {
  for (int quality = 0; quality <= 2; ++quality) {
    SCOPED_TRACE("quality " + std::to_string(quality));
    uint16_t port = uint16_t(testbed::ClosedPort());
    std::string out = h.Dir().file("received" + std::to_string(quality) + ".flv");
    pid_t rx = platform::StartProcess("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-listen", "1", "-i",
                                                          "http://127.0.0.1:" + std::to_string(port) + "/live", "-c",
                                                          "copy", "-y", out});
    ASSERT_GT(rx, 0);
    ASSERT_TRUE(testbed::WaitListening(port, 15000));
    h.WriteCodecIni("[Root]\nLiveBroadcast=1\nProgramID=77\n[PUSH]\nEnablePush=1\nPushServerIP=127.0.0.1\n"
                    "PushServerPort=" + std::to_string(port) + "\n");
    SM_APP_PARAM app = EncoderHarness::AppParam(0, 0, h.RecordFolder(), W, H, FPS, quality);
    ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), W, H));
    h.StartPictures(FPS);
    h.StartTone(10);
    RunOutcome r = RecordFor(h, 3.0, true);
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(r.maxVideoKbps, 0.0f);
    h.StopPictures();
    h.StopTone();
    h.CloseBlocks();
    int rxCode = -1;
    bool rxEnded = platform::WaitForProcessExit(rx, 30000, &rxCode);
    if (!rxEnded) {
      platform::TerminateProcess(rx);
      platform::WaitForProcessExit(rx, 5000);
    }
    EXPECT_TRUE(rxEnded);
    enctest::ProbeResult p = enctest::Probe(out);
    EXPECT_EQ(p.videoCodec, "h264") << h.Logs();
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.audioProfile, "LC");
    EXPECT_EQ(p.width, W);
    EXPECT_GT(p.duration, 1.0) << "the stream went on after the encoder's start-up";
    std::string err = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"}, true);
    EXPECT_EQ(err, "");
  }
}

// A run flag of 0 at start, no "OrvLive" process, or missing blocks: the encoder ends by
// itself with -1 and makes no recording.
TEST(EncoderStart, RefusesToStartWithoutItsConditions) {
  struct Case {
    const char* name;
    bool blocks;
    int run;
    bool orvLive;
  };
  for (const Case& c : {Case{"run flag 0", true, 0, true}, Case{"no main program", true, 1, false},
                        Case{"no blocks", false, 1, true}}) {
    SCOPED_TRACE(c.name);
    EncoderHarness h;
    if (c.orvLive) {
      ASSERT_TRUE(h.StartOrvLive());
    } else if (platform::FindProcessByName("OrvLive.exe") != 0) {
      // The encoder takes any "OrvLive" of this user for its own: a test beside this one has one.
      printf("[ NOTE ] \"%s\" left out: another test's OrvLive runs\n", c.name);
      continue;
    }
    if (c.blocks) {
      SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), 640, 360, 25, 0);
      ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, c.run), 640, 360));
    }
    ASSERT_GT(h.StartEncoder(), 0);
    int code = 0;
    ASSERT_TRUE(h.WaitEncoder(30000, &code)) << "it ends by itself";
    EXPECT_EQ(code, 255);  // exit(-1)
    EXPECT_TRUE(FindRecording(h.RecordFolder(), ".flv").empty());
  }
}

// A graph that cannot be built (the mixer library is missing) ends the encoder with a failure
// and an upload speed of -1 instead of leaving it polling.
TEST_F(EncoderRun, MissingFilterLibraryEndsWithAFailure) {
  std::filesystem::remove(h.ProgramFolder() + "libAudMix.so");
  SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), 640, 360, 25, 0);
  ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), 640, 360));
  ASSERT_GT(h.StartEncoder(), 0);
  int code = 0;
  ASSERT_TRUE(h.WaitEncoder(5000, &code));
  EXPECT_EQ(code, 2);
  EXPECT_EQ(h.ReadInfo().nUploadSpeed, -1.0f);
  EXPECT_EQ(h.ReadInfo().bStart, 1);  // the engine's field is untouched
}

int CreateNoCodec(IMivLiveCodec** out) {
  *out = nullptr;
  return -1;
}

// A codec that cannot be created ends the run at once with -1; the engine reads -1 in the
// three output fields and keeps its own.
TEST_F(EncoderRun, NoCodecEndsAtOnceWithOutputsOfMinusOne) {
  SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), 640, 360, 25, 0);
  ASSERT_TRUE(h.CreateBlocks(app, Info(0.5, 0.25, 1), 640, 360));
  EXPECT_EQ(RunOrvEncoder(CreateNoCodec), -1);
  SM_INFO_PARAM i = h.ReadInfo();
  EXPECT_EQ(i.nUploadSpeed, -1.0f);
  EXPECT_EQ(i.fVideoKbps, -1.0f);
  EXPECT_EQ(i.fAudioKbps, -1.0f);
  EXPECT_EQ(i.bStart, 1);
  EXPECT_EQ(i.fVolBackground, 0.5);
  EXPECT_EQ(i.fVolMicrophone, 0.25);
  EXPECT_TRUE(FindRecording(h.RecordFolder(), ".flv").empty());
}

}  // namespace

namespace {

// Bad settings from the engine or the settings file: each is refused with a clear log line,
// the failure exit code and an upload speed of -1, never a crash and never exit 0 with a
// recording that lost its video.
TEST(EncoderBadInput, IsRefusedWithALogLineAndTheFailure) {
  struct Case {
    const char* name;
    int width, height, quality;
    int blockWidth, blockHeight;  // the engine's frame block
    const char* folder;           // save folder; null: the harness's record folder
    const char* ini;              // settings file
    const char* log;              // OrvEncoder.log or MivLiveCodec.log holds this text
  };
  const char* plain = "[Root]\nLiveBroadcast=1\n";
  const Case cases[] = {
      {"frame block too small", 640, 360, 0, 640, 358, nullptr, plain, "the frame block ShareEncodeRGB24 cannot be"},
      {"quality 3", 640, 360, 3, 640, 360, nullptr, plain, "nQuality is outside 0 to 2"},
      {"quality -1", 640, 360, -1, 640, 360, nullptr, plain, "nQuality is outside 0 to 2"},
      {"odd size", 641, 359, 0, 641, 359, nullptr, plain, "the picture size is odd"},
      {"huge size", 100000, 100000, 0, 64, 64, nullptr, plain, "the picture size is outside 16 to 4096"},
      {"tune x264 refuses", 640, 360, 0, 640, 360, nullptr, "[VQ0]\nx264Tune=nosuchtune\n",
       "x264 refused the settings"},
      {"options x264 refuses", 800, 600, 0, 800, 600, nullptr, "[VQ0]\nx264Opts0=nosuchoption=7\n",
       "x264 refused the settings"},
      {"odd size from the settings file", 640, 360, 0, 640, 360, nullptr, "[VQ0]\nRescale=1\nResWidth=641\nResHeight=359\n",
       "picture size 640x360 -> 641x359 refused"},
      {"huge size from the settings file", 640, 360, 0, 640, 360, nullptr,
       "[VQ0]\nRescale=1\nResWidth=2000000000\nResHeight=2000000000\n", "-> 2000000000x2000000000 refused"},
      {"unwritable folder", 640, 360, 0, 640, 360, "/proc/", plain, "url_fopen Failed."},
      {"AAC profile SSR", 640, 360, 0, 640, 360, nullptr, "[Audio]\nProfile=2\n",
       "CMivLiveCodec::Start: AAC profile 2 is not supported by aac."},
      {"AAC profile HE", 640, 360, 0, 640, 360, nullptr, "[Audio]\nProfile=4\n",
       "CMivLiveCodec::Start: AAC profile 4 is not supported by aac."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderHarness h;
    ASSERT_TRUE(h.StartOrvLive());
    h.WriteCodecIni(c.ini);
    SM_APP_PARAM app =
        EncoderHarness::AppParam(1, 0, c.folder ? c.folder : h.RecordFolder(), c.width, c.height, 25, c.quality);
    ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), c.blockWidth, c.blockHeight));
    // The picture writer fills blocks of the picture's size only.
    if (c.blockWidth == c.width && c.blockHeight == c.height) h.StartPictures(25);
    ASSERT_GT(h.StartEncoder(), 0);
    int code = -100;
    const bool ended = h.WaitEncoder(8000, &code);
    if (!ended) {
      h.SetRunFlag(0);
      h.WaitEncoder(10000, &code);
    }
    EXPECT_TRUE(ended) << "the failure ends the run by itself";
    EXPECT_EQ(code, ENCODER_EXIT_FAILED) << h.Logs();
    EXPECT_EQ(h.ReadInfo().nUploadSpeed, -1.0f);
    EXPECT_NE(h.Logs().find(c.log), std::string::npos) << h.Logs();
    EXPECT_TRUE(FindRecording(h.RecordFolder(), ".flv").empty() ||
                enctest::Probe(FindRecording(h.RecordFolder(), ".flv")).videoCodec == "h264");
  }
}

// A logo size near INT_MAX (or one larger than the picture) in the settings file is refused
// before anything is allocated: the recording goes on, whole, without the logo.
TEST(EncoderBadInput, HugeLogoSizeLeavesTheLogoOut) {
  for (const char* size : {"LogoWidth=2147483647\nLogoHeight=2147483647\n", "LogoWidth=60000\nLogoHeight=60000\n"}) {
    SCOPED_TRACE(size);
    EncoderHarness h;
    ASSERT_TRUE(h.StartOrvLive());
    fs::create_directories(h.ProgramFolder() + "Res");
    std::ofstream(h.ProgramFolder() + "Res/logo.yuv") << std::string(4096, '\x80');
    h.WriteCodecIni(std::string("[VideoQuality]\nLogo=1\n[VQ0]\nlogoFile=logo.yuv\nLogoX=10\nLogoY=10\n") + size);
    SM_APP_PARAM app = EncoderHarness::AppParam(0, 0, h.RecordFolder(), 640, 360, 25, 0);
    app.nLiveRecordType = 1;
    ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), 640, 360));
    h.StartPictures(25);
    RunOutcome r = RecordFor(h, 2.0);
    EXPECT_EQ(r.code, 0) << h.Logs();
    EXPECT_NE(h.Logs().find("does not fit the picture 640x360: no logo"), std::string::npos) << h.Logs();
    std::string file = FindRecording(h.RecordFolder(), ".flv");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(enctest::Probe(file).videoCodec, "h264");
  }
}

}  // namespace

namespace {

// Video packets' presentation-time span of a file, in seconds.
double VideoSpan(const std::string& file) {
  std::istringstream s(testbed::ToolOutput(
      {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", file}));
  double lo = 1e9, hi = -1e9;
  std::string line;
  while (std::getline(s, line)) {
    if (line.empty() || line == "N/A") continue;
    double t = atof(line.c_str());
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  return hi > lo ? hi - lo : 0;
}

// A recording whose encoder is killed 4 s in keeps what was recorded: FLV up to the last
// whole tag, MP4 (fragmented) up to its last fragment; both decode cleanly.
TEST_F(EncoderRun, KilledRecordingKeepsWhatWasRecorded) {
  struct Case {
    int format;
    const char* ext;
    double atLeast;
  };
  for (const Case& c : {Case{0, ".flv", 3.5}, Case{1, ".mp4", 3.0}}) {
    SCOPED_TRACE(c.ext);
    EncoderHarness run;
    ASSERT_TRUE(run.StartOrvLive());
    SM_APP_PARAM app = EncoderHarness::AppParam(1, c.format, run.RecordFolder(), W, H, FPS, 0);
    ASSERT_TRUE(run.CreateBlocks(app, Info(1.0, 1.0, 1), W, H));
    run.StartPictures(FPS);
    run.StartTone(10);
    ASSERT_GT(run.StartEncoder(), 0);
    // 4 s from the moment the recording begins.
    std::string file;
    for (int i = 0; i < 100 && file.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      file = FindRecording(run.RecordFolder(), c.ext);
    }
    ASSERT_FALSE(file.empty()) << run.Logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    run.KillEncoder();  // SIGKILL
    // What the codec was handed up to the kill is in the file, less what its muxer still held
    // (a busy machine hands fewer frames in the same time: the codec's stamps say how many).
    const double span = VideoSpan(file);
    const enctest::FrameStamps stamps =
        enctest::VideoFrameStamps(run.Dir().read("prog/MivLiveCodecTimestamp.log"));
    ASSERT_GT(stamps.count, 1u);
    EXPECT_GE(span, (stamps.lastMs - stamps.firstMs) / 1000.0 - (4.0 - c.atLeast) - 0.5) << run.Logs();
    EXPECT_GT(span, 1.0) << run.Logs();
    EXPECT_EQ(enctest::Probe(file).audioCodec, "aac");
    std::string err =
        testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, true);
    EXPECT_EQ(err, "") << file;
  }
}

// A picture of one-pixel horizontal lines, recorded: the composed picture reaches the codec
// as progressive, so a decoded frame keeps its lines (deinterlaced, they would melt into one
// grey or one colour).
TEST_F(EncoderRun, SharpLinesAreRecordedIntact) {
  constexpr int pw = 640, ph = 360;
  SM_APP_PARAM app = EncoderHarness::AppParam(1, 0, h.RecordFolder(), pw, ph, FPS, 1);
  ASSERT_TRUE(h.CreateBlocks(app, Info(1.0, 1.0, 1), pw, ph));
  h.StartPictures(FPS, EncoderHarness::Pattern::kLines);
  h.StartTone(10);
  RunOutcome r = RecordFor(h, 3.0);
  EXPECT_EQ(r.code, 0);
  std::string file = FindRecording(h.RecordFolder(), ".flv");
  ASSERT_FALSE(file.empty()) << h.Logs();
  std::string gray = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf",
                                          "select=eq(n\\,45)", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                          "yuv420p", "-"});
  ASSERT_EQ(gray.size(), size_t(pw) * ph * 3 / 2) << h.Logs();
  // Mean luma of even and of odd rows inside a margin; every row on its own must be flat.
  double sum[2] = {0, 0};
  int worst = 0;
  for (int y = 8; y < ph - 8; ++y) {
    const uint8_t* row = reinterpret_cast<const uint8_t*>(gray.data()) + size_t(y) * pw;
    int lo = 255, hi = 0;
    for (int x = 16; x < pw - 16; ++x) {
      sum[y % 2] += row[x];
      lo = std::min<int>(lo, row[x]);
      hi = std::max<int>(hi, row[x]);
    }
    worst = std::max(worst, hi - lo);
  }
  const double rows = (ph - 16) / 2.0, cols = pw - 32;
  const double even = sum[0] / (rows * cols), odd = sum[1] / (rows * cols);
  EXPECT_GT(std::abs(even - odd), 150.0) << "even rows " << even << ", odd rows " << odd;
  EXPECT_LT(worst, 40) << "a row is not flat";
}

}  // namespace
