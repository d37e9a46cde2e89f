// The start-up module in this process with a recording engine and shell: the order of the run,
// the single instance, the updater handshake's passes, the hardware text, PATH.
#include "app/core/AppModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "app/core/Application.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/core/tests/LogTail.h"
#include "app/core/tests/ProgramLayout.h"
#include "base/shm/SharedMemory.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"
#include "testbed/common/TempDir.h"

namespace {

class CFakeShell : public IAppShell {
 public:
  explicit CFakeShell(CRecordingAdmin& events) : m_events(events) {}
  int RunMainWindow() override {
    m_events.Note("RunMainWindow");
    if (LIVE_STATUS_INFO* view = GetLiveStatusView()) {
      statusSeen = view->nStatus;
      urlEmpty = view->szStopUrl[0] == 0;
    }
    if (during) during();
    return 0;
  }
  void Quit(int) override {}

  std::function<void()> during;
  int statusSeen = 99;
  bool urlEmpty = false;

 private:
  CRecordingAdmin& m_events;
};

size_t IndexOf(const std::vector<std::string>& calls, const std::string& call) {
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == call) return i;
  return calls.size();
}

class ModuleRun : public ::testing::Test {
 protected:
  ModuleRun() { SetAppSettingsDir(m_dir.path()); }
  ~ModuleRun() override { SetAppSettingsDir(""); }
  testbed::TempDir m_dir;
};

}  // namespace

TEST_F(ModuleRun, StartsInOrderAndStopsTheThreadsBeforeTheEngineGoes) {
  m_dir.write("FirstStart.ini", "[FirstStart]\nApp=0\n");
  CRecordingAdmin admin;
  platform::WStrCopy(admin.hardware.szCPUName, 256, u"Intel(R) Core(TM) i5-7500 CPU @ 3.40GHz");
  admin.hardware.dwMaxClockSpeed = 3401;
  admin.hardware.dwNumberOfCores = 4;
  admin.hardware.dwNumberOfLogicalProcessors = 8;
  admin.hardware.dwMemorySize = 16310;
  admin.hardware.dwOSVersion = OSVERSION_WIN7;
  admin.hardware.dwAddressWidth = 64;
  admin.hardware.dwScreenWidth = 1920;
  admin.hardware.dwScreenHeight = 1080;
  admin.hardwareResult = -3;
  CFakeEngine engine(admin);
  CFakeShell shell(admin);
  LogTail log;
  auto begin = std::chrono::steady_clock::now();
  int rc;
  {
    CAppModule module(shell, engine);
    module.SetCrashReportInit([&] { admin.Note("InitCrashReport"); });
    module.SetNetworkTask(WaitingTask(admin, "network"));
    module.SetTipsTask(WaitingTask(admin, "tips"));
    shell.during = [&] {
      // Both threads are up while the window runs, with the engine in the global.
      for (int i = 0; i < 500 && (admin.Count("network start") == 0 || admin.Count("tips start") == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(g_pOrvLiveAdmin, &admin);
      EXPECT_EQ(g_nFirstStart.load(), 0);
    };
    rc = module.Run(1);
    EXPECT_EQ(g_pOrvLiveAdmin, nullptr);
  }
  EXPECT_EQ(rc, 0);
  // The 60-second waits of the tasks ended at the stop request.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));

  const auto calls = admin.Calls();
  const std::vector<std::string> order = {"InitCrashReport", "GetOrvLiveAdmin", "GetHardwareInfo", "RunMainWindow",
                                          "EnableChat(0)", "FreeOrvLiveAdmin"};
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(IndexOf(calls, order[i - 1]), IndexOf(calls, order[i])) << order[i - 1] << " / " << order[i];
  for (const char* t : {"network", "tips"}) {
    EXPECT_LT(IndexOf(calls, "GetOrvLiveAdmin"), IndexOf(calls, std::string(t) + " start")) << t;
    EXPECT_LT(IndexOf(calls, "RunMainWindow"), IndexOf(calls, std::string(t) + " end")) << t;
    EXPECT_LT(IndexOf(calls, std::string(t) + " end"), IndexOf(calls, "EnableChat(0)")) << t;
  }
  // The live status was reset to "nothing to announce" before the window ran.
  EXPECT_EQ(shell.statusSeen, kLiveStatusNone);
  EXPECT_TRUE(shell.urlEmpty);

  // Log lines in order; the engine's failed hardware query is only logged.
  const std::string text = log.Tail();
  const std::vector<std::string> lines = {
      "CAppModule::Run: start check update!",
      "CheckUpdateFinish, Update App not exist.",
      "CAppModule::Run: end check update!",
      "CAppModule::Run: Run GethardwareInfo.",
      "CAppModule::Run:Hardware info CPU[Name:Intel(R) Core(TM) i5-7500 CPU @ 3.40GHz,ClockSpeed:3401 Processor:4,8],"
      "MEMORY[totalSize:16310],OS[bit:64,verion:3],SCREEN[1920x1080].",
      "CAppModule::Run: Run GetHardwareInfo, nRet=-3.",
      "CAppModule::Run: process end!",
      "CAppModule::Run: background threads stopped.",
      "CAppModule::Run: FreeOrvLiveAdmin.",
  };
  size_t at = 0;
  for (const auto& line : lines) {
    size_t next = text.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << text;
    at = next;
  }
  EXPECT_EQ(g_bWin8.load(), 0);
}

TEST_F(ModuleRun, FirstStartRunsNoTipsThreadAndWindows8IsFlagged) {
  CRecordingAdmin admin;
  admin.hardware.dwOSVersion = OSVERSION_WIN81;
  CFakeEngine engine(admin);
  CFakeShell shell(admin);
  CAppModule module(shell, engine);
  module.SetNetworkTask(WaitingTask(admin, "network"));
  module.SetTipsTask(WaitingTask(admin, "tips"));
  EXPECT_EQ(module.Run(1), 0);
  EXPECT_EQ(g_nFirstStart.load(), 1);
  EXPECT_EQ(admin.Count("tips start"), 0u);
  EXPECT_EQ(admin.Count("network end"), 1u);
  EXPECT_EQ(g_bWin8.load(), 1);
  g_bWin8 = 0;
}

TEST_F(ModuleRun, NoEngineEndsWithOneBeforeAnyThread) {
  CRecordingAdmin admin;
  CFakeEngine engine(admin, false);
  CFakeShell shell(admin);
  LogTail log;
  CAppModule module(shell, engine);
  module.SetNetworkTask(WaitingTask(admin, "network"));
  EXPECT_EQ(module.Run(1), 1);
  EXPECT_EQ(admin.Calls(), std::vector<std::string>{"GetOrvLiveAdmin"});
  EXPECT_NE(log.Tail().find("CAppModule::Run: COrvLiveInterface::init() failed!"), std::string::npos);
}

// Another instance holds the name: exit 1 before anything is touched, and the live status of
// the running instance (a broadcast with its stop address) stays as it is.
TEST_F(ModuleRun, SecondInstanceEndsAtOnceAndLeavesTheLiveStatus) {
  platform::NamedInstanceLock first;
  ASSERT_TRUE(first.Acquire(CAppModule::kInstanceName));
  CSharedMemory block(kLiveStatusBlockName, sizeof(LIVE_STATUS_INFO));
  auto* view = static_cast<LIVE_STATUS_INFO*>(block.Create());
  ASSERT_NE(view, nullptr);
  view->nStatus = kLiveStatusRunning;
  platform::WStrCopy(view->szStopUrl, kStopUrlChars, u"http://house.teb.example/API/live/stop?miv=1");

  CRecordingAdmin admin;
  CFakeEngine engine(admin);
  CFakeShell shell(admin);
  LogTail log;
  {
    CAppModule module(shell, engine);
    EXPECT_EQ(module.Run(1), 1);
  }
  EXPECT_TRUE(admin.Calls().empty());
  EXPECT_EQ(log.Tail().find("check update"), std::string::npos);
  EXPECT_EQ(view->nStatus, kLiveStatusRunning);
  EXPECT_EQ(platform::Utf16ToUtf8(view->szStopUrl), "http://house.teb.example/API/live/stop?miv=1");

  // Once the first is gone, a start takes over and resets the block.
  first.Release();
  CAppModule module(shell, engine);
  EXPECT_EQ(module.Run(1), 0);
  EXPECT_EQ(shell.statusSeen, kLiveStatusNone);
  EXPECT_EQ(view->nStatus, kLiveStatusNone);
  EXPECT_EQ(view->szStopUrl[0], 0);
}

// The handshake's passes, counted through its sleep.
TEST(UpdateHandshake, PassesOfTheWait) {
  struct Case {
    const char* name;
    int updaterPasses;  // passes during which an updater process is seen (-1: always)
    int writeAtPass;    // pass on whose sleep the updater writes 1 (0: never)
    int closeAtPass;    // pass from which a close signal is pending (0: never)
    int sleeps;
    const char* line;
  };
  const Case cases[] = {
      {"no updater", 0, 0, 0, 1, "CheckUpdateFinish, Update App not exist."},
      {"updater finishes on pass 3", -1, 3, 0, 3, "CheckUpdateFinish, UpdateFinish."},
      {"updater already finished", -1, 1, 0, 1, "CheckUpdateFinish, UpdateFinish."},
      {"updater installs, gone after 5 passes", 5, 0, 0, 6, "CheckUpdateFinish, Update App not exist."},
      {"close requested on pass 2", -1, 0, 2, 2, "CheckUpdateFinish, close requested."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail log;
    int sleeps = 0, looks = 0;
    std::vector<DWORD> lengths;
    UpdateWaitOps ops;
    ops.sleep = [&](DWORD ms) {
      lengths.push_back(ms);
      ++sleeps;
      if (sleeps == c.writeAtPass) {
        CSharedMemory updater(kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO));
        auto* info = static_cast<UPDATE_CTRL_INFO*>(updater.Create());
        ASSERT_NE(info, nullptr);
        info->bUpdateFinish = 1;
      }
    };
    ops.updaterExists = [&] { return c.updaterPasses < 0 || ++looks <= c.updaterPasses ? TRUE : FALSE; };
    ops.closeRequested = [&] { return c.closeAtPass != 0 && sleeps >= c.closeAtPass; };
    CheckUpdateFinish(&ops);
    EXPECT_EQ(sleeps, c.sleeps);
    EXPECT_EQ(lengths, std::vector<DWORD>(static_cast<size_t>(c.sleeps), 100));
    EXPECT_NE(log.Tail().find(c.line), std::string::npos) << log.Tail();
  }
}

TEST(UpdateHandshake, BlockMadeByTheUpdaterFirstMeansNoWait) {
  CSharedMemory early(kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO));
  ASSERT_NE(early.Create(), nullptr);
  int sleeps = 0, looks = 0;
  UpdateWaitOps ops;
  ops.sleep = [&](DWORD) { ++sleeps; };
  ops.updaterExists = [&] { return ++looks, TRUE; };
  CheckUpdateFinish(&ops);
  EXPECT_EQ(sleeps, 0);
  EXPECT_EQ(looks, 0);
}

// A block left by a process that was killed is gone with it: the next start creates a fresh one
// (flag 0) and waits as usual.
TEST(UpdateHandshake, BlockOfAKilledProcessDoesNotCount) {
  ProgramLayout prog;
  prog.root.write("bin/fake_updater.ini", "[Fake]\nValue=1\n");
  prog.AddHelper("app_core_fake_updater", "holder");
  pid_t holder = platform::StartProcess(prog.root.file("bin/holder"), {"hold"});
  ASSERT_GT(holder, 0);
  for (int i = 0; i < 1000 && prog.root.read("bin/fake_updater.log").find("wrote") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(prog.root.read("bin/fake_updater.log").find("wrote"), std::string::npos);
  kill(holder, SIGKILL);
  ProgramLayout::Finish(holder);

  LogTail log;
  int sleeps = 0;
  UpdateWaitOps ops;
  ops.sleep = [&](DWORD) { ++sleeps; };
  ops.updaterExists = [] { return FALSE; };
  CheckUpdateFinish(&ops);
  EXPECT_EQ(sleeps, 1);
  EXPECT_NE(log.Tail().find("CheckUpdateFinish, Update App not exist."), std::string::npos) << log.Tail();
}

TEST(StartupHelpers, HardwareTextWithAFullNameField) {
  HARDWAREINFO info{};
  for (auto& c : info.szCPUName) c = u'x';  // no terminator in the field
  info.dwOSVersion = 4;
  CKrStringW text;
  FormatHardwareInfo(info, text);
  EXPECT_EQ(text.ToUtf8(), "CPU[Name:" + std::string(256, 'x') +
                               ",ClockSpeed:0 Processor:0,0],MEMORY[totalSize:0],OS[bit:0,verion:4],SCREEN[0x0]");
}

TEST(StartupHelpers, PathGetsTheProgramFolderFirst) {
  struct Case {
    const char* folder;
    const char* old;
    std::string path;
  };
  const std::string longPath = [] {
    std::string p;
    for (int i = 0; i < 5000; ++i) p += "/opt/tool" + std::to_string(i) + "/bin:";
    return p + "/bin";
  }();
  const Case cases[] = {
      {"/opt/orv/bin/", "/usr/bin:/bin", "/opt/orv/bin:/usr/bin:/bin"},
      {"/opt/orv/bin", "/usr/bin", "/opt/orv/bin:/usr/bin"},
      {"/opt/orv/bin/", nullptr, "/opt/orv/bin"},  // no empty entry (the current folder)
      {"/opt/orv/bin/", "", "/opt/orv/bin"},
      {"/opt/a:b/", "/usr/bin", "/usr/bin"},  // cannot be a PATH entry
      {"/opt/orv/bin/", longPath.c_str(), "/opt/orv/bin:" + longPath},
  };
  for (const Case& c : cases) EXPECT_EQ(CApplication::PathWithFolderFirst(c.folder, c.old), c.path) << c.folder;
}
