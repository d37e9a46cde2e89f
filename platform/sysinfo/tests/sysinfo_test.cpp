#include "platform/sysinfo/sysinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testbed/common/TempDir.h"

namespace {

using platform::sysinfo::ProcessorInfo;
using platform::sysinfo::Roots;
using platform::sysinfo::SystemName;

// One logical processor of an x86 cpuinfo.
std::string X86Cpu(int proc, int pkg, int core, const char* mhz = "2394.454") {
  return "processor\t: " + std::to_string(proc) +
         "\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz\n"
         "cpu MHz\t\t: " + std::string(mhz) + "\nphysical id\t: " + std::to_string(pkg) +
         "\nsiblings\t: 4\ncore id\t\t: " + std::to_string(core) + "\ncpu cores\t: 2\n\n";
}

struct Fixture {
  testbed::TempDir dir;
  Roots roots;
  Fixture() {
    roots.proc = dir.file("proc");
    roots.sys = dir.file("sys");
    std::filesystem::create_directories(roots.proc);
    std::filesystem::create_directories(roots.sys);
    roots.uname = SystemName{"Linux", "6.1.0-18-amd64", "x86_64"};
  }
  void Put(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(rel)).parent_path());
    dir.write(rel, text);
  }
};

TEST(SysinfoProcessor, FirstPackageOfATwoPackageMachineWithCpufreq) {
  Fixture f;
  // Two packages, two cores each with two threads: the first package has 2 cores, 4 threads.
  std::string text;
  int p = 0;
  for (int pkg = 0; pkg < 2; ++pkg)
    for (int t = 0; t < 2; ++t)
      for (int core = 0; core < 2; ++core) text += X86Cpu(p++, pkg, core);
  f.Put("proc/cpuinfo", text);
  f.Put("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3700000\n");
  ProcessorInfo info;
  std::string error;
  ASSERT_TRUE(ReadProcessorInfo(f.roots, &info, &error)) << error;
  EXPECT_EQ(info.name, "Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz");
  EXPECT_EQ(info.maxClockMHz, 3700u);
  EXPECT_EQ(info.cores, 2u);
  EXPECT_EQ(info.logical, 4u);
  EXPECT_EQ(info.addressWidth, 64u);
}

TEST(SysinfoProcessor, ClockFallsBackToCpuMHzAndTopologyToCounts) {
  Fixture f;
  // cpufreq absent: "cpu MHz" rounded. A second case without any topology fields.
  f.Put("proc/cpuinfo", X86Cpu(0, 0, 0, "2799.6") + X86Cpu(1, 0, 1, "1200.0"));
  ProcessorInfo info;
  ASSERT_TRUE(ReadProcessorInfo(f.roots, &info));
  EXPECT_EQ(info.maxClockMHz, 2800u);
  EXPECT_EQ(info.cores, 2u);
  EXPECT_EQ(info.logical, 2u);

  f.Put("proc/cpuinfo",
        "processor\t: 0\nBogoMIPS\t: 108.00\n\nprocessor\t: 1\nBogoMIPS\t: 108.00\n\n"
        "processor\t: 2\n\nprocessor\t: 3\n\nHardware\t: BCM2835\n");
  f.roots.uname = SystemName{"Linux", "6.1.21-v7+", "armv7l"};
  ASSERT_TRUE(ReadProcessorInfo(f.roots, &info));
  EXPECT_EQ(info.cores, 4u);
  EXPECT_EQ(info.logical, 4u);
  EXPECT_EQ(info.maxClockMHz, 0u);
  EXPECT_EQ(info.addressWidth, 32u);
}

TEST(SysinfoProcessor, MissingOrEmptyCpuinfoIsAnError) {
  Fixture f;
  ProcessorInfo info;
  std::string error;
  EXPECT_FALSE(ReadProcessorInfo(f.roots, &info, &error));
  EXPECT_NE(error.find("cpuinfo"), std::string::npos);
  f.Put("proc/cpuinfo", "\n\n");
  EXPECT_FALSE(ReadProcessorInfo(f.roots, &info, &error));
  EXPECT_EQ(info.logical, 0u);
}

TEST(SysinfoMemory, MemTotalInBytes) {
  Fixture f;
  EXPECT_EQ(ReadPhysicalMemoryBytes(f.roots), 0u);
  f.Put("proc/meminfo", "MemFree:         1234 kB\nMemTotal:        8388608 kB\n");
  EXPECT_EQ(ReadPhysicalMemoryBytes(f.roots), 8ull << 30);
}

TEST(SysinfoSystem, AddressWidths) {
  struct {
    const char* machine;
    uint32_t bits;
  } cases[] = {{"x86_64", 64}, {"aarch64", 64}, {"i686", 32}, {"i386", 32}, {"armv7l", 32}, {"", 0}, {"weird", 0}};
  for (auto& c : cases) EXPECT_EQ(platform::sysinfo::AddressWidthOf(c.machine), c.bits) << c.machine;
}

TEST(SysinfoLive, ThisMachineIsPlausible) {
  Roots live;
  ProcessorInfo info;
  std::string error;
  ASSERT_TRUE(ReadProcessorInfo(live, &info, &error)) << error;
  long online = sysconf(_SC_NPROCESSORS_CONF);
  EXPECT_GE(info.logical, 1u);
  EXPECT_LE(info.logical, static_cast<uint32_t>(online));
  EXPECT_GE(info.cores, 1u);
  EXPECT_LE(info.cores, info.logical);
  EXPECT_EQ(info.addressWidth, sizeof(void*) * 8);
  uint64_t mem = ReadPhysicalMemoryBytes(live);
  uint64_t pages = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  EXPECT_GT(mem, 64ull << 20);
  EXPECT_NEAR(static_cast<double>(mem), static_cast<double>(pages), pages * 0.01);
  EXPECT_EQ(ReadSystemName(live).sysname, "Linux");
}

}  // namespace
