// The real OrvLive with the real engine in a program folder of its own: one instance, the
// updater handshake against a stand-in updater named "OrvLiveUp", PATH, and the way down on
// SIGTERM and SIGINT; the start-up module in a probe process with background threads.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "app/core/AppBlocks.h"
#include "app/core/AppModule.h"
#include "app/core/tests/ProgramLayout.h"
#include "base/shm/SharedMemory.h"
#include "platform/win/text.h"

namespace {

long long NoteTime(const std::string& notes, const std::string& word) {
  size_t at = notes.find(word + " ");
  return at == std::string::npos ? -1 : std::stoll(notes.substr(at + word.size() + 1));
}

// Log times of the handshake: start, end, and the line between them.
struct Handshake {
  explicit Handshake(const std::string& log) {
    start = LogLineTime(log, "CAppModule::Run: start check update!");
    end = LogLineTime(log, "CAppModule::Run: end check update!");
    finished = log.find("CheckUpdateFinish, UpdateFinish.") != std::string::npos;
    gone = log.find("CheckUpdateFinish, Update App not exist.") != std::string::npos;
  }
  long long start, end;
  bool finished, gone;
};

// The updater started from the layout's program folder, or 0 (another folder's is not ours).
pid_t UpdaterOf(const ProgramLayout& prog) {
  const std::string exe = prog.root.file("bin/OrvLiveUp");
  for (pid_t p : platform::FindProcessesByName("OrvLiveUp"))
    if (platform::ProcessExecutablePath(p) == exe) return p;
  return 0;
}

void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    size_t next = text.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << text;
    at = next + line.size();
  }
}

}  // namespace

// No updater in the folder: a single 100 ms sleep.
TEST(OrvLiveStartup, NoUpdaterCostsOneSleep) {
  ProgramLayout prog;
  ASSERT_EQ(prog.RunAndSignal(), 0);
  Handshake h(prog.Log());
  ASSERT_GE(h.start, 0);
  ASSERT_GE(h.end, 0);
  EXPECT_TRUE(h.gone);
  EXPECT_GE(h.end - h.start, 100);
  EXPECT_LT(h.end - h.start, 1000);  // one pass; the bound only leaves room for a loaded machine
}

// The updater writes 1 after 500 ms and keeps running: the program goes on at its next look.
// An updater left from an earlier start, holding the block, is ended first.
TEST(OrvLiveStartup, UpdaterThatFinishesReleasesTheStart) {
  ProgramLayout prog;
  prog.AddHelper("app_core_fake_updater", "OrvLiveUp");
  prog.root.write("bin/fake_updater.ini", "[Fake]\nMode=write\nDelayMs=500\nStayMs=60000\n");
  pid_t old = platform::StartProcess(prog.root.file("bin/OrvLiveUp"), {"hold"});
  ASSERT_GT(old, 0);
  for (int i = 0; i < 1000 && prog.root.read("bin/fake_updater.log").find("wrote") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  pid_t pid = prog.Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(prog.WaitFor("running without windows."));
  EXPECT_FALSE(platform::IsProcessRunning(old));
  platform::WaitForProcessExit(old, 1000);
  const std::string log = prog.Log();
  Handshake h(log);
  EXPECT_TRUE(h.finished) << log;
  EXPECT_FALSE(h.gone);

  // The new updater: started without arguments, PATH with the program folder first, wrote 1.
  const std::string notes = prog.root.read("bin/fake_updater.log");
  size_t second = notes.find("start ", notes.find("wrote") + 1);
  ASSERT_NE(second, std::string::npos) << notes;
  const std::string mine = notes.substr(second);
  EXPECT_NE(mine.find("args=0 path=" + prog.root.file("bin") + ":" + std::getenv("PATH") + "\n"), std::string::npos)
      << mine;
  const long long wrote = NoteTime(mine, "wrote");
  ASSERT_GT(wrote, 0) << mine;
  // The program went on within one 100 ms pass of the write (plus room for a loaded machine).
  EXPECT_GE(h.end, wrote - 20);
  EXPECT_LT(h.end - wrote, 400) << "end " << h.end << " wrote " << wrote;
  EXPECT_GE(h.end - h.start, 300);

  // The updater is left running by the program (it may still be installing).
  pid_t updater = UpdaterOf(prog);
  EXPECT_GT(updater, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(ProgramLayout::Finish(pid), 0);
  if (updater > 0) {
    platform::TerminateProcess(updater);
    platform::WaitForProcessExit(updater, 5000);
  }
}

// The updater ends without writing (it started an install): the program goes on once it is gone.
TEST(OrvLiveStartup, UpdaterThatEndsWithoutWritingReleasesTheStartWhenGone) {
  ProgramLayout prog;
  prog.AddHelper("app_core_fake_updater", "OrvLiveUp");
  prog.root.write("bin/fake_updater.ini", "[Fake]\nMode=exit\nDelayMs=500\n");
  ASSERT_EQ(prog.RunAndSignal(), 0);
  Handshake h(prog.Log());
  EXPECT_TRUE(h.gone);
  EXPECT_FALSE(h.finished);
  const std::string notes = prog.root.read("bin/fake_updater.log");
  const long long exited = NoteTime(notes, "exit");
  ASSERT_GT(exited, 0) << notes;
  EXPECT_GE(h.end, exited - 20);
  EXPECT_LT(h.end - exited, 400);
}

// A second start ends with 1 and touches nothing of the first: its live status (a broadcast
// with its stop address) and its updater stay.
TEST(OrvLiveStartup, SecondInstanceEndsWithOneAndTheFirstKeepsItsLiveStatus) {
  ProgramLayout prog;
  prog.AddHelper("app_core_fake_updater", "OrvLiveUp");
  prog.root.write("bin/fake_updater.ini", "[Fake]\nMode=write\nDelayMs=0\nStayMs=60000\n");
  pid_t first = prog.Start();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(prog.WaitFor("running without windows."));
  pid_t updater = UpdaterOf(prog);
  ASSERT_GT(updater, 0);

  CSharedMemory block(kLiveStatusBlockName, sizeof(LIVE_STATUS_INFO));
  auto* view = static_cast<LIVE_STATUS_INFO*>(block.Create());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->nStatus, kLiveStatusNone);  // reset by the first instance
  view->nStatus = kLiveStatusRunning;
  const std::u16string url = u"http://house.teb.example/API/live/stop?miv=10001&sign=0123";
  platform::WStrCopy(view->szStopUrl, kStopUrlChars, url);

  pid_t second = prog.Start();
  ASSERT_GT(second, 0);
  EXPECT_EQ(ProgramLayout::Finish(second), 1);
  EXPECT_EQ(view->nStatus, kLiveStatusRunning);
  EXPECT_EQ(std::u16string(view->szStopUrl), url);
  EXPECT_TRUE(platform::IsProcessRunning(first));
  EXPECT_TRUE(platform::IsProcessRunning(updater));
  EXPECT_EQ(prog.Count("start check update!"), 1u);

  kill(first, SIGTERM);
  EXPECT_EQ(ProgramLayout::Finish(first), 0);
  platform::TerminateProcess(updater);
  platform::WaitForProcessExit(updater, 5000);
}

// SIGTERM and SIGINT close the program the normal way: the main window's run ends, the engine is
// freed, exit code 0. The headless start loaded the settings and handed them to the engine.
TEST(OrvLiveStartup, CloseSignalsTakeTheNormalWayDown) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    ProgramLayout prog;
    ASSERT_EQ(prog.RunAndSignal(sig), 0);
    ExpectInOrder(prog.Log(), {"CAppModule::Run: end check update!", "CAppModule::Run: Run GethardwareInfo.",
                               "CAppModule::Run:Hardware info CPU[", "CAppModule::Run: Run GetHardwareInfo, nRet=",
                               "CHeadlessShell::RunMainWindow: running without windows.",
                               "InstallCloseSignals: close signal " + std::to_string(sig),
                               "CAppModule::Run: process end!", "CAppModule::Run: FreeOrvLiveAdmin."});
    // "None" chose the first microphone of the real engine's list (the test sound server's).
    EXPECT_NE(prog.Log().find("CMainWnd::ReadConfigParameter, read audio device name["), std::string::npos);
    EXPECT_EQ(prog.Log().find("read audio device name[]"), std::string::npos) << prog.Log();
    const std::string engineLog = prog.Log("OrvLiveAdmin.log");
    ExpectInOrder(engineLog, {"COrvLiveAdmin::COrvLiveAdmin Enter",
                              "COrvLiveAdmin::UpdateGlobalSetting: VIDEOSETTINGINFO:",
                              "StartStopKey:120, SnatKey:2, StatusKey:119",
                              "COrvLiveAdmin::~COrvLiveAdmin Enter"});
    EXPECT_NE(engineLog.find("VideoSavePath:" + prog.root.file("home/Quilsta视频/")), std::string::npos)
        << engineLog;
    EXPECT_NE(prog.root.read("bin/FirstStart.ini").find("App=0"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(prog.root.file("bin/Video")));
    EXPECT_TRUE(std::filesystem::is_directory(prog.root.file("bin/Picture")));
  }
}

// With background threads that wait until stopped: a close signal ends the run, the threads are
// joined, then the chat overlay is turned off and the engine freed.
TEST(OrvLiveStartup, CloseSignalJoinsTheThreadsBeforeTheEngineIsFreed) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    testbed::TempDir dir;
    dir.write("dolog_1.txt", "");
    dir.write("FirstStart.ini", "[FirstStart]\nApp=0\n");
    std::filesystem::create_directories(dir.file("home"));
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.file("home").c_str(), 1);
    pid_t pid = platform::StartProcess(std::string(std::getenv("ORV_TEST_DIR")) + "/app_core_module_probe",
                                       {dir.path()});
    setenv("HOME", oldHome.c_str(), 1);
    ASSERT_GT(pid, 0);
    bool running = false;
    for (int i = 0; i < 2000 && !running; ++i) {
      running = dir.read("Log/probe.log").find("running without windows.") != std::string::npos;
      if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(running) << dir.read("Log/probe.log");
    auto sent = std::chrono::steady_clock::now();
    kill(pid, sig);
    EXPECT_EQ(ProgramLayout::Finish(pid), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));  // the 60 s waits were cut

    std::string events = dir.read("events.txt");
    ExpectInOrder(events, {"InitCrashReport\n", "GetOrvLiveAdmin\n", "GetHardwareInfo\n", "UpdateGlobalSetting\n",
                           "network end\n", "EnableChat(0)\n", "FreeOrvLiveAdmin\n"});
    ExpectInOrder(events, {"tips end\n", "EnableChat(0)\n"});
    ExpectInOrder(events, {"GetOrvLiveAdmin\n", "tips start\n"});
    ExpectInOrder(events, {"GetOrvLiveAdmin\n", "network start\n"});
    ExpectInOrder(dir.read("Log/probe.log"),
                  {"running without windows.", "close signal " + std::to_string(sig), "CAppModule::Run: process end!",
                   "CAppModule::Run: background threads stopped.", "CAppModule::Run: FreeOrvLiveAdmin."});
  }
}

// Only a process whose executable is exactly "OrvLiveUp" counts as the updater: a name that
// merely starts with it does not, and it is not ended.
TEST(OrvLiveStartup, UpdaterIsFoundByItsExactName) {
  ProgramLayout prog;
  for (const char* name : {"OrvLiveUp.exe.bak", "OrvLiveUpdate", "OrvLiveU"}) prog.AddHelper("orv_test_sleeper", name);
  std::vector<pid_t> others;
  for (const char* name : {"OrvLiveUp.exe.bak", "OrvLiveUpdate", "OrvLiveU"})
    others.push_back(platform::StartProcess(prog.root.file("bin/") + name, {"0", "60000"}));
  for (pid_t p : others) ASSERT_GT(p, 0);
  const std::string folder = prog.root.file("bin/");
  EXPECT_FALSE(GetUpdateAppExist(folder));
  KillUpdateAppProcess(folder);
  for (pid_t p : others) EXPECT_TRUE(platform::IsProcessRunning(p));

  prog.AddHelper("orv_test_sleeper", "OrvLiveUp");
  pid_t updater = platform::StartProcess(prog.root.file("bin/OrvLiveUp"), {"0", "60000"});
  ASSERT_GT(updater, 0);
  EXPECT_TRUE(GetUpdateAppExist(folder));
  KillUpdateAppProcess(folder);
  EXPECT_FALSE(platform::IsProcessRunning(updater));
  EXPECT_FALSE(GetUpdateAppExist(folder));
  for (pid_t p : others) {
    EXPECT_TRUE(platform::IsProcessRunning(p));
    platform::TerminateProcess(p);
    ProgramLayout::Finish(p);
  }
  ProgramLayout::Finish(updater, 1000);
}

// The updater of another program folder (another copy of the program, another test's) is
// none of ours: the start-up neither ends it nor waits for it, and the look-ups of a folder
// see only that folder's updater.
TEST(OrvLiveStartup, UpdaterOfAnotherFolderIsLeftAlone) {
  ProgramLayout other;
  other.AddHelper("orv_test_sleeper", "OrvLiveUp");
  const pid_t theirs = platform::StartProcess(other.root.file("bin/OrvLiveUp"), {"0", "60000"});
  ASSERT_GT(theirs, 0);
  ProgramLayout prog;
  EXPECT_FALSE(GetUpdateAppExist(prog.root.file("bin/")));
  EXPECT_TRUE(GetUpdateAppExist(other.root.file("bin/")));
  KillUpdateAppProcess(prog.root.file("bin/"));
  EXPECT_TRUE(platform::IsProcessRunning(theirs));

  // The real program with an updater of its own that ends without writing.
  prog.AddHelper("app_core_fake_updater", "OrvLiveUp");
  prog.root.write("bin/fake_updater.ini", "[Fake]\nMode=exit\nDelayMs=200\n");
  EXPECT_EQ(prog.RunAndSignal(), 0);
  Handshake h(prog.Log());
  EXPECT_TRUE(h.gone) << prog.Log();
  EXPECT_TRUE(platform::IsProcessRunning(theirs)) << "another folder's updater was ended";
  platform::TerminateProcess(theirs);
  ProgramLayout::Finish(theirs, 5000);
}

