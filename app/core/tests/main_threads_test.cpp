// The main window's two background threads against a recording engine: what they ask of the
// engine in which broadcast state, and that a stop ends all engine calls even while the threads
// are busy in the engine (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/MainWndThreads.h"
#include "app/core/tests/FakeAdmin.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Pred>
bool WaitUntil(Pred pred, int seconds = 20) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// An engine whose two calls take a while, answers a set grade and notes any call that comes
// after it was freed.
class BusyAdmin : public CRecordingAdmin {
 public:
  int GetCurUploadStatus(DWORD* p) override {
    Enter("GetCurUploadStatus");
    if (writes) *p = static_cast<DWORD>(grade.load());
    return result.load();
  }
  int GenerateSnatshot() override {
    Enter("GenerateSnatshot");
    return 0;
  }
  void Free() { freed = true; }

  std::atomic<int> grade{0};
  std::atomic<int> result{0};
  std::atomic<bool> writes{true};
  std::atomic<int> callMs{0};
  std::atomic<bool> freed{false};
  std::atomic<int> afterFree{0};

 private:
  void Enter(const std::string& call) {
    if (freed) ++afterFree;
    Note(call);
    if (int ms = callMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (freed) ++afterFree;
  }
};

// The two threads as the main window runs them.
class Threads {
 public:
  ~Threads() { Stop(); }
  void Start(MainWndThreadsConfig config) {
    auto cfg = std::make_shared<const MainWndThreadsConfig>(std::move(config));
    m_upload = std::make_unique<CAppThread>("UploadStatus", [cfg](CStopSignal& s) { RunUploadStatusLoop(*cfg, s); });
    m_snapshot = std::make_unique<CAppThread>("Snapshot", [cfg](CStopSignal& s) { RunSnapshotLoop(*cfg, s); });
  }
  void Stop() { StopAndJoinThreads({&m_upload, &m_snapshot}); }
  bool Running() const { return m_upload || m_snapshot; }

 private:
  std::unique_ptr<CAppThread> m_upload, m_snapshot;
};

struct Window {
  std::atomic<bool> live{false};
  std::atomic<bool> normal{false};
  std::atomic<int> uploadStatus{-1};
  std::atomic<int> stores{0};
  std::atomic<int> posts{0};

  MainWndThreadsConfig Config(IOrvLiveAdmin* admin, DWORD periodMs) {
    MainWndThreadsConfig c;
    c.admin = admin;
    c.liveRunning = [this] { return live.load(); };
    c.normalLiveRunning = [this] { return live.load() && normal.load(); };
    c.storeUploadStatus = [this](int v) {
      uploadStatus = v;
      ++stores;
    };
    c.postSnapshot = [this] {
      ++posts;
      return 1;
    };
    c.uploadStatusPeriodMs = periodMs;
    c.snapshotPeriodMs = periodMs;
    return c;
  }
};

TEST(MainWndThreads, UploadStatusFollowsTheBroadcast) {
  BusyAdmin admin;
  Window wnd;
  wnd.uploadStatus = 99;
  Threads threads;
  threads.Start(wnd.Config(&admin, 10));

  struct Step {
    bool live;
    int grade;
    bool writes;  // the engine writes the value
    int expect;
  };
  const Step steps[] = {{false, 7, true, -1}, {true, 7, true, 7}, {true, 0, true, 0},
                        {true, 10, true, 10}, {true, 5, false, 0}, {false, 5, true, -1}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.live) + "/" + std::to_string(s.grade) + "/" + std::to_string(s.writes));
    wnd.uploadStatus = 99;
    admin.grade = s.grade;
    admin.writes = s.writes;
    admin.result = s.writes ? 0 : -1;  // a failed call is silent
    wnd.live = s.live;
    // two stores after the change: the second saw it
    int seen = wnd.stores.load();
    ASSERT_TRUE(WaitUntil([&] { return wnd.stores.load() >= seen + 2; }));
    EXPECT_EQ(wnd.uploadStatus.load(), s.expect);
  }
  threads.Stop();
  EXPECT_FALSE(threads.Running());
}

TEST(MainWndThreads, SnapshotsOnlyDuringANormalLiveBroadcastEngineFirst) {
  BusyAdmin admin;
  Window wnd;
  Threads threads;
  threads.Start(wnd.Config(&admin, 10));

  // recording, or a test broadcast: the status thread runs, no snapshot
  for (bool live : {false, true}) {
    wnd.live = live;
    wnd.normal = false;
    int seen = wnd.stores.load();
    ASSERT_TRUE(WaitUntil([&] { return wnd.stores.load() >= seen + 5; }));
  }
  EXPECT_EQ(admin.Count("GenerateSnatshot"), 0u);
  EXPECT_EQ(wnd.posts.load(), 0);

  wnd.normal = true;
  ASSERT_TRUE(WaitUntil([&] { return wnd.posts.load() >= 3; }));
  threads.Stop();
  // Every post follows a snapshot of the engine.
  EXPECT_GE(admin.Count("GenerateSnatshot"), static_cast<size_t>(wnd.posts.load()));
  EXPECT_LE(admin.Count("GenerateSnatshot"), static_cast<size_t>(wnd.posts.load()) + 1);
}

// The close: threads asked and joined while they sit in the engine, then the engine is freed;
// no call reaches it afterwards.
TEST(MainWndThreads, NoEngineCallOnceStopped) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    BusyAdmin admin;
    admin.callMs = 3;
    Window wnd;
    wnd.live = true;
    wnd.normal = true;
    Threads threads;
    threads.Start(wnd.Config(&admin, 0));
    ASSERT_TRUE(WaitUntil([&] { return admin.Count("GenerateSnatshot") > 3 && admin.Count("GetCurUploadStatus") > 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 7));
    threads.Stop();
    admin.Free();
    const size_t calls = admin.Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(admin.afterFree.load(), 0);
    EXPECT_EQ(admin.Calls().size(), calls);
  }
}

TEST(MainWndThreads, StopEndsLongWaitsAndMayBeRepeated) {
  Threads threads;
  threads.Stop();
  BusyAdmin admin;
  Window wnd;
  threads.Start(wnd.Config(&admin, MainWndThreadsConfig::kSnapshotPeriodMs));
  // Long periods: the stop ends the waits at once (the join would otherwise take a minute).
  ASSERT_TRUE(WaitUntil([&] { return wnd.stores.load() >= 1; }));
  threads.Stop();
  threads.Stop();
  EXPECT_FALSE(threads.Running());
}

}  // namespace
