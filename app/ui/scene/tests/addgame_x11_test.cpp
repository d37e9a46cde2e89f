// The real OrvLive on the X server: the add-game dialog's game list opens as a popup of the list
// height the dialog gives (200 layout pixels), at each scale of the screen, right below the list.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

// The program's visible windows (X ids).
std::set<std::string> VisibleWindows(pid_t pid) {
  std::set<std::string> ids;
  std::istringstream in(
      testbed::ToolOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), ""}));
  for (std::string id; std::getline(in, id);)
    if (!id.empty()) ids.insert(id);
  return ids;
}

// An X server of its own with a screen of the given size (the main window at scale 2 is taller
// than the shared screen); DISPLAY points at it while it lives.
struct OwnScreen {
  explicit OwnScreen(const std::string& size) {
    int n = 150;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      ++n;
    display = ":" + std::to_string(n);
    server = std::make_unique<UiProgram>(
        "/usr/bin/Xvfb", std::vector<std::string>{display, "-screen", "0", size + "x24", "-nolisten", "tcp", "-ac"});
    const char* old = std::getenv("DISPLAY");
    previous = old ? old : "";
    setenv("DISPLAY", display.c_str(), 1);
    for (int i = 0; i < 100 && !up; ++i) {
      up = testbed::RunTool({"xdpyinfo"}) == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~OwnScreen() {
    server.reset();
    if (previous.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", previous.c_str(), 1);
  }
  std::string display, previous;
  std::unique_ptr<UiProgram> server;
  bool up = false;
};

int Field(const std::string& info, const std::string& name) {
  const size_t at = info.find(name);
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
}

TEST(AddGameX11, GameListPopupHasTheListHeightAtEachScale) {
  struct Case {
    const char* scale;
    const char* screen;
    int height;  // device pixels
  } cases[] = {{"1", "1920x1080", 200}, {"2", "3840x2160", 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + c.scale);
    OwnScreen screen(c.screen);
    ASSERT_TRUE(screen.up);
    testbed::OrvLiveFolder prog;
    ASSERT_TRUE(prog.server.ok());
    const auto program = prog.Start({"--ui-geometry"}, {std::string("QT_SCALE_FACTOR=") + c.scale});
    UiProgram& main = *program;
    UiRect add, list;
    ASSERT_TRUE(main.Find("MainWnd", "AddGame", &add, 60000)) << main.Output();
    ASSERT_TRUE(testbed::XdoClick(add.cx(), add.cy()));
    ASSERT_TRUE(main.Find("AddGame", "gamename", &list, 20000)) << main.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::set<std::string> before = VisibleWindows(main.pid());
    ASSERT_TRUE(testbed::XdoClick(list.cx(), list.cy()));
    std::string popup;
    for (int i = 0; i < 100 && popup.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // New, and none of the program's named windows (a tip may show meanwhile).
      std::set<std::string> named;
      for (const std::string& l : main.Lines())
        if (l.rfind("window ", 0) == 0) {
          std::istringstream in(l.substr(7));
          std::string name, id;
          in >> name >> id;
          named.insert(id);
        }
      for (const std::string& id : VisibleWindows(main.pid()))
        if (!before.count(id) && !named.count(id)) popup = id;
    }
    ASSERT_FALSE(popup.empty()) << "no popup opened";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string info = testbed::ToolOutput({"xwininfo", "-id", popup});
    testbed::UiShot("addgame_list");
    EXPECT_EQ(Field(info, "Height:"), c.height) << info;
    EXPECT_GE(Field(info, "Width:"), list.w) << info;
    // Opened right below the list.
    EXPECT_NEAR(Field(info, "Absolute upper-left Y:"), list.y + list.h, 2) << info;
    EXPECT_NEAR(Field(info, "Absolute upper-left X:"), list.x, 2) << info;
    testbed::XdoKey("Escape");
    ::kill(main.pid(), SIGTERM);
    EXPECT_EQ(main.Wait(30000), 0);
  }
}

}  // namespace
