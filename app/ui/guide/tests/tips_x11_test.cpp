// `OrvUiStand tips` on the X server against the emulator: the popup in the bottom-right
// corner, the tip id stored, report 601; a hover opens nothing, a click on detail opens the
// link (a recording browser) and sends 602; an empty title hides the caption. `OrvUiStand nettip`
// under openbox: the network tip above `network`, hidden while the stand is minimised, and gone
// for the run once closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testbed/common/RunTool.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

bool ElementShown(UiProgram& p, const std::string& window, const std::string& element) {
  const auto lines = p.Lines();
  size_t start = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("window " + window + " ", 0) == 0) start = i;
  for (size_t i = start; i < lines.size(); ++i) {
    if (i > start && lines[i].rfind("window ", 0) == 0) break;
    if (lines[i].rfind("element " + window + " " + element + " ", 0) == 0) return true;
  }
  return false;
}

TEST(TipsStand, BottomRightStoredReportedAndOpenedOnlyByAClick) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  Json::Value st;
  st["tips"]["errcode"] = 0;
  st["tips"]["data"]["tipid"] = 17;
  st["tips"]["data"]["title"] = "";
  st["tips"]["data"]["content"] = "<b>新功能</b>：皮肤";
  st["tips"]["data"]["url"] = "https://tips.example/17";
  ASSERT_TRUE(server.SetState(st));
  testbed::ProgramFolderCopy folder(server.servicesIni());
  folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=0\n");
  // The browser: a script that notes the address it was given.
  std::filesystem::create_directories(folder.root.file("browser"));
  folder.root.write("browser/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  chmod(folder.root.file("browser/xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  UiProgram stand(folder.Bin("OrvUiStand"), {"tips"},
                  {"PATH=" + folder.root.file("browser") + ":" + (path ? path : "/usr/bin:/bin")});

  UiRect w;
  ASSERT_TRUE(stand.Find("TipsWnd", "", &w, 60000)) << stand.Output();
  EXPECT_EQ(w.x + w.w, 1920);
  EXPECT_EQ(w.y + w.h, 1080);
  // Printed once the tip has filled it: the text shown, the empty caption not.
  UiRect content, detail;
  ASSERT_TRUE(stand.Find("TipsWnd", "content", &content, 10000)) << stand.Output();
  EXPECT_FALSE(ElementShown(stand, "TipsWnd", "caption"));
  EXPECT_TRUE(server.WaitReport("601", "tips id:17", 30000));
  EXPECT_NE(folder.root.read("bin/userinfo.ini").find("TipsIndex=17"), std::string::npos);
  testbed::UiShot("tips_popup");

  ASSERT_TRUE(stand.Find("TipsWnd", "detail", &detail, 5000));
  ASSERT_TRUE(testbed::XdoMove(content.cx(), content.cy()));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(folder.root.read("browser/opened"), "");
  ASSERT_TRUE(testbed::XdoClick(detail.cx(), detail.cy()));
  for (int i = 0; i < 100 && folder.root.read("browser/opened").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(folder.root.read("browser/opened"), "https://tips.example/17\n") << folder.Log("OrvUiStand.log");
  EXPECT_TRUE(server.WaitReport("602", "tips id:17", 30000));
  EXPECT_EQ(stand.Stop(30000), 0);
}

bool Is(const std::string& line, const std::string& text) { return line == text; }

// No line equal to text after the first `from` lines within ms (the stand asks every second).
bool NoLineFor(UiProgram& p, const std::string& text, size_t from, int ms) {
  return p.WaitLine([&](const std::string& l) { return Is(l, text); }, ms, from).empty();
}

TEST(NetworkTipStand, AboveNetworkHiddenWhileMinimisedGoneAfterClose) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  UiProgram stand(std::string(std::getenv("ORV_BIN_DIR")) + "/OrvUiStand", {"nettip"});
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "nettip shown 1"; }, 60000).empty())
      << stand.Output();
  UiRect tip, network, standWin;
  ASSERT_TRUE(stand.Find("NetworkTips", "", &tip, 10000)) << stand.Output();
  ASSERT_TRUE(stand.Find("Stand", "network", &network, 10000));
  ASSERT_TRUE(stand.Find("Stand", "", &standWin, 10000));
  EXPECT_LE(std::abs(tip.cx() - network.cx()), 1) << stand.Output();
  EXPECT_EQ(tip.y + tip.h, network.y);
  testbed::UiShot("network_tip");
  std::string xid;
  for (const std::string& l : stand.Lines())
    if (l.rfind("window Stand ", 0) == 0) xid = l.substr(13, l.find(' ', 13) - 13);
  ASSERT_FALSE(xid.empty());

  // Minimised: hidden at once, and the asks of the next seconds leave it hidden.
  size_t from = stand.LineCount();
  ASSERT_EQ(testbed::RunTool({"xdotool", "windowminimize", xid}), 0);
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "minimised 1"; }, 10000, from).empty())
      << stand.Output();
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "nettip shown 0"; }, 10000, from).empty());
  EXPECT_TRUE(NoLineFor(stand, "nettip shown 1", from, 3500)) << stand.Output();

  // Restored: the next ask shows it again.
  from = stand.LineCount();
  ASSERT_EQ(testbed::RunTool({"xdotool", "windowactivate", xid}), 0);
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "minimised 0"; }, 10000, from).empty())
      << stand.Output();
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "nettip shown 1"; }, 10000, from).empty());

  // close: the slot is cleared and nothing shows it again.
  ASSERT_TRUE(stand.Find("NetworkTips", "close", &tip, 10000));
  from = stand.LineCount();
  ASSERT_TRUE(testbed::XdoClick(tip.cx(), tip.cy()));
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "nettip slot 0"; }, 10000, from).empty())
      << stand.Output();
  EXPECT_TRUE(NoLineFor(stand, "nettip shown 1", from, 2500));
  // The last geometry print after the click lists no network tip.
  stand.WaitLine([](const std::string&) { return false; }, 500);
  const std::vector<std::string> lines = stand.Lines();
  size_t lastStand = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("window Stand ", 0) == 0) lastStand = i;
  EXPECT_GE(lastStand, from);
  for (size_t i = lastStand; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("window NetworkTips ", 0), 0u) << lines[i];
  EXPECT_EQ(stand.Stop(30000), 0);
}

}  // namespace
