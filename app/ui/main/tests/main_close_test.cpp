// Closing the main window during a normal broadcast, against the platform emulator: the engine
// stops before the scene goes, the end is announced (signed) at the platform, no stop report is
// sent, and a snapshot upload stalled at the platform does not hold the close.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/ui/main/StartStopRules.h"
#include "app/ui/main/tests/MainWndTestKit.h"
#include "testbed/platformserver/PlatformServer.h"

namespace mainwndtest {
namespace {

namespace fs = std::filesystem;

class MainCloseTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    const std::string files = Dir() + "prog/";
    fs::create_directories(files + "Res");
    for (const char* f : mainwnd::kEncoderFiles) std::ofstream(files + f) << "";
    mainwnd::SetStartFilesFolder(files);
  }
  void TearDown() override {
    mainwnd::SetStartFilesFolder("");
    MainWndTest::TearDown();
  }
};

TEST_F(MainCloseTest, NormalBroadcastClosedWithTheSnapshotUploadStalled) {
  struct Case {
    const char* answer;
    bool closes;
  } cases[] = {{"cancel", false}, {"ok", true}};
  testbed::PlatformServer server;
  CServicesSettings services;
  ASSERT_NO_FATAL_FAILURE(BuildAgainstEmulator(server, services));
  // The engine's snapshot file, where the web API reads it.
  fs::create_directories(Dir() + "Temp");
  std::ofstream(Dir() + "Temp/temp") << std::string(4096, 'j');
  wnd->WebApi().SetFileDir(Dir());
  login.permission = 1;
  wnd->OnLoginSuccess(u"orvtest", testbed::PlatformServer::kUid);
  wnd->SwitchToLiveMode();
  ASSERT_EQ(wnd->Mode(), CMainWnd::MODE_LIVE);
  dialogs.liveConfig.nResult = 1;
  dialogs.liveConfig.nLiveType = 1;
  dialogs.liveConfig.strTitle = CKrStringW(std::u16string(u"正式直播"));
  dialogs.liveConfig.nGameId = 102;
  Click(u"recordstart");
  ASSERT_EQ(wnd->GetState(), CMainWnd::STATE_RUNNING);
  const std::string uid = std::to_string(testbed::PlatformServer::kUid);
  ASSERT_TRUE(server.State()["living"][uid].asBool());

  // The snapshot thread's upload hangs at the platform.
  ASSERT_TRUE(server.SetPortMode("snapshot", "stall", 0, 60));
  // The thread asks for a snapshot every 20 ms unless an upload holds it: once the count stops
  // growing, an upload hangs at the platform.
  ASSERT_TRUE(PumpUntil([&] { return CountOf(seq, "admin.GenerateSnatshot") >= 1; }));
  bool held = false;
  for (int i = 0; i < 20 && !held; ++i) {
    const size_t before = CountOf(seq, "admin.GenerateSnatshot");
    uitest::Pump(400);
    held = CountOf(seq, "admin.GenerateSnatshot") == before;
  }
  ASSERT_TRUE(held);

  QPointer<QWidget> window = wnd->MainYxWin()->Widget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    seq.clear();
    reports.sent.clear();
    prompts.Answer(c.answer);
    const auto start = std::chrono::steady_clock::now();
    Click(u"close");
    PumpUntil([&] { return !window || !window->isVisible(); }, c.closes ? 20000 : 300);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(!window || !window->isVisible(), c.closes);
    ASSERT_FALSE(prompts.seen.empty());
    EXPECT_EQ(prompts.seen.back().title, "退出");
    if (!c.closes) {
      EXPECT_EQ(wnd->GetState(), CMainWnd::STATE_RUNNING);
      EXPECT_TRUE(server.State()["living"][uid].asBool());
      continue;
    }
    std::printf("closed %.3f s after the click with the snapshot upload stalled\n", took);
    // Far below the upload's own 30-s time-out: the stalled upload was cut.
    EXPECT_LT(took, 15.0);
    const int stop = IndexOf(seq, "admin.Stop");
    ASSERT_GE(stop, 0);
    EXPECT_LT(stop, IndexOf(seq, "display.Release"));
    for (const auto& [code, text] : reports.Sent()) {
      EXPECT_NE(code, 411);
      EXPECT_NE(code, 413);
      EXPECT_NE(code, 500);
      EXPECT_NE(code, 501);
    }
    // The end, signed with the platform's key, reached it.
    EXPECT_FALSE(server.State()["living"][uid].asBool());
    const auto ends = server.Requests("/API/MivPlaySynchronization/Index");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back()["params"]["BroardCastIsLiving"].asString(), "false");
    // Nothing reaches the engine once the window is gone.
    const size_t after = seq.size();
    uitest::Pump(200);
    EXPECT_TRUE(Matching(seq.From(after), "admin.").empty()) << seq;
  }
}

}  // namespace
}  // namespace mainwndtest
