// The real OrvLive at its first start, closed by SIGTERM (what a session's logout sends) while a
// modal step of the main window's creation shows: the first-run guide's first page, its second
// page (opened from inside the first one's click), the login dialog of a stored live mode and
// the no-permission prompt after it. Each ends with 0, no crash report, the close logged.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/profile.h"
#include "testbed/common/OrvLiveFolder.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

// A fresh program folder of its own with the emulator's services: no FirstStart.ini, so the
// program starts for the first time with every guide flag on.
struct FirstStartProgram : testbed::OrvLiveFolder {
  FirstStartProgram() : OrvLiveFolder(testbed::StartKind::First) {
    std::filesystem::remove(folder.Bin("OrvLive.cfg"));
    std::filesystem::remove_all(folder.Bin("crashreport"));
  }
  std::vector<std::string> CrashReports() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder.Bin("crashreport"), ec))
      found.push_back(e.path().filename().string());
    return found;
  }
};

TEST(MainCreateCloseX11, SignalDuringEachModalStepOfCreationEndsCleanly) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up()) << "openbox did not come up";
  struct Step {
    const char* name;
    std::function<void(FirstStartProgram&)> prepare;  // before the start
    std::function<bool(UiProgram&)> reach;             // until the step's window shows
    const char* window;                                // the window showing when the signal comes
  };
  const auto liveModeStored = [](FirstStartProgram& p) {
    // Still a first start, the guide already seen; live mode stored: creation asks for a login.
    p.folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=1\nUserGuide=0\n");
    p.folder.root.write("bin/OrvLive.cfg", "[Root]\nServiceType=2\n");
  };
  const std::vector<Step> steps = {
      {"guide page 1", [](FirstStartProgram&) {}, [](UiProgram&) { return true; }, "TabGuideWnd"},
      {"guide page 2, opened from page 1", [](FirstStartProgram&) {},
       [](UiProgram& p) { return testbed::ClickOnScreen(p, "TabGuideWnd", "next"); }, "PreviewGuide"},
      {"login dialog of the stored live mode", liveModeStored, [](UiProgram&) { return true; }, "LoginDlg"},
      {"no-permission prompt after the login dialog", liveModeStored,
       [](UiProgram& p) {
         // The dialog's close box, as the window manager offers it (Alt+F4 on the active window).
         for (int attempt = 0; attempt < 5; ++attempt) {
           unsigned long xid = 0;
           UiRect r;
           if (!p.Find("LoginDlg", "", &r, 30000, &xid)) return false;
           if (testbed::WindowManager::Activate(xid) && testbed::XdoKey("alt+F4") &&
               p.Find("LiveAuthDlg", "", &r, 5000))
             return true;
         }
         return false;
       },
       "LiveAuthDlg"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    FirstStartProgram prog;
    ASSERT_TRUE(prog.server.ok());
    step.prepare(prog);
    auto main = prog.Start();
    ASSERT_TRUE(step.reach(*main)) << main->Output() << prog.Log();
    UiRect r;
    ASSERT_TRUE(main->Find(step.window, "", &r, 60000)) << main->Output();
    ::kill(main->pid(), SIGTERM);
    EXPECT_EQ(main->Wait(30000), 0) << prog.Log();
    EXPECT_TRUE(prog.CrashReports().empty()) << prog.CrashReports().front();
    EXPECT_NE(prog.Log().find("CMainWnd::CloseWindow, closing (signal)"), std::string::npos) << prog.Log();
  }
}

}  // namespace
