// The real OrvLive on the X server with openbox, the real engine and encoder, the platform
// emulator: the game-skin button over the Direct3D demo's game layer opens the skin picker, the
// skin it applies reaches the encode frame and the skin tip is gone for good; the three guide
// tips show once each at their places inside the main window, above the layer windows.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/profile.h"
#include "testbed/common/EncodeFrame.h"
#include "testbed/common/Ports.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

namespace fs = std::filesystem;
using testbed::UiProgram;
using testbed::UiRect;

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The last rectangle of an element (or of a window: element "") printed after line `from`.
bool FindAfter(UiProgram& p, const std::string& window, const std::string& element, UiRect* r, int ms, size_t from,
               unsigned long* xid = nullptr) {
  const std::string prefix = element.empty() ? "window " + window + " " : "element " + window + " " + element + " ";
  if (p.WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, ms, from).empty()) return false;
  return p.Find(window, element, r, 1000, xid);
}

// Whether a window's line came after line `from`.
bool PrintedAfter(UiProgram& p, const std::string& window, size_t from) {
  const std::vector<std::string> lines = p.Lines();
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind("window " + window + " ", 0) == 0) return true;
  return false;
}

bool ClickOn(const UiRect& r) { return testbed::XdoClick(r.cx(), r.cy()); }

// OrvLive from a copy of the program folder talking to the test's emulator: its first start (no
// tip of the tips service), the first-run guide seen, no game watched (the demo game would
// minimise the window under the clicks).
struct Program {
  explicit Program(const std::string& firstStart) : folder(server.servicesIni()) {
    folder.root.write("bin/FirstStart.ini", "[FirstStart]\nApp=1\nUserGuide=0\n" + firstStart);
    platform::ProfileWriteString(folder.Bin("Services.ini"), "Games", "Watch", "orv-no-such-game");
    rec = folder.root.file("rec/");
    fs::create_directories(rec);
    fs::create_directories(folder.root.file("home"));
    folder.root.write("bin/OrvLive.cfg", "[Root]\nServiceType=1\n[Parameter]\nVideoCfgType=1\nDefnType=0\nVideoSavePath=" +
                                             rec + "\n");
  }
  std::unique_ptr<UiProgram> Start() const {
    const std::string home = folder.root.file("home");
    return std::make_unique<UiProgram>(folder.Bin("OrvLive"), std::vector<std::string>{"--ui-geometry"},
                                       std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                                                "XDG_STATE_HOME=" + home + "/.local/state"});
  }
  std::string Log() const { return folder.Log("OrvLive.log"); }
  std::string FirstStart() const { return folder.root.read("bin/FirstStart.ini"); }

  testbed::PlatformServer server;
  testbed::ProgramFolderCopy folder;
  std::string rec;
};

// The main window up, managed, active and printed where the window manager put it; its xid.
unsigned long MainUp(UiProgram& orv) {
  UiRect win;
  unsigned long xid = 0;
  if (!orv.Find("MainWnd", "", &win, 60000, &xid) || !testbed::WindowManager::Activate(xid)) return 0;
  const bool placed = WaitUntil(
      [&] {
        const std::string info = testbed::ToolOutput({"xwininfo", "-id", std::to_string(xid)});
        const size_t ax = info.find("Absolute upper-left X:"), ay = info.find("Absolute upper-left Y:");
        return ax != std::string::npos && ay != std::string::npos && orv.Find("MainWnd", "", &win, 100) &&
               win.x == std::atoi(info.c_str() + ax + 22) && win.y == std::atoi(info.c_str() + ay + 22);
      },
      10000);
  return placed ? xid : 0;
}

// ---- the game-skin button ----

// Skin 0 of the shipped tree ("翡翠边框") is this colour at its lower left.
constexpr int kSkin0[3] = {46, 139, 87};

bool SkinInFrame(int ms) {
  return WaitUntil(
      [] {
        // Inside the 160x90 skin over a 1280x720 game, at the frame's lower left.
        return testbed::NearRgb(testbed::EncodePixel(0.03, 0.03), kSkin0) &&
               testbed::NearRgb(testbed::EncodePixel(0.10, 0.10), kSkin0);
      },
      ms);
}

// The demo game is the scene's game layer; a recording runs, so the engine writes the encode
// frame. The skin button opens "选择游戏皮肤"; "使用此皮肤" puts skin 0 over the lower-left
// corner of the frames; the tip beside the button is gone and stays gone after a restart.
TEST(MainFloatX11, SkinButtonOpensThePickerWhoseSkinReachesTheEncodeFrame) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up());
  Program prog("WndTipsGuide=0\nRecordTipsGuide=0\nLiveTipsGuide=0\n");
  ASSERT_TRUE(prog.server.ok());
  prog.folder.root.write(
      "bin/Wnd.cfg", "[Root]\r\nCount=1\r\n[Wnd1]\r\nType=6\r\nPos=(0, 0)\r\nSize=(880, 495)\r\nGameName=Quilsta D3D9 Demo\r\n");
  const std::string bin = std::getenv("ORV_BIN_DIR");
  // Off to the lower right, away from the main window's preview.
  UiProgram game(bin + "/orv_d3d9_demo",
                 {"--width", "1280", "--height", "720", "--fps", "30", "--pos", "1500,900", "--seconds", "240"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));

  auto orv = prog.Start();
  const unsigned long xid = MainUp(*orv);
  ASSERT_NE(xid, 0u) << orv->Output();
  UiRect skin, tip;
  ASSERT_TRUE(orv->Find("SelectSkin", "skin", &skin, 30000)) << orv->Output();
  EXPECT_TRUE(orv->Find("SelectSkin_tip", "", &tip, 10000)) << "the tip shows before the button's first use";

  // Recording: the engine composes the encode frame; the demo's blue in its corner.
  ASSERT_TRUE(testbed::XdoKey("F9"));
  ASSERT_TRUE(WaitUntil(
      [] {
        const auto p = testbed::EncodePixel(0.03, 0.03);
        return p[2] > 60 && p[2] > p[0] + 30;
      },
      60000))
      << "the game in the encode frame";
  EXPECT_FALSE(SkinInFrame(0));

  ASSERT_TRUE(testbed::WindowManager::Activate(xid));
  ASSERT_TRUE(orv->Find("SelectSkin", "skin", &skin, 1000));
  size_t from = orv->LineCount();
  ASSERT_TRUE(ClickOn(skin));
  UiRect ok;
  ASSERT_TRUE(FindAfter(*orv, "SelectSkin", "ok", &ok, 20000, from)) << "the picker opens\n" << orv->Output();
  // The picker's layout has the button's name: its window is the one with an X window of its own.
  unsigned long pickerXid = 0;
  for (const std::string& l : orv->Lines()) {
    unsigned long id = 0;
    if (l.rfind("window SelectSkin ", 0) == 0 && std::sscanf(l.c_str() + 18, "%lu", &id) == 1 && id != xid)
      pickerXid = id;
  }
  ASSERT_NE(pickerXid, 0u) << orv->Output();
  EXPECT_EQ(testbed::ToolOutput({"xdotool", "getwindowname", std::to_string(pickerXid)}), "选择游戏皮肤\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testbed::UiShot("main_skin_picker");
  ASSERT_TRUE(ClickOn(ok));
  EXPECT_TRUE(SkinInFrame(20000)) << "skin 0 over the lower-left corner of the encode frame";
  EXPECT_NE(prog.FirstStart().find("SkinTip=0"), std::string::npos) << prog.FirstStart();
  // The tip is not among the windows printed after the picker ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  from = orv->LineCount();
  UiRect main;
  ASSERT_TRUE(orv->Find("MainWnd", "", &main, 1000));
  ASSERT_TRUE(testbed::XdoClick(main.x + 380, main.y + 20));  // the empty top bar: a fresh print
  ASSERT_TRUE(FindAfter(*orv, "SelectSkin", "skin", &skin, 10000, from)) << orv->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(PrintedAfter(*orv, "SelectSkin_tip", from)) << orv->Output();
  testbed::UiShot("main_skin_in_use");
  EXPECT_EQ(orv->Stop(30000), 0);

  // A new start: the button again, its tip no more.
  orv = prog.Start();
  ASSERT_NE(MainUp(*orv), 0u) << orv->Output();
  ASSERT_TRUE(orv->Find("SelectSkin", "skin", &skin, 30000)) << orv->Output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(PrintedAfter(*orv, "SelectSkin_tip", 0)) << orv->Output();
  EXPECT_EQ(orv->Stop(30000), 0);
}

// ---- the guide tips ----

// Where a tip stands in screen pixels by its formula over the anchor's rectangle (the divisions
// in the main window's coordinates, which differ from the screen's by the window's place).
struct TipPlace {
  const char* tip;
  const char* anchorWindow;  // a window ("DisplayWnd", the preview) or "MainWnd" and an element
  const char* anchorElement;
  int dx;  // above the anchor, centred less dx, 5 px gap; -1: 8 px in from the right, middle
};

UiRect Expected(const TipPlace& t, const UiRect& main, const UiRect& a, int w, int h) {
  const int left = a.x - main.x, top = a.y - main.y, right = left + a.w, bottom = top + a.h;
  if (t.dx < 0) return UiRect{main.x + right - w - 8, main.y + top + (bottom - top - h) / 2, w, h};
  return UiRect{main.x + (left + right) / 2 - w / 2 - t.dx, main.y + top - h - 5, w, h};
}

// The three tips, each after what first calls for it: a picture inserted through its dialog, a
// recording stopped, a live broadcast started. Each stands at its formula's place, wholly inside
// the main window. A layer dragged under the layer tip leaves its `know` on top: a click there
// closes the tip.
TEST(MainFloatX11, GuideTipsAtTheirPlacesAboveTheLayers) {
  testbed::WindowManager wm;
  ASSERT_TRUE(wm.Up());
  Program prog("");
  ASSERT_TRUE(prog.server.ok());
  const std::string pic = prog.folder.root.file("green.png");
  ASSERT_EQ(testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x20C040:s=300x200",
                              "-frames:v", "1", pic}),
            0);
  ASSERT_TRUE(platform::ProfileWriteString(prog.folder.Bin("MivLiveCodec.ini"), "PUSH", "PushServerPort",
                                           std::to_string(testbed::ClosedPort())));
  prog.folder.root.write("bin/userinfo.ini", "[LiveTitle]\nTitleName=引导提示测试赛\nTebGameName=DemoGame\nLiveType=1\n");
  auto orv = prog.Start();
  const unsigned long xid = MainUp(*orv);
  ASSERT_NE(xid, 0u) << orv->Output();
  UiRect start;
  ASSERT_TRUE(orv->Find("MainWnd", "recordstart", &start, 10000));

  auto insertPicture = [&] {
    UiRect button, file, ok;
    ASSERT_TRUE(orv->Find("MainWnd", "InsertPicture", &button, 5000));
    size_t from = orv->LineCount();
    ASSERT_TRUE(ClickOn(button));
    ASSERT_TRUE(FindAfter(*orv, "InsertPicture", "FileName", &file, 20000, from)) << orv->Output();
    ASSERT_TRUE(FindAfter(*orv, "InsertPicture", "ok", &ok, 5000, from));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ClickOn(file));
    ASSERT_EQ(testbed::RunTool({"xdotool", "type", "--delay", "5", pic}), 0);
    ASSERT_TRUE(ClickOn(ok));
  };
  auto record = [&] {
    ASSERT_TRUE(ClickOn(start));
    // Running once the engine writes the encode frame.
    ASSERT_TRUE(WaitUntil([] { return testbed::EncodePixel(0.5, 0.5)[0] >= 0; }, 60000)) << prog.Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(testbed::WindowManager::Activate(xid));
    ASSERT_TRUE(ClickOn(start));
  };
  auto goLive = [&] {
    UiRect r, account, password, button, ok;
    ASSERT_TRUE(testbed::WindowManager::Activate(xid));
    ASSERT_TRUE(orv->Find("MainWnd", "login", &r, 5000));
    size_t from = orv->LineCount();
    ASSERT_TRUE(ClickOn(r));
    ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "cmbaccount", &account, 30000, from)) << orv->Output();
    ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "editpwd", &password, 10000, from));
    ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "loginbtn", &button, 10000, from));
    ASSERT_TRUE(testbed::XdoClick(account.x + account.w / 3, account.cy()));
    ASSERT_EQ(testbed::RunTool({"xdotool", "type", "--delay", "30", testbed::PlatformServer::kAccount}), 0);
    ASSERT_TRUE(ClickOn(password));
    ASSERT_EQ(testbed::RunTool({"xdotool", "type", "--delay", "30", testbed::PlatformServer::kPassword}), 0);
    from = orv->LineCount();
    ASSERT_TRUE(ClickOn(button));
    ASSERT_TRUE(FindAfter(*orv, "MainWnd", "logout", &r, 30000, from)) << orv->Output();
    ASSERT_TRUE(orv->Find("MainWnd", "live", &r, 5000));
    from = orv->LineCount();
    ASSERT_TRUE(ClickOn(r));
    ASSERT_TRUE(FindAfter(*orv, "MainWnd", "livecontrol", &r, 20000, from)) << orv->Output();
    from = orv->LineCount();
    ASSERT_TRUE(ClickOn(start));
    ASSERT_TRUE(FindAfter(*orv, "LiveConfig", "ok", &ok, 30000, from)) << orv->Output();
    ASSERT_TRUE(ClickOn(ok));
  };

  struct Case {
    TipPlace place;
    std::function<void()> trigger;
  } cases[] = {
      {{"WndTipsGuide", "DisplayWnd", "", -1}, insertPicture},
      {{"RecordTipsGuide", "MainWnd", "folder", 95}, record},
      {{"LiveTipsGuide", "MainWnd", "home", 110}, goLive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place.tip);
    const size_t from = orv->LineCount();
    c.trigger();
    if (HasFatalFailure()) return;
    UiRect tip, main, anchor;
    ASSERT_TRUE(FindAfter(*orv, c.place.tip, "", &tip, 60000, from)) << orv->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last print of this step
    ASSERT_TRUE(orv->Find(c.place.tip, "", &tip, 1000));
    ASSERT_TRUE(orv->Find("MainWnd", "", &main, 1000));
    ASSERT_TRUE(orv->Find(c.place.anchorWindow, c.place.anchorElement, &anchor, 1000));
    const UiRect want = Expected(c.place, main, anchor, tip.w, tip.h);
    EXPECT_EQ(tip.x, want.x) << "anchor " << anchor.x << "," << anchor.y << " " << anchor.w << "x" << anchor.h;
    EXPECT_EQ(tip.y, want.y);
    EXPECT_GE(tip.x, main.x) << "wholly inside the main window";
    EXPECT_GE(tip.y, main.y);
    EXPECT_LE(tip.x + tip.w, main.x + main.w);
    EXPECT_LE(tip.y + tip.h, main.y + main.h);
    testbed::UiShot(std::string("main_") + c.place.tip);
    EXPECT_NE(prog.FirstStart().find(std::string(c.place.tip) + "=0"), std::string::npos) << prog.FirstStart();

    if (c.place.dx >= 0) continue;
    // The layer dragged so that it lies under the tip's `know`; the tip stays on top.
    UiRect layer, know;
    ASSERT_TRUE(orv->Find("ChildWnd", "", &layer, 1000)) << orv->Output();
    ASSERT_TRUE(orv->Find(c.place.tip, "know", &know, 1000));
    const int dx = know.cx() - layer.cx(), dy = know.cy() - layer.cy();
    ASSERT_EQ(testbed::RunTool({"xdotool", "mousemove", "--sync", std::to_string(layer.cx()), std::to_string(layer.cy()),
                                "mousedown", "1"}),
              0);
    for (int i = 1; i <= 10; ++i)
      ASSERT_TRUE(testbed::XdoMove(layer.cx() + dx * i / 10, layer.cy() + dy * i / 10));
    ASSERT_EQ(testbed::RunTool({"xdotool", "mouseup", "1"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(orv->Find("ChildWnd", "", &layer, 1000));
    ASSERT_TRUE(know.x >= layer.x && know.x + know.w <= layer.x + layer.w && know.y >= layer.y &&
                know.y + know.h <= layer.y + layer.h)
        << "the layer lies under know: " << layer.x << "," << layer.y << " " << layer.w << "x" << layer.h;
    testbed::UiShot("main_WndTipsGuide_over_layer");
    const size_t clicked = orv->LineCount();
    ASSERT_TRUE(ClickOn(know));
    ASSERT_TRUE(FindAfter(*orv, "MainWnd", "", &main, 10000, clicked));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(PrintedAfter(*orv, c.place.tip, clicked)) << "know closed the tip\n" << orv->Output();
    EXPECT_TRUE(PrintedAfter(*orv, "ChildWnd", clicked)) << "the layer stays";
  }
  EXPECT_EQ(orv->Stop(30000), 0);
}

}  // namespace
