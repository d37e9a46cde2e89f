// Crash reporting: the block as armed, and forked children that really crash, with the real
// reporter (or stand-ins) in their program folder; the real OrvLive ended by a crash signal.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/CrashReport.h"
#include "app/core/tests/ProgramLayout.h"
#include "outside/faultsend/FaultSend.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Shared between the test and its forked child.
struct Shared {
  std::atomic<long> heartbeat;
  std::atomic<pid_t> tids[4];
};
Shared* g_shared = nullptr;

DWORD U32(const std::string& b, size_t at) {
  DWORD v = 0;
  memcpy(&v, b.data() + at, 4);
  return v;
}
WORD U16(const std::string& b, size_t at) {
  WORD v = 0;
  memcpy(&v, b.data() + at, 2);
  return v;
}
std::string TextAt(const std::string& b, size_t at) {
  std::u16string t;
  for (; at + 1 < b.size(); at += 2) {
    char16_t c = static_cast<char16_t>(static_cast<BYTE>(b[at]) | (static_cast<BYTE>(b[at + 1]) << 8));
    if (!c) break;
    t += c;
  }
  return platform::Utf16ToUtf8(t);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  chmod(path.c_str(), 0755);
}

// A program folder bin/ (with the real reporter unless told otherwise) and a config folder for
// the registry.
struct CrashLayout {
  explicit CrashLayout(bool withReporter = true) {
    fs::create_directories(root.file("bin"));
    fs::create_directories(root.file("config"));
    if (withReporter) fs::copy_file(std::string(std::getenv("ORV_BIN_DIR")) + "/faultsend", root.file("bin/faultsend"));
  }
  std::string Exe() const { return root.file("bin/OrvLive"); }
  std::string ReportDir() const { return root.file("bin/crashreport"); }
  std::vector<std::string> Reports(const char* ext = ".txt") const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ReportDir(), ec))
      if (e.path().extension() == ext) out.push_back(e.path().string());
    return out;
  }
  // Waits (bounded) for the first report, then a little more so that a second one would show.
  std::vector<std::string> WaitReports(bool expectOne = true) const {
    for (int waited = 0; expectOne && waited < 20000 && Reports().empty(); waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Reports();
  }
  std::string Block() const {
    auto blocks = Reports(".blk");
    return blocks.size() == 1 ? ReadFile(blocks[0]) : std::string();
  }
  testbed::TempDir root;
};

struct ChildResult {
  int status = -1;
  pid_t pid = 0;
  long long ms = 0;  // from fork to its end
};

// Forks a child that arms the handler for the layout's program and runs crash(); waits
// (bounded) for its end.
ChildResult RunCrashChild(const CrashLayout& layout, const std::function<void()>& crash, DWORD waitMs = 20000,
                          const std::string& path = std::string()) {
  ChildResult r;
  auto start = Clock::now();
  r.pid = fork();
  if (r.pid == 0) {
    setenv("XDG_CONFIG_HOME", layout.root.file("config").c_str(), 1);
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    SetCrashReporterWait(waitMs);
    if (!ArmCrashReport(layout.Exe())) _exit(3);
    crash();
    _exit(0);
  }
  for (int waited = 0; waited < 60000; waited += 5) {
    if (waitpid(r.pid, &r.status, WNOHANG) == r.pid) {
      r.ms = MsSince(start);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(r.pid, SIGKILL);
  waitpid(r.pid, &r.status, 0);
  r.status = -1;
  return r;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status); }

pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The address is read at run time: a write through a known null pointer may be compiled
// into a trap instead of the fault the handler is for.
void NullWrite() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

// Recurses until the stack is gone (the flag keeps the compiler from seeing it as endless).
volatile bool g_deeper = true;
int Recurse(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  return (g_deeper ? Recurse(depth + 1) : 0) + pad[0];
}

class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override {
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    g_shared = new (mem) Shared{};
  }
  void TearDown() override { munmap(g_shared, sizeof(Shared)); }
};

}  // namespace

TEST(CrashBlockArmed, FixedValuesOffsetsAndTexts) {
  const std::string exe = "/opt/Quilsta 视频/OrvLive";
  std::vector<BYTE> v = BuildCrashBlock("OrvLiveApp", "Quilsta", exe, "", 3, 10, 606, 1, 1, 2052, 0, -1);
  const std::string b(v.begin(), v.end());
  const size_t exeBytes = (platform::Utf8ToUtf16(exe).size() + 1) * 2;
  ASSERT_EQ(b.size(), 1528 + 22 + 16 + exeBytes + 2 + exeBytes);
  EXPECT_EQ(U32(b, 0), b.size());
  for (size_t at : {4, 8, 12, 24, 28, 32, 36, 844, 1524}) EXPECT_EQ(U32(b, at), 0u) << at;
  EXPECT_EQ(U32(b, 16), static_cast<DWORD>(getpid()));
  EXPECT_EQ(U32(b, 20), static_cast<DWORD>(Tid()));
  EXPECT_EQ(U32(b, 44), 2052u);
  EXPECT_EQ(U16(b, 848), 0u);  // no module
  EXPECT_EQ(U32(b, 1368), 1u);
  EXPECT_EQ(U32(b, 1372), kCrashX64Tag);
  EXPECT_EQ(U16(b, 1512), 3u);
  EXPECT_EQ(U16(b, 1514), 10u);
  EXPECT_EQ(U16(b, 1516), 606u);
  EXPECT_EQ(static_cast<BYTE>(b[1520]), 1);
  EXPECT_EQ(static_cast<BYTE>(b[1521]), 1);
  const std::string texts[] = {"OrvLiveApp", "Quilsta", exe, "", exe};
  size_t expect = 1528;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(U32(b, 1492 + 4 * i), expect) << i;
    EXPECT_EQ(TextAt(b, U32(b, 1492 + 4 * i)), texts[i]) << i;
    expect += (platform::Utf8ToUtf16(texts[i]).size() + 1) * 2;
  }
  // The value given at arming, a module given by address.
  v = BuildCrashBlock("A", "B", "/x/p", "e", 1, 2, 3, 0, 1, 1033, 9, reinterpret_cast<intptr_t>(&NullWrite));
  const std::string b2(v.begin(), v.end());
  EXPECT_EQ(U32(b2, 1524), 9u);
  EXPECT_EQ(U32(b2, 44), 1033u);
  EXPECT_EQ(static_cast<BYTE>(b2[1520]), 0);
  EXPECT_EQ(TextAt(b2, 848), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(TextAt(b2, U32(b2, 1504)), "e");
}

TEST(CrashThreads, EveryNewThreadHasAnAlternateStack) {
  for (int i = 0; i < 3; ++i) {
    stack_t ss{};
    std::thread([&ss] { sigaltstack(nullptr, &ss); }).join();
    EXPECT_FALSE(ss.ss_flags & SS_DISABLE);
    EXPECT_GE(ss.ss_size, 64u * 1024);
  }
}

// Each crash gives exit status 52 and exactly one report whose block holds the crash.
TEST_F(CrashReport, CrashesOfEveryKindGiveOneReport) {
  struct Case {
    const char* name;
    std::function<void()> crash;
    DWORD signal;
    DWORD code;
    bool onWorker;
    bool overflow;
  } cases[] = {
      {"SIGSEGV on the main thread", [] { NullWrite(); }, SIGSEGV, 0xC0000005, false, false},
      {"stack overflow on a worker",
       [] {
         std::thread([] {
           g_shared->tids[0] = Tid();
           Recurse(0);
         }).join();
       },
       SIGSEGV, 0xC00000FD, true, true},
      {"double free",
       [] {
         char* volatile p = static_cast<char*>(malloc(40));
         free(p);
         free(p);
       },
       SIGABRT, 0x40000015, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashLayout layout;
    g_shared->tids[0] = 0;
    ChildResult r = RunCrashChild(layout, c.crash);
    EXPECT_EQ(ExitCode(r.status), 52);
    auto reports = layout.WaitReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string b = layout.Block();
    ASSERT_GE(b.size(), 1528u);
    EXPECT_EQ(U32(b, 0), b.size());
    EXPECT_EQ(U32(b, 16), static_cast<DWORD>(r.pid));
    EXPECT_EQ(U32(b, 20), static_cast<DWORD>(r.pid));  // armed on the child's main thread
    EXPECT_EQ(U32(b, 24), static_cast<DWORD>(c.onWorker ? g_shared->tids[0].load() : r.pid));
    EXPECT_NE(U32(b, 24), 0u);
    EXPECT_EQ(U32(b, 44), 2052u);
    EXPECT_EQ(U32(b, 48), c.code);
    EXPECT_EQ(U32(b, 48 + 20), c.signal);  // ExceptionInformation[0]
    EXPECT_EQ(U32(b, 128), kCrashContextAmd64);
    EXPECT_NE(U32(b, 844), 0u);  // exception pointers
    EXPECT_NE(U32(b, 32), 0u);   // thread environment block
    EXPECT_EQ(U32(b, 1368), 1u);
    EXPECT_EQ(U16(b, 1512), 3u);
    EXPECT_EQ(U16(b, 1514), 10u);
    EXPECT_EQ(U16(b, 1516), 606u);
    EXPECT_EQ(U32(b, 1524), 0u);
    uint64_t limit = 0, base = 0;
    memcpy(&base, b.data() + 1384, 8);
    memcpy(&limit, b.data() + 1392, 8);
    if (c.overflow) {
      uint64_t fault = 0;
      memcpy(&fault, b.data() + 1424, 8);
      EXPECT_GT(base, limit);
      EXPECT_GT(limit, 0u);
      EXPECT_EQ(U32(b, 8), static_cast<DWORD>(base));
      EXPECT_EQ(U32(b, 12), static_cast<DWORD>(limit));
      EXPECT_LT(fault, limit + 64 * 1024);  // at the bottom of the worker's stack
    } else {
      EXPECT_EQ(U32(b, 8), 0u);
      EXPECT_EQ(U32(b, 12), 0u);
      EXPECT_EQ(limit, 0u);
    }
    const char* texts[] = {"OrvLiveApp", "Quilsta", nullptr, "", nullptr};
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(TextAt(b, U32(b, 1492 + 4 * i)), texts[i] ? std::string(texts[i]) : layout.Exe()) << i;
    const std::string report = ReadFile(reports[0]);
    EXPECT_NE(report.find("Signal=" + std::to_string(c.signal)), std::string::npos);
    EXPECT_NE(report.find("StackOverflow=" + std::string(c.overflow ? "1" : "0")), std::string::npos);
    EXPECT_NE(report.find("ProcessId=" + std::to_string(r.pid)), std::string::npos);
  }
}

TEST_F(CrashReport, TwoThreadsCrashingAtOnceGiveOneReport) {
  CrashLayout layout;
  ChildResult r = RunCrashChild(layout, [] {
    std::barrier sync(2);
    auto crasher = [&sync](int i) {
      g_shared->tids[i] = Tid();
      sync.arrive_and_wait();
      NullWrite();
    };
    std::thread a(crasher, 0), b(crasher, 1);
    a.join();
    b.join();
  });
  EXPECT_EQ(ExitCode(r.status), 52);
  auto reports = layout.WaitReports();
  ASSERT_EQ(reports.size(), 1u);
  const DWORD crashing = U32(layout.Block(), 24);
  EXPECT_TRUE(crashing == static_cast<DWORD>(g_shared->tids[0].load()) ||
              crashing == static_cast<DWORD>(g_shared->tids[1].load()));
}

TEST_F(CrashReport, RegistryValuesAreWrittenWhenArmed) {
  CrashLayout layout;
  ChildResult r = RunCrashChild(layout, [] { kill(getpid(), SIGKILL); });
  EXPECT_EQ(ExitCode(r.status), -100 - SIGKILL);
  setenv("XDG_CONFIG_HOME", layout.root.file("config").c_str(), 1);
  const std::string key = "SOFTWARE\\Halvern\\faultsend\\OrvLiveApp";
  std::string installDir, excDir, extRpt;
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "InstallDir", &installDir));
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExcDir", &excDir));
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExtRptFile", &extRpt));
  EXPECT_EQ(installDir, layout.root.file("bin"));
  EXPECT_EQ(excDir, "userinfo");
  EXPECT_EQ(extRpt, layout.root.file("bin/log/log.txt"));
  // An empty excluded folder deletes the value.
  EXPECT_TRUE(CrashReportSetRegValue("OrvLiveApp", layout.root.file("bin") + "/", ""));
  EXPECT_FALSE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExcDir", &excDir));
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "InstallDir", &installDir));
  EXPECT_EQ(installDir, layout.root.file("bin"));
  struct stat st{};
  ASSERT_EQ(stat(platform::RegistryHiveFile(platform::HKEY_CURRENT_USER).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unsetenv("XDG_CONFIG_HOME");
}

// A reporter that never signals: the other threads stay stopped while the process waits, and
// it ends after the bound all the same. One that ends without signalling ends the wait at once.
TEST_F(CrashReport, ReporterWaitIsBounded) {
  constexpr DWORD kBound = 1500;
  CrashLayout layout(false);
  WriteScript(layout.root.file("bin/faultsend"),
              "echo $$ > " + layout.root.file("reporter.pid") + "\nexec sleep 60");
  auto worker = [] {
    std::thread([] {
      for (;;) {
        g_shared->heartbeat++;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
    while (g_shared->heartbeat < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    NullWrite();
  };
  std::atomic<long> before{-1}, after{-1};
  std::atomic<long long> reporterSeen{-1};
  auto start = Clock::now();
  std::thread watch([&] {
    for (int i = 0; i < 10000 && ReadFile(layout.root.file("reporter.pid")).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reporterSeen = MsSince(start);
    before = g_shared->heartbeat.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    after = g_shared->heartbeat.load();
  });
  ChildResult r = RunCrashChild(layout, worker, kBound);
  watch.join();
  const std::string reporterPid = ReadFile(layout.root.file("reporter.pid"));
  if (!reporterPid.empty()) kill(std::stoi(reporterPid), SIGKILL);
  EXPECT_EQ(ExitCode(r.status), 52);
  ASSERT_FALSE(reporterPid.empty());
  EXPECT_GE(before.load(), 5);
  EXPECT_EQ(before.load(), after.load());  // the worker was stopped
  EXPECT_GE(r.ms - reporterSeen.load(), kBound - 400);
  EXPECT_LT(r.ms - reporterSeen.load(), kBound + 8000);
  EXPECT_TRUE(layout.Reports().empty());

  CrashLayout quick(false);
  WriteScript(quick.root.file("bin/faultsend"), "exit 0");
  r = RunCrashChild(quick, [] { NullWrite(); }, 30000);
  EXPECT_EQ(ExitCode(r.status), 52);
  EXPECT_LT(r.ms, 15000);
}

// Only the reporter of the program folder runs: with none there, a faultsend on PATH is not
// started; with the real one there, it reports and the decoy still does not run.
TEST_F(CrashReport, ReporterOnPathIsNeverRun) {
  for (bool withReporter : {false, true}) {
    SCOPED_TRACE(withReporter);
    CrashLayout layout(withReporter);
    fs::create_directories(layout.root.file("decoy"));
    WriteScript(layout.root.file("decoy/faultsend"), "touch " + layout.root.file("decoy-ran"));
    std::string path = layout.root.file("decoy") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    ChildResult r = RunCrashChild(layout, [] { NullWrite(); }, 20000, path);
    EXPECT_EQ(ExitCode(r.status), 52);
    EXPECT_EQ(layout.WaitReports(withReporter).size(), withReporter ? 1u : 0u);
    EXPECT_FALSE(fs::exists(layout.root.file("decoy-ran")));
  }
}

// A crash inside the handler's own work ends the process at once, without a reporter.
TEST_F(CrashReport, SecondCrashWhileReportingGoesStraightToExit) {
  CrashLayout layout;
  ChildResult r = RunCrashChild(layout, [] {
    SetCrashCallbacks([] { NullWrite(); }, nullptr);
    NullWrite();
  });
  EXPECT_EQ(ExitCode(r.status), 52);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(layout.ReportDir()));
}

// The real program: armed at start-up, registry values in its user's config, ended by a crash
// signal with status 52 and a report of its own block.
TEST(CrashReportProgram, OrvLiveReportsACrashSignal) {
  ProgramLayout program;
  fs::copy_file(std::string(std::getenv("ORV_BIN_DIR")) + "/faultsend", program.root.file("bin/faultsend"));
  std::string oldXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
  unsetenv("XDG_CONFIG_HOME");
  pid_t pid = program.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(program.WaitFor("running without windows.")) << program.Log();
  EXPECT_EQ(program.Count("InitCrashReport: crash handler armed, reporter " + program.root.file("bin/faultsend")), 1u)
      << program.Log();
  kill(pid, SIGSEGV);
  EXPECT_EQ(ProgramLayout::Finish(pid), 52);

  const std::string bin = program.root.file("bin");
  std::vector<std::string> reports;
  for (int waited = 0; waited < 20000 && reports.empty(); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(bin + "/crashreport", ec))
      if (e.path().extension() == ".blk") reports.push_back(e.path().string());
  }
  ASSERT_EQ(reports.size(), 1u);
  const std::string b = ReadFile(reports[0]);
  ASSERT_GE(b.size(), 1528u);
  EXPECT_EQ(U32(b, 16), static_cast<DWORD>(pid));
  EXPECT_EQ(U32(b, 20), static_cast<DWORD>(pid));  // armed on the main thread
  EXPECT_EQ(U32(b, 48 + 20), static_cast<DWORD>(SIGSEGV));
  EXPECT_EQ(U32(b, 48 + 24), static_cast<DWORD>(SI_USER));
  EXPECT_EQ(TextAt(b, U32(b, 1500)), bin + "/OrvLive");

  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", program.root.file("home").c_str(), 1);
  std::string installDir, extRpt;
  const std::string key = "SOFTWARE\\Halvern\\faultsend\\OrvLiveApp";
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "InstallDir", &installDir));
  EXPECT_TRUE(platform::RegGetString(platform::HKEY_CURRENT_USER, key, "ExtRptFile", &extRpt));
  EXPECT_EQ(installDir, bin);
  EXPECT_EQ(extRpt, bin + "/log/log.txt");
  setenv("HOME", oldHome.c_str(), 1);
  if (!oldXdg.empty()) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
}
