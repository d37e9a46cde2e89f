// The real OrvLive under openbox and the programs it starts without waiting for them: the exit
// watchdog, the updater from the menu's 检查更新 and the desktop opener of 打开视频文件夹 leave no
// <defunct> child once they end; an opener that is missing or fails is logged with what failed
// and the folder or address it was to open.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/profile.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

// A program folder of its own past its first start, a video folder, and a folder of programs
// that is the program's whole PATH (an `xdg-open` there or none).
struct OpenerProgram : testbed::OrvLiveFolder {
  OpenerProgram() {
    std::filesystem::create_directories(folder.root.file("path"));
    videos = folder.root.file("videos");
    std::filesystem::create_directories(videos);
    folder.root.write("bin/OrvLive.cfg", "[Parameter]\nVideoSavePath=" + videos + "\n");
  }
  // An xdg-open that notes its argument and ends with `code`.
  void Opener(int code) {
    const std::string file = folder.root.file("path/xdg-open");
    std::ofstream(file) << "#!/bin/sh\necho \"$1\" >> " << folder.root.file("opened.txt") << "\nexit " << code << "\n";
    ::chmod(file.c_str(), 0755);
  }
  std::string Opened() const { return folder.root.read("opened.txt"); }
  std::unique_ptr<UiProgram> Start() const {
    return OrvLiveFolder::Start({"--ui-geometry"}, {"PATH=" + folder.root.file("path")});
  }
  bool WaitLog(const std::function<bool(const std::string&)>& line, int ms = 20000) const {
    for (int i = 0; i < ms / 50; ++i) {
      std::istringstream in(Log());
      for (std::string l; std::getline(in, l);)
        if (line(l)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string videos;
};

// The children of a process (of all its threads): pid, name, state letter.
struct Child {
  pid_t pid;
  std::string name;
  char state;
};
std::vector<Child> ChildrenOf(pid_t pid) {
  std::vector<Child> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t c; in >> c;) {
      std::ifstream st("/proc/" + std::to_string(c) + "/stat");
      std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
      const size_t open = text.find('('), close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) continue;
      out.push_back(Child{c, text.substr(open + 1, close - open - 1), text[close + 2]});
    }
  }
  return out;
}
pid_t WaitChild(pid_t pid, const std::string& name, int ms = 20000) {
  for (int i = 0; i < ms / 50; ++i) {
    for (const Child& c : ChildrenOf(pid))
      if (c.name == name && c.state != 'Z') return c.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
// Names of the zombie children left after ms (empty: none).
std::string ZombiesAfter(pid_t pid, int ms) {
  std::string names;
  for (int i = 0; i <= ms / 50; ++i) {
    names.clear();
    for (const Child& c : ChildrenOf(pid))
      if (c.state == 'Z') names += c.name + "(" + std::to_string(c.pid) + ") ";
    if (names.empty()) return names;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return names;
}
bool Gone(pid_t pid, int ms) {
  for (int i = 0; i < ms / 50; ++i) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (!st || close == std::string::npos || text[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The first visible window of a process, 0 when none came.
unsigned long WindowOf(pid_t pid, int ms = 20000) {
  for (int i = 0; i < ms / 100; ++i) {
    const std::string ids =
        testbed::ToolOutput({"xdotool", "search", "--all", "--pid", std::to_string(pid), "--onlyvisible", "--name", "."});
    if (!ids.empty()) return std::strtoul(ids.c_str(), nullptr, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

TEST(MainOutsideProgramsX11, ProgramsStartedWithoutWaitingLeaveNoZombie) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  OpenerProgram prog;
  ASSERT_TRUE(prog.server.ok());
  prog.Opener(0);
  auto main = prog.Start();
  UiRect r;
  ASSERT_TRUE(main->Find("MainWnd", "folder", &r, 60000)) << main->Output();
  const pid_t orv = main->pid();

  struct Case {
    const char* name;
    std::function<bool()> run;  // starts the program and lets it end
  } cases[] = {
      {"exit watchdog ended",
       [&] {
         const pid_t check = WaitChild(orv, "OrvLiveCheck");
         return check > 0 && ::kill(check, SIGTERM) == 0 && Gone(check, 10000);
       }},
      {"updater from 检查更新, closed by its close box",
       [&] {
         // The menu's second item; a loaded machine may show the menu late: then again.
         pid_t up = 0;
         for (int attempt = 1; attempt <= 3 && up <= 0; ++attempt) {
           if (!testbed::ClickOnScreen(*main, "MainWnd", "mainmenu")) return false;
           std::this_thread::sleep_for(std::chrono::milliseconds(500 * attempt));
           testbed::XdoKey("Down");
           testbed::XdoKey("Down");
           testbed::XdoKey("Return");
           up = WaitChild(orv, "OrvLiveUp", 10000);
           if (up <= 0) testbed::XdoKey("Escape");
         }
         if (up <= 0) return false;
         const unsigned long xid = WindowOf(up);
         if (!xid || !testbed::WindowManager::Activate(xid) || !testbed::XdoKey("alt+F4")) return false;
         return Gone(up, 20000);
       }},
      {"opener of 打开视频文件夹",
       [&] {
         if (!testbed::ClickOnScreen(*main, "MainWnd", "folder")) return false;
         for (int i = 0; i < 200 && prog.Opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
         return prog.Opened().find(prog.videos) != std::string::npos;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.run()) << prog.Log();
    EXPECT_EQ(ZombiesAfter(orv, 5000), "");
  }
  ::kill(orv, SIGTERM);
  EXPECT_EQ(main->Wait(30000), 0) << prog.Log();
}

TEST(MainOutsideProgramsX11, FailedOpenersSayWhatFailedAndWhere) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  const struct {
    const char* name;
    int exit;  // -1: no xdg-open on PATH
    const char* failure;
  } cases[] = {{"no opener on PATH", -1, "xdg-open not found"}, {"opener ending with 4", 4, "exit status 4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenerProgram prog;
    ASSERT_TRUE(prog.server.ok());
    if (c.exit >= 0) prog.Opener(c.exit);
    auto main = prog.Start();
    UiRect r;
    ASSERT_TRUE(main->Find("MainWnd", "transfer", &r, 60000)) << main->Output();
    const std::string failure = c.failure;
    const std::string videos = prog.videos;
    ASSERT_TRUE(testbed::ClickOnScreen(*main, "MainWnd", "folder"));
    EXPECT_TRUE(prog.WaitLog([&](const std::string& l) {
      return l.find("CMainWnd::OnFolderBtnClick") != std::string::npos && l.find(failure) != std::string::npos &&
             l.find(videos) != std::string::npos;
    })) << prog.Log();
    ASSERT_TRUE(testbed::ClickOnScreen(*main, "MainWnd", "transfer"));
    EXPECT_TRUE(prog.WaitLog([&](const std::string& l) {
      return l.find("OpenWebPage") != std::string::npos && l.find(failure) != std::string::npos &&
             l.find("/boke/upload.html") != std::string::npos;
    })) << prog.Log();
    ::kill(main->pid(), SIGTERM);
    EXPECT_EQ(main->Wait(30000), 0) << prog.Log();
  }
}

}  // namespace
