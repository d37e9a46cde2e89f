// Every quality, frame rate and size the encoder process offers, configured as the process
// configures the codec, fed in real time with a moving picture and a tone: each recording
// (FLV and MP4), each live local copy and each stream pushed to an `ffmpeg -listen 1`
// receiver must have whole video and audio tracks of the run's length that decode cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "encoder/codec/MivLiveCodec.h"
#include "encoder/process/OrvEncoder.h"
#include "testbed/encoderstand/EncoderFixture.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "testbed/common/Ports.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr double kSeconds = 1.2;

struct Size {
  int w, h;
};

// One codec folder per test process (the output library is loaded once per process).
testbed::TempDir& Folder() {
  static testbed::TempDir dir;
  return dir;
}

int CreateCodecInFolder(IMivLiveCodec** out) {
  *out = new CMivLiveCodec(Folder().dir() + "prog/");
  return 0;
}

void PrepareFolder(const std::string& ini) {
  const std::string prog = Folder().dir() + "prog/";
  fs::create_directories(prog);
  const char* bin = getenv("ORV_BIN_DIR");
  std::error_code ec;
  for (const char* f : {"libOutlet.so", "libFlowpipe.so"})
    fs::copy_file(std::string(bin ? bin : ".") + "/" + f, prog + f, fs::copy_options::skip_existing, ec);  // never over a loaded library
  std::ofstream(prog + "dolog.txt") << "";
  std::ofstream(prog + "MivLiveCodec.ini") << ini;
}

// Video frames at the rate and 48 kHz stereo tone buffers of 10 ms, both paced by the clock.
void Feed(IMivLiveCodec* codec, int w, int h, int fps, double seconds) {
  VIDEO_PARAM vp{1000000, 1200000, fps, w, h, PIC_YUV420};
  AUDIO_PARAM ap{128000, 2, 48000, 16};
  ASSERT_EQ(codec->SetVideoParam(&vp), 0);
  ASSERT_EQ(codec->SetAudioParam(&ap), 0);
  const auto t0 = std::chrono::steady_clock::now();
  std::thread audio([&] {
    std::vector<int16_t> pcm(480 * 2);
    for (int n = 0; n * 0.01 < seconds; ++n) {
      for (int i = 0; i < 480; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * (n * 480 + i) / 48000.0));
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(n * 10000));
      CODEC_FRAME f{CODEC_FRAME_AUDIO, 0, int64_t(n) * 100000, 100000, uint32_t(pcm.size() * 2),
                    reinterpret_cast<uint8_t*>(pcm.data())};
      codec->Encode(&f);
    }
  });
  std::vector<uint8_t> pic(size_t(w) * h * 3 / 2, 128);
  for (int n = 0; n < int(seconds * fps); ++n) {
    std::memset(pic.data(), 40, size_t(w) * h);
    const int bar = (n * 24) % (w - 32);
    for (int y = 0; y < h; ++y) std::memset(pic.data() + size_t(y) * w + bar, 230, 32);
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(n) * 1000000 / fps));
    CODEC_FRAME f{CODEC_FRAME_VIDEO, 0, int64_t(n) * 10000000 / fps, 10000000 / fps, uint32_t(pic.size()), pic.data()};
    EXPECT_EQ(codec->Encode(&f), 0);
  }
  audio.join();
}

struct Track {
  int packets = 0;
  double first = 1e9, end = -1e9;
};

// Packets per track and the span of their presentation times.
std::map<std::string, Track> Tracks(const std::string& file) {
  std::map<std::string, Track> t;
  std::istringstream s(testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries",
                                            "packet=codec_type,pts_time,duration_time", "-of", "csv=p=0", file}));
  std::string line;
  while (std::getline(s, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
    if (f.size() < 2 || f[1] == "N/A") continue;
    Track& k = t[f[0]];
    ++k.packets;
    double pts = atof(f[1].c_str()), dur = f.size() > 2 ? atof(f[2].c_str()) : 0;
    k.first = std::min(k.first, pts);
    k.end = std::max(k.end, pts + dur);
  }
  return t;
}

// Whole tracks of the run's length, decoded without an error.
void ExpectWhole(const std::string& file, int fps, double seconds, const std::string& logs) {
  ASSERT_TRUE(fs::exists(file)) << file << "\n" << logs;
  auto t = Tracks(file);
  const Track& v = t["video"];
  const Track& a = t["audio"];
  EXPECT_GE(v.packets, int(seconds * fps * 0.9)) << file << "\n" << logs;
  EXPECT_GE(a.packets, int(seconds * 44100 / 1024 * 0.8)) << file;
  EXPECT_NEAR(v.end - v.first, seconds, 0.3) << "video of " << file;
  EXPECT_NEAR(a.end - a.first, seconds, 0.3) << "audio of " << file;
  EXPECT_EQ(testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"}, true), "")
      << file;
}

std::string FindFile(const std::string& folder, const std::string& ext) {
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ext) return e.path().string();
  return std::string();
}

struct Cell {
  int quality, fps;
  Size size;
};

std::string CellName(const Cell& c) {
  return "q" + std::to_string(c.quality) + "_" + std::to_string(c.fps) + "fps_" + std::to_string(c.size.h) + "p";
}

std::vector<Cell> AllCells() {
  std::vector<Cell> cells;
  for (int q : {0, 1, 2})
    for (int fps : {15, 25, 30})
      for (Size s : {Size{640, 360}, Size{1280, 720}, Size{1920, 1080}}) cells.push_back({q, fps, s});
  return cells;
}

class Recording : public ::testing::TestWithParam<std::tuple<int, Cell>> {};

// A recording (type 1) of each cell, FLV and MP4.
TEST_P(Recording, HasWholeTracks) {
  const int format = std::get<0>(GetParam());
  const Cell c = std::get<1>(GetParam());
  PrepareFolder("[Root]\nLiveBroadcast=1\n");
  const std::string out = Folder().dir() + "rec-" + CellName(c) + (format ? "-mp4/" : "-flv/");
  fs::create_directories(out);
  COrvEncoder encoder(CreateCodecInFolder);
  ASSERT_EQ(encoder.Init(enctest::EncoderHarness::AppParam(1, format, out, c.size.w, c.size.h, c.fps, c.quality)), 0);
  Feed(encoder.Codec(), c.size.w, c.size.h, c.fps, kSeconds);
  encoder.Uninit();
  EXPECT_FALSE(encoder.OutputFailed());
  ExpectWhole(FindFile(out, format ? ".mp4" : ".flv"), c.fps, kSeconds, Folder().read("prog/MivLiveCodec.log"));
}

INSTANTIATE_TEST_SUITE_P(Table, Recording,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(AllCells())),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "mp4_" : "flv_") +
                                  CellName(std::get<1>(info.param));
                         });

class Live : public ::testing::TestWithParam<Cell> {};

// A live broadcast with its local copy (type 2) pushed to a real HTTP receiver: the copy and
// what the receiver got both have whole tracks.
TEST_P(Live, LocalCopyAndPushHaveWholeTracks) {
  const Cell c = GetParam();
  const uint16_t port = uint16_t(testbed::ClosedPort());
  const std::string copy = Folder().dir() + "copy-" + CellName(c) + "/";
  const std::string received = Folder().file("rx-" + CellName(c) + ".flv");
  fs::create_directories(copy);
  pid_t rx = platform::StartProcess("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-listen", "1", "-i",
                                                        "http://127.0.0.1:" + std::to_string(port) + "/live/5", "-c",
                                                        "copy", "-y", received});
  ASSERT_GT(rx, 0);
  ASSERT_TRUE(testbed::WaitListening(port, 15000));
  PrepareFolder("[Root]\nLiveBroadcast=1\nProgramID=5\n[PUSH]\nEnablePush=1\nPushServerIP=127.0.0.1\nPushServerPort=" +
                std::to_string(port) + "\n");
  {
    COrvEncoder encoder(CreateCodecInFolder);
    ASSERT_EQ(encoder.Init(enctest::EncoderHarness::AppParam(2, 0, copy, c.size.w, c.size.h, c.fps, c.quality)), 0);
    Feed(encoder.Codec(), c.size.w, c.size.h, c.fps, kSeconds);
    EXPECT_GE(encoder.Codec()->GetUploadSpeed(), 0.0) << "the push is up";
    encoder.Uninit();
    EXPECT_FALSE(encoder.OutputFailed());
  }
  int code = -1;
  bool ended = platform::WaitForProcessExit(rx, 15000, &code);
  if (!ended) {
    platform::TerminateProcess(rx);
    platform::WaitForProcessExit(rx, 5000);
  }
  EXPECT_TRUE(ended);
  const std::string logs = Folder().read("prog/MivLiveCodec.log") + Folder().read("prog/Outlets.log");
  ExpectWhole(FindFile(copy, ".flv"), c.fps, kSeconds, logs);
  ExpectWhole(received, c.fps, kSeconds, logs);
}

INSTANTIATE_TEST_SUITE_P(Table, Live, ::testing::ValuesIn(AllCells()),
                         [](const auto& info) { return CellName(info.param); });

}  // namespace
