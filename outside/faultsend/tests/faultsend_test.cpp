// The reporter against its own process: command line, block checks, reading, the event, the
// report files and the whole program run; the real program started by another process and,
// as root, for another user's process.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "outside/faultsend/FaultSend.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/ThrowawayUser.h"

using namespace faultsend;

namespace {

std::string Hex16(uint64_t v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%016llX", static_cast<unsigned long long>(v));
  return buf;
}

// A block as a crashed process would hold it, with the five texts.
std::vector<BYTE> MakeBlock(pid_t pid, const std::vector<std::string>& texts) {
  size_t size = kCrashBlockFixedSize;
  std::vector<std::u16string> wide;
  for (const auto& t : texts) {
    wide.push_back(platform::Utf8ToUtf16(t));
    size += (wide.back().size() + 1) * 2;
  }
  std::vector<BYTE> bytes(size, 0);
  CRASH_BLOCK b{};
  b.dwSize = static_cast<DWORD>(size);
  b.dwProcessId = static_cast<DWORD>(pid);
  b.dwArmThreadId = 77;
  b.dwCrashThreadId = 78;
  b.dwLanguageId = 2052;
  b.ExceptionRecord.ExceptionCode = 0xC0000005;
  b.ExceptionRecord.ExceptionInformation[0] = 11;
  b.ExceptionRecord.ExceptionInformation[1] = 1;
  b.Context.ContextFlags = kCrashContextAmd64;
  b.Context.Gregs[16] = 0x401234;
  b.X64.Tag = kCrashX64Tag;
  b.X64.FaultAddress = 0x10;
  b.wVersion[0] = 3;
  b.wVersion[1] = 10;
  b.wVersion[2] = 606;
  size_t at = kCrashBlockFixedSize;
  for (int i = 0; i < kCrashTextCount; ++i) {
    b.dwTextOffset[i] = static_cast<DWORD>(at);
    memcpy(bytes.data() + at, wide[i].data(), wide[i].size() * 2);
    at += (wide[i].size() + 1) * 2;
  }
  memcpy(bytes.data(), &b, sizeof(b));
  return bytes;
}

const std::vector<std::string> kTexts = {"OrvLiveApp", "Quilsta", "/opt/q/OrvLive", "", "/opt/q/OrvLive"};

void Put32(std::vector<BYTE>& b, size_t at, DWORD v) { memcpy(b.data() + at, &v, 4); }

}  // namespace

TEST(FaultSendCommandLine, Table) {
  const std::string good = "/buginfo:0000000000000003:00000000000004D2:00007F0012345678:1234";
  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{good, "/extinfo:0000000000000000"}, true},
      {{good}, true},
      {{"/extinfo:0000000000000000"}, false},
      {{"/buginfo:0000000000000003:00000000000004D2:00007F0012345678"}, false},    // three parts
      {{"/buginfo:3:4D2:7F0012345678:1234"}, false},                                // short hex
      {{"/buginfo:000000000000000G:00000000000004D2:00007F0012345678:1234"}, false},// not hex
      {{"/buginfo:0000000000000003:00000000000004D3:00007F0012345678:1234"}, false},// handle != pid
      {{"/buginfo:0000000000000003:00000000000004D2:0000000000000000:1234"}, false},// no block
      {{"/buginfo:0000000000000003:00000000000004D2:00007F0012345678:1234x"}, false},
      {{"/buginfo:0000000000000003:0000000000000000:00007F0012345678:0"}, false},   // pid 0
      {{"/buginfo:0000000000000400:00000000000004D2:00007F0012345678:1234"}, false},// fd 1024
      {{good, "/extinfo:xyz"}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"faultsend"};
    for (const auto& a : c.args) argv.push_back(a.c_str());
    BugInfo info;
    std::string error;
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &info, &error), c.ok) << c.args[0];
    if (c.ok) {
      EXPECT_EQ(info.eventFd, 3);
      EXPECT_EQ(info.processId, 1234);
      EXPECT_EQ(info.processHandle, 1234);
      EXPECT_EQ(info.blockAddress, 0x7F0012345678ull);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(FaultSendBlock, ChecksSizePidAndTexts) {
  const pid_t pid = 4321;
  std::string texts[kCrashTextCount];
  std::string error;
  std::vector<BYTE> good = MakeBlock(pid, kTexts);
  ASSERT_TRUE(CheckCrashBlock(good, pid, texts, &error)) << error;
  for (int i = 0; i < kCrashTextCount; ++i) EXPECT_EQ(texts[i], kTexts[i]);

  struct Case {
    const char* what;
    std::function<void(std::vector<BYTE>&)> spoil;
    pid_t pid;
  } cases[] = {
      {"other process", [](std::vector<BYTE>&) {}, pid + 1},
      {"size field", [](std::vector<BYTE>& b) { Put32(b, 0, static_cast<DWORD>(b.size() + 2)); }, pid},
      {"fixed part only", [](std::vector<BYTE>& b) { b.resize(100); }, pid},
      {"text in the fixed part", [](std::vector<BYTE>& b) { Put32(b, 1492, 1000); }, pid},
      {"text past the end", [](std::vector<BYTE>& b) { Put32(b, 1500, static_cast<DWORD>(b.size())); }, pid},
      {"odd text offset", [](std::vector<BYTE>& b) { Put32(b, 1496, 1529); }, pid},
      {"last text not terminated", [](std::vector<BYTE>& b) { b[b.size() - 2] = 'x'; }, pid},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bad = good;
    c.spoil(bad);
    error.clear();
    EXPECT_FALSE(CheckCrashBlock(bad, c.pid, texts, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(FaultSendBlock, ReadsFromTheProcessAndRefusesWhatIsNotThere) {
  std::vector<BYTE> block = MakeBlock(getpid(), kTexts);
  volatile BYTE stackMark[64];
  for (int i = 0; i < 64; ++i) stackMark[i] = static_cast<BYTE>(0xA0 + i);
  CRASH_BLOCK b;
  memcpy(&b, block.data(), sizeof(b));
  b.X64.StackPointer = reinterpret_cast<uintptr_t>(&stackMark[0]);
  memcpy(block.data(), &b, sizeof(b));

  BugInfo info;
  info.processId = getpid();
  info.blockAddress = reinterpret_cast<uintptr_t>(block.data());
  CrashData data;
  std::string error;
  ASSERT_TRUE(ReadCrashData(info, &data, &error)) << error;
  EXPECT_EQ(data.block, block);
  EXPECT_EQ(data.texts[2], "/opt/q/OrvLive");
  ASSERT_GE(data.stack.size(), 64u);
  EXPECT_EQ(data.stack[0], 0xA0);
  EXPECT_EQ(data.stack[63], 0xA0 + 63);
  EXPECT_NE(data.maps.find("[stack]"), std::string::npos);
  EXPECT_FALSE(data.threads.empty());

  // A size beyond the cap is refused before anything else is read.
  Put32(block, 0, kCrashBlockMaxSize + 1);
  EXPECT_FALSE(ReadCrashData(info, &data, &error));
  // An address with nothing mapped.
  info.blockAddress = 0x10;
  EXPECT_FALSE(ReadCrashData(info, &data, &error));
  EXPECT_NE(error.find("not readable"), std::string::npos);
}

TEST(FaultSendEvent, OnlyAPipeIsSignalled) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_TRUE(SignalEvent(fds[1]));
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(read(fds[0], &c, 1), 0);  // closed after the byte
  close(fds[0]);

  testbed::TempDir dir;
  dir.write("f", "");
  int fd = open(dir.file("f").c_str(), O_WRONLY);
  EXPECT_FALSE(SignalEvent(fd));
  close(fd);
  EXPECT_EQ(dir.read("f"), "");
  EXPECT_FALSE(SignalEvent(-1));
}

TEST(FaultSendExtraFile, TailOfARegularFileOutsideTheExcludedFolder) {
  testbed::TempDir dir;
  std::filesystem::create_directories(dir.file("inst/log"));
  std::filesystem::create_directories(dir.file("inst/userinfo"));
  dir.write("inst/log/log.txt", "0123456789");
  dir.write("inst/userinfo/log.txt", "secret");
  std::filesystem::create_symlink(dir.file("inst/userinfo/log.txt"), dir.file("inst/log/link.txt"));
  ReporterSettings s{dir.file("inst"), "userinfo", dir.file("inst/log/log.txt")};
  EXPECT_EQ(ReadExtraReport(s, 4), "6789");
  EXPECT_EQ(ReadExtraReport(s, 100), "0123456789");
  s.extRptFile = dir.file("inst/userinfo/log.txt");
  EXPECT_EQ(ReadExtraReport(s, 100), "");
  s.extRptFile = dir.file("inst/log/link.txt");
  EXPECT_EQ(ReadExtraReport(s, 100), "");
  s.extRptFile = dir.file("inst/log/../userinfo/log.txt");
  EXPECT_EQ(ReadExtraReport(s, 100), "");
  s.extRptFile = dir.file("inst/log/missing.txt");
  EXPECT_EQ(ReadExtraReport(s, 100), "");
  s.extRptFile = dir.file("inst/log");
  EXPECT_EQ(ReadExtraReport(s, 100), "");
}

// The program as a crashing process starts it: registry values, event pipe, block in memory.
TEST(FaultSendRun, WritesTheReportAndTheBlockAndSignals) {
  testbed::TempDir dir;
  std::filesystem::create_directories(dir.file("inst/log"));
  dir.write("inst/log/log.txt", "last log line\n");
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const std::string key = "SOFTWARE\\Halvern\\faultsend\\OrvLiveApp";
  ASSERT_TRUE(platform::RegSetString(platform::HKEY_CURRENT_USER, key, "InstallDir", dir.file("inst")));
  ASSERT_TRUE(platform::RegSetString(platform::HKEY_CURRENT_USER, key, "ExcDir", "userinfo"));
  ASSERT_TRUE(platform::RegSetString(platform::HKEY_CURRENT_USER, key, "ExtRptFile", dir.file("inst/log/log.txt")));

  std::vector<BYTE> block = MakeBlock(getpid(), {"OrvLiveApp", "Quilsta", "/x/OrvLive", "", "/x/OrvLive"});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bug = "/buginfo:" + Hex16(fds[1]) + ":" + Hex16(getpid()) + ":" +
                    Hex16(reinterpret_cast<uintptr_t>(block.data())) + ":" + std::to_string(getpid());
  const char* argv[] = {"faultsend", bug.c_str(), "/extinfo:0000000000000000"};
  EXPECT_EQ(faultsend::Serve(3, argv, getpid()), 0);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);

  std::vector<std::string> reports, blocks;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("inst/crashreport"))) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.rfind("OrvLiveApp_" + std::to_string(getpid()) + "_", 0), 0u) << name;
    struct stat st{};
    stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    (e.path().extension() == ".txt" ? reports : blocks).push_back(e.path().string());
  }
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(blocks.size(), 1u);
  std::ifstream rin(reports[0]);
  std::string report((std::istreambuf_iterator<char>(rin)), std::istreambuf_iterator<char>());
  for (const char* want : {"AppId=OrvLiveApp\n", "DisplayName=Quilsta\n", "Program=/x/OrvLive\n", "Version=3.10.606\n",
                           "Language=2052\n", "ArmingThread=77\n", "CrashingThread=78\n", "Signal=11 SIGSEGV\n",
                           "ExceptionCode=0xC0000005\n", "rip=0x0000000000401234\n", "last log line\n"})
    EXPECT_NE(report.find(want), std::string::npos) << want;
  std::ifstream bin(blocks[0], std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(bin)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw, std::string(block.begin(), block.end()));

  // A block of another process: nothing written, the event still signalled.
  std::vector<BYTE> other = MakeBlock(getpid() + 1, kTexts);
  ASSERT_EQ(pipe(fds), 0);
  bug = "/buginfo:" + Hex16(fds[1]) + ":" + Hex16(getpid()) + ":" + Hex16(reinterpret_cast<uintptr_t>(other.data())) +
        ":" + std::to_string(getpid());
  const char* argv2[] = {"faultsend", bug.c_str()};
  EXPECT_EQ(faultsend::Serve(2, argv2, getpid()), 2);
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  close(fds[0]);
  unsetenv("XDG_CONFIG_HOME");
}

namespace {

// The process's exit code, or -1.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BugInfoFor(int eventFd, pid_t pid, const std::vector<BYTE>& block) {
  return "/buginfo:" + Hex16(eventFd) + ":" + Hex16(pid) + ":" + Hex16(reinterpret_cast<uintptr_t>(block.data())) +
         ":" + std::to_string(pid);
}

std::string Reporter() { return std::string(std::getenv("ORV_BIN_DIR")) + "/faultsend"; }

}  // namespace

// A well-formed block of this process handed to a reporter that another process started: it
// does not serve it, and no report appears.
TEST(FaultSendRun, ServesOnlyItsParent) {
  testbed::TempDir dir;
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::vector<BYTE> block = MakeBlock(getpid(), {"ForgedApp", "Quilsta", dir.file("OrvLive"), "", ""});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bug = BugInfoFor(fds[1], getpid(), block);
  const std::string reporter = Reporter();
  // A middle process starts the reporter with this process's block.
  const pid_t middle = fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    const pid_t child = fork();
    if (child == 0) {
      execl(reporter.c_str(), reporter.c_str(), bug.c_str(), static_cast<char*>(nullptr));
      _exit(99);
    }
    int status = 0;
    waitpid(child, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
  }
  EXPECT_EQ(ExitCodeOf(middle), 4);
  EXPECT_FALSE(std::filesystem::exists(dir.file("crashreport")));
  close(fds[0]);
  close(fds[1]);
  prctl(PR_SET_PTRACER, 0, 0, 0, 0);
}

// Run as root for a process of another user: the report is written as that user, in a folder
// that user can write; where that user cannot write, nothing is made.
TEST(FaultSendRun, AsRootWritesOnlyAsTheCrashedProcesssUser) {
  testbed::ThrowawayUser other;
  if (!other.ok()) GTEST_SKIP() << "needs root to make a second user";
  testbed::TempDir dir;
  chmod(dir.dir().c_str(), 0711);
  std::filesystem::create_directories(dir.file("theirs"));
  ASSERT_EQ(chown(dir.file("theirs").c_str(), other.uid(), other.gid()), 0);
  chmod(dir.file("theirs").c_str(), 0700);
  std::filesystem::create_directories(dir.file("roots"));
  chmod(dir.file("roots").c_str(), 0755);
  const std::string reporter = Reporter();

  struct Case {
    const char* folder;
    int code;
    bool made;
  } cases[] = {{"theirs", 0, true}, {"roots", 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // The crashed process: made by root, then the other user, then it starts the reporter
    // that was forked while it was still root.
    const pid_t crashed = fork();
    ASSERT_GE(crashed, 0);
    if (crashed == 0) {
      const std::vector<BYTE> block =
          MakeBlock(getpid(), {"OtherUserApp", "Quilsta", dir.file(std::string(c.folder) + "/OrvLive"), "", ""});
      int go[2], event[2];
      if (pipe(go) != 0 || pipe(event) != 0) _exit(90);
      const std::string bug = BugInfoFor(event[1], getpid(), block);
      const pid_t child = fork();
      if (child == 0) {
        char byte = 0;
        close(go[1]);
        if (read(go[0], &byte, 1) != 1) _exit(91);
        execl(reporter.c_str(), reporter.c_str(), bug.c_str(), static_cast<char*>(nullptr));
        _exit(92);
      }
      if (!other.Become()) _exit(93);
      if (write(go[1], "g", 1) != 1) _exit(94);
      int status = 0;
      waitpid(child, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 95);
    }
    EXPECT_EQ(ExitCodeOf(crashed), c.code);
    const std::string folder = dir.file(std::string(c.folder) + "/crashreport");
    struct stat st{};
    ASSERT_EQ(lstat(folder.c_str(), &st) == 0, c.made);
    if (!c.made) continue;
    EXPECT_EQ(st.st_uid, other.uid());
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, other.uid()) << e.path();
      ++files;
    }
    EXPECT_EQ(files, 2u);
  }
}

// A report folder that is a link, or a file, or another user's: no report, nothing behind it.
TEST(FaultSendReport, FolderIsNeverReachedThroughALink) {
  testbed::TempDir dir;
  CrashData data;
  data.block = MakeBlock(getpid(), kTexts);
  std::string texts[kCrashTextCount], error;
  ASSERT_TRUE(CheckCrashBlock(data.block, getpid(), texts, &error)) << error;
  for (int i = 0; i < kCrashTextCount; ++i) data.texts[i] = texts[i];
  std::filesystem::create_directories(dir.file("elsewhere"));
  std::filesystem::create_directories(dir.file("inst"));
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("inst/crashreport"));
  std::filesystem::create_directories(dir.file("file"));
  dir.write("file/crashreport", "");
  std::string path;
  EXPECT_FALSE(WriteReport(dir.file("inst/crashreport"), data, "report", &path, &error));
  EXPECT_NE(error.find("not usable"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("elsewhere")));
  EXPECT_FALSE(WriteReport(dir.file("file/crashreport"), data, "report", &path, &error));
  if (geteuid() == 0) {
    std::filesystem::create_directories(dir.file("theirs/crashreport"));
    ASSERT_EQ(chown(dir.file("theirs/crashreport").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(WriteReport(dir.file("theirs/crashreport"), data, "report", &path, &error));
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("theirs/crashreport")));
  }
  // A folder of ours: the report and its block.
  std::filesystem::create_directories(dir.file("ours"));
  EXPECT_TRUE(WriteReport(dir.file("ours/crashreport"), data, "report", &path, &error)) << error;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("ours/crashreport")),
                          std::filesystem::directory_iterator()),
            2);
}
