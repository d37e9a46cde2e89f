#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "outside/brisk/KrCore.h"
#include "outside/brisk/KrTimer.h"

namespace {

using Clock = std::chrono::steady_clock;

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "outside_brisk_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Runs the event loop until pred() holds or maxMs pass; pred's last value.
bool RunUntil(const std::function<bool()>& pred, int maxMs) {
  auto end = Clock::now() + std::chrono::milliseconds(maxMs);
  while (Clock::now() < end) {
    if (pred()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}
void RunFor(int ms) { RunUntil([] { return false; }, ms); }

struct Call {
  UINT id;
  Clock::time_point at;
  DWORD thread;
};

// A timer sink that records its calls and runs an optional action in the handler.
class Sink : public IKrTimerCallback {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IKrTimerCallback) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnTimer(UINT id) override {
    calls.push_back({id, Clock::now(), Util::Misc::GetCurrentThreadId()});
    if (action) action(id);
    return S_OK;
  }
  size_t Count(UINT id) const {
    size_t n = 0;
    for (const auto& c : calls) n += c.id == id;
    return n;
  }

  ULONG refs = 1;
  std::vector<Call> calls;
  std::function<void(UINT)> action;
};

class KrTimerTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
  void TearDown() override {
    KrTimer::EraseAll();
    Util::Misc::ClearDeadQueue();
    EXPECT_EQ(sink.refs, 1u);  // every reference the timers took is given back
    EXPECT_EQ(other.refs, 1u);
  }
  Sink sink, other;
};

}  // namespace

TEST_F(KrTimerTest, NeedsSinkAndRepeatsUntilErased) {
  EXPECT_FALSE(KrTimer::SetInterval(10, nullptr, 1));
  ASSERT_TRUE(KrTimer::SetInterval(10, &sink, 1));
  EXPECT_TRUE(KrTimer::IsArmed(&sink, 1));
  EXPECT_EQ(sink.refs, 2u);
  ASSERT_TRUE(RunUntil([&] { return sink.Count(1) >= 3; }, 5000));
  EXPECT_TRUE(KrTimer::EraseTimerCallback(&sink, 1));
  EXPECT_FALSE(KrTimer::EraseTimerCallback(&sink, 1));
  size_t n = sink.calls.size();
  RunFor(100);
  EXPECT_EQ(sink.calls.size(), n);
}

TEST_F(KrTimerTest, HandlerErasesItsOwnTimer) {
  sink.action = [&](UINT id) { EXPECT_TRUE(KrTimer::EraseTimerCallback(&sink, id)); };
  ASSERT_TRUE(KrTimer::SetInterval(5, &sink, 7));
  RunFor(150);
  EXPECT_EQ(sink.Count(7), 1u);  // a one-shot
  EXPECT_FALSE(KrTimer::IsArmed(&sink, 7));
}

TEST_F(KrTimerTest, HandlerErasesAnotherTimerDueAtTheSameTime) {
  // Both timers fall due together; whichever runs first erases the other, which then never runs.
  bool erased = false;
  size_t callsAfterErase = 0;
  auto eraseTheOther = [&](IKrTimerCallback* target, UINT id) {
    return [&, target, id](UINT) {
      if (erased) {
        ++callsAfterErase;
        return;
      }
      erased = true;
      EXPECT_TRUE(KrTimer::EraseTimerCallback(target, id));
    };
  };
  sink.action = eraseTheOther(&other, 2);
  other.action = eraseTheOther(&sink, 1);
  ASSERT_TRUE(KrTimer::SetInterval(20, &sink, 1));
  ASSERT_TRUE(KrTimer::SetInterval(20, &other, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both overdue before the loop runs
  RunFor(200);
  EXPECT_TRUE(erased);
  EXPECT_EQ(sink.calls.size() + other.calls.size() - callsAfterErase, 1u);
  // The survivor keeps running.
  EXPECT_GT(callsAfterErase, 1u);
  EXPECT_NE(KrTimer::IsArmed(&sink, 1), KrTimer::IsArmed(&other, 2));
}

TEST_F(KrTimerTest, RearmingRestartsTheInterval) {
  auto start = Clock::now();
  ASSERT_TRUE(KrTimer::SetInterval(400, &sink, 3));
  RunFor(250);
  ASSERT_TRUE(sink.calls.empty());
  ASSERT_TRUE(KrTimer::SetInterval(400, &sink, 3));  // restart: due 400 ms from now
  EXPECT_EQ(sink.refs, 2u);                          // one reference per armed pair
  ASSERT_TRUE(RunUntil([&] { return !sink.calls.empty(); }, 5000));
  // Not before the restarted interval (coarse timers may fire 5 % early); 400 ms without it.
  EXPECT_GE(sink.calls[0].at - start, std::chrono::milliseconds(600));
  // A new interval takes effect too.
  ASSERT_TRUE(KrTimer::SetInterval(5, &sink, 3));
  ASSERT_TRUE(RunUntil([&] { return sink.Count(3) >= 4; }, 2000));
}

TEST_F(KrTimerTest, ArmedFromAnotherThreadRunsOnTheUiThread) {
  DWORD ui = Util::Misc::GetCurrentThreadId();
  std::thread t([&] { EXPECT_TRUE(KrTimer::SetInterval(5, &sink, 9)); });
  t.join();
  ASSERT_TRUE(RunUntil([&] { return sink.Count(9) >= 2; }, 5000));
  for (const auto& c : sink.calls) EXPECT_EQ(c.thread, ui);
  std::thread e([&] { EXPECT_TRUE(KrTimer::EraseTimerCallback(&sink, 9)); });
  e.join();
  RunFor(30);
  EXPECT_FALSE(KrTimer::IsArmed(&sink, 9));
}

TEST_F(KrTimerTest, ExitStopsEveryTimer) {
  ASSERT_TRUE(KrTimer::SetInterval(5, &sink, 1));
  ASSERT_TRUE(KrTimer::SetInterval(5, &other, 1));
  Util::Misc::OnExitCoreCenter();
  Util::Misc::ClearDeadQueue();
  RunFor(50);
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(other.calls.empty());
}
