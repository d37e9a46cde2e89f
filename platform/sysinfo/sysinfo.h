// Machine information from the kernel's files: processor (/proc/cpuinfo, cpufreq under
// /sys/devices/system/cpu), physical memory (/proc/meminfo) and the running system (uname).
// Every reader takes the roots it reads from, so tests run on fixture trees.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform::sysinfo {

// The running system as uname reports it.
struct SystemName {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string machine;  // "x86_64"
};

// Where the readers look. Defaults are the live system; tests point them at a fixture tree
// and give the system name.
struct Roots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::string dev = "/dev";                 // block device nodes (disk identity)
  std::string udevData = "/run/udev/data";  // udev's database of device properties
  std::optional<SystemName> uname;  // empty: uname(2)
};

struct ProcessorInfo {
  std::string name;           // "model name" (else "Processor", "cpu model", "Hardware")
  uint32_t maxClockMHz = 0;   // cpufreq cpuinfo_max_freq of the first processor, else its "cpu MHz"
  uint32_t cores = 0;         // physical cores of the first package
  uint32_t logical = 0;       // logical processors of the first package
  uint32_t addressWidth = 0;  // 64 or 32: the width of the running system
};

// The first processor package. False with a reason when cpuinfo cannot be read or lists no
// processor.
bool ReadProcessorInfo(const Roots& roots, ProcessorInfo* info, std::string* error = nullptr);

// Total physical memory in bytes (MemTotal); 0 when unknown.
uint64_t ReadPhysicalMemoryBytes(const Roots& roots);

// The running system's name (roots.uname when given).
SystemName ReadSystemName(const Roots& roots);

// Address width in bits of a machine name ("x86_64" 64, "i686" 32); 0 when unknown.
uint32_t AddressWidthOf(const std::string& machine);

}  // namespace platform::sysinfo
