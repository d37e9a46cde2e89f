// The real OrvLiveUp with its windows on the X server, driven with xdotool against the
// emulator: the offer and its cancel, Alt+F4 under a window manager, a forced update to 100%,
// the manual check without a version, the exit question during a download, a wrong hash.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/core/AppBlocks.h"
#include "base/shm/SharedMemory.h"
#include "testbed/common/UiDriver.h"
#include "updater/UpdateApp.h"
#include "updater/tests/UpdaterFixture.h"

using namespace updater_test;
using testbed::UiProgram;
using testbed::UiRect;

namespace {

std::string Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> all{"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  std::string out = testbed::ToolOutput(all);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool HasLine(UiProgram& p, const std::string& line, int ms) {
  return !p.WaitLine([&](const std::string& l) { return l == line; }, ms).empty();
}

// Whether an element line of the window's last print names it (visible elements only).
bool ElementShown(UiProgram& p, const std::string& window, const std::string& element) {
  // The last full print of the window: lines after its last "window" line.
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

class UpdaterX11 : public UpdaterSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server->Reset());
    info = static_cast<UPDATE_CTRL_INFO*>(block.Create());
    ASSERT_NE(info, nullptr);
    info->bUpdateFinish = 0;
  }
  bool Click(UiProgram& p, const std::string& window, const std::string& element) {
    UiRect r;
    if (!p.Find(window, element, &r)) return false;
    return testbed::XdoClick(r.cx(), r.cy());
  }
  CSharedMemory block{kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO), TRUE, FALSE};
  UPDATE_CTRL_INFO* info = nullptr;
};

TEST_F(UpdaterX11, OptionalOfferShowsAWindowOfItsOwnAndCancelEnds) {
  Offer(1, SignedPackage(*pki, "p", "maker"));
  UpdaterLayout layout(*server, *pki, true);
  UiProgram p(layout.Bin("OrvLiveUp"), {"--ui-geometry"});
  ASSERT_TRUE(p.ok());
  UiRect w;
  unsigned long xid = 0;
  ASSERT_TRUE(p.Find("AutoUpdateWnd", "", &w, 30000, &xid)) << p.Output() << layout.Log();
  EXPECT_EQ(Xdo({"getwindowpid", std::to_string(xid)}), std::to_string(p.pid()));
  ASSERT_TRUE(p.Find("AutoUpdateWnd", "cancel", &w));
  EXPECT_TRUE(ElementShown(p, "AutoUpdateWnd", "update"));
  EXPECT_TRUE(ElementShown(p, "AutoUpdateWnd", "updateTip"));
  EXPECT_FALSE(ElementShown(p, "AutoUpdateWnd", "progress"));
  EXPECT_FALSE(ElementShown(p, "AutoUpdateWnd", "percent"));
  testbed::UiShot("updater_auto_offer");
  ASSERT_TRUE(Click(p, "AutoUpdateWnd", "cancel"));
  EXPECT_EQ(p.Wait(20000), 0) << p.Output();
  EXPECT_EQ(info->bUpdateFinish, 0);
  EXPECT_EQ(PackageRequests(), 0u);
}

TEST_F(UpdaterX11, AltF4UnderAWindowManagerLeavesTheOfferOpen) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  Offer(1, SignedPackage(*pki, "p", "maker"));
  UpdaterLayout layout(*server, *pki, true);
  UiProgram p(layout.Bin("OrvLiveUp"), {"--ui-geometry"});
  UiRect w;
  unsigned long xid = 0;
  ASSERT_TRUE(p.Find("AutoUpdateWnd", "", &w, 30000, &xid)) << p.Output();
  ASSERT_TRUE(testbed::WindowManager::Activate(xid));
  testbed::XdoKey("alt+F4");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NE(testbed::ToolOutput({"xwininfo", "-id", std::to_string(xid)}).find("IsViewable"), std::string::npos);
  ASSERT_TRUE(p.Running()) << "the window closed itself";
  ASSERT_TRUE(Click(p, "AutoUpdateWnd", "cancel"));
  EXPECT_EQ(p.Wait(20000), 0);
}

TEST_F(UpdaterX11, ForcedUpdateFillsTheBarAndEnds) {
  Json::Value slow;
  slow["rate"] = 40000;  // a few seconds of progress
  std::string data = FakeInstallerScript() + "#" + std::string(120000, 'x') + "\n";
  Offer(UPDATE_TYPE_FORCED, SignedPackage(*pki, data, "maker"), slow);
  UpdaterLayout layout(*server, *pki, true);
  const std::string out = layout.root.file("installer.out");
  UiProgram p(layout.Bin("OrvLiveUp"), {"--ui-geometry"}, {"ORV_FAKE_INSTALLER_OUT=" + out});
  UiRect w;
  ASSERT_TRUE(p.Find("AutoUpdateWnd", "progress", &w, 30000)) << p.Output();
  EXPECT_FALSE(ElementShown(p, "AutoUpdateWnd", "cancel"));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  testbed::UiShot("updater_auto_forced");
  ASSERT_TRUE(HasLine(p, "text percent 100%", 60000)) << p.Output();
  EXPECT_EQ(p.Wait(30000), 0);
  // The percent only grew.
  int last = -1;
  for (const auto& l : p.Lines())
    if (l.rfind("text percent ", 0) == 0) {
      const int v = std::stoi(l.substr(13));
      EXPECT_GE(v, last);
      last = v;
    }
  EXPECT_EQ(last, 100);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); }));
}

TEST_F(UpdaterX11, ManualCheckWithoutAVersionSaysSo) {
  UpdaterLayout layout(*server, *pki, true);
  UiProgram p(layout.Bin("OrvLiveUp"), {"-manual", "--ui-geometry"});
  UiRect w;
  ASSERT_TRUE(p.Find("MainWnd", "no_version", &w, 30000)) << p.Output();
  EXPECT_FALSE(ElementShown(p, "MainWnd", "update_version"));
  EXPECT_FALSE(ElementShown(p, "MainWnd", "update"));
  testbed::UiShot("updater_manual_no_version");
  ASSERT_TRUE(Click(p, "MainWnd", "close"));
  EXPECT_EQ(p.Wait(20000), 0);
}

TEST_F(UpdaterX11, CloseBoxDuringAManualDownloadAsksAndCancelResumes) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  Json::Value slow;
  slow["rate"] = 20000;
  slow["desc"] = "<b>修复</b>";
  Offer(1, SignedPackage(*pki, FakeInstallerScript() + "#" + std::string(200000, 'x') + "\n", "maker"), slow);
  UpdaterLayout layout(*server, *pki, true);
  const std::string out = layout.root.file("installer.out");
  UiProgram p(layout.Bin("OrvLiveUp"), {"-manual", "--ui-geometry"}, {"ORV_FAKE_INSTALLER_OUT=" + out});
  UiRect w;
  unsigned long xid = 0;
  ASSERT_TRUE(p.Find("MainWnd", "update", &w, 30000)) << p.Output();
  EXPECT_TRUE(HasLine(p, "text versionDesc <b>修复</b>", 1000));
  testbed::UiShot("updater_manual_offer");
  ASSERT_TRUE(Click(p, "MainWnd", "update"));
  // Some progress, well before the end.
  ASSERT_FALSE(p.WaitLine([](const std::string& l) {
                  return l.rfind("text percent ", 0) == 0 && std::stoi(l.substr(13)) > 0 && std::stoi(l.substr(13)) < 60;
                }, 20000).empty()) << p.Output();
  ASSERT_TRUE(p.Find("MainWnd", "", &w, 1000, &xid));
  ASSERT_TRUE(testbed::WindowManager::Activate(xid));
  testbed::XdoKey("alt+F4");
  ASSERT_TRUE(HasLine(p, "prompt 1 正在为您更新Quilsta，是否现在退出更新程序？", 10000)) << p.Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  testbed::UiShot("updater_exit_prompt");
  ASSERT_TRUE(Click(p, "ExitPrompt", "cancel"));
  // Resumed: the download goes on to its end and the installer runs.
  ASSERT_TRUE(HasLine(p, "text percent 100%", 60000)) << p.Output();
  EXPECT_EQ(p.Wait(30000), 0);
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(out); }));
}

TEST_F(UpdaterX11, WrongHashEndsInTheErrorPrompt) {
  Json::Value bad;
  bad["hash"] = "00000000000000000000000000000000";
  Offer(1, SignedPackage(*pki, "p", "maker"), bad);
  UpdaterLayout layout(*server, *pki, true);
  UiProgram p(layout.Bin("OrvLiveUp"), {"-manual", "--ui-geometry"});
  UiRect w;
  ASSERT_TRUE(p.Find("MainWnd", "update", &w, 30000)) << p.Output();
  ASSERT_TRUE(Click(p, "MainWnd", "update"));
  ASSERT_TRUE(HasLine(p, "prompt 2 更新遇到错误，请稍后重试。", 30000)) << p.Output();
  ASSERT_TRUE(p.Find("ExitPrompt", "sure", &w, 5000));
  EXPECT_FALSE(ElementShown(p, "ExitPrompt", "ok"));
  EXPECT_FALSE(ElementShown(p, "ExitPrompt", "cancel"));
  testbed::UiShot("updater_error_prompt");
  ASSERT_TRUE(Click(p, "ExitPrompt", "sure"));
  ASSERT_TRUE(Click(p, "MainWnd", "cancel"));
  EXPECT_EQ(p.Wait(20000), 0);
}

}  // namespace
