// End to end: the engine hosted by a program named "OrvLive" in a private program folder
// composes a scene, starts the real OrvEncoder and stops it; recordings and streams are judged
// by ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/records/EncoderBlocks.h"
#include "base/shm/tests/ShmPeer.h"
#include "testbed/encoderstand/EncoderFixture.h"
#include "engine/videofile/tests/MediaFiles.h"
#include "engine/videofile/tests/ToneMeter.h"
#include "platform/ipc/named_objects.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/window/tests/TestUtil.h"
#include "testbed/common/Ports.h"
#include "testbed/common/PrivatePulse.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using enctest::EncoderHarness;

std::vector<std::string> Recordings(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().extension() == ".flv" || e.path().extension() == ".mp4") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

int CountFrames(const std::string& file) {
  return std::atoi(testbed::ToolOutput({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file})
                       .c_str());
}

// Time stamps (s) of the video packets.
std::vector<double> VideoTimes(const std::string& file) {
  std::istringstream in(testbed::ToolOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "packet=pts_time", "-of", "csv=p=0", file}));
  std::vector<double> t;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) t.push_back(std::atof(line.c_str()));
  std::sort(t.begin(), t.end());
  return t;
}

// Mean colour (r, g, b) of the middle quarter of the decoded frame at `seconds`.
std::vector<int> MeanColour(const std::string& file, double seconds, int w, int h) {
  std::string raw = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(seconds), "-i",
                                         file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (raw.size() < static_cast<size_t>(w) * h * 3) return {};
  long sum[3] = {0, 0, 0}, n = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned char>(raw[(static_cast<size_t>(y) * w + x) * 3 + c]);
  return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

// max_volume (dB) of the audio from `from` seconds on; -999 when none was found.
double MaxVolumeFrom(const std::string& file, double from, double to) {
  std::string out = testbed::ToolOutput({"ffmpeg", "-nostdin", "-hide_banner", "-ss", std::to_string(from), "-to",
                                         std::to_string(to), "-i", file, "-vn", "-af", "volumedetect", "-f", "null",
                                         "-"},
                                        true);
  size_t p = out.find("max_volume:");
  return p == std::string::npos ? -999 : std::atof(out.c_str() + p + 11);
}

// The audio from `from` to `to` seconds as 16-bit mono at `rate`.
std::vector<int16_t> MonoSound(const std::string& file, double from, double to, int rate) {
  const std::string raw = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(from), "-to",
                                               std::to_string(to), "-i", file, "-vn", "-ac", "1", "-ar",
                                               std::to_string(rate), "-f", "s16le", "-"});
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

std::vector<long> Numbers(const std::string& reply) {
  std::istringstream in(reply);
  std::vector<long> v;
  for (long x; in >> x;) v.push_back(x);
  return v;
}

// The program folder of the encoder harness with the driver as "OrvLive", an upload server
// whose check port listens, and the driver running there.
class LiveRun : public ::testing::Test {
 protected:
  void SetUp() override {
    prog = h.ProgramFolder();
    fs::copy_file(std::string(getenv("ORV_TEST_DIR")) + "/engine_live_driver", prog + "OrvLive");
    uint16_t check = 0;
    checkFd = testbed::ListenLoopback(16, &check);
    ASSERT_GE(checkFd, 0);
    std::ofstream(prog + "Services.ini") << "[Upload]\nServers=127.0.0.1\nServer=127.0.0.1\nCheckPort=" << check
                                         << "\nSpeedTestPort=" << testbed::ClosedPort() << "\n";
  }
  void TearDown() override {
    driver.reset();
    if (checkFd >= 0) close(checkFd);
  }
  void StartDriver() {
    setenv("LD_LIBRARY_PATH", getenv("ORV_BIN_DIR"), 1);
    driver = std::make_unique<shmtest::Peer>(std::vector<std::string>{}, prog + "OrvLive");
    unsetenv("LD_LIBRARY_PATH");
    ASSERT_TRUE(driver->Started());
  }
  std::string Do(const std::string& cmd) { return driver->Do(cmd, std::chrono::seconds(20)); }
  // An ffmpeg HTTP receiver on a free port copying into `received`, and a live broadcast to
  // it of a moving scene with a tone of `toneSeconds`.
  void StartLiveTo(const std::string& received, int toneSeconds, pid_t* rx, uint16_t* port) {
    *port = static_cast<uint16_t>(testbed::ClosedPort());
    *rx = platform::StartProcess("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-listen", "1", "-i",
                                                     "http://127.0.0.1:" + std::to_string(*port) + "/live", "-c",
                                                     "copy", "-y", received});
    ASSERT_GT(*rx, 0);
    ASSERT_TRUE(testbed::WaitListening(*port, 15000));
    h.WriteCodecIni("[Root]\nLiveBroadcast=1\n[PUSH]\nEnablePush=1\nPushServerPort=" + std::to_string(*port) + "\n");
    h.StartTone(toneSeconds);
    StartDriver();
    ASSERT_EQ(Do("scene 30A050"), "0");
    ASSERT_EQ(Do("mover F0F0F0"), "0");  // something to upload
    ASSERT_EQ(Do("setting 0 0 1 4 " + h.RecordFolder()), "0");
    ASSERT_EQ(Do("select 127.0.0.1 100000"), "0");
    ASSERT_EQ(Numbers(Do("start"))[0], 0);
  }
  // Stops and checks that the encoder is gone within a second of Stop's return; `stopCallMs`
  // gets the wall-clock time of the stop call.
  void StopAndSeeTheEncoderGo(long long* stopCallMs = nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atol(Do("pid").c_str()));
    ASSERT_GT(pid, 0);
    if (stopCallMs) *stopCallMs = enctest::WallMs();
    std::vector<long> stop = Numbers(Do("stop"));
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0], 0);
    const auto t0 = Clock::now();
    while (platform::IsProcessRunning(pid) && Clock::now() - t0 < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1)) << h.Logs();
  }
  std::string Log() { return h.Dir().read("prog/Log/OrvLiveAdmin.log"); }
  // Records five seconds of FLV at 640 x 360, 30 fps of the scene the command sets up, stops,
  // and checks the file: H.264 plus AAC, every frame of that time, the colour at 2 s. With
  // `tone` a 440 Hz tone plays on the computer's sound meanwhile.
  void RecordFiveSecondsOf(const std::string& sceneCommand, int r, int g, int b, bool tone = true) {
    if (tone) h.StartTone(10);
    StartDriver();
    ASSERT_EQ(Do(sceneCommand), "0");
    ASSERT_EQ(Do("setting 1 0 1 4 " + h.RecordFolder()), "0");
    ASSERT_EQ(Numbers(Do("start"))[0], 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    long long stopCallMs = 0;
    StopAndSeeTheEncoderGo(&stopCallMs);
    const auto files = Recordings(h.RecordFolder());
    ASSERT_EQ(files.size(), 1u) << Log() << h.Logs();
    const enctest::ProbeResult p = enctest::Probe(files[0]);
    EXPECT_EQ(p.videoCodec, "h264");
    EXPECT_EQ(p.audioCodec, "aac");
    EXPECT_EQ(p.audioProfile, "LC");
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 360);
    EXPECT_EQ(p.frameRate, "30/1");
    // The file runs from the encoder's first frame to its last, every frame the codec was
    // handed is in it, and the encoder ran until the stop call (the stamps are the codec's own,
    // so a loaded machine that starts the encoder late or drops frames still agrees).
    const std::vector<double> times = VideoTimes(files[0]);
    ASSERT_GT(times.size(), 1u);
    const enctest::FrameStamps stamps =
        enctest::VideoFrameStamps(h.Dir().read("prog/MivLiveCodecTimestamp.log"));
    ASSERT_GT(stamps.count, 1u);
    const double span = times.back() - times.front();
    EXPECT_NEAR(span, (stamps.lastMs - stamps.firstMs) / 1000.0, 0.4);
    EXPECT_NEAR(static_cast<double>(times.size()), static_cast<double>(stamps.count), 2);
    EXPECT_EQ(CountFrames(files[0]), static_cast<int>(times.size()));
    EXPECT_GT(span, 1.0) << "the encoder ran";
    EXPECT_LT(stopCallMs - stamps.lastMs, 1500) << "frames came until the stop call";
    EXPECT_GT(stamps.lastMs, stamps.firstMs);
    const std::vector<int> rgb = MeanColour(files[0], 2.0, 640, 360);
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_NEAR(rgb[0], r, 6);
    EXPECT_NEAR(rgb[1], g, 6);
    EXPECT_NEAR(rgb[2], b, 6);
  }

  EncoderHarness h;
  std::string prog;
  int checkFd = -1;
  std::unique_ptr<shmtest::Peer> driver;
};

// Five seconds of FLV at 640 x 360, 30 fps: H.264 of the scene's colour plus AAC, the frame
// count of five seconds, the encoder gone within a second of Stop.
TEST_F(LiveRun, RecordsTheSceneAndTheEncoderEndsAfterStop) {
  RecordFiveSecondsOf("scene C86428", 0xC8, 0x64, 0x28);
  const std::string log = Log();
  for (const char* line : {">COrvLiveAdmin::Start Enter.\r\n", ">COrvLiveAdmin::Start Exit.\r\n",
                           ">COrvLiveAdmin::InitOrvEncodeInfo Create SM_APP_PARAM memory success!\r\n",
                           ">COrvLiveAdmin::InitOrvEncodeInfo Create SM_INFO_PARAM memory success!\r\n",
                           ">COrvLiveAdmin::Stop Enter.\r\n", ">COrvLiveAdmin::Stop Exit.\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The real region layer on the demo game's window: the recording shows the window's colour.
TEST_F(LiveRun, RecordsARegionLayerOnTheDemoWindow) {
  testbed::TempDir tmp;
  wtest::Demo demo;
  ASSERT_TRUE(demo.Start(tmp.file("demo.log"), {"--x", "40", "--y", "40", "--width", "640", "--height", "360",
                                                "--color", "336699", "--fps", "30"}));
  RecordFiveSecondsOf("window " + std::to_string(demo.hwnd), 0x33, 0x66, 0x99);
}

// A video-file layer whose file carries a 1 kHz tone, on a sound server of the test's own:
// the file's picture is in the video, its tone (and nothing else) in the sound.
TEST_F(LiveRun, RecordsAVideoFileLayerWithItsTone) {
  testbed::PrivatePulse pulse;
  ASSERT_TRUE(pulse.Ready());
  pulse.Use();  // the driver and its encoder inherit it
  testbed::TempDir media;
  const std::string clip = videotest::MakeMedia(
      media, "tone.mkv",
      {"-f", "lavfi", "-i", "color=c=0xC04080:size=320x180:rate=30", "-f", "lavfi", "-i",
       "sine=frequency=1000:sample_rate=48000", "-t", "12", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac"});
  ASSERT_FALSE(clip.empty());
  const std::string audFile = platform::LibraryFileName("AudFile.dll");
  fs::copy_file(std::string(getenv("ORV_BIN_DIR")) + "/" + audFile, prog + audFile);

  RecordFiveSecondsOf("video " + clip, 0xC0, 0x40, 0x80, false);
  driver.reset();  // before its sound server goes
  if (HasFatalFailure()) return;
  const std::string file = Recordings(h.RecordFolder())[0];
  const double duration = enctest::Probe(file).duration;
  ASSERT_GT(duration, 2.0);
  // The recording's sound begins with the encoder's capture (later on a busy machine): the
  // measure starts half a second after the first loud sample. It goes by 100 ms blocks (100
  // periods of the tone), so that a gap in the sound costs only its block.
  std::vector<int16_t> sound = MonoSound(file, 0, duration - 0.2, 48000);
  const auto loud = std::find_if(sound.begin(), sound.end(), [](int16_t v) { return std::abs(v) > 1000; });
  ASSERT_NE(loud, sound.end()) << "some sound";
  sound.erase(sound.begin(), sound.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(sound.size()),
                                                                      (loud - sound.begin()) + 24000));
  ASSERT_GT(sound.size(), 48000u) << Log();
  const videotest::ToneMeasure tone = videotest::MeasureToneInBlocks(sound, 48000, 1000, 4800);
  EXPECT_GT(tone.rms, 1000.0) << "the file's tone is loud enough";
  EXPECT_GT(tone.share, 0.9) << "the energy is at 1 kHz";
  for (double other : {250.0, 440.0, 900.0, 1100.0, 2000.0, 3000.0})
    EXPECT_LT(videotest::MeasureToneInBlocks(sound, 48000, other, 4800).share, 0.02) << other << " Hz";
}

// Stop, then Start at a larger size at once: the new start waits for the last encoder to
// finish and the second file has the new size.
TEST_F(LiveRun, RestartAtALargerSizeGivesAFileOfTheNewSize) {
  StartDriver();
  ASSERT_EQ(Do("scene 2080C0"), "0");
  ASSERT_EQ(Do("setting 1 0 0 4 " + h.RecordFolder()), "0");
  ASSERT_EQ(Numbers(Do("start"))[0], 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<long> r = Numbers(Do("restart 2"));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0) << Log();
  EXPECT_LT(r[3], 100) << "Start came within 100 ms of Stop";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  StopAndSeeTheEncoderGo();
  const auto files = Recordings(h.RecordFolder());
  ASSERT_EQ(files.size(), 2u) << Log() << h.Logs();
  std::vector<std::pair<int, int>> sizes;
  for (const auto& f : files) {
    const enctest::ProbeResult p = enctest::Probe(f);
    EXPECT_EQ(p.videoCodec, "h264") << f;
    EXPECT_GT(p.duration, 1.0) << f;
    sizes.emplace_back(p.width, p.height);
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{480, 270}, {800, 450}}));
}

// A live broadcast reaches an HTTP receiver; its status is graded while the encoder runs and
// becomes -11 once the encoder is killed; Stop still returns at once.
TEST_F(LiveRun, LiveReachesAReceiverAndADeadEncoderReportsNoUpload) {
  const std::string received = h.Dir().file("received.flv");
  pid_t rx = -1;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartLiveTo(received, 15, &rx, &port));
  std::vector<long> status;
  std::string speeds;
  const auto until = Clock::now() + std::chrono::seconds(8);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status = Numbers(Do("status"));
    speeds += Do("speed") + "; ";

  } while (Clock::now() < until && !(status.size() == 2 && status[0] == 0));
  EXPECT_EQ(status, (std::vector<long>{0, 10})) << "a fast server grades the broadcast 10; upload speeds " << speeds;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const pid_t pid = static_cast<pid_t>(std::atol(Do("pid").c_str()));
  ASSERT_GT(pid, 0);
  kill(pid, SIGKILL);
  const auto killed = Clock::now();
  do {
    status = Numbers(Do("status"));
  } while (status.size() == 2 && status[0] != -11 && Clock::now() - killed < std::chrono::seconds(5));
  EXPECT_EQ(status, (std::vector<long>{-11, 0}));
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(3));
  const std::vector<long> stop = Numbers(Do("stop"));
  ASSERT_EQ(stop.size(), 2u);
  EXPECT_EQ(stop[0], 0);
  EXPECT_LT(stop[1], 1000);
  // The frame block goes with the stop: the killed encoder held it too, and none of its
  // threads may still hold it when the engine lets it go.
  const std::string frameBlock = "/dev/shm" + platform::ipc::UserObjectName(kShareEncodeRGB24);
  const auto stopped = Clock::now();
  while (fs::exists(frameBlock) && Clock::now() - stopped < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(frameBlock)) << "still there 3 s after the stop";
  int rxCode = -1;
  if (!platform::WaitForProcessExit(rx, 15000, &rxCode)) {
    platform::TerminateProcess(rx);
    platform::WaitForProcessExit(rx, 5000);
  }
  const enctest::ProbeResult p = enctest::Probe(received);
  EXPECT_EQ(p.videoCodec, "h264") << Log() << h.Logs();
  EXPECT_EQ(p.width, 640);
  EXPECT_GT(p.duration, 2.0);
  EXPECT_NE(h.Dir().read("prog/MivLiveCodec.ini").find("PushServerIP=127.0.0.1"), std::string::npos);
}

// While a broadcast reaches an HTTP receiver, the speed polled once a second (as the chat
// window does) is never 0 and is near what the receiver gets per second.
TEST_F(LiveRun, UploadSpeedFollowsWhatTheReceiverGets) {
  const std::string received = h.Dir().file("received.flv");
  pid_t rx = -1;
  uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartLiveTo(received, 30, &rx, &port));
  // What the receiver's connection has taken in so far (its output file is written only
  // after its probing).
  auto receivedBytes = [&] {
    const std::string ss = testbed::ToolOutput(
        {"ss", "-tinH", "state", "established", "sport", "=", ":" + std::to_string(port)});
    const size_t at = ss.find("bytes_received:");
    return at == std::string::npos ? 0.0 : std::atof(ss.c_str() + at + 15);
  };
  // Sampling starts once the stream reaches the receiver (the first aggregate goes out after
  // a few seconds at this rate).
  const double base = receivedBytes();
  for (int i = 0; i < 200 && receivedBytes() - base < 65536; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The stream arrives in whole aggregates some seconds apart: the receiver's rate runs from
  // the first arrival seen here to the last one.
  const auto t0 = Clock::now();
  double bytes = receivedBytes();
  std::vector<std::pair<double, double>> arrivals;  // (s, bytes)
  std::vector<long> shown;
  std::string samples;
  for (int step = 1; step <= 120; ++step) {
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(step * 100));
    const double now = receivedBytes();
    if (now > bytes) arrivals.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(), now);
    bytes = now;
    if (step % 10 != 0) continue;
    const std::vector<long> r = Numbers(Do("speed"));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], 0);
    shown.push_back(r[1]);
    samples += " " + std::to_string(r[1]);
  }
  ASSERT_TRUE(arrivals.size() >= 2 && arrivals.back().first - arrivals.front().first > 2.0)
      << "the receiver got too little to judge; shown" << samples << "\n" << Log();
  const double rate = (arrivals.back().second - arrivals.front().second) / 1024.0 /
                      (arrivals.back().first - arrivals.front().first);
  StopAndSeeTheEncoderGo();
  if (!platform::WaitForProcessExit(rx, 15000)) {
    platform::TerminateProcess(rx);
    platform::WaitForProcessExit(rx, 5000);
  }
  for (long v : shown) {
    EXPECT_GT(v, 0) << "receiver " << rate << " KB/s; shown" << samples;
    EXPECT_NEAR(double(v), rate, rate * 0.4) << "shown" << samples;
  }
}

// The computer-sound volume set to 0 while a tone plays silences the recording from then on.
TEST_F(LiveRun, BackgroundVolumeZeroSilencesTheTone) {
  h.StartTone(15);
  StartDriver();
  ASSERT_EQ(Do("scene 808080"), "0");
  ASSERT_EQ(Do("setting 1 0 1 4 " + h.RecordFolder()), "0");
  ASSERT_EQ(Numbers(Do("start"))[0], 0);
  // The change comes once the codec has had 1.5 s of sound (by its own stamps: a busy machine
  // starts the encoder's capture late).
  const std::string stampLog = "prog/MivLiveCodecTimestamp.log";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (int i = 0; i < 300; ++i) {
    const enctest::FrameStamps a = enctest::CodecFrameStamps(h.Dir().read(stampLog), "audio");
    if (a.count > 0 && enctest::WallMs() - a.firstMs >= 1500) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const long long changeMs = enctest::WallMs();
  ASSERT_EQ(Do("bgvol 0"), "0");
  std::this_thread::sleep_for(std::chrono::seconds(4));
  StopAndSeeTheEncoderGo();
  const auto files = Recordings(h.RecordFolder());
  ASSERT_EQ(files.size(), 1u) << Log() << h.Logs();
  const double duration = enctest::Probe(files[0]).duration;
  const std::string stamps = h.Dir().read(stampLog);
  const enctest::FrameStamps video = enctest::VideoFrameStamps(stamps), audio = enctest::CodecFrameStamps(stamps, "audio");
  ASSERT_GT(video.count, 0u);
  ASSERT_GT(audio.count, 0u);
  // File times: the file begins with the codec's first frame.
  const long long fileStartMs = std::min(audio.firstMs, video.firstMs);
  const double firstSound = (audio.firstMs - fileStartMs) / 1000.0;
  const double change = (changeMs - fileStartMs) / 1000.0;
  ASSERT_GT(change - firstSound, 1.0) << "sound before the change";
  EXPECT_GT(MaxVolumeFrom(files[0], firstSound + 0.3, change - 0.2), -40.0) << "the tone before the change";
  EXPECT_LT(MaxVolumeFrom(files[0], change + 1.0, duration - 0.2), -60.0) << "silence after the change";
}

}  // namespace
