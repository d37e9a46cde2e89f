// End to end over the game layer: the engine hosted as "OrvLive" captures the Direct3D demo and
// records it through the real encoder; the recording is judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/support/LiveProgram.h"
#include "testbed/common/RunTool.h"
#include "testbed/d3d9game/BlockStamp.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Recordings(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.path().extension() == ".flv" || e.path().extension() == ".mp4") files.push_back(e.path().string());
  return files;
}

// The frame stamp of every decoded frame (-1 where none could be read).
std::vector<int64_t> Stamps(const std::string& file, int w, int h) {
  const std::string raw = testbed::ToolOutput(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  const size_t frame = static_cast<size_t>(w) * h * 3;
  std::vector<int64_t> stamps;
  for (size_t at = 0; at + frame <= raw.size(); at += frame)
    stamps.push_back(
        testbed::ReadBlockStamp(reinterpret_cast<const uint8_t*>(raw.data() + at), static_cast<long>(w) * 3, 3, w, h));
  return stamps;
}

class GameLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    ASSERT_TRUE(live.Ready());
  }
  enctest::EncoderHarness h;
  enginetest::LiveProgram live{h};
};

// The demo at the recording's size in a full-size game layer: every frame of the recording
// carries the game's frame number, and the numbers never go back.
TEST_F(GameLive, RecordingOfTheGameLayerHasIncreasingFrameStamps) {
  ASSERT_NE(live.StartGame(640, 360, 60), 0u);
  h.StartTone(10);
  ASSERT_TRUE(live.StartDriver());
  ASSERT_TRUE(live.AddGameAndWaitForIt(std::chrono::seconds(30)));
  ASSERT_EQ(live.Do("setting 1 0 1 4 " + h.RecordFolder()), "0");
  ASSERT_EQ(live.Do("start").rfind("0 ", 0), 0u);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(live.Do("stop").rfind("0 ", 0), 0u);
  live.driver.reset();

  const std::vector<std::string> files = Recordings(h.RecordFolder());
  ASSERT_EQ(files.size(), 1u) << h.Logs();
  const enctest::ProbeResult p = enctest::Probe(files[0]);
  EXPECT_EQ(p.videoCodec, "h264");
  EXPECT_EQ(p.audioCodec, "aac");
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 360);

  const std::vector<int64_t> stamps = Stamps(files[0], 640, 360);
  ASSERT_GT(stamps.size(), 60u);
  std::vector<int64_t> read;
  for (int64_t s : stamps)
    if (s >= 0) read.push_back(s);
  EXPECT_GE(read.size() * 10, stamps.size() * 9) << "stamps readable in most frames";
  ASSERT_GT(read.size(), 1u);
  for (size_t i = 1; i < read.size(); ++i) EXPECT_GE(read[i], read[i - 1]) << "frame " << i;
  // About four seconds of a 30 fps game went by.
  EXPECT_GT(read.back() - read.front(), 60);
}

}  // namespace
