#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock/QPCTimer.h"
#include "base/log/AppLog.h"
#include "testbed/common/TempDir.h"

namespace {

// A counter in nanoseconds that moves only when told or when waited on.
class FakeClock : public IQPCSource {
 public:
  BOOL QueryPerformanceFrequency(LONGLONG* f) override {
    if (!m_valid) return FALSE;
    *f = 1000000000LL;
    return TRUE;
  }
  BOOL QueryPerformanceCounter(LONGLONG* c) override {
    *c = m_now;
    return m_valid;
  }
  void WaitUntilCounter(LONGLONG deadline) override {
    ++m_waits;
    if (deadline > m_now) m_now = deadline;
  }
  void AdvanceMs(double ms) { m_now += static_cast<LONGLONG>(ms * 1e6); }
  // Milliseconds since the clock's origin.
  double NowMs() const { return static_cast<double>(m_now - kOrigin) / 1e6; }

  static constexpr LONGLONG kOrigin = 1000000000000LL;
  LONGLONG m_now = kOrigin;
  bool m_valid = true;
  int m_waits = 0;
};

TEST(QPCTimer, ReadingsAndResultCodes) {
  FakeClock clock;
  CQPCTimer timer(&clock);
  EXPECT_TRUE(timer.m_bValid);
  EXPECT_EQ(timer.m_llFrequency, 1000000000LL);

  LONGLONG out = 123;
  EXPECT_EQ(timer.GetDur100NSFromStart(nullptr), -1);
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), -1) << "not started";
  EXPECT_EQ(out, 0);

  timer.Start();
  clock.AdvanceMs(1500.5);
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), 0);
  EXPECT_EQ(out, 15005000);

  // Up to 500 ticks below the previous reading is noise; more is a counter running back.
  clock.m_now -= 500;
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), 0);
  clock.m_now -= 501;
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), QPC_CLOCK_GO_BACKWARD);
  EXPECT_EQ(out, (1500500000LL - 1001) / 100) << "the time is still written";
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), 0) << "compared with the last reading only";
}

TEST(QPCTimer, SleepWaitsToTheDeadline) {
  FakeClock clock;
  CQPCTimer timer(&clock);
  struct Case {
    ULONGLONG duration;
    double expectMs;
  } cases[] = {{0, 0.0}, {5000, 0.5}, {200000, 20.0}, {333333, 33.3333}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    double before = clock.NowMs();
    EXPECT_EQ(timer.SleepFor100NS(c.duration), 0);
    EXPECT_NEAR(clock.NowMs() - before, c.expectMs, 1e-4);
  }
}

TEST(QPCTimer, UnusableCounter) {
  FakeClock clock;
  clock.m_valid = false;
  CQPCTimer timer(&clock);
  EXPECT_FALSE(timer.m_bValid);
  timer.m_llStart = 1;  // started by force
  LONGLONG out = 5;
  EXPECT_EQ(timer.GetDur100NSFromStart(&out), -3);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(timer.SleepFor100NS(1000), -3);
  EXPECT_EQ(clock.m_waits, 0);
}

TEST(QPCTimer, RealClockWaitsAtLeastTheDuration) {
  CQPCTimer timer;
  ASSERT_TRUE(timer.m_bValid);
  timer.Start();
  for (ULONGLONG d : {0ull, 3000ull, 170000ull}) {
    LONGLONG before = 0, after = 0;
    timer.GetDur100NSFromStart(&before);
    EXPECT_EQ(timer.SleepFor100NS(d), 0);
    timer.GetDur100NSFromStart(&after);
    EXPECT_GE(after - before, static_cast<LONGLONG>(d));
  }
}

TEST(FrameRate, IndexTable) {
  const int expected[] = {15, 10, 15, 20, 25, 30, 15, 15};
  const int indexes[] = {-1, 0, 1, 2, 3, 4, 5, 100};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(FrameRateFromIndex(indexes[i]), expected[i]) << indexes[i];
}

// What happens around one pass of the loop: the rate it reads, and what the frame's work
// does to the clock (takes time, or the counter jumps).
struct Step {
  int rate;
  double workMs = 0;  // time the frame's work takes (a stall when long)
  double jumpMs = 0;  // the counter jumps by this after the work (negative: backwards)
};

struct PacingCase {
  const char* name;
  std::vector<Step> passes;
  std::vector<double> frameTimesMs;  // when each frame was produced, ms since the origin
};

class FramePacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(FramePacing, ProducesFramesOnSchedule) {
  const PacingCase& c = GetParam();
  FakeClock clock;
  CAppLog quiet;
  CFramePacer pacer("Test::Thread", &clock, &quiet);
  std::vector<double> times;
  for (const Step& step : c.passes) {
    ASSERT_TRUE(pacer.Pass(step.rate, [&] {
      times.push_back(clock.NowMs());
      clock.AdvanceMs(step.workMs);
    }));
    clock.AdvanceMs(step.jumpMs);
  }
  ASSERT_EQ(times.size(), c.frameTimesMs.size());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.frameTimesMs[i], 1e-3) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramePacing,
    ::testing::Values(
        PacingCase{"FrameNDueAtNOverRate", {{25}, {25}, {25}, {25}, {25}}, {0, 40, 80, 120, 160}},
        PacingCase{"ThirtyFps", {{30}, {30}, {30}, {30}}, {0, 100.0 / 3, 200.0 / 3, 100}},
        // Work that takes a while: the next frames come at once and the schedule holds.
        PacingCase{"LateUpTo100msKeepsSchedule",
                   {{25}, {25, 90}, {25}, {25}, {25}, {25}},
                   {0, 40, 130, 130, 160, 200}},
        // A 150 ms stall: the next frame at once, then one period later, no burst.
        PacingCase{"StallOver100msResynchronises",
                   {{25}, {25, 150}, {25}, {25}, {25}},
                   {0, 40, 190, 230, 270}},
        PacingCase{"RateChangeRestartsAtFrameZero",
                   {{30}, {30}, {30}, {15}, {15}, {15}},
                   {0, 100.0 / 3, 200.0 / 3, 200.0 / 3, 200.0 / 3 + 200.0 / 3, 200.0 / 3 + 400.0 / 3}},
        // The counter running back skips one pass, then the schedule starts again at frame 0.
        PacingCase{"ClockBackwardsRestarts",
                   {{25}, {25}, {25, 0, -1000}, {25}, {25}, {25}},
                   {0, 40, 80, -920, -880}},
        PacingCase{"InvalidRateCountsAsFifteen", {{0}, {0}, {0}}, {0, 200.0 / 3, 400.0 / 3}}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FramePacingLoop, LogsAndEndsOnAFailedClock) {
  testbed::TempDir tmp;
  tmp.write("dolog_1.txt", "");
  CAppLog log;
  log.Open("pacing.log", "dolog_1.txt", nullptr, 1 << 20, 2, 50, 3, tmp.dir());
  ASSERT_TRUE(log.IsOpened());

  FakeClock clock;
  std::atomic<bool> stop{false};
  int frames = 0;
  std::vector<int> rates = {30, 30, 15, 15, 15, 15};
  size_t pass = 0;
  CFramePacer pacer("CTest::Thread", &clock, &log);
  pacer.Run(
      stop, [&] { return rates[pass < rates.size() ? pass++ : rates.size() - 1]; },
      [&] {
        ++frames;
        if (frames == 4) clock.AdvanceMs(-1000);
        if (frames == 6) stop = true;
      });
  EXPECT_EQ(frames, 6);

  FakeClock broken;
  broken.m_valid = false;
  CFramePacer failing("CTest::Broken", &broken, &log);
  std::atomic<bool> never{false};
  failing.Run(never, [] { return 30; }, [&] { ++frames; });
  EXPECT_EQ(frames, 6) << "a clock that cannot start ends the loop before any frame";
  log.Close();

  std::string text = ReadAll(log.LogPath());
  for (const char* line : {"CTest::Thread begin frame rate:30", "CTest::Thread change frame rate: 15",
                           "CTest::Thread GetDur100NSFromStart fail. nRet == QPC_CLOCK_GO_BACKWARD.",
                           "CTest::Broken begin frame rate:30", "CTest::Broken GetDur100NSFromStart fail. nRet = -1."})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
