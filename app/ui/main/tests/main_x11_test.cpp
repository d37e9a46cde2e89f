// The real OrvLive on the X server against the emulator, driven as a user would: one window
// "Quilsta" of the program with its preview, report 300 at the collector, one instance; the
// minimise button and a restore by the window manager; the close box, `close` and SIGTERM (also
// over an open dialog) end it with 0; a close during a recording asks, and once confirmed stops
// the recording so that its file is whole; without a display it says so.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

bool HasReport(testbed::PlatformServer& server, const std::string& code, int ms = 30000) {
  for (int i = 0; i < ms / 100; ++i) {
    const Json::Value state = server.State();
    for (const auto& line : state["reports"])
      if (line.asString().find("," + code + ",") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A program folder of its own with the emulator's services, past its first start.
struct MainProgram : testbed::OrvLiveFolder {
  // Recordings go into the folder under the program's root; its path.
  std::string RecordInto(const std::string& dir) const {
    const std::string rec = folder.root.file(dir);
    std::filesystem::create_directories(rec);
    folder.root.write("bin/OrvLive.cfg", "[Parameter]\nVideoSavePath=" + rec + "\nVideoSaveType=1\n");
    return rec;
  }
};

// Where an element of the window is now: its offset in the last printed geometry over the
// window's present place (a window manager moves the window without a new print).
bool ElementNow(UiProgram& p, const std::string& xid, const std::string& element, UiRect* out) {
  UiRect win, el;
  if (!p.Find("MainWnd", "", &win, 10000) || !p.Find("MainWnd", element, &el, 10000)) return false;
  const std::string info = testbed::ToolOutput({"xwininfo", "-id", xid});
  const size_t ax = info.find("Absolute upper-left X:"), ay = info.find("Absolute upper-left Y:");
  if (ax == std::string::npos || ay == std::string::npos) return false;
  const int x = std::atoi(info.c_str() + ax + 22), y = std::atoi(info.c_str() + ay + 22);
  *out = UiRect{el.x - win.x + x, el.y - win.y + y, el.w, el.h};
  return true;
}

std::string WindowXid(UiProgram& p, const std::string& window) {
  for (const std::string& l : p.Lines())
    if (l.rfind("window " + window + " ", 0) == 0) {
      const size_t at = 7 + window.size() + 1;
      return l.substr(at, l.find(' ', at) - at);
    }
  return {};
}

int ExitOf(UiProgram& p, int ms = 30000) { return p.Wait(ms); }

// The length of the one recording in the folder as ffprobe reads it (0: none or unreadable, as a
// file cut before it was finished is).
double RecordedSeconds(const std::string& folder) {
  std::string file;
  for (const auto& e : std::filesystem::directory_iterator(folder)) file = e.path().string();
  if (file.empty()) return 0;
  const std::string duration =
      testbed::ToolOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  return std::atof(duration.c_str());
}

TEST(MainX11, OneWindowWithItsPreviewReportedAndSingle) {
  MainProgram prog;
  ASSERT_TRUE(prog.server.ok());
  auto main = prog.Start();
  UiRect win, video;
  ASSERT_TRUE(main->Find("MainWnd", "", &win, 60000)) << main->Output();
  ASSERT_TRUE(main->Find("MainWnd", "video", &video, 10000)) << main->Output();
  EXPECT_EQ(video.w, 880);
  EXPECT_EQ(video.h, 495);
  const std::string xid = WindowXid(*main, "MainWnd");
  ASSERT_FALSE(xid.empty());
  EXPECT_NE(testbed::ToolOutput({"xprop", "-id", xid, "WM_NAME"}).find("\"Quilsta\""), std::string::npos);
  EXPECT_NE(testbed::ToolOutput({"xprop", "-id", xid, "_NET_WM_PID"}).find(std::to_string(main->pid())),
            std::string::npos);
  // The only top-level window of the program named so.
  const std::string named = testbed::ToolOutput({"xdotool", "search", "--all", "--pid", std::to_string(main->pid()),
                                                 "--onlyvisible", "--name", "^Quilsta$"});
  EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 1) << named;
  EXPECT_TRUE(HasReport(prog.server, "300"));
  testbed::UiShot("main_window");

  // A second start ends at once with 1 and leaves the first one running.
  UiProgram second(prog.folder.Bin("OrvLive"), {}, prog.Env());
  EXPECT_EQ(second.Wait(20000), 1);
  EXPECT_TRUE(main->Running());

  ::kill(main->pid(), SIGTERM);
  EXPECT_EQ(ExitOf(*main), 0) << prog.Log();
}

TEST(MainX11, MinimiseButtonAndRestoreByTheWindowManager) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up());
  MainProgram prog;
  auto main = prog.Start();
  UiRect mini;
  ASSERT_TRUE(main->Find("MainWnd", "mini", &mini, 60000)) << main->Output();
  const std::string xid = WindowXid(*main, "MainWnd");
  ASSERT_TRUE(testbed::WindowManager::Activate(std::stoul(xid)));
  ASSERT_TRUE(ElementNow(*main, xid, "mini", &mini));
  const size_t before = prog.Log().size();
  ASSERT_TRUE(testbed::XdoClick(mini.cx(), mini.cy()));
  EXPECT_TRUE(testbed::WindowManager::WaitProperty(std::stoul(xid), "WM_STATE", "Iconic")) << prog.Log();
  EXPECT_TRUE(prog.WaitLog("CMainWnd::OnMiniBtnClick, Receive SC_MINI msg.", 10000, before));

  const size_t minimised = prog.Log().size();
  ASSERT_EQ(testbed::RunTool({"xdotool", "windowactivate", xid}), 0);
  EXPECT_TRUE(testbed::WindowManager::WaitProperty(std::stoul(xid), "WM_STATE", "Normal")) << prog.Log();
  EXPECT_TRUE(prog.WaitLog("CMainWnd::OnSysCommand, Receive SC_RESTORE msg.", 10000, minimised)) << prog.Log();
  testbed::UiShot("main_restored");

  // The close box of the window manager: idle, it ends at once with 0.
  ASSERT_EQ(testbed::RunTool({"xdotool", "windowactivate", "--sync", xid}), 0);
  ASSERT_TRUE(testbed::XdoKey("alt+F4"));
  EXPECT_EQ(ExitOf(*main), 0) << prog.Log();
}

TEST(MainX11, CloseButtonAndSignalsEndWithZero) {
  MainProgram prog;
  struct Case {
    const char* name;
    int how;  // 0 `close` clicked, SIGTERM or SIGINT
    bool overDialog;
  } cases[] = {{"close button", 0, false}, {"SIGTERM", SIGTERM, false}, {"SIGTERM over the settings dialog", SIGTERM, true},
               {"SIGINT", SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto main = prog.Start();
    UiRect close, set;
    ASSERT_TRUE(main->Find("MainWnd", "close", &close, 60000)) << main->Output();
    ASSERT_TRUE(main->Find("MainWnd", "set", &set, 10000));
    if (c.overDialog) {
      ASSERT_TRUE(testbed::XdoClick(set.cx(), set.cy()));
      UiRect dlg;
      ASSERT_TRUE(main->Find("MainConfigDlg", "", &dlg, 20000)) << main->Output();
      testbed::UiShot("main_settings_open");
    }
    if (c.how == 0)
      ASSERT_TRUE(testbed::XdoClick(close.cx(), close.cy()));
    else
      ::kill(main->pid(), c.how);
    EXPECT_EQ(ExitOf(*main), 0) << prog.Log();
    EXPECT_NE(prog.Log().find("CMainWnd::CloseWindow"), std::string::npos);
  }
}

// A recording runs: closing asks; cancel keeps it running, a confirmed close stops the engine
// first, so the file is finished before the program ends; no stop reports are sent.
TEST(MainX11, CloseDuringARecordingFinishesTheFile) {
  MainProgram prog;
  const std::string rec = prog.RecordInto("rec/");
  auto main = prog.Start();
  UiRect start, close;
  ASSERT_TRUE(main->Find("MainWnd", "recordstart", &start, 60000)) << main->Output();
  ASSERT_TRUE(main->Find("MainWnd", "close", &close, 10000));
  ASSERT_TRUE(testbed::XdoClick(start.cx(), start.cy()));
  ASSERT_TRUE(HasReport(prog.server, "410")) << prog.Log();
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Cancelled: the recording goes on.
  ASSERT_TRUE(testbed::XdoClick(close.cx(), close.cy()));
  UiRect cancel;
  ASSERT_TRUE(main->Find("ExitPrompt", "cancel", &cancel, 20000)) << main->Output();
  testbed::UiShot("main_exit_question");
  ASSERT_TRUE(testbed::XdoClick(cancel.cx(), cancel.cy()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(main->Running());

  // Confirmed: stopped, then the window goes.
  const size_t from = main->LineCount();
  ASSERT_TRUE(testbed::XdoClick(close.cx(), close.cy()));
  ASSERT_FALSE(main->WaitLine([](const std::string& l) { return l.rfind("element ExitPrompt ok ", 0) == 0; }, 20000, from)
                   .empty());
  UiRect ok;
  ASSERT_TRUE(main->Find("ExitPrompt", "ok", &ok, 5000));
  ASSERT_TRUE(testbed::XdoClick(ok.cx(), ok.cy()));
  EXPECT_EQ(ExitOf(*main), 0) << prog.Log();
  const std::string log = prog.Log();
  const size_t closing = log.find("CMainWnd::CloseWindow, closing (user)");
  const size_t end = log.find("process end!");
  ASSERT_NE(closing, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(closing, end);

  EXPECT_GT(RecordedSeconds(rec), 1.0);
  const Json::Value state = prog.server.State();
  for (const auto& line : state["reports"]) {
    EXPECT_EQ(line.asString().find(",411,"), std::string::npos);
    EXPECT_EQ(line.asString().find(",500,"), std::string::npos);
  }
}


// SIGTERM while a recording runs and a refusal prompt is open: the prompt ends, the recording is
// stopped without a question and its file is whole; exit 0.
TEST(MainX11, SignalOverAPromptDuringARecordingFinishesTheFile) {
  MainProgram prog;
  const std::string rec = prog.RecordInto("rec/");
  auto main = prog.Start();
  UiRect start, set;
  ASSERT_TRUE(main->Find("MainWnd", "recordstart", &start, 60000)) << main->Output();
  ASSERT_TRUE(main->Find("MainWnd", "set", &set, 10000));
  ASSERT_TRUE(testbed::XdoClick(start.cx(), start.cy()));
  ASSERT_TRUE(HasReport(prog.server, "410")) << prog.Log();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(testbed::XdoClick(set.cx(), set.cy()));
  UiRect sure;
  ASSERT_TRUE(main->Find("ExitPrompt", "sure", &sure, 20000)) << main->Output();
  ::kill(main->pid(), SIGTERM);
  EXPECT_EQ(ExitOf(*main), 0) << prog.Log();
  EXPECT_NE(prog.Log().find("CMainWnd::CloseWindow, closing (signal)"), std::string::npos);
  EXPECT_GT(RecordedSeconds(rec), 1.0);
}

// The tip of a second start, a window without an owner beside the running main window, takes a
// click on its close button (report 603).
TEST(MainX11, TheTipBesideTheWindowTakesClicks) {
  MainProgram prog;
  Json::Value st;
  st["tips"]["errcode"] = 0;
  st["tips"]["data"]["tipid"] = 31;
  st["tips"]["data"]["title"] = "小提示";
  st["tips"]["data"]["content"] = "Quilsta";
  st["tips"]["data"]["url"] = "https://tips.example/31";
  ASSERT_TRUE(prog.server.SetState(st));
  auto main = prog.Start();
  UiRect close;
  ASSERT_TRUE(main->Find("TipsWnd", "close", &close, 60000)) << main->Output();
  testbed::UiShot("main_with_tip");
  ASSERT_TRUE(testbed::XdoClick(close.cx(), close.cy()));
  EXPECT_TRUE(HasReport(prog.server, "603")) << prog.Log();
  ::kill(main->pid(), SIGTERM);
  EXPECT_EQ(ExitOf(*main), 0);
}

TEST(MainX11, WithoutADisplayItSaysSo) {
  MainProgram prog;
  UiProgram main(prog.folder.Bin("OrvLive"), {}, {"DISPLAY=", "HOME=" + prog.folder.root.file("home")});
  EXPECT_EQ(main.Wait(20000), 1);
}

}  // namespace
