#include "outside/faultsend/FaultSend.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "platform/win/registry.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

namespace faultsend {

namespace {

constexpr size_t kStackBytes = 2048;
constexpr size_t kMapsBytes = 256 * 1024;
constexpr char kRegKeyPrefix[] = "SOFTWARE\\Halvern\\faultsend\\";

bool ParseHex(std::string_view s, uint64_t* v) {
  if (s.size() != static_cast<size_t>(kCrashHexDigits)) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), *v, 16);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ReadRemote(pid_t pid, uint64_t address, void* out, size_t size) {
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::string ReadSmallFile(const std::string& path, size_t cap) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  ssize_t n;
  while (out.size() < cap && (n = read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  if (out.size() > cap) out.resize(cap);
  return out;
}

std::string Hex(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

const char* SignalName(DWORD sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "?";
}

// Keeps a name usable as part of a file name.
std::string SafeName(const std::string& s) {
  std::string out;
  for (char c : s)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')
      out += c;
  if (out.empty() || out[0] == '.' || out.size() > 64) return "app";
  return out;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, BugInfo* info, std::string* error) {
  std::string_view bug, ext;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.rfind("/buginfo:", 0) == 0) bug = a.substr(9);
    else if (a.rfind("/extinfo:", 0) == 0) ext = a.substr(9);
  }
  if (bug.empty()) {
    *error = "no /buginfo argument";
    return false;
  }
  std::string_view parts[4];
  for (int i = 0; i < 4; ++i) {
    size_t colon = bug.find(':');
    if (i < 3 && colon == std::string_view::npos) {
      *error = "/buginfo needs four parts";
      return false;
    }
    parts[i] = i < 3 ? bug.substr(0, colon) : bug;
    if (i < 3) bug.remove_prefix(colon + 1);
  }
  uint64_t event = 0, process = 0, address = 0, pid = 0, extAddress = 0;
  auto pr = std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), pid, 10);
  if (!ParseHex(parts[0], &event) || !ParseHex(parts[1], &process) || !ParseHex(parts[2], &address) ||
      pr.ec != std::errc() || pr.ptr != parts[3].data() + parts[3].size() || (!ext.empty() && !ParseHex(ext, &extAddress))) {
    *error = "malformed /buginfo or /extinfo";
    return false;
  }
  if (event > 1023 || pid == 0 || pid > 0x3FFFFFFF || process != pid || address == 0) {
    *error = "/buginfo values out of range";
    return false;
  }
  info->eventFd = static_cast<int>(event);
  info->processHandle = static_cast<pid_t>(process);
  info->blockAddress = address;
  info->processId = static_cast<pid_t>(pid);
  info->extInfo = extAddress;
  return true;
}

bool CheckCrashBlock(const std::vector<BYTE>& bytes, pid_t pid, std::string texts[kCrashTextCount],
                     std::string* error) {
  if (bytes.size() < kCrashBlockFixedSize) {
    *error = "block too small";
    return false;
  }
  CRASH_BLOCK b;
  memcpy(&b, bytes.data(), sizeof(b));
  if (b.dwSize != bytes.size() || b.dwSize < kCrashBlockFixedSize || b.dwSize > kCrashBlockMaxSize) {
    *error = "block size " + std::to_string(b.dwSize) + " out of range";
    return false;
  }
  if (b.dwProcessId != static_cast<DWORD>(pid)) {
    *error = "block of another process";
    return false;
  }
  for (int i = 0; i < kCrashTextCount; ++i) {
    DWORD at = b.dwTextOffset[i];
    if (at < kCrashBlockFixedSize || at >= b.dwSize || (at & 1)) {
      *error = "text " + std::to_string(i + 1) + " outside the block";
      return false;
    }
    std::u16string text;
    bool ended = false;
    for (DWORD p = at; p + 1 < b.dwSize; p += 2) {
      char16_t c = static_cast<char16_t>(bytes[p] | (bytes[p + 1] << 8));
      if (c == 0) {
        ended = true;
        break;
      }
      text += c;
    }
    if (!ended) {
      *error = "text " + std::to_string(i + 1) + " not terminated";
      return false;
    }
    texts[i] = platform::Utf16ToUtf8(text);
  }
  return true;
}

bool ReadCrashData(const BugInfo& info, CrashData* data, std::string* error) {
  std::vector<BYTE> fixed(kCrashBlockFixedSize);
  if (!ReadRemote(info.processId, info.blockAddress, fixed.data(), fixed.size())) {
    *error = std::string("block not readable: ") + strerror(errno);
    return false;
  }
  DWORD size = 0;
  memcpy(&size, fixed.data(), sizeof(size));
  if (size < kCrashBlockFixedSize || size > kCrashBlockMaxSize) {
    *error = "block size " + std::to_string(size) + " out of range";
    return false;
  }
  data->block.assign(size, 0);
  if (!ReadRemote(info.processId, info.blockAddress, data->block.data(), size)) {
    *error = std::string("block not readable: ") + strerror(errno);
    return false;
  }
  if (!CheckCrashBlock(data->block, info.processId, data->texts, error)) return false;
  CRASH_BLOCK b;
  memcpy(&b, data->block.data(), sizeof(b));
  // Best effort from here: the stack at the crash, the threads and the memory map.
  if (b.X64.Tag == kCrashX64Tag && b.X64.StackPointer) {
    data->stackAddress = b.X64.StackPointer;
    data->stack.assign(kStackBytes, 0);
    if (!ReadRemote(info.processId, data->stackAddress, data->stack.data(), kStackBytes)) data->stack.clear();
  }
  const std::string proc = "/proc/" + std::to_string(info.processId);
  data->maps = ReadSmallFile(proc + "/maps", kMapsBytes);
  if (DIR* d = opendir((proc + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::string comm = ReadSmallFile(proc + "/task/" + e->d_name + "/comm", 64);
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      data->threads.push_back(std::string(e->d_name) + " " + comm);
    }
    closedir(d);
  }
  return true;
}

bool SignalEvent(int fd) {
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  const char one = 1;
  bool ok = write(fd, &one, 1) == 1;
  close(fd);
  return ok;
}

ReporterSettings ReadReporterSettings(const std::string& appId) {
  ReporterSettings s;
  const std::string key = kRegKeyPrefix + appId;
  platform::RegGetString(platform::HKEY_CURRENT_USER, key, "InstallDir", &s.installDir);
  platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExcDir", &s.excDir);
  platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExtRptFile", &s.extRptFile);
  return s;
}

std::string ReportFolder(const ReporterSettings& settings, const std::string& fallback) {
  std::string base = !settings.installDir.empty() && settings.installDir[0] == '/' ? settings.installDir : fallback;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/crashreport";
}

std::string ReadExtraReport(const ReporterSettings& settings, size_t maxBytes) {
  const std::string& file = settings.extRptFile;
  if (file.empty() || file[0] != '/' || file.find("/../") != std::string::npos) return std::string();
  if (!settings.installDir.empty() && !settings.excDir.empty()) {
    std::string excluded = settings.installDir + "/" + settings.excDir + "/";
    if (file.rfind(excluded, 0) == 0) return std::string();
  }
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string();
  struct stat st{};
  std::string out;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t from = st.st_size > static_cast<off_t>(maxBytes) ? st.st_size - static_cast<off_t>(maxBytes) : 0;
    out.resize(static_cast<size_t>(st.st_size - from));
    ssize_t n = pread(fd, out.data(), out.size(), from);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  close(fd);
  return out;
}

std::string FormatReport(const CrashData& data, const ReporterSettings& settings, const std::string& extra) {
  CRASH_BLOCK b;
  memcpy(&b, data.block.data(), sizeof(b));
  const CRASH_EXCEPTION_RECORD& er = b.ExceptionRecord;
  const bool x64 = b.X64.Tag == kCrashX64Tag;
  std::string r = "[Crash]\n";
  auto line = [&r](const char* key, const std::string& value) { r += std::string(key) + "=" + value + "\n"; };
  line("AppId", data.texts[0]);
  line("DisplayName", data.texts[1]);
  line("Program", data.texts[2]);
  line("Version", std::to_string(b.wVersion[0]) + "." + std::to_string(b.wVersion[1]) + "." +
                      std::to_string(b.wVersion[2]));
  line("Language", std::to_string(b.dwLanguageId));
  line("ProcessId", std::to_string(b.dwProcessId));
  line("ArmingThread", std::to_string(b.dwArmThreadId));
  line("CrashingThread", std::to_string(b.dwCrashThreadId));
  line("Signal", std::to_string(er.ExceptionInformation[0]) + " " + SignalName(er.ExceptionInformation[0]));
  line("SignalCode", std::to_string(static_cast<int>(er.ExceptionInformation[1])));
  char code[16];
  snprintf(code, sizeof(code), "0x%08X", er.ExceptionCode);
  line("ExceptionCode", code);
  line("FaultAddress", Hex(x64 ? b.X64.FaultAddress : er.ExceptionInformation[2]));
  line("StackOverflow", b.dwStackLimit || (x64 && b.X64.StackLimit) ? "1" : "0");
  if (x64) {
    line("StackBase", Hex(b.X64.StackBase));
    line("StackLimit", Hex(b.X64.StackLimit));
  }
  line("Value", std::to_string(b.dwValue));
  char when[32];
  time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S UTC", &utc);
  line("Time", when);
  if (b.Context.ContextFlags == kCrashContextAmd64) {
    static const char* names[23] = {"r8",  "r9",  "r10", "r11",    "r12", "r13", "r14",     "r15",
                                    "rdi", "rsi", "rbp", "rbx",    "rdx", "rax", "rcx",     "rsp",
                                    "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    r += "[Registers]\n";
    for (int i = 0; i < 23; ++i) line(names[i], Hex(b.Context.Gregs[i]));
  }
  r += "[Threads]\n";
  for (const auto& t : data.threads) r += t + "\n";
  if (!data.stack.empty()) {
    r += "[Stack]\n";
    for (size_t at = 0; at < data.stack.size(); at += 16) {
      char row[80];
      int n = snprintf(row, sizeof(row), "%016llx:", static_cast<unsigned long long>(data.stackAddress + at));
      for (size_t i = at; i < at + 16 && i < data.stack.size(); ++i)
        n += snprintf(row + n, sizeof(row) - n, " %02x", data.stack[i]);
      r += row;
      r += "\n";
    }
  }
  r += "[Maps]\n" + data.maps;
  if (!data.maps.empty() && data.maps.back() != '\n') r += "\n";
  r += "[ExtRptFile]\n";
  line("Path", settings.extRptFile);
  r += extra;
  if (!extra.empty() && extra.back() != '\n') r += "\n";
  return r;
}

bool WriteReport(const std::string& folder, const CrashData& data, const std::string& text, std::string* path,
                 std::string* error) {
  std::string parent = folder.substr(0, folder.rfind('/'));
  const int dir = parent.empty() ? -1 : platform::OpenPrivateDir(folder, true);
  if (dir < 0) {
    *error = "report folder " + folder + " not usable";
    return false;
  }
  CRASH_BLOCK b;
  memcpy(&b, data.block.data(), sizeof(b));
  char when[32];
  time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  strftime(when, sizeof(when), "%Y%m%d-%H%M%S", &utc);
  const std::string name = SafeName(data.texts[0]) + "_" + std::to_string(b.dwProcessId) + "_" + when;
  const std::string base = folder + "/" + name;
  // The raw block first: a visible report always has its block beside it.
  const bool ok =
      platform::WriteFileAtomicAt(dir, name + ".blk", std::string(data.block.begin(), data.block.end()), 0600) &&
      platform::WriteFileAtomicAt(dir, name + ".txt", text, 0600);
  close(dir);
  if (!ok) {
    *error = "report " + base + ".txt not written";
    return false;
  }
  *path = base + ".txt";
  return true;
}

bool BecomeOwner(uid_t uid, gid_t gid, std::string* error) {
  if (geteuid() == uid && getuid() == uid && getegid() == gid && getgid() == gid) return true;
  if (geteuid() != 0) {
    *error = "the crashed process belongs to user " + std::to_string(uid);
    return false;
  }
  if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0 ||
      geteuid() != uid || getegid() != gid) {
    *error = std::string("cannot take on the crashed process's user: ") + strerror(errno);
    return false;
  }
  return true;
}

int Run(int argc, const char* const* argv) { return Serve(argc, argv, getppid()); }

int Serve(int argc, const char* const* argv, pid_t parent) {
  BugInfo info;
  std::string error;
  if (!ParseCommandLine(argc, argv, &info, &error)) {
    fprintf(stderr, "faultsend: %s\n", error.c_str());
    return 1;
  }
  // Only the process that started the reporter is served: a block handed over by any other
  // process is not read, and its event is left alone.
  if (info.processId != parent) {
    fprintf(stderr, "faultsend: process %d did not start the reporter\n", static_cast<int>(info.processId));
    return 4;
  }
  CrashData data;
  uid_t uid = 0;
  gid_t gid = 0;
  const bool owned = platform::ProcessIds(info.processId, &uid, &gid);
  bool read = owned && ReadCrashData(info, &data, &error);
  if (!owned) error = "the crashed process's owner is unknown";
  // The crashed process waits for this (bounded) before it ends.
  SignalEvent(info.eventFd);
  if (!read) {
    fprintf(stderr, "faultsend: %s\n", error.c_str());
    return 2;
  }
  // Every file from here on is touched as the crashed process's owner.
  if (!BecomeOwner(uid, gid, &error)) {
    fprintf(stderr, "faultsend: %s\n", error.c_str());
    return 3;
  }
  ReporterSettings settings = ReadReporterSettings(data.texts[0]);
  std::string fallback = data.texts[2].substr(0, data.texts[2].rfind('/'));
  if (fallback.empty() || fallback[0] != '/') fallback = platform::GetProgramFolder();
  std::string extra = ReadExtraReport(settings, 64 * 1024);
  std::string path;
  if (!WriteReport(ReportFolder(settings, fallback), data, FormatReport(data, settings, extra), &path, &error)) {
    fprintf(stderr, "faultsend: %s\n", error.c_str());
    return 3;
  }
  fprintf(stderr, "faultsend: report %s\n", path.c_str());
  return 0;
}

}  // namespace faultsend
