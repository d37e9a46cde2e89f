#include "platform/sysinfo/sysinfo.h"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace platform::sysinfo {
namespace {

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Leading unsigned decimal of a text; false when it has none.
bool ParseUnsigned(const std::string& s, uint64_t* v) {
  std::string t = Trim(s);
  auto r = std::from_chars(t.data(), t.data() + t.size(), *v);
  return r.ec == std::errc() && r.ptr != t.data();
}

// cpuinfo as blocks of key/value pairs, one block per logical processor.
using Block = std::map<std::string, std::string>;
std::vector<Block> ParseCpuinfo(const std::string& text) {
  std::vector<Block> blocks;
  Block cur;
  std::istringstream in(text);
  std::string line;
  auto flush = [&] {
    if (!cur.empty()) blocks.push_back(std::move(cur));
    cur.clear();
  };
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (Trim(line).empty()) {
      flush();
      continue;
    }
    if (colon == std::string::npos) continue;
    std::string key = Trim(line.substr(0, colon));
    if (key == "processor" && cur.count("processor")) flush();
    cur[key] = Trim(line.substr(colon + 1));
  }
  flush();
  return blocks;
}

const std::string* Find(const Block& b, const char* key) {
  auto it = b.find(key);
  return it == b.end() ? nullptr : &it->second;
}

}  // namespace

uint32_t AddressWidthOf(const std::string& m) {
  static const char* k64[] = {"x86_64", "amd64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64", "mips64", "loongarch64"};
  for (const char* n : k64)
    if (m == n) return 64;
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return 32;  // i386..i686
  if (m.rfind("arm", 0) == 0 || m == "ppc" || m == "mips" || m == "riscv32") return 32;
  return 0;
}

SystemName ReadSystemName(const Roots& roots) {
  if (roots.uname) return *roots.uname;
  SystemName n;
  struct utsname u {};
  if (uname(&u) == 0) {
    n.sysname = u.sysname;
    n.release = u.release;
    n.machine = u.machine;
  }
  return n;
}

bool ReadProcessorInfo(const Roots& roots, ProcessorInfo* info, std::string* error) {
  *info = ProcessorInfo{};
  std::string text;
  if (!ReadFile(roots.proc + "/cpuinfo", &text)) {
    if (error) *error = "cannot read " + roots.proc + "/cpuinfo";
    return false;
  }
  std::vector<Block> all = ParseCpuinfo(text);
  std::vector<const Block*> cpus;
  for (const Block& b : all)
    if (Find(b, "processor")) cpus.push_back(&b);
  if (cpus.empty()) {
    if (error) *error = "no processor in " + roots.proc + "/cpuinfo";
    return false;
  }
  const Block& first = *cpus.front();
  for (const char* key : {"model name", "Processor", "cpu model", "Hardware"}) {
    if (const std::string* v = Find(first, key); v && !v->empty()) {
      info->name = *v;
      break;
    }
  }

  // The first package: the processors that share the first one's physical id.
  const std::string* pkg = Find(first, "physical id");
  std::set<std::string> coreIds;
  uint32_t logical = 0;
  for (const Block* b : cpus) {
    const std::string* p = Find(*b, "physical id");
    if (pkg && (!p || *p != *pkg)) continue;
    ++logical;
    if (const std::string* c = Find(*b, "core id")) coreIds.insert(*c);
  }
  info->logical = logical;
  uint64_t v = 0;
  if (!coreIds.empty()) {
    info->cores = static_cast<uint32_t>(coreIds.size());
  } else if (const std::string* c = Find(first, "cpu cores"); c && ParseUnsigned(*c, &v) && v > 0) {
    info->cores = static_cast<uint32_t>(v);
  } else {
    info->cores = logical;  // no topology given: one core per logical processor
  }

  // Clock: the highest frequency the first processor may run at, else its current one.
  std::string cpuId = "0";
  if (const std::string* id = Find(first, "processor")) cpuId = *id;
  std::string freq;
  if (ReadFile(roots.sys + "/devices/system/cpu/cpu" + cpuId + "/cpufreq/cpuinfo_max_freq", &freq) &&
      ParseUnsigned(freq, &v) && v > 0) {
    info->maxClockMHz = static_cast<uint32_t>(v / 1000);
  } else if (const std::string* mhz = Find(first, "cpu MHz")) {
    double d = std::strtod(mhz->c_str(), nullptr);
    if (d > 0) info->maxClockMHz = static_cast<uint32_t>(std::lround(d));
  }

  info->addressWidth = AddressWidthOf(ReadSystemName(roots).machine);
  return true;
}

uint64_t ReadPhysicalMemoryBytes(const Roots& roots) {
  std::string text;
  if (!ReadFile(roots.proc + "/meminfo", &text)) return 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    uint64_t kb = 0;
    if (!ParseUnsigned(line.substr(9), &kb)) return 0;
    return kb * 1024;
  }
  return 0;
}

}  // namespace platform::sysinfo
