// The real OrvLive on the X server against the emulator: a listed game started minimises the main
// window once (openbox); a second listed game meanwhile does not; with both gone, the next start
// does again. The tip of the tips service shows on a second start only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::WindowManager;

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MainTimersX11, ListedGameMinimisesOncePerStart) {
  WindowManager wm;
  ASSERT_TRUE(wm.Up());
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  testbed::ProgramFolderCopy folder(server.servicesIni());
  folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=0\nUserGuide=0\nWndTipsGuide=0\n");
  platform::ProfileWriteString(folder.Bin("Services.ini"), "Games", "Watch", "gdigame;orv_d3d9_demo");
  std::filesystem::create_directories(folder.root.file("home"));
  auto log = [&] { return folder.Log("OrvLive.log"); };
  const std::string kStart = "CMainWnd::OnTimer, game process start";

  UiProgram main(folder.Bin("OrvLive"), {"--ui-geometry"}, {"HOME=" + folder.root.file("home")});
  testbed::UiRect win;
  unsigned long xid = 0;
  ASSERT_TRUE(main.Find("MainWnd", "", &win, 60000, &xid)) << main.Output();
  ASSERT_TRUE(WindowManager::Activate(xid));
  ASSERT_TRUE(WindowManager::WaitProperty(xid, "WM_STATE", "Normal"));
  EXPECT_EQ(CountOf(log(), kStart), 0u);

  const std::string bin = std::getenv("ORV_BIN_DIR");
  auto gdiGame = std::make_unique<UiProgram>(
      bin + "/GdiGame", std::vector<std::string>{"--title", "Watched", "--width", "320", "--height", "240", "--x", "1500"});
  EXPECT_TRUE(WindowManager::WaitProperty(xid, "WM_STATE", "Iconic", 20000)) << log();
  EXPECT_EQ(CountOf(log(), kStart), 1u);

  // Back to the window (the program sees the restore); the other listed game starts while the
  // first runs: no second minimise.
  ASSERT_TRUE(WindowManager::Activate(xid));
  ASSERT_TRUE(WindowManager::WaitProperty(xid, "WM_STATE", "Normal"));
  const std::string kRestore = "CMainWnd::OnSysCommand, Receive SC_RESTORE msg.";
  for (int i = 0; i < 300 && CountOf(log(), kRestore) < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(CountOf(log(), kRestore), 1u) << log();
  auto d3dGame = std::make_unique<UiProgram>(
      bin + "/orv_d3d9_demo", std::vector<std::string>{"--width", "320", "--height", "240", "--pos", "1500,600"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // six ticks of the watch
  EXPECT_NE(testbed::ToolOutput({"xprop", "-id", std::to_string(xid), "WM_STATE"}).find("Normal"), std::string::npos);
  EXPECT_EQ(CountOf(log(), kStart), 1u);

  // Both gone; the watch sees none, then the game again minimises again.
  d3dGame->Stop();
  gdiGame->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  gdiGame = std::make_unique<UiProgram>(
      bin + "/GdiGame", std::vector<std::string>{"--title", "Again", "--width", "320", "--height", "240", "--x", "1500"});
  EXPECT_TRUE(WindowManager::WaitProperty(xid, "WM_STATE", "Iconic", 20000)) << log();
  EXPECT_EQ(CountOf(log(), kStart), 2u);
  gdiGame->Stop();

  EXPECT_EQ(main.Stop(30000), 0) << log();
}

TEST(MainTimersX11, TipOnASecondStartOnly) {
  for (int app : {0, 1}) {
    SCOPED_TRACE(app ? "first start" : "second start");
    testbed::PlatformServer server;
    ASSERT_TRUE(server.ok());
    Json::Value st;
    st["tips"]["errcode"] = 0;
    st["tips"]["data"]["tipid"] = 23;
    st["tips"]["data"]["title"] = "小提示";
    st["tips"]["data"]["content"] = "Quilsta";
    st["tips"]["data"]["url"] = "https://tips.example/23";
    ASSERT_TRUE(server.SetState(st));
    testbed::ProgramFolderCopy folder(server.servicesIni());
    folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=" + std::to_string(app) +
                                                "\nUserGuide=0\nWndTipsGuide=0\n");
    platform::ProfileWriteString(folder.Bin("Services.ini"), "Games", "Watch", "no-game-of-this-test");
    std::filesystem::create_directories(folder.root.file("home"));
    UiProgram main(folder.Bin("OrvLive"), {"--ui-geometry"}, {"HOME=" + folder.root.file("home")});
    testbed::UiRect win;
    ASSERT_TRUE(main.Find("MainWnd", "", &win, 60000)) << main.Output();
    if (app == 0) {
      EXPECT_TRUE(main.Find("TipsWnd", "", &win, 60000)) << main.Output();
      EXPECT_TRUE(server.WaitReport("601", "tips id:23", 30000));
      EXPECT_NE(folder.root.read("bin/userinfo.ini").find("TipsIndex=23"), std::string::npos);
    } else {
      // The configuration is served and the window lives on for several ticks: no tip asked.
      for (int i = 0; i < 300 && server.Requests("/checkcfg").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      EXPECT_TRUE(server.Requests("/req_tips").empty());
      EXPECT_FALSE(main.Find("TipsWnd", "", &win, 100));
      EXPECT_FALSE(server.WaitReport("601", "tips id:", 100));
    }
    EXPECT_EQ(main.Stop(30000), 0) << folder.Log("OrvLive.log");
  }
}

}  // namespace
