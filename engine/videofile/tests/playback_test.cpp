#include "engine/videofile/VideoFilePlayback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/videofile/tests/MediaFiles.h"
#include "platform/gdi/image.h"

namespace {

using Clock = std::chrono::steady_clock;
using videotest::MakeClip;
using videotest::MakeMedia;

// Records what the player shows and plays.
struct Recorder {
  struct Picture {
    int pass;
    int64_t stamp, clock;
  };
  std::mutex lock;
  std::condition_variable cv;
  std::vector<Picture> pictures;
  std::vector<std::pair<int, int64_t>> sound;  // pass, stamp
  size_t soundBytes = 0;
  int pass = 0;
  int runs = 0;

  template <class Pred>
  bool WaitFor(Pred pred, int ms) {
    std::unique_lock<std::mutex> g(lock);
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return pred(); });
  }

  PLAYBACK_HOOKS Hooks() {
    PLAYBACK_HOOKS h;
    h.onPicture = [this](int64_t stamp, int64_t clock) {
      std::lock_guard<std::mutex> g(lock);
      pictures.push_back({pass, stamp, clock});
      cv.notify_all();
    };
    h.onPassStart = [this](int n) {
      std::lock_guard<std::mutex> g(lock);
      pass = n;
      cv.notify_all();
    };
    h.makeAudio = [this](const WAVEFORMATEX&) { return std::make_unique<FakeAudio>(this); };
    return h;
  }

  struct FakeAudio : IPlaybackAudio {
    explicit FakeAudio(Recorder* r) : r(r) {}
    int Run() override {
      std::lock_guard<std::mutex> g(r->lock);
      ++r->runs;
      return 0;
    }
    int Stop() override { return 0; }
    int DeliverFrame(const AUDIO_SAMPLES* s) override {
      if (!s) return -7;
      std::lock_guard<std::mutex> g(r->lock);
      r->sound.push_back({r->pass, s->llTimeStamp});
      r->soundBytes += s->uiLength;
      r->cv.notify_all();
      return 0;
    }
    Recorder* r;
  };
};

class PlaybackTest : public ::testing::Test {
 protected:
  testbed::TempDir m_dir;
  Recorder m_rec;
};

// A 3 s clip plays in time, its sound in order, and starts again from the beginning.
TEST_F(PlaybackTest, PicturesInTimeSoundInOrderAndLoops) {
  const std::string path = MakeClip(m_dir, "clip.mkv", 3, 10);
  ASSERT_FALSE(path.empty());
  CVideoFilePlayback player(path.c_str(), m_rec.Hooks());
  ASSERT_EQ(player.Start(), 0);
  EXPECT_EQ(player.GetVideoParam().nWidth, 64);
  EXPECT_EQ(player.GetAudioParam().nChannels, 1);
  ASSERT_TRUE(m_rec.WaitFor(
      [&] { return m_rec.runs >= 2 && !m_rec.pictures.empty() && m_rec.pictures.back().pass == 2; }, 15000));
  std::lock_guard<std::mutex> g(m_rec.lock);
  int firstPass = 0;
  int64_t prevPicture = -1;
  for (const auto& p : m_rec.pictures) {
    if (p.pass != 1) continue;
    ++firstPass;
    // In order and never early (how late depends on the machine's load).
    EXPECT_GE(p.clock, p.stamp);
    EXPECT_GT(p.stamp, prevPicture);
    prevPicture = p.stamp;
  }
  EXPECT_EQ(firstPass, 30);
  int64_t last = -1;
  int pass = 1, blocks = 0;
  for (const auto& [p, stamp] : m_rec.sound) {
    if (p != pass) {
      pass = p;
      last = -1;
    }
    EXPECT_GT(stamp, last);
    last = stamp;
    if (p == 1) ++blocks;
  }
  EXPECT_EQ(blocks, 30);  // 3 s in 100 ms blocks
}

// Without sound the pictures play (from the end of the reading of a short file) and loop.
TEST_F(PlaybackTest, FileWithoutSoundPlays) {
  const std::string path = MakeClip(m_dir, "mute.mkv", 1, 10, 64, 48, 0);
  ASSERT_FALSE(path.empty());
  CVideoFilePlayback player(path.c_str(), m_rec.Hooks());
  ASSERT_EQ(player.Start(), 0);
  ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.pass >= 2 && m_rec.pictures.size() >= 12; }, 10000));
  std::lock_guard<std::mutex> g(m_rec.lock);
  EXPECT_TRUE(m_rec.sound.empty());
  EXPECT_EQ(m_rec.runs, 0);
}

// The file is removed while it plays: the next pass cannot open it, the worker ends and the
// last picture stays.
TEST_F(PlaybackTest, FileRemovedBetweenPassesEndsAndKeepsLastPicture) {
  const std::string path = MakeClip(m_dir, "gone.mkv", 1, 10);
  ASSERT_FALSE(path.empty());
  CVideoFilePlayback player(path.c_str(), m_rec.Hooks());
  ASSERT_EQ(player.Start(), 0);
  ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.pictures.empty(); }, 5000));
  ASSERT_EQ(unlink(path.c_str()), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (player.IsWorkerRunning() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(player.IsWorkerRunning());
  CImage image;
  ASSERT_TRUE(image.Create(64, 48, 24));
  ASSERT_EQ(player.GetFrame(image.GetBitmapMemory(), static_cast<unsigned>(image.GetBitmapSize())), 0);
  int lit = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) lit += image.GetPixel(x, y) != 0;
  EXPECT_GT(lit, 64 * 48 / 2);
}

// Stopping while the threads wait for a picture 4 s away returns at once.
TEST_F(PlaybackTest, StopDuringALongGapReturnsQuickly) {
  const std::string path =
      MakeMedia(m_dir, "gap.mkv", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1/4", "-frames:v", "3", "-c:v", "mpeg4"});
  ASSERT_FALSE(path.empty());
  auto player = std::make_unique<CVideoFilePlayback>(path.c_str(), m_rec.Hooks());
  ASSERT_EQ(player->Start(), 0);
  ASSERT_TRUE(m_rec.WaitFor([&] { return !m_rec.pictures.empty(); }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = Clock::now();
  player.reset();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(ms, 200);
  std::lock_guard<std::mutex> g(m_rec.lock);
  EXPECT_EQ(m_rec.pictures.size(), 1u);
}

// Time stamps that jump a minute ahead in the middle of the file: playback goes on at once
// and stays paced after the jump.
TEST_F(PlaybackTest, JumpInTimeStampsIsFollowedNotWaitedFor) {
  const std::string a =
      MakeMedia(m_dir, "a.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v", "mpeg4"});
  const std::string b = MakeMedia(m_dir, "b.ts", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1", "-c:v",
                                                  "mpeg4", "-output_ts_offset", "60"});
  ASSERT_FALSE(a.empty() || b.empty());
  const std::string joined = m_dir.file("jump.ts");
  {
    std::ofstream out(joined, std::ios::binary);
    for (const std::string& part : {a, b}) out << std::ifstream(part, std::ios::binary).rdbuf();
  }
  CVideoFilePlayback player(joined.c_str(), m_rec.Hooks());
  const auto t0 = Clock::now();
  ASSERT_EQ(player.Start(), 0);
  ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.pictures.size() >= 20; }, 10000));
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(8));
  std::lock_guard<std::mutex> g(m_rec.lock);
  EXPECT_GT(m_rec.pictures[19].stamp, 590000000);
  // After the jump the pictures keep their spacing on the (moved) clock.
  for (size_t i = 11; i < 20; ++i) {
    EXPECT_GE(m_rec.pictures[i].clock, m_rec.pictures[i].stamp - 10000) << i;
    EXPECT_LT(m_rec.pictures[i].clock - m_rec.pictures[i].stamp, 1000000) << i;
  }
}

// An 854-pixel-wide picture lands in a padded image row by row, without shearing.
TEST_F(PlaybackTest, OddWidthPictureIsCopiedWithoutShearing) {
  const std::string path =
      MakeMedia(m_dir, "w854.mkv", {"-f", "lavfi", "-i", "color=c=red:size=854x480:rate=10", "-vf",
                                    "drawbox=x=428:y=0:w=426:h=480:color=blue:t=fill", "-t", "1", "-c:v", "mpeg4",
                                    "-q:v", "2"});
  ASSERT_FALSE(path.empty());
  CVideoFilePlayback player(path.c_str(), m_rec.Hooks());
  ASSERT_EQ(player.Start(), 0);
  ASSERT_TRUE(m_rec.WaitFor([&] { return m_rec.pictures.size() >= 2; }, 5000));
  CImage image;
  ASSERT_TRUE(image.Create(854, 480, 24));
  ASSERT_EQ(image.GetStride(), 2564);
  EXPECT_EQ(player.GetFrame(image.GetBitmapMemory(), 854 * 480 * 3), -7);  // packed size is too small
  EXPECT_EQ(player.GetFrame(nullptr, 1 << 24), -7);
  ASSERT_EQ(player.GetFrame(image.GetBitmapMemory(), static_cast<unsigned>(image.GetBitmapSize())), 0);
  for (int y : {2, 240, 477}) {
    for (int x : {8, 400, 460, 845}) {
      COLORREF c = image.GetPixel(x, y);
      const int r = c & 0xFF, b = (c >> 16) & 0xFF;
      if (x < 428) {
        EXPECT_GT(r, 200) << x << "," << y;
        EXPECT_LT(b, 60) << x << "," << y;
      } else {
        EXPECT_GT(b, 200) << x << "," << y;
        EXPECT_LT(r, 60) << x << "," << y;
      }
    }
  }
}

TEST_F(PlaybackTest, UnopenablePathsFailToStart) {
  CVideoFilePlayback missing(m_dir.file("missing.mkv").c_str(), m_rec.Hooks());
  EXPECT_EQ(missing.Start(), -1);
  EXPECT_EQ(missing.GetVideoParam().nWidth, 0);
  // A path of 512 bytes or more becomes empty rather than cut to another file's name.
  const std::string clip = MakeClip(m_dir, "c.mkv", 1, 10);
  ASSERT_FALSE(clip.empty());
  std::string longPath = m_dir.path();
  while (longPath.size() < 520) longPath += "/.";
  longPath += "/c.mkv";
  CVideoFilePlayback tooLong(longPath.c_str(), m_rec.Hooks());
  EXPECT_STREQ(tooLong.Path(), "");
  EXPECT_EQ(tooLong.Start(), -1);
}

}  // namespace
