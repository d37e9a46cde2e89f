#include "app/core/CrashReport.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/log/AppLog.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"

extern char** environ;

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kMaxTextUnits = 4096;
constexpr uintptr_t kOverflowSlack = 64 * 1024;     // stack pointer this close to the bottom
constexpr uintptr_t kGuardGap = (1u << 20) + kOverflowSlack;  // fault this far below the bottom

// Everything the handler needs, prepared at arming; the handler allocates nothing.
struct CrashState {
  std::atomic<bool> armed{false};
  std::atomic<pid_t> owner{0};
  std::atomic<DWORD> waitMs{kCrashReporterWaitMs};
  std::atomic<CrashCallback> before{nullptr};
  std::atomic<CrashCallback> after{nullptr};
  CRASH_BLOCK* block = nullptr;
  pid_t pid = 0;
  int stopSignal = 0;
  char reporterPath[4096] = {};
  char taskDir[64] = {};
  char arg0[sizeof(kCrashReporterName)] = {};
  char arg1[128] = {};
  char arg2[64] = {};
  char* argv[4] = {};
  void* pointers[2] = {};  // the crash's {siginfo_t*, ucontext_t*}
};
CrashState g_crash;

DWORD Low32(uint64_t v) { return static_cast<DWORD>(v & 0xFFFFFFFFu); }

DWORD WindowsCode(int sig, int code, bool overflow) {
  switch (sig) {
    case SIGSEGV: return overflow ? 0xC00000FDu : 0xC0000005u;
    case SIGBUS: return 0xC0000006u;
    case SIGILL: return 0xC000001Du;
    case SIGFPE:
      if (code == FPE_INTDIV) return 0xC0000094u;
      if (code == FPE_INTOVF) return 0xC0000095u;
      return 0xC0000090u;
    case SIGABRT: return 0x40000015u;
  }
  return 0xC0000005u;
}

void CrashSignalHandler(int sig, siginfo_t* info, void* context) {
  CrashExceptionFilter(sig, info, static_cast<ucontext_t*>(context), 0);
}

// Stopped threads sleep here until the process ends (every signal blocked by the handler's mask).
void StopSignalHandler(int, siginfo_t*, void*) {
  for (;;) pause();
}

long long MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Until the reporter writes to the event or ends (end of file), at most ms.
void WaitForReporter(int fd, DWORD ms) {
  const long long end = MonotonicMs() + ms;
  for (;;) {
    long long left = end - MonotonicMs();
    if (left <= 0) return;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r != 0 && !(r < 0 && errno == EINTR)) return;
  }
}

// In the child of vfork: only system calls, then execve or _exit.
[[noreturn]] void ExecReporter(int eventFd) {
  if (eventFd == kCrashEventFd) {
    fcntl(eventFd, F_SETFD, 0);
  } else if (dup2(eventFd, kCrashEventFd) < 0) {
    _exit(127);
  }
  if (syscall(SYS_close_range, kCrashEventFd + 1, ~0u, 0) != 0)
    for (int fd = kCrashEventFd + 1; fd < 4096; ++fd) close(fd);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int s : kCrashSignals) sigaction(s, &dfl, nullptr);
  sigaction(g_crash.stopSignal, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(g_crash.reporterPath, g_crash.argv, environ);
  _exit(127);
}

void AppendDecimal(char* out, size_t n, const char* prefix, long value, const char* suffix) {
  snprintf(out, n, "%s%ld%s", prefix, value, suffix);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::vector<BYTE> BuildCrashBlock(const std::string& appId, const std::string& displayName,
                                  const std::string& exePath, const std::string& extraText, WORD versionPart1,
                                  WORD versionPart2, WORD versionPart3, BYTE flag1, BYTE flag2, DWORD languageId,
                                  DWORD value, intptr_t moduleAddress) {
  const std::u16string texts[kCrashTextCount] = {platform::Utf8ToUtf16(appId), platform::Utf8ToUtf16(displayName),
                                                 platform::Utf8ToUtf16(exePath), platform::Utf8ToUtf16(extraText),
                                                 platform::Utf8ToUtf16(exePath)};
  size_t size = kCrashBlockFixedSize;
  for (const auto& t : texts) {
    if (t.size() > kMaxTextUnits) return {};
    size += (t.size() + 1) * sizeof(WCHAR);
  }
  std::vector<BYTE> bytes(size, 0);
  CRASH_BLOCK b{};
  b.dwSize = static_cast<DWORD>(size);
  b.dwProcessId = static_cast<DWORD>(getpid());
  b.dwArmThreadId = static_cast<DWORD>(gettid());
  b.dwProcessEnvBlock = Low32(reinterpret_cast<uintptr_t>(environ));
  b.dwLanguageId = languageId;
  if (moduleAddress != -1) {
    std::u16string module = platform::Utf8ToUtf16(platform::GetModulePath(reinterpret_cast<const void*>(moduleAddress)));
    platform::WStrCopy(b.szModule, 260, module);
  }
  b.dwNoModuleOffset = 1;
  b.X64.Tag = kCrashX64Tag;
  b.X64.ProcessEnvBlock = reinterpret_cast<uintptr_t>(environ);
  b.wVersion[0] = versionPart1;
  b.wVersion[1] = versionPart2;
  b.wVersion[2] = versionPart3;
  b.bFlag1 = flag1;
  b.bFlag2 = flag2;
  b.dwValue = value;
  size_t at = kCrashBlockFixedSize;
  for (int i = 0; i < kCrashTextCount; ++i) {
    b.dwTextOffset[i] = static_cast<DWORD>(at);
    memcpy(bytes.data() + at, texts[i].data(), texts[i].size() * sizeof(WCHAR));
    at += (texts[i].size() + 1) * sizeof(WCHAR);
  }
  memcpy(bytes.data(), &b, sizeof(b));
  return bytes;
}

bool InstallCrashHandler(const std::string& appId, const std::string& displayName, const std::string& exePath,
                         const std::string& extraText, WORD versionPart1, WORD versionPart2, WORD versionPart3,
                         BYTE flag1, BYTE flag2, DWORD languageId, DWORD value, intptr_t moduleAddress) {
  if (g_crash.armed.load() || exePath.empty() || exePath[0] != '/') return false;
  std::string reporter = FolderOf(exePath);
  reporter += reporter == "/" ? kCrashReporterName : std::string("/") + kCrashReporterName;
  if (reporter.size() >= sizeof(g_crash.reporterPath)) return false;
  std::vector<BYTE> bytes = BuildCrashBlock(appId, displayName, exePath, extraText, versionPart1, versionPart2,
                                            versionPart3, flag1, flag2, languageId, value, moduleAddress);
  if (bytes.empty()) return false;
  // Allocated once and never freed: the reporter reads it from this process.
  auto* block = reinterpret_cast<CRASH_BLOCK*>(new BYTE[bytes.size()]);
  memcpy(block, bytes.data(), bytes.size());
  block->X64.BlockAddress = reinterpret_cast<uintptr_t>(block);
  g_crash.block = block;
  g_crash.pid = getpid();
  g_crash.stopSignal = SIGRTMIN + 7;
  memcpy(g_crash.reporterPath, reporter.c_str(), reporter.size() + 1);
  AppendDecimal(g_crash.taskDir, sizeof(g_crash.taskDir), "/proc/", g_crash.pid, "/task");
  memcpy(g_crash.arg0, kCrashReporterName, sizeof(kCrashReporterName));
  snprintf(g_crash.arg1, sizeof(g_crash.arg1), "/buginfo:%016llX:%016llX:%016llX:%lu",
           static_cast<unsigned long long>(kCrashEventFd), static_cast<unsigned long long>(g_crash.pid),
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)),
           static_cast<unsigned long>(g_crash.pid));
  snprintf(g_crash.arg2, sizeof(g_crash.arg2), "/extinfo:%016llX", 0ull);
  g_crash.argv[0] = g_crash.arg0;
  g_crash.argv[1] = g_crash.arg1;
  g_crash.argv[2] = g_crash.arg2;
  g_crash.argv[3] = nullptr;

  ArmThreadCrashStack();
  struct sigaction stop{};
  stop.sa_sigaction = StopSignalHandler;
  stop.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigfillset(&stop.sa_mask);
  sigaction(g_crash.stopSignal, &stop, nullptr);
  // Crash signals stay deliverable inside the handler (SA_NODEFER, not in the mask), so a crash
  // while reporting re-enters it and ends the process at once.
  struct sigaction crash{};
  crash.sa_sigaction = CrashSignalHandler;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigfillset(&crash.sa_mask);
  for (int s : kCrashSignals) sigdelset(&crash.sa_mask, s);
  for (int s : kCrashSignals) sigaction(s, &crash, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int s : kCrashSignals) sigaddset(&unblock, s);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  g_crash.armed.store(true);
  return true;
}

const CRASH_BLOCK* GetCrashBlock() { return g_crash.armed.load() ? g_crash.block : nullptr; }

void SetCrashCallbacks(CrashCallback beforeReport, CrashCallback afterReport) {
  g_crash.before.store(beforeReport);
  g_crash.after.store(afterReport);
}

void SetCrashReporterWait(DWORD ms) { g_crash.waitMs.store(ms); }

void SuspendOtherThreads(pid_t processId) {
  const pid_t self = gettid();
  int fd = open(g_crash.taskDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct Dirent64 {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buf[4096];
  // Twice: a thread being started during the first pass is caught by the second.
  for (int pass = 0; pass < 2; ++pass) {
    lseek(fd, 0, SEEK_SET);
    long n;
    while ((n = syscall(SYS_getdents64, fd, buf, sizeof(buf))) > 0) {
      for (long at = 0; at < n;) {
        const auto* d = reinterpret_cast<const Dirent64*>(buf + at);
        at += d->reclen;
        pid_t tid = 0;
        const char* c = d->name;
        if (*c < '0' || *c > '9') continue;
        for (; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
        if (tid != self) syscall(SYS_tgkill, processId, tid, g_crash.stopSignal);
      }
    }
  }
  close(fd);
}

void CrashExceptionFilter(int sig, siginfo_t* info, ucontext_t* context, DWORD value) {
  const pid_t tid = gettid();
  pid_t expected = 0;
  if (!g_crash.owner.compare_exchange_strong(expected, tid)) {
    if (expected == tid) _exit(kCrashExitCode);  // a crash while reporting
    for (;;) pause();                            // another thread reports; the process ends with it
  }
  SuspendOtherThreads(g_crash.pid);

  CRASH_BLOCK* b = g_crash.block;
  const mcontext_t& mc = context->uc_mcontext;
  const uint64_t rip = static_cast<uint64_t>(mc.gregs[REG_RIP]);
  const uint64_t rsp = static_cast<uint64_t>(mc.gregs[REG_RSP]);
  const uint64_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  uintptr_t low = 0, high = 0;
  CrashThreadStackBounds(&low, &high);
  const bool overflow = sig == SIGSEGV && low > kGuardGap && rsp < low + kOverflowSlack && addr + kGuardGap >= low &&
                        addr < low + kOverflowSlack;
  const uint64_t teb = static_cast<uint64_t>(pthread_self());
  g_crash.pointers[0] = info;
  g_crash.pointers[1] = context;

  b->dwCrashThreadId = static_cast<DWORD>(tid);
  b->dwThreadEnvBlock = Low32(teb);
  b->dwExceptionPointers = Low32(reinterpret_cast<uintptr_t>(g_crash.pointers));
  if (overflow) {
    b->dwStackBase = Low32(high);
    b->dwStackLimit = Low32(low);
    b->X64.StackBase = high;
    b->X64.StackLimit = low;
  }
  CRASH_EXCEPTION_RECORD& er = b->ExceptionRecord;
  er.ExceptionCode = WindowsCode(sig, info->si_code, overflow);
  er.ExceptionFlags = 1;
  er.ExceptionRecord = 0;
  er.ExceptionAddress = Low32(rip);
  er.NumberParameters = 4;
  er.ExceptionInformation[0] = static_cast<DWORD>(sig);
  er.ExceptionInformation[1] = static_cast<DWORD>(info->si_code);
  er.ExceptionInformation[2] = Low32(addr);
  er.ExceptionInformation[3] = static_cast<DWORD>(addr >> 32);
  CRASH_CONTEXT_X64& cx = b->Context;
  cx.ContextFlags = kCrashContextAmd64;
  for (int i = 0; i < NGREG && i < 23; ++i) cx.Gregs[i] = static_cast<uint64_t>(mc.gregs[i]);
  if (mc.fpregs) memcpy(cx.FxSave, mc.fpregs, sizeof(cx.FxSave));
  b->X64.ThreadEnvBlock = teb;
  b->X64.ExceptionPointers = reinterpret_cast<uintptr_t>(g_crash.pointers);
  b->X64.FaultAddress = addr;
  b->X64.InstructionPointer = rip;
  b->X64.StackPointer = rsp;
  b->dwValue = value;

  if (CrashCallback before = g_crash.before.load()) before();

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    // The reporter, a child of this process, may read its memory.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(g_crash.pid), 0, 0, 0);
    pid_t child = vfork();
    if (child == 0) ExecReporter(fds[1]);
    close(fds[1]);
    if (child > 0) WaitForReporter(fds[0], g_crash.waitMs.load());
    close(fds[0]);
  }
  if (CrashCallback after = g_crash.after.load()) after();
  _exit(kCrashExitCode);
}

bool CrashReportSetRegValue(const std::string& appId, const std::string& installDir, const std::string& excDir) {
  platform::RegistryEdit edit;
  if (!edit.Open(platform::HKEY_CURRENT_USER)) return false;
  const std::string key = kCrashRegKeyPrefix + appId;
  std::string dir = installDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  edit.CreateKey(key);
  edit.SetString(key, "InstallDir", dir);
  if (excDir.empty())
    edit.DeleteValue(key, "ExcDir");
  else
    edit.SetString(key, "ExcDir", excDir);
  return edit.Commit();
}

bool CrashReportSetExtRptFile(const std::string& appId, const std::string& file) {
  return platform::RegSetString(platform::HKEY_CURRENT_USER, kCrashRegKeyPrefix + appId, "ExtRptFile", file);
}

bool ArmCrashReport(const std::string& exePath) {
  if (!InstallCrashHandler(kCrashAppId, "Quilsta", exePath, "", 3, 10, 606, 1, 1, 2052, 0, -1)) {
    g_AppLog.Write(LOG_ERROR, "InitCrashReport: crash handler not installed for %s", exePath.c_str());
    return false;
  }
  const std::string folder = FolderOf(exePath);
  if (access(g_crash.reporterPath, X_OK) != 0)
    g_AppLog.Write(LOG_WARNING, "InitCrashReport: reporter %s not found", g_crash.reporterPath);
  // ExtRptFile is written here, not at the crash: the handler may only make system calls.
  bool reg = CrashReportSetRegValue(kCrashAppId, folder, "userinfo") &&
             CrashReportSetExtRptFile(kCrashAppId, (folder == "/" ? "" : folder) + "/log/log.txt");
  if (!reg) g_AppLog.Write(LOG_WARNING, "InitCrashReport: registry values of the reporter not written");
  g_AppLog.Write(LOG_TRACE, "InitCrashReport: crash handler armed, reporter %s", g_crash.reporterPath);
  return true;
}

bool InitCrashReport() { return ArmCrashReport(platform::GetExecutablePath()); }
