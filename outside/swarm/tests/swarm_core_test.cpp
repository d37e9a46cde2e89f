// libSwarmapi.so: its slots and records, its tasks against the emulator, and that it loads
// alone from a descriptor.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "outside/swarm/Swarmapi.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Which slot each call lands in.
struct SlotProbe final : IP2PDownloadCore {
  int hit = -1;
  int Init(P2P_CORE_CONFIG*) override { return hit = 0; }
  int Uninit() override { return hit = 1; }
  int Reserved2() override { return hit = 2; }
  int Reserved3() override { return hit = 3; }
  int Reserved4() override { return hit = 4; }
  int Reserved5() override { return hit = 5; }
  int Reserved6() override { return hit = 6; }
  int QueryTask(const char*, P2P_TASK_STATUS*) override { return hit = 7; }
  int StopTask(const char*) override { return hit = 8; }
  int Reserved9() override { return hit = 9; }
  int Reserved10() override { return hit = 10; }
  int Reserved11() override { return hit = 11; }
  int Reserved12() override { return hit = 12; }
  int Reserved13() override { return hit = 13; }
  int Reserved14() override { return hit = 14; }
  int Reserved15() override { return hit = 15; }
  int Reserved16() override { return hit = 16; }
  int Reserved17() override { return hit = 17; }
  int StartTask(const char*, const char*, int) override { return hit = 18; }
};

TEST(SwarmCore, SlotsKeepTheirNumbers) {
  SlotProbe probe;
  IP2PDownloadCore* core = &probe;
  void** table = *reinterpret_cast<void***>(core);
  for (int slot : {0, 1, 7, 8, 18}) {
    probe.hit = -1;
    // Every slot takes (this, pointer-sized arguments...) and returns int.
    using Fn = int (*)(IP2PDownloadCore*, void*, void*, int);
    reinterpret_cast<Fn>(table[slot])(core, nullptr, nullptr, 0);
    EXPECT_EQ(probe.hit, slot);
  }
}

std::string RandomData(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, 0);
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.ok());
    m_lib = dlopen(ORV_SWARM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_lib, nullptr) << dlerror();
    auto create = reinterpret_cast<PFN_GetP2PDownloadWithAppTypeByNew>(dlsym(m_lib, kGetP2PDownloadWithAppTypeByNew));
    m_delete = reinterpret_cast<PFN_DeleteP2PCore>(dlsym(m_lib, kDeleteP2PCore));
    ASSERT_TRUE(create && m_delete);
    m_core = create(5);
    ASSERT_NE(m_core, nullptr);
    P2P_CORE_CONFIG c{};
    c.wAppType = 5;
    c.wSize = sizeof c;
    snprintf(c.szCacheDir, sizeof c.szCacheDir, "%s", m_dir.file("cache").c_str());
    ASSERT_EQ(m_core->Init(&c), 0);
  }
  void TearDown() override {
    if (m_core) {
      m_core->Uninit();
      m_delete(m_core);
    }
    if (m_lib) dlclose(m_lib);
  }
  // Polls until the task is done or failed; the last status.
  P2P_TASK_STATUS Until(const std::string& url, int seconds) {
    P2P_TASK_STATUS s{};
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      memset(&s, 0, sizeof s);
      m_core->QueryTask(url.c_str(), &s);
      if (s.dwError || (s.dwTotalSize && s.dwDownloaded == s.dwTotalSize)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return s;
  }

  testbed::PlatformServer m_server;
  testbed::TempDir m_dir;
  void* m_lib = nullptr;
  PFN_DeleteP2PCore m_delete = nullptr;
  IP2PDownloadCore* m_core = nullptr;
};

TEST_F(Core, FetchesAFileInParallelRanges) {
  const std::string data = RandomData(2'500'001);
  ASSERT_TRUE(m_server.SetFile("/f.bin", data));
  const std::string url = m_server.url("download", "/f.bin");
  const std::string file = m_dir.file("f.bin");
  ASSERT_GE(m_core->StartTask(url.c_str(), file.c_str(), 10), 0);
  EXPECT_EQ(m_core->StartTask(url.c_str(), file.c_str(), 10), -1);  // already running
  const P2P_TASK_STATUS s = Until(url, 60);
  EXPECT_EQ(s.dwError, 0u);
  EXPECT_EQ(s.dwTotalSize, data.size());
  EXPECT_EQ(s.dwDownloaded, data.size());
  EXPECT_TRUE(m_dir.read("f.bin") == data);
  EXPECT_TRUE(fs::is_empty(m_dir.file("cache")));
  // Ranges that tile the file, every one answered 206.
  std::vector<std::pair<long long, long long>> ranges;
  for (const auto& r : m_server.Requests("/f.bin")) {
    long long a = -1, b = -1;
    ASSERT_EQ(sscanf(r["headers"]["Range"].asCString(), "bytes=%lld-%lld", &a, &b), 2);
    EXPECT_EQ(r["status"].asInt(), 206);
    ranges.push_back({a, b});
  }
  std::sort(ranges.begin(), ranges.end());
  ASSERT_GE(ranges.size(), 10u);
  EXPECT_EQ(ranges[0], std::make_pair(0LL, 0LL));  // the size probe
  long long next = 1;
  for (size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_EQ(ranges[i].first, next);
    next = ranges[i].second + 1;
  }
  EXPECT_EQ(next, static_cast<long long>(data.size()));
  // The same address again after it ended.
  ASSERT_GE(m_core->StartTask(url.c_str(), m_dir.file("g.bin").c_str(), 1), 0);
  EXPECT_EQ(Until(url, 60).dwError, 0u);
  EXPECT_TRUE(m_dir.read("g.bin") == data);
}

TEST_F(Core, FailuresAndStops) {
  // Unknown file: the task fails.
  const std::string missing = m_server.url("download", "/none.bin");
  ASSERT_GE(m_core->StartTask(missing.c_str(), m_dir.file("none").c_str(), 10), 0);
  EXPECT_EQ(Until(missing, 30).dwError, 1u);
  EXPECT_FALSE(fs::exists(m_dir.file("none")));
  // Not http, relative file, unknown task.
  EXPECT_EQ(m_core->StartTask("ftp://127.0.0.1/x", m_dir.file("x").c_str(), 10), -1);
  EXPECT_EQ(m_core->StartTask(missing.c_str(), "relative", 10), -1);
  P2P_TASK_STATUS s{};
  EXPECT_EQ(m_core->QueryTask("http://127.0.0.1:9/unknown", &s), -1);
  EXPECT_EQ(s.dwError, 1u);
  EXPECT_EQ(m_core->StopTask("http://127.0.0.1:9/unknown"), -1);

  // A slow task stopped: it ends at once, the file in place is left as it was.
  Json::Value slow;
  slow["rate"] = 50000;
  ASSERT_TRUE(m_server.SetFile("/slow.bin", RandomData(1 << 20), slow));
  const std::string url = m_server.url("download", "/slow.bin");
  m_dir.write("slow.bin", "before");
  ASSERT_GE(m_core->StartTask(url.c_str(), m_dir.file("slow.bin").c_str(), 4), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  memset(&s, 0, sizeof s);
  m_core->QueryTask(url.c_str(), &s);
  EXPECT_EQ(s.dwTotalSize, 1u << 20);
  EXPECT_GT(s.dwDownloaded, 0u);
  EXPECT_LT(s.dwDownloaded, 1u << 20);
  const auto t0 = Clock::now();
  EXPECT_EQ(m_core->StopTask(url.c_str()), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(m_dir.read("slow.bin"), "before");
  EXPECT_TRUE(fs::is_empty(m_dir.file("cache")));
}

TEST_F(Core, BadConfigurationsAreRefused) {
  auto create = reinterpret_cast<PFN_GetP2PDownloadWithAppTypeByNew>(dlsym(m_lib, kGetP2PDownloadWithAppTypeByNew));
  IP2PDownloadCore* core = create(5);
  P2P_CORE_CONFIG c{};
  c.wSize = 500;
  snprintf(c.szCacheDir, sizeof c.szCacheDir, "%s", m_dir.file("c2").c_str());
  EXPECT_EQ(core->Init(&c), -1);
  c.wSize = sizeof c;
  snprintf(c.szCacheDir, sizeof c.szCacheDir, "relative/cache");
  EXPECT_EQ(core->Init(&c), -1);
  memset(c.szCacheDir, 'a', sizeof c.szCacheDir);  // not terminated
  c.szCacheDir[0] = '/';
  EXPECT_EQ(core->Init(&c), -1);
  EXPECT_EQ(core->StartTask("http://127.0.0.1:9/x", m_dir.file("x").c_str(), 10), -1);  // not initialised
  m_delete(core);
}

TEST(SwarmModule, NeedsNoLibraryOfOursAndLoadsFromADescriptor) {
  std::string out;
  ASSERT_EQ(testbed::RunTool({"readelf", "-d", ORV_SWARM_MODULE}, &out), 0);
  EXPECT_EQ(out.find("RUNPATH"), std::string::npos) << out;
  EXPECT_EQ(out.find("RPATH"), std::string::npos) << out;
  const std::string bin = getenv("ORV_BIN_DIR") ? getenv("ORV_BIN_DIR") : "";
  for (size_t p = out.find("Shared library: ["); p != std::string::npos; p = out.find("Shared library: [", p + 1)) {
    const size_t a = p + 17, b = out.find(']', a);
    const std::string name = out.substr(a, b - a);
    EXPECT_FALSE(!bin.empty() && fs::exists(bin + "/" + name)) << name << " is one of ours";
  }
  // Loaded the way the installer loads it: from an open file, nothing beside it.
  testbed::TempDir alone;
  const std::string copy = alone.file("libSwarmapi.so");
  fs::copy_file(ORV_SWARM_MODULE, copy);
  const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* h = dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_NE(dlsym(h, kGetP2PDownloadWithAppTypeByNew), nullptr);
  EXPECT_NE(dlsym(h, kDeleteP2PCore), nullptr);
  dlclose(h);
  close(fd);
}

}  // namespace
