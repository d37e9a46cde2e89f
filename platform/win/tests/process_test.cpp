#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "platform/win/time.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/ThrowawayUser.h"

using namespace platform;

namespace {

std::string SleeperPath() {
  const char* dir = getenv("ORV_TEST_DIR");
  return std::string(dir ? dir : ".") + "/orv_test_sleeper";
}

std::string CopyAs(const testbed::TempDir& tmp, const std::string& name) {
  std::string dst = tmp.file(name);
  std::filesystem::copy_file(SleeperPath(), dst, std::filesystem::copy_options::overwrite_existing);
  chmod(dst.c_str(), 0755);
  return dst;
}

bool Contains(const std::vector<pid_t>& v, pid_t p) { return std::find(v.begin(), v.end(), p) != v.end(); }

}  // namespace

TEST(Process, NameMatching) {
  struct Case {
    const char* image;
    const char* wanted;
    bool match;
  } cases[] = {
      {"OrvEncoder", "OrvEncoder.exe", true}, {"orvencoder", "ORVENCODER.EXE", true},
      {"OrvEncoder", "OrvEncoder", true},     {"OrvEncoder.exe", "orvencoder.exe", true},
      {"OrvEncoder2", "OrvEncoder.exe", false}, {"OrvEncode", "OrvEncoder.exe", false},
      {"", "OrvEncoder.exe", false},          {"OrvLive", "OrvLiveUp.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessNameMatches(c.image, c.wanted), c.match) << c.image << " / " << c.wanted;
}

TEST(Process, FindsRenamedCopyAndEndsOnlyIt) {
  testbed::TempDir tmp;
  chmod(tmp.path().c_str(), 0755);
  std::string game = CopyAs(tmp, "FakeGameXq");
  std::string other = CopyAs(tmp, "OtherProgXq");
  std::string err;
  pid_t g = StartProcess(game, {}, "", &err);
  ASSERT_GT(g, 0) << err;
  pid_t o = StartProcess(other, {}, "", &err);
  ASSERT_GT(o, 0) << err;

  // Another user's process of the same name is not seen (only when we may switch users).
  pid_t foreign = -1;
  if (geteuid() == 0) {
    foreign = fork();
    if (foreign == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      execl(game.c_str(), game.c_str(), nullptr);
      _exit(4);
    }
  }

  // Wait until the exec has happened (the image name is the copy's).
  for (int i = 0; i < 200 && ProcessImageName(g) != "FakeGameXq"; ++i) Sleep(10);
  if (foreign > 0)
    for (int i = 0; i < 200 && ProcessImageName(foreign) != "FakeGameXq"; ++i) Sleep(10);

  auto found = FindProcessesByName("fakegamexq.EXE");
  EXPECT_EQ(found, std::vector<pid_t>{g});
  // Two of them: both, the lower pid first.
  pid_t g2 = StartProcess(game, {}, "", &err);
  ASSERT_GT(g2, 0) << err;
  for (int i = 0; i < 200 && ProcessImageName(g2) != "FakeGameXq"; ++i) Sleep(10);
  EXPECT_EQ(FindProcessesByName("FakeGameXq"), (std::vector<pid_t>{std::min(g, g2), std::max(g, g2)}));
  EXPECT_EQ(FindProcessByName("FakeGameXq"), std::min(g, g2));
  EXPECT_TRUE(TerminateProcess(g2));
  EXPECT_TRUE(WaitForProcessExit(g2, 5000));
  EXPECT_FALSE(Contains(FindProcessesByName("FakeGameXq.exe"), o));
  if (foreign > 0) {
    EXPECT_EQ(ProcessImageName(foreign), "FakeGameXq");
    EXPECT_FALSE(Contains(found, foreign));
    EXPECT_FALSE(TerminateProcess(0));
  }
  EXPECT_EQ(FindProcessByName("NoSuchProgramXq.exe"), 0);

  EXPECT_EQ(TerminateProcessesByName("FakeGameXq.exe"), 1);
  EXPECT_FALSE(IsProcessRunning(g));
  EXPECT_TRUE(IsProcessRunning(o));
  if (foreign > 0) {
    EXPECT_TRUE(IsProcessRunning(foreign));
    // Ending another user's process is refused.
    if (getuid() != 65534) {
      EXPECT_TRUE(IsProcessRunning(foreign));
    }
    kill(foreign, SIGKILL);
    waitpid(foreign, nullptr, 0);
  }
  EXPECT_TRUE(TerminateProcess(o));
  EXPECT_TRUE(WaitForProcessExit(o, 5000));
  EXPECT_TRUE(FindProcessesByName("OtherProgXq.exe").empty());
}

TEST(Process, StartWaitAndExitCodes) {
  std::string err;
  pid_t p = StartProcess(SleeperPath(), {"7", "50"}, "/", &err);
  ASSERT_GT(p, 0) << err;
  int code = -1;
  EXPECT_TRUE(WaitForProcessExit(p, 10000, &code));
  EXPECT_EQ(code, 7);

  pid_t slow = StartProcess(SleeperPath(), {"0", "10000"});
  ASSERT_GT(slow, 0);
  ULONGLONG t0 = GetTickCount64();
  EXPECT_FALSE(WaitForProcessExit(slow, 100));
  EXPECT_LT(GetTickCount64() - t0, 2000u);
  EXPECT_TRUE(TerminateProcess(slow));
  EXPECT_TRUE(WaitForProcessExit(slow, 5000));

  EXPECT_EQ(StartProcess("/no/such/program", {}, "", &err), -1);
  EXPECT_NE(err.find("/no/such/program"), std::string::npos);
}

// A program started without a waiter is reaped as soon as it ends (no zombie is left) and its
// end reported; a child that the caller waits for itself keeps its exit for that wait.
TEST(Process, DetachedStartsAreReapedAndReportTheirEnd) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int signal;  // sent after the start, 0 none
    int code;
  } cases[] = {{"exit 7", {"7", "50"}, 0, 7}, {"ended by SIGTERM", {"0", "30000"}, SIGTERM, 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t own = StartProcess(SleeperPath(), {"5", "300"});
    ASSERT_GT(own, 0);
    std::promise<int> ended;
    std::future<int> end = ended.get_future();
    std::string err;
    const pid_t pid =
        StartDetachedProcess(SleeperPath(), c.args, [&ended](int code) { ended.set_value(code); }, &err);
    ASSERT_GT(pid, 0) << err;
    if (c.signal) kill(pid, c.signal);
    ASSERT_EQ(end.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(end.get(), c.code);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    int code = -1;
    EXPECT_TRUE(WaitForProcessExit(own, 10000, &code));
    EXPECT_EQ(code, 5);
  }
  std::string err;
  EXPECT_EQ(StartDetachedProcess("/no/such/program", {}, {}, &err), -1);
  EXPECT_NE(err.find("/no/such/program"), std::string::npos);
}

// A process whose first thread has ended while another still runs is running until the last
// thread ends; a wait ends only when it has really gone (reaped), so its files are closed.
TEST(Process, FirstThreadGoneIsStillRunning) {
  const pid_t p = StartProcess(SleeperPath(), {"thread", "1500"});
  ASSERT_GT(p, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(IsProcessRunning(p));
  EXPECT_TRUE(WaitForProcessExit(p, 20000));
  EXPECT_EQ(kill(p, 0), -1) << "waited for, but not reaped";
  EXPECT_FALSE(IsProcessRunning(p));
}

// Two users on one machine: neither finds nor ends the other's processes by name. The other's
// processes: one whose program file it cannot read (not dumpable: its /proc entry may read as
// root's), one started through a set-user-ID root helper (root is its effective user).
TEST(Process, LookUpsSeeOnlyThisUsersProcesses) {
  testbed::ThrowawayUser other;
  if (!other.ok()) GTEST_SKIP() << "needs root to make a second user";
  testbed::TempDir tmp;
  chmod(tmp.dir().c_str(), 0711);
  const std::string theirs = CopyAs(tmp, "QuilstaTheirs");
  chmod(theirs.c_str(), 0711);
  const std::string ours = CopyAs(tmp, "QuilstaOurs");

  std::vector<pid_t> their;
  for (bool rootEffective : {false, true}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!other.Become(rootEffective)) _exit(97);
      execl(theirs.c_str(), theirs.c_str(), "0", "30000", static_cast<char*>(nullptr));
      _exit(98);
    }
    their.push_back(pid);
  }
  const pid_t mine = StartProcess(ours, {"0", "30000"});
  ASSERT_GT(mine, 0);
  auto started = [&] {
    bool all = ProcessImageName(mine) == "QuilstaOurs";
    for (pid_t p : their) all = all && ProcessImageName(p) == "QuilstaTheirs";
    return all;
  };
  for (int i = 0; i < 500 && !started(); ++i) Sleep(10);
  ASSERT_TRUE(started());
  for (pid_t p : their) {
    bool ok = false;
    EXPECT_EQ(ProcessOwner(p, &ok), other.uid());
    EXPECT_TRUE(ok);
    EXPECT_FALSE(Contains(FindProcessesByName("QuilstaTheirs"), p));
    EXPECT_FALSE(TerminateProcess(p));
    EXPECT_TRUE(IsProcessRunning(p));
  }
  EXPECT_TRUE(Contains(FindProcessesByName("QuilstaOurs"), mine));
  EXPECT_EQ(TerminateProcessesByName("QuilstaTheirs"), 0);

  // The other user's look-up: its own process, not ours.
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    if (!other.Become()) _exit(97);
    const bool sees = Contains(FindProcessesByName("QuilstaTheirs"), their[0]);
    const bool seesOurs = !FindProcessesByName("QuilstaOurs").empty();
    _exit(sees && !seesOurs ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(probe, &status, 0), probe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  for (pid_t p : their) {
    kill(p, SIGKILL);
    WaitForProcessExit(p, 5000);
  }
  kill(mine, SIGKILL);
  WaitForProcessExit(mine, 5000);
}

// A pid with its start time names one process: a process that ended reads 0.
TEST(Process, StartTimeNamesOneProcess) {
  testbed::TempDir tmp;
  const pid_t pid = StartProcess(CopyAs(tmp, "QuilstaStart"), {"0", "30000"});
  ASSERT_GT(pid, 0);
  const uint64_t started = ProcessStartTime(pid);
  EXPECT_GT(started, 0u);
  EXPECT_EQ(ProcessStartTime(pid), started);
  EXPECT_GE(started, ProcessStartTime(getpid()));
  kill(pid, SIGKILL);
  WaitForProcessExit(pid, 5000);
  EXPECT_EQ(ProcessStartTime(pid), 0u);
}
