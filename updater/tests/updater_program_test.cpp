// The real OrvLiveUp in a program folder of its own (with the test PKI's root as its trust
// anchor and the emulator's Services.ini), and the real OrvLive starting it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "app/core/AppBlocks.h"
#include "app/core/tests/ProgramLayout.h"
#include "base/shm/SharedMemory.h"
#include "testbed/common/HostileJson.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "updater/UpdateApp.h"
#include "updater/tests/UpdaterFixture.h"

using namespace updater_test;
using testbed::PlatformServer;
using testbed::TempDir;
using testbed::TestPki;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

class UpdaterProgram : public UpdaterSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->Reset());
    info = static_cast<UPDATE_CTRL_INFO*>(block.Create());
    ASSERT_NE(info, nullptr);
    info->bUpdateFinish = 0;
  }
  std::vector<std::string> Reports(const std::string& needle) {
    std::vector<std::string> out;
    const Json::Value state = server->State();
    for (const auto& line : state["reports"])
      if (line.asString().find(needle) != std::string::npos) out.push_back(line.asString());
    return out;
  }

  // The main program's side of the handshake.
  CSharedMemory block{kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO), TRUE, FALSE};
  UPDATE_CTRL_INFO* info = nullptr;
};

TEST_F(UpdaterProgram, ModeDecidesTheCheckAndTheFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(UpdaterLayout&)> arrange;
    const char* type;  // the check's type, or null when no request may arrive
    int flag;
  } cases[] = {
      {"automatic, no update", {}, [](UpdaterLayout&) {}, "2", 1},
      {"capital M is automatic", {"-Manual"}, [](UpdaterLayout&) {}, "2", 1},
      {"manual, no update", {"-x", "-manual"}, [](UpdaterLayout&) {}, "1", 0},
      {"automatic, ret not 0",
       {},
       [](UpdaterLayout&) {
         Json::Value a;
         a["ret"] = 5;
         a["update_type"] = 3;
         Json::Value st;
         st["update"] = a;
         server->SetState(st);
       },
       "2", 1},
      {"automatic, no host answers",
       {},
       [](UpdaterLayout&) {
         server->SetPortMode("update", "down");
         server->SetPortMode("update_bk", "down");
       },
       nullptr, 1},
      {"automatic, no version",
       {},
       [](UpdaterLayout& l) {
         fs::remove(l.Bin("OrvLive"));
         l.root.write("bin/OrvLive", "#!/bin/sh\n");
       },
       nullptr, 1},
      {"automatic offer, nobody to agree", {}, [](UpdaterLayout&) { Offer(1, SignedPackage(*pki, "p", "maker")); },
       "2", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(server->Reset());
    info->bUpdateFinish = 0;
    UpdaterLayout layout(*server, *pki);
    c.arrange(layout);
    EXPECT_EQ(layout.Run(c.args), 0) << c.name;
    EXPECT_EQ(info->bUpdateFinish, c.flag) << c.name;
    const auto requests = server->Requests("/checkupdate");
    if (c.type) {
      ASSERT_EQ(requests.size(), 1u) << c.name;
      EXPECT_EQ(requests[0]["params"]["type"].asString(), c.type) << c.name;
      EXPECT_EQ(requests[0]["params"]["miv"].asString(), "42") << c.name;
    } else {
      EXPECT_TRUE(requests.empty()) << c.name;
    }
    EXPECT_EQ(layout.Log().find("CAppModule::Run:  SetBUpdate Finish!") != std::string::npos, c.flag == 1) << c.name;
    EXPECT_TRUE(server->Requests("/update/").empty()) << c.name;
  }
}

TEST_F(UpdaterProgram, SecondUpdaterEndsWithOne) {
  UpdaterLayout layout(*server, *pki);
  platform::NamedInstanceLock other;
  ASSERT_TRUE(other.Acquire(kUpdateMutexName));
  EXPECT_EQ(layout.Run({}), 1);
  EXPECT_TRUE(server->Requests("/checkupdate").empty());
  EXPECT_EQ(info->bUpdateFinish, 0);
  other.Release();
  EXPECT_EQ(layout.Run({}), 0);
  EXPECT_EQ(info->bUpdateFinish, 1);
}

TEST_F(UpdaterProgram, ForcedUpdateEndsOurProgramsAndRunsTheVerifiedInstaller) {
  UpdaterLayout layout(*server, *pki);
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, FakeInstallerScript(), "maker"));
  const std::string out = layout.root.file("installer.out");
  setenv("ORV_FAKE_INSTALLER_OUT", out.c_str(), 1);
  // Our main program closes when asked; our encoder does not and is ended. A same-named
  // program of another folder is none of ours.
  const pid_t main = platform::StartProcess(layout.Bin("OrvLive"), {layout.root.file("main.txt"), "exit"});
  const pid_t encoder = platform::StartProcess(layout.Bin("OrvEncoder"), {layout.root.file("encoder.txt"), "stay"});
  fs::create_directories(layout.root.file("other"));
  fs::copy_file(layout.Bin("OrvLive"), layout.root.file("other/OrvLive"));
  const pid_t stranger = platform::StartProcess(layout.root.file("other/OrvLive"), {layout.root.file("other.txt"), "exit"});
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFile(layout.root.file("main.txt")) == "ready\n" && ReadFile(layout.root.file("encoder.txt")) == "ready\n" &&
           ReadFile(layout.root.file("other.txt")) == "ready\n";
  }));

  const auto start = Clock::now();
  const int code = layout.Run({});
  unsetenv("ORV_FAKE_INSTALLER_OUT");
  EXPECT_EQ(code, 0) << layout.Log();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30.0);

  // Ordinal 2 delivered the report before the updater ended.
  const auto done = Reports(",700,");
  ASSERT_EQ(done.size(), 1u) << layout.Log();
  EXPECT_NE(done[0].find(",42,live,OrvLive,700,2097,"), std::string::npos) << done[0];
  EXPECT_NE(done[0].find(",UpdateType:Auto,guid-1,2.1.5.37,"), std::string::npos) << done[0];
  EXPECT_TRUE(Reports(",701,").empty());

  EXPECT_EQ(ReadFile(layout.root.file("main.txt")), "ready\nterm\n");
  EXPECT_EQ(ReadFile(layout.root.file("encoder.txt")), "ready\nterm\n");
  int exitCode = -1;
  EXPECT_TRUE(platform::WaitForProcessExit(main, 2000, &exitCode));
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(platform::WaitForProcessExit(encoder, 2000));
  EXPECT_TRUE(platform::IsProcessRunning(stranger));
  EXPECT_EQ(ReadFile(layout.root.file("other.txt")), "ready\n");
  kill(stranger, SIGKILL);
  platform::WaitForProcessExit(stranger, 5000);

  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
  std::istringstream lines(ReadFile(out));
  std::vector<std::string> args;
  std::string pid, sid;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
    if (line.rfind("pid ", 0) == 0) pid = line.substr(4);
    if (line.rfind("sid ", 0) == 0) sid = line.substr(4);
  }
  EXPECT_EQ(args, (std::vector<std::string>{"/S", "/D=" + fs::canonical(layout.root.path()).string()}));
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(sid, pid);  // a session of its own
  struct stat st;
  ASSERT_EQ(lstat(layout.Bin("Update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(layout.Bin("Update/OrvLiveSetup.run")));
  const std::string log = layout.Log();
  EXPECT_NE(log.find("CAutoUpdateWnd::UpdateThreadProc:  Download file succeed!"), std::string::npos);
  EXPECT_NE(log.find("CUpdateApp::GetMd5: file:"), std::string::npos);
  EXPECT_EQ(info->bUpdateFinish, 0);
}

// An update folder that is a link to another folder: the updater fetches nothing, touches
// nothing behind the link, and lets the main program go on.
TEST_F(UpdaterProgram, PlantedUpdateLinkIsRefused) {
  UpdaterLayout layout(*server, *pki);
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, FakeInstallerScript(), "maker"));
  fs::create_directories(layout.root.file("victim"));
  layout.root.write("victim/OrvLiveSetup.run", "keep");
  chmod(layout.root.file("victim").c_str(), 0755);
  fs::create_directory_symlink(layout.root.file("victim"), layout.Bin("Update"));
  EXPECT_EQ(layout.Run({}), 1);
  EXPECT_EQ(ReadFile(layout.root.file("victim/OrvLiveSetup.run")), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(layout.root.file("victim")), fs::directory_iterator()), 1);
  struct stat st;
  ASSERT_EQ(stat(layout.root.file("victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  const std::string log = layout.Log();
  EXPECT_NE(log.find("CreateUpdateDirectory: " + layout.Bin("Update") + " cannot be used"), std::string::npos) << log;
  EXPECT_NE(log.find("CAppModule::Run: no update without its folder"), std::string::npos) << log;
  EXPECT_EQ(log.find("Download file"), std::string::npos) << log;
  EXPECT_EQ(info->bUpdateFinish, 1);
}

TEST_F(UpdaterProgram, ForeignSignerIsTriedThreeTimesReportedAndNotRun) {
  UpdaterLayout layout(*server, *pki);
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, FakeInstallerScript(), "foreign"));
  const std::string out = layout.root.file("installer.out");
  setenv("ORV_FAKE_INSTALLER_OUT", out.c_str(), 1);
  const pid_t main = platform::StartProcess(layout.Bin("OrvLive"), {layout.root.file("main.txt"), "exit"});
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(layout.root.file("main.txt")) == "ready\n"; }));
  EXPECT_EQ(layout.Run({}), 0);
  unsetenv("ORV_FAKE_INSTALLER_OUT");
  EXPECT_EQ(PackageRequests(), 3u);
  const auto failed = Reports(",701,");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(",UpdateType:Auto,"), std::string::npos);
  EXPECT_TRUE(Reports(",700,").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(platform::IsProcessRunning(main));  // nothing was ended
  EXPECT_EQ(ReadFile(layout.root.file("main.txt")), "ready\n");
  kill(main, SIGKILL);
  platform::WaitForProcessExit(main, 5000);
  const std::string log = layout.Log();
  size_t n = 0;
  for (size_t at = log.find("Signature check failed!"); at != std::string::npos; at = log.find("Signature check failed!", at + 1))
    ++n;
  EXPECT_EQ(n, 3u);
}

TEST_F(UpdaterProgram, RealMainProgramGoesOnOnceTheUpdaterFoundNoUpdate) {
  block.Close();  // the main program makes the block itself
  ProgramLayout layout;
  fs::copy_file(Env("ORV_BIN_DIR") + "/OrvLiveUp", layout.root.file("bin/OrvLiveUp"));
  fs::copy_file(server->servicesIni(), layout.root.file("bin/Services.ini"));
  const pid_t pid = layout.Start();
  ASSERT_GT(pid, 0);
  const bool running = layout.WaitFor("running without windows.", 1, 30000);
  kill(pid, SIGTERM);
  EXPECT_EQ(ProgramLayout::Finish(pid, 20000), 0);
  ASSERT_TRUE(running) << layout.Log();
  EXPECT_NE(layout.Log("OrvLiveUp.log").find("CAppModule::Run:  SetBUpdate Finish!"), std::string::npos);
  const auto requests = server->Requests("/checkupdate");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["params"]["type"].asString(), "2");
}

}  // namespace

// Answers that would have thrown in the reader: OrvLiveUp ends with 0 and releases the start.
TEST_F(UpdaterProgram, HostileUpdateAnswersEndCleanly) {
  for (const auto& h : testbed::HostileJsonBodies()) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(server->Reset());
    ASSERT_TRUE(server->Sticky("/checkupdate", PlatformServer::Answer(h.body)));
    info->bUpdateFinish = 0;
    UpdaterLayout layout(*server, *pki);
    EXPECT_EQ(layout.Run({}), 0);
    EXPECT_EQ(info->bUpdateFinish, 1);
    EXPECT_TRUE(server->Requests("/update/").empty());
  }
}

// Forced downloads that fail: three attempts, nothing left in Update/; a size declared above
// the cap is refused before a byte is written; a body that trickles ends each attempt in one
// stall time-out (StallTimeoutMs 2000 here).
TEST_F(UpdaterProgram, FailedDownloadsLeaveNothingBehind) {
  struct Row {
    const char* name;
    const char* option;
    Json::Value value;
    const char* logged;
  } rows[] = {
      {"declares 2 GiB", "declared_size", Json::UInt64(2ull << 30), "answer too large after 0 bytes (size 2147483648)"},
      {"stalls mid-body", "stall_at", 60000, "stalled after 60000 bytes"},
      {"trickles a byte a second", "rate", 1, "stalled after "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(server->Reset());
    UpdaterLayout layout(*server, *pki);
    layout.root.write("bin/OrvLiveUp.ini", "[Update]\nStallTimeoutMs=2000\nCloseWaitMs=3000\nMaxPackageMB=1\n");
    Json::Value extra(Json::objectValue);
    extra[row.option] = row.value;
    extra["stall_seconds"] = 60;
    Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, std::string(300000, 'u'), "maker"), extra);
    const auto start = Clock::now();
    EXPECT_EQ(layout.Run({}), 0);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: three attempts in %.2f s\n", row.name, took);
    EXPECT_LT(took, 3 * (2.0 + 1.0) + 6.0);  // hours before: a trickle never counted as stalled
    EXPECT_EQ(PackageRequests(), 3u);
    const std::string log = layout.Log();
    size_t n = 0;
    for (size_t at = log.find(row.logged); at != std::string::npos; at = log.find(row.logged, at + 1)) ++n;
    EXPECT_EQ(n, 3u) << log;
    ASSERT_TRUE(fs::is_directory(layout.Bin("Update")));
    EXPECT_TRUE(fs::is_empty(layout.Bin("Update")));
    EXPECT_EQ(Reports(",701,").size(), 1u);
  }
}
