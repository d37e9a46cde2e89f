// The P2P download driver: the real libSwarmapi.so against the emulator, and a scripted core
// for the timer's logic. The driver lives on the main thread, which runs Qt's event loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "installer/common/InstallLog.h"
#include "installer/p2p/P2PDownloadFile.h"
#include "installer/p2p/P2PModule.h"
#include "installer/p2p/tests/P2PTestEnv.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace fs = std::filesystem;
using p2p_test::ReadFile;
using p2p_test::TakeLogEntries;
using Clock = std::chrono::steady_clock;

namespace {

struct Recorder : P2PDowladFileCallback {
  void OnFileSize(DWORD total) override {
    std::lock_guard<std::mutex> l(lock);
    sizes.push_back(total);
    onMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  void OnP2PProgress(DWORD percent, DWORD bytes, const std::u16string& text) override {
    std::lock_guard<std::mutex> l(lock);
    percents.push_back(percent);
    texts.push_back(text);
    onMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  void OnComplete(int result, const std::string& file) override {
    std::lock_guard<std::mutex> l(lock);
    completes.push_back({result, file});
  }
  std::mutex lock;
  std::vector<DWORD> sizes;
  std::vector<DWORD> percents;
  std::vector<std::u16string> texts;
  std::vector<std::pair<int, std::string>> completes;
  bool onMain = true;
};

std::string RandomData(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

bool Contains(const std::vector<std::string>& log, const std::string& prefix) {
  for (const auto& l : log)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

// Runs work on a worker thread while the main thread serves its event loop.
void OnWorker(const std::function<void()>& work) {
  std::thread t([&] {
    work();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  t.join();
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.ok());
    m_folder = m_dir.dir() + "P2P/";
    m_p2pCache = m_dir.dir() + "P2PCache/";
    fs::create_directories(m_folder);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace);
    TakeLogEntries();
  }
  std::string Module(const std::string& from, const std::string& who) {
    const std::string path = m_folder + "libSwarmapi.so";
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(p2p_test::Pki().Sign(path, who));
    return path;
  }

  testbed::PlatformServer m_server;
  testbed::TempDir m_dir;
  std::string m_folder, m_p2pCache;
};

TEST_F(Driver, DownloadsInParallelRangesWhileTheWorkerWaits) {
  const std::string data = RandomData(3 << 20);
  Json::Value opts;
  opts["rate"] = 400000;  // bytes/s per request: ranges must overlap to finish in time
  ASSERT_TRUE(m_server.SetFile("/mivtv/setup.exe", data, opts));
  const std::string module = Module(ORV_SWARM_2005, "maker");
  const std::string url = m_server.url("download", "/mivtv/setup.exe");
  const std::string file = m_dir.file("JexplayerSetup1.exe");
  Recorder rec;
  CP2PDownloadFile driver;
  HRESULT started = E_FAIL;
  OnWorker([&] {
    ASSERT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
    EXPECT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
    started = driver.DownLoadFile(url, file, 10);
    driver.Wait();
  });
  ASSERT_EQ(started, S_OK);
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_TRUE(ReadFile(file) == data);
  EXPECT_TRUE(p2p_test::Mapped(module));
  driver.Release();
  EXPECT_FALSE(p2p_test::Mapped(module));

  std::lock_guard<std::mutex> l(rec.lock);
  EXPECT_EQ(rec.sizes, std::vector<DWORD>{static_cast<DWORD>(data.size())});
  ASSERT_FALSE(rec.percents.empty());
  EXPECT_TRUE(std::is_sorted(rec.percents.begin(), rec.percents.end()));
  EXPECT_EQ(rec.percents.back(), 100u);
  EXPECT_EQ(rec.texts.back(), u"\u6b63\u5728\u4e0b\u8f7d\u6587\u4ef6");
  EXPECT_TRUE(rec.onMain);
  ASSERT_EQ(rec.completes.size(), 1u);
  EXPECT_EQ(rec.completes[0], std::make_pair(0, file));

  // The emulator saw ranged requests, answered 206, several at once.
  int ranged = 0;
  double first = 1e18, last = 0;
  for (const auto& r : m_server.Requests("/mivtv/setup.exe")) {
    if (!r["headers"].isMember("Range")) continue;
    EXPECT_EQ(r["status"].asInt(), 206) << r["headers"]["Range"].asString();
    if (r["headers"]["Range"].asString() == "bytes=0-0") continue;
    ++ranged;
    first = std::min(first, r["t"].asDouble());
    last = std::max(last, r["t"].asDouble());
  }
  EXPECT_GE(ranged, 5);
  // One range of ~300 KB takes ~0.8 s at this rate: the later ones started before it ended.
  EXPECT_LT(last - first, 0.75);
  // Nothing left in the service's cache folder.
  EXPECT_TRUE(fs::is_empty(m_p2pCache));
}

TEST_F(Driver, WaitOnTheDriversThreadServesItsLoopAndEndsOnQuit) {
  const std::string data = RandomData(400000);
  ASSERT_TRUE(m_server.SetFile("/a.exe", data));
  Json::Value slow;
  slow["rate"] = 20000;
  ASSERT_TRUE(m_server.SetFile("/slow.exe", data, slow));
  const std::string module = Module(ORV_SWARM_2005, "maker");
  Recorder rec;
  CP2PDownloadFile driver;
  ASSERT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
  // Nested loop on this thread: the timer ticks inside Wait.
  ASSERT_EQ(driver.DownLoadFile(m_server.url("download", "/a.exe"), m_dir.file("a.exe"), 10), S_OK);
  driver.Wait();
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_TRUE(ReadFile(m_dir.file("a.exe")) == data);

  // A quit of the program ends the wait; the task is then stopped once.
  bool waited = false;
  Clock::time_point quitAt;
  QTimer::singleShot(0, [&] {
    ASSERT_EQ(driver.DownLoadFile(m_server.url("download", "/slow.exe"), m_dir.file("slow.exe"), 10), S_OK);
    QTimer::singleShot(1500, [&] {
      quitAt = Clock::now();
      QCoreApplication::quit();
    });
    driver.Wait();
    waited = true;
  });
  QCoreApplication::exec();
  EXPECT_TRUE(waited);
  EXPECT_LT(Clock::now() - quitAt, std::chrono::seconds(5));
  driver.Stop();
  driver.Stop();
  EXPECT_EQ(driver.Result(), -2);
  EXPECT_FALSE(fs::exists(m_dir.file("slow.exe")));
  std::lock_guard<std::mutex> l(rec.lock);
  ASSERT_EQ(rec.completes.size(), 2u);
  EXPECT_EQ(rec.completes[1].first, -2);
}

TEST_F(Driver, StalledRangesFallBackToHttpWithinTheBound) {
  const std::string data = RandomData(1 << 20);
  Json::Value opts;
  opts["stall_at"] = 700000;
  opts["stall_seconds"] = 60;
  opts["stall_once"] = true;
  ASSERT_TRUE(m_server.SetFile("/stall.exe", data, opts));
  const std::string module = Module(ORV_SWARM_2005, "maker");
  const std::string url = m_server.url("download", "/stall.exe");
  const std::string file = m_dir.file("stall.exe");
  Recorder rec;
  CP2PDownloadFile driver;
  driver.SetStallTimeout(3000);
  Clock::duration took{};
  OnWorker([&] {
    ASSERT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
    const Clock::time_point t0 = Clock::now();
    ASSERT_EQ(driver.DownLoadFile(url, file, 10), S_OK);
    driver.Wait();
    took = Clock::now() - t0;
  });
  EXPECT_EQ(driver.Result(), -1);
  EXPECT_LT(took, std::chrono::seconds(3 + 12));
  const auto log = TakeLogEntries();
  EXPECT_TRUE(Contains(log, "CP2PDownloadFile task stalled for "));
  EXPECT_TRUE(Contains(log, "CP2PDownloadFile DownLoadFile failed with -1!"));
  // The run goes on over HTTP.
  EXPECT_EQ(P2PHttpDownload(url, file), 1);
  EXPECT_TRUE(ReadFile(file) == data);
}

TEST_F(Driver, TheTimerFinishesOnceAndReportsWithoutOverflow) {
  const std::string module = Module(ORV_SWARM_SCRIPTED, "maker");
  const std::string calls = m_dir.file("calls.txt");
  setenv("ORV_SCRIPTED_CORE_LOG", calls.c_str(), 1);
  Recorder rec;
  {
    CP2PDownloadFile driver;
    ASSERT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
    // Near 4 GB: percentages without overflow, the size reported once.
    setenv("ORV_SCRIPTED_CORE", "0:0:0;4000000000:1000000000:0;4000000000:3999999999:0;4000000000:4000000000:0", 1);
    ASSERT_EQ(driver.DownLoadFile("http://127.0.0.1:9/x.exe", m_dir.file("x.exe"), 10), S_OK);
    driver.Wait();
    EXPECT_EQ(driver.Result(), 0);
    {
      std::lock_guard<std::mutex> l(rec.lock);
      EXPECT_EQ(rec.sizes, std::vector<DWORD>{4000000000u});
      EXPECT_EQ(rec.percents, (std::vector<DWORD>{25, 99, 100}));
      rec.completes.clear();
    }
    // Failed and complete in the same tick: one end, as a failure.
    setenv("ORV_SCRIPTED_CORE", "100:100:1", 1);
    ASSERT_EQ(driver.DownLoadFile("http://127.0.0.1:9/y.exe", m_dir.file("y.exe"), 10), S_OK);
    driver.Wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(driver.Result(), -1);
    std::lock_guard<std::mutex> l(rec.lock);
    ASSERT_EQ(rec.completes.size(), 1u);
    EXPECT_EQ(rec.completes[0].first, -1);
  }
  const std::string text = ReadFile(calls);
  EXPECT_EQ(text.rfind("New 5\nInit 5 548 " + m_p2pCache + "\nStartTask http://127.0.0.1:9/x.exe " + m_dir.file("x.exe") +
                           " 10\nQueryTask http://127.0.0.1:9/x.exe\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\nUninit\n"), std::string::npos);
  unsetenv("ORV_SCRIPTED_CORE_LOG");
  unsetenv("ORV_SCRIPTED_CORE");
}

TEST_F(Driver, WaitOnAnotherThreadIsBoundedWhenTheTimerNeverRuns) {
  const std::string module = Module(ORV_SWARM_SCRIPTED, "maker");
  setenv("ORV_SCRIPTED_CORE", "100:10:0", 1);
  Recorder rec;
  CP2PDownloadFile driver;
  driver.SetStallTimeout(1000);
  ASSERT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 1);
  Clock::duration took{};
  // The main thread blocks in join: its loop never runs the timer.
  std::thread worker([&] {
    ASSERT_EQ(driver.DownLoadFile("http://127.0.0.1:9/z.exe", m_dir.file("z.exe"), 10), S_OK);
    const Clock::time_point t0 = Clock::now();
    driver.Wait();
    took = Clock::now() - t0;
  });
  worker.join();
  EXPECT_EQ(driver.Result(), -1);
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(15));
  QCoreApplication::processEvents();
  std::lock_guard<std::mutex> l(rec.lock);
  EXPECT_EQ(rec.completes.size(), 1u);
  unsetenv("ORV_SCRIPTED_CORE");
}

TEST_F(Driver, ModulesThatMayNotBeLoadedAreNot) {
  Recorder rec;
  // Signed by another publisher.
  {
    const std::string module = Module(ORV_SWARM_2005, "foreign");
    CP2PDownloadFile driver;
    EXPECT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 0);
    EXPECT_FALSE(p2p_test::Mapped(module));
    EXPECT_TRUE(Contains(TakeLogEntries(), "[error]CP2PDownloadFile::Init Failed! ModPath: " + module));
    EXPECT_EQ(driver.DownLoadFile("http://127.0.0.1:9/x", m_dir.file("x"), 10), E_FAIL);
    driver.Wait();  // no task: returns at once
  }
  // Unsigned, and missing.
  {
    const std::string module = Module(ORV_SWARM_2005, "maker");
    fs::remove(module + ".sig");
    CP2PDownloadFile driver;
    EXPECT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 0);
    EXPECT_EQ(driver.Init(&rec, m_folder + "libNothing.so", m_p2pCache, 5, &InstallLog), 0);
    EXPECT_FALSE(p2p_test::Mapped(module));
  }
  // Signed, but in a folder others may write to.
  {
    const std::string module = Module(ORV_SWARM_2005, "maker");
    fs::permissions(m_folder, fs::perms::all, fs::perm_options::replace);
    CP2PDownloadFile driver;
    EXPECT_EQ(driver.Init(&rec, module, m_p2pCache, 5, &InstallLog), 0);
    EXPECT_FALSE(p2p_test::Mapped(module));
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace);
  }
  // A cache folder that does not fit its 260-byte field is refused, not cut.
  {
    const std::string module = Module(ORV_SWARM_2005, "maker");
    CP2PDownloadFile driver;
    std::string longCache = m_dir.dir();
    longCache += std::string(260 - longCache.size(), 'c');
    ASSERT_EQ(longCache.size(), 260u);
    TakeLogEntries();
    EXPECT_EQ(driver.Init(&rec, module, longCache, 5, &InstallLog), 0);
    EXPECT_TRUE(Contains(TakeLogEntries(), "[error]CP2PDownloadFile CP2PDownload Init Failed! nRet = -1"));
    EXPECT_FALSE(fs::exists(longCache));
    EXPECT_FALSE(fs::exists(longCache.substr(0, 259)));
    EXPECT_FALSE(p2p_test::Mapped(module));
  }
}

}  // namespace
