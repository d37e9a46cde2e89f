// Hardware information from fixture trees and from this machine, and the default video
// setting's decision table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/HardwareInfo.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/win/text.h"
#include "platform/window/window.h"
#include "testbed/common/TempDir.h"

namespace {

std::string Text(const WCHAR* s, size_t n) { return platform::Utf16ToUtf8(std::u16string_view(s, platform::WStrLen(s, n))); }

std::string BinDir() {
  const char* d = std::getenv("ORV_BIN_DIR");
  return d ? std::string(d) + "/" : std::string();
}

struct MachineTree {
  testbed::TempDir dir;
  platform::sysinfo::Roots roots;
  MachineTree() {
    roots.proc = dir.file("proc");
    roots.sys = dir.file("sys");
    roots.uname = platform::sysinfo::SystemName{"Linux", "6.1.0", "x86_64"};
    std::filesystem::create_directories(roots.proc);
    std::filesystem::create_directories(roots.sys + "/devices/system/cpu/cpu0/cpufreq");
  }
};

TEST(HardwareInfoQuery, FixtureMachine) {
  MachineTree m;
  std::string cpuinfo;
  for (int i = 0; i < 8; ++i)
    cpuinfo += "processor\t: " + std::to_string(i) +
               "\nmodel name\t: Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz\ncpu MHz\t\t: 800.000\nphysical id\t: 0\n"
               "core id\t\t: " + std::to_string(i % 4) + "\ncpu cores\t: 4\n\n";
  m.dir.write("proc/cpuinfo", cpuinfo);
  m.dir.write("proc/meminfo", "MemTotal:        8388608 kB\nMemFree:          123456 kB\n");
  m.dir.write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000\n");

  HARDWAREINFO h;
  std::memset(&h, 0x5A, sizeof h);
  ASSERT_EQ(QueryHardwareInfo(&h, m.roots, BinDir()), 0);
  EXPECT_EQ(Text(h.szCPUName, 256), "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz");
  EXPECT_EQ(h.dwMaxClockSpeed, 3400u);
  EXPECT_EQ(h.dwNumberOfCores, 4u);
  EXPECT_EQ(h.dwNumberOfLogicalProcessors, 8u);
  EXPECT_EQ(h.dwMemorySize, 8192u);
  EXPECT_EQ(h.dwAddressWidth, 64u);
  EXPECT_EQ(h.dwOSVersion, 0u);
  EXPECT_STREQ(OsVersionName(h.dwOSVersion), "Unknown");
  EXPECT_EQ(Text(h.szVideoAdapter, 256), "OrvLive Software Direct3D 9");
  EXPECT_EQ(h.dwScreenWidth, static_cast<DWORD>(platform::GetScreenWidth()));
  EXPECT_EQ(h.dwScreenHeight, static_cast<DWORD>(platform::GetScreenHeight()));
  EXPECT_GT(h.dwScreenWidth, 0u);  // the test command's X server

  // Without the Direct3D 9 library the adapter is empty and the call still succeeds.
  ASSERT_EQ(QueryHardwareInfo(&h, m.roots, m.dir.dir()), 0);
  EXPECT_EQ(h.szVideoAdapter[0], 0);
  EXPECT_EQ(h.dwMemorySize, 8192u);

  // Without a readable processor the call fails and the record stays zero.
  std::filesystem::remove(m.dir.file("proc/cpuinfo"));
  ASSERT_EQ(QueryHardwareInfo(&h, m.roots, BinDir()), -1);
  HARDWAREINFO zero{};
  EXPECT_EQ(std::memcmp(&h, &zero, sizeof h), 0);
}

TEST(HardwareInfoQuery, DefaultVideoDecisionTable) {
  struct {
    DWORD clock, cores, logical;
    int rate, res, quality;
  } rows[] = {
      {2400, 1, 2, 1, 1, 0},   {2800, 1, 1, 1, 1, 0},   {2400, 2, 4, 1, 1, 1},  {2400, 3, 3, 1, 1, 1},
      {3000, 1, 2, 1, 1, 1},   {2400, 4, 4, 2, 2, 1},   {3000, 2, 4, 2, 2, 1},  {2400, 4, 8, 2, 3, 1},
      {3000, 4, 4, 2, 3, 1},   {2400, 6, 12, 2, 4, 1},  {3000, 4, 8, 2, 4, 1},  {3199, 8, 16, 2, 4, 1},
      {3400, 4, 8, 2, 5, 1},   {3200, 4, 6, 2, 5, 1},   {2400, 5, 10, 2, 3, 1}, {2400, 5, 2, 2, 3, 1},
      {2400, 1, 4, 2, 3, 1},   {2400, 4, 5, 2, 3, 1},   {2801, 2, 6, 2, 3, 1},
  };
  for (auto& r : rows) {
    VideoProposal p = ProposeVideoSetting(r.clock, r.cores, r.logical);
    EXPECT_EQ(p.nFrameRate, r.rate) << r.clock << "/" << r.cores << "/" << r.logical;
    EXPECT_EQ(p.nResolution, r.res) << r.clock << "/" << r.cores << "/" << r.logical;
    EXPECT_EQ(p.nQuality, r.quality) << r.clock << "/" << r.cores << "/" << r.logical;
  }
  EXPECT_STREQ(ProposeVideoSetting(2400, 1, 2).szLog,
               "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:15fps, Resolution:360P, Quality:Low");
  EXPECT_STREQ(ProposeVideoSetting(2400, 5, 8).szLog,
               "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:5400P, Quality:Mid");
  EXPECT_STREQ(ProposeVideoSetting(3400, 4, 8).szLog,
               "GetDefaultVideoSetting CaptureMode:D3D, FrameRate:20fps, Resolution:1080P, Quality:Mid");
}

TEST(HardwareInfoEngine, ThisMachineAndTheProposalFromIt) {
  COrvLiveAdmin admin(nullptr);
  VIDEOSETTINGINFO v;
  std::memset(&v, 0x5A, sizeof v);
  EXPECT_EQ(admin.GetDefaultVideoSetting(nullptr), -7);
  // Before any hardware information: the fall-back row.
  ASSERT_EQ(admin.GetDefaultVideoSetting(&v), 0);
  EXPECT_EQ(v.FrameRate, 2);
  EXPECT_EQ(v.Resolution, 3);
  EXPECT_EQ(v.Quality, 1);
  EXPECT_EQ(v.CaptureMode, 0);
  EXPECT_EQ(v.BitrateUpType, 0);

  EXPECT_EQ(admin.GetHardwareInfo(nullptr), -7);
  HARDWAREINFO h{};
  ASSERT_EQ(admin.GetHardwareInfo(&h), 0);
  EXPECT_FALSE(Text(h.szCPUName, 256).empty());
  EXPECT_GE(h.dwNumberOfCores, 1u);
  EXPECT_LE(h.dwNumberOfCores, h.dwNumberOfLogicalProcessors);
  EXPECT_LE(h.dwNumberOfLogicalProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_CONF)));
  EXPECT_GT(h.dwMaxClockSpeed, 100u);
  EXPECT_LT(h.dwMaxClockSpeed, 10000u);
  const double mib = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1048576;
  EXPECT_NEAR(h.dwMemorySize, mib, mib * 0.01 + 1);
  EXPECT_EQ(h.dwAddressWidth, 64u);
  EXPECT_EQ(h.dwOSVersion, 0u);
  EXPECT_GT(h.dwScreenWidth, 0u);

  ASSERT_EQ(admin.GetDefaultVideoSetting(&v), 0);
  VideoProposal p = ProposeVideoSetting(h.dwMaxClockSpeed, h.dwNumberOfCores, h.dwNumberOfLogicalProcessors);
  EXPECT_EQ(v.FrameRate, p.nFrameRate);
  EXPECT_EQ(v.Resolution, p.nResolution);
  EXPECT_EQ(v.Quality, p.nQuality);
}

}  // namespace
