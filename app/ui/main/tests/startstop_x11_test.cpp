// The real OrvLive on the test X server with openbox, the real engine, encoder, scene editor,
// platform emulator and test PulseAudio: a recording started and stopped by a click on
// `recordstart` and by F9, and Delete over a layer and over another program's window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "testbed/common/Ports.h"
#include "testbed/common/UiDriver.h"
#include "testbed/platformserver/PlatformServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Whether a process runs from this executable path.
bool Running(const std::string& exe) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec).string() == exe) return true;
  }
  return false;
}

// The rectangle of an element reported after line `from` (its last report).
bool FindAfter(testbed::UiProgram& p, const std::string& window, const std::string& element, testbed::UiRect* r,
               int ms, size_t from) {
  const std::string prefix = "element " + window + " " + element + " ";
  if (p.WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, ms, from).empty()) return false;
  return p.Find(window, element, r, 1000);
}

// The picture layer: a pure colour in the preview's own pixels (880x495).
constexpr int kPicX = 440, kPicY = 240, kPicW = 200, kPicH = 120;

// OrvLive from a copy of the program folder, talking to the test's emulator, recording into
// rec/, its scene one picture layer.
class RealMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wm.Up()) << "openbox did not come up";
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.WriteServicesIni(dir.file("Services.ini")));
    // No game watched: another test's demo game would minimise the window under the clicks.
    ASSERT_TRUE(platform::ProfileWriteString(dir.file("Services.ini"), "Games", "Watch", "orv-no-such-game"));
    prog = std::make_unique<testbed::ProgramFolderCopy>(dir.file("Services.ini"));
    rec = prog->root.file("rec/");
    fs::create_directories(rec);
    const std::string png = prog->root.file("green.png");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=0x20C040:s=200x120 -frames:v 1 " + png).c_str()), 0);
    prog->root.write("bin/FirstStart.ini",
                     "[FirstStart]\nUserGuide=0\nWndTipsGuide=0\nRecordTipsGuide=0\nLiveTipsGuide=0\nSkinTip=0\n");
    prog->root.write("bin/OrvLive.cfg",
                     "[Root]\nServiceType=1\n[Parameter]\nVideoCfgType=1\nDefnType=0\nVideoSavePath=" + rec + "\n");
    prog->root.write("bin/Wnd.cfg", "[Root]\r\nCount=1\r\n[Wnd1]\r\nType=2\r\nPos=(" + std::to_string(kPicX) + ", " +
                                        std::to_string(kPicY) + ")\r\nSize=(" + std::to_string(kPicW) + ", " +
                                        std::to_string(kPicH) + ")\r\nPictureFile=" + png +
                                        "\r\nPictureAlpha=0.000000\r\n");
    // A home of its own: a sign-on session another run left in the user's folder would turn the
    // login into the quick-login choice.
    const std::string home = prog->root.file("home");
    orv = std::make_unique<testbed::UiProgram>(
        prog->Bin("OrvLive"), std::vector<std::string>{"--ui-geometry"},
        std::vector<std::string>{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                 "XDG_STATE_HOME=" + home + "/.local/state"});
    // Shown with its layer: the layer window's line after the main window's.
    ASSERT_FALSE(orv->WaitLine([](const std::string& l) { return l.rfind("window ChildWnd ", 0) == 0; }, 60000).empty())
        << orv->Output();
    ASSERT_TRUE(orv->Find("MainWnd", "recordstart", &startButton, 5000)) << orv->Output();
  }
  void TearDown() override {
    if (orv && orv->Running()) orv->Stop(30000);
  }

  // Usage-report codes at the collector, in arrival order, with their detail texts.
  std::vector<std::pair<int, std::string>> Reports() {
    std::vector<std::pair<int, std::string>> out;
    const Json::Value list = server.State()["reports"];
    for (const auto& line : list) {
      std::vector<std::string> f;
      std::string cur;
      for (char c : line.asString()) {
        if (c == ',') {
          f.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      f.push_back(cur);
      if (f.size() >= 12) out.emplace_back(std::atoi(f[4].c_str()), f[8]);
    }
    return out;
  }
  bool ReportSeen(int code) {
    for (const auto& [c, t] : Reports())
      if (c == code) return true;
    return false;
  }
  std::string Recording() {
    for (const auto& e : fs::directory_iterator(rec))
      if (e.path().extension() == ".mp4") return e.path().string();
    return "";
  }
  // Waits until the encoder has finished the file and ffprobe reads a duration.
  double FinishedDuration() {
    double d = -1;
    WaitUntil(
        [&] {
          if (Running(prog->Bin("OrvEncoder")) || Recording().empty()) return false;
          d = std::atof(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + Recording() + "'").c_str());
          return d > 0;
        },
        30000);
    return d;
  }

  std::string LogTail() {
    const std::string log = prog->Log("OrvLive.log");
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

  testbed::PlatformServer server;
  testbed::TempDir dir;
  testbed::WindowManager wm;
  std::unique_ptr<testbed::ProgramFolderCopy> prog;
  std::unique_ptr<testbed::UiProgram> orv;
  std::string rec;
  testbed::UiRect startButton;
};

// Click, 3 s, click: an MP4 of H.264 and AAC as long as the recording ran; the reports of a
// start and a stop in order at the collector; the picture layer's colour at its mapped place.
TEST_F(RealMainWindow, RecordByClickWritesTheFileAndReportsInOrder) {
  const auto clicked = Clock::now();
  ASSERT_TRUE(testbed::XdoClick(startButton.cx(), startButton.cy()));
  // Running once the start's report arrives (the encoder's start takes its time).
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(410); }, 60000)) << orv->Output();
  const auto started = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(testbed::XdoClick(startButton.cx(), startButton.cy()));
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(500); }, 20000));
  const double outer = std::chrono::duration<double>(Clock::now() - clicked).count();

  std::vector<int> codes;
  std::string recordTime;
  for (const auto& [c, t] : Reports()) {
    if (c == 200 || c == 201 || c == 202 || (c >= 410 && c <= 413) || c == 500 || c == 501) codes.push_back(c);
    if (c == 500) recordTime = t;
  }
  EXPECT_EQ(codes, (std::vector<int>{200, 202, 201, 410, 411, 500}));
  ASSERT_EQ(recordTime.rfind("RecordTime:", 0), 0u) << recordTime;
  // Whole seconds as the last tick of the 1-s timer counted them (a loaded machine ticks late);
  // never more than from the first click to the report.
  const int recorded = std::atoi(recordTime.c_str() + 11);
  EXPECT_GE(recorded, elapsed - 2.5) << recordTime;
  EXPECT_LE(recorded, outer) << recordTime;

  const double duration = FinishedDuration();
  ASSERT_GT(duration, 0) << "no finished recording in " << rec;
  EXPECT_NEAR(duration, elapsed, 1.5);
  const std::string file = Recording();
  const std::string streams =
      Capture("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + file + "'");
  EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(streams.c_str() + streams.find("h264") + 5, "%d,%d", &w, &h), 2) << streams;

  // One decoded frame 1 s in: the layer's centre, mapped from the preview's 880x495.
  const std::string raw = dir.file("frame.rgb");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -ss 1 -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw).c_str()),
            0);
  const std::string pixels = dir.read("frame.rgb");
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h * 3);
  const int x = (kPicX + kPicW / 2) * w / 880, y = (kPicY + kPicH / 2) * h / 495;
  const auto* p = reinterpret_cast<const unsigned char*>(pixels.data()) + (static_cast<size_t>(y) * w + x) * 3;
  EXPECT_NEAR(p[0], 0x20, 30);
  EXPECT_NEAR(p[1], 0xC0, 30);
  EXPECT_NEAR(p[2], 0x40, 30);

  EXPECT_EQ(orv->Stop(30000), 0);
}

// F9 starts (held 1.5 s: once) and F9 stops; Delete over another program's window removes nothing, over the
// layer it removes the layer from the scene file.
TEST_F(RealMainWindow, F9StartsAndStopsAndDeleteRemovesOnlyOverALayer) {
  // Held for 1.5 s: one start.
  ASSERT_EQ(testbed::RunTool({"xdotool", "keydown", "F9"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(testbed::RunTool({"xdotool", "keyup", "F9"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(410); }, 60000)) << orv->Output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(ReportSeen(411)) << "a held key toggles once";
  ASSERT_TRUE(testbed::XdoKey("F9"));
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(411); }, 20000));
  EXPECT_GT(FinishedDuration(), 0);

  // Another program's window, away from ours.
  // Not a game of the watch list (a game would minimise the main window).
  testbed::UiProgram other("/usr/bin/xclock", {"-geometry", "300x200+1500+820"});
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(testbed::XdoMove(1650, 920));
  ASSERT_TRUE(testbed::XdoKey("Delete"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_NE(prog->root.read("bin/Wnd.cfg").find("Count=1"), std::string::npos) << "nothing removed over xclock";

  // The layer window where the program last showed it ("window ChildWnd <xid> x y w h").
  testbed::UiRect layer;
  for (const auto& l : orv->Lines()) {
    unsigned long xid = 0;
    if (l.rfind("window ChildWnd ", 0) == 0)
      std::sscanf(l.c_str() + 16, "%lu %d %d %d %d", &xid, &layer.x, &layer.y, &layer.w, &layer.h);
  }
  ASSERT_GT(layer.w, 0) << orv->Output();
  ASSERT_TRUE(testbed::XdoMove(layer.cx(), layer.cy()));
  ASSERT_TRUE(testbed::XdoKey("Delete"));
  EXPECT_TRUE(WaitUntil([&] { return prog->root.read("bin/Wnd.cfg").find("Count=0") != std::string::npos; }, 10000))
      << prog->root.read("bin/Wnd.cfg");
  other.Stop(5000);
  EXPECT_EQ(orv->Stop(30000), 0);
}

// A normal broadcast: log in as the emulator's account (typed into the login dialog), live
// mode, start with the live settings dialog filled from the seeded title; the start is signed
// at the emulator, an HTTP receiver at [PUSH] PushServerPort gets FLV with H.264 and AAC; the
// stop is signed as the end.
TEST_F(RealMainWindow, NormalBroadcastReachesTheReceiverAndThePlatform) {
  const int port = testbed::ClosedPort();
  const std::string ini = prog->Bin("MivLiveCodec.ini");
  ASSERT_TRUE(platform::ProfileWriteString(ini, "PUSH", "PushServerPort", std::to_string(port)));
  prog->root.write("bin/userinfo.ini", "[LiveTitle]\nTitleName=周末直播测试赛\nTebGameName=DemoGame\nLiveType=1\n");
  const std::string received = dir.file("received.flv");
  testbed::UiProgram rx("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-listen", "1", "-i",
                                            "http://127.0.0.1:" + std::to_string(port) + "/live", "-c", "copy", "-y",
                                            received});
  ASSERT_TRUE(testbed::WaitListening(port, 15000));

  // Log in through the dialog.
  testbed::UiRect r;
  ASSERT_TRUE(orv->Find("MainWnd", "login", &r, 5000));
  size_t from = orv->LineCount();
  ASSERT_TRUE(testbed::XdoClick(r.cx(), r.cy()));
  testbed::UiRect account, password, button;
  ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "cmbaccount", &account, 30000, from)) << orv->Output();
  ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "editpwd", &password, 10000, from));
  ASSERT_TRUE(FindAfter(*orv, "LoginDlg", "loginbtn", &button, 10000, from));
  ASSERT_TRUE(testbed::XdoClick(account.x + account.w / 3, account.cy()));
  ASSERT_EQ(testbed::RunTool({"xdotool", "type", "--delay", "30", testbed::PlatformServer::kAccount}), 0);
  ASSERT_TRUE(testbed::XdoClick(password.cx(), password.cy()));
  ASSERT_EQ(testbed::RunTool({"xdotool", "type", "--delay", "30", testbed::PlatformServer::kPassword}), 0);
  from = orv->LineCount();
  ASSERT_TRUE(testbed::XdoClick(button.cx(), button.cy()));
  ASSERT_TRUE(FindAfter(*orv, "MainWnd", "logout", &r, 30000, from)) << orv->Output();

  // Live mode, then start: the dialog confirms the seeded title.
  ASSERT_TRUE(orv->Find("MainWnd", "live", &r, 5000));
  from = orv->LineCount();
  ASSERT_TRUE(testbed::XdoClick(r.cx(), r.cy()));
  ASSERT_TRUE(FindAfter(*orv, "MainWnd", "livecontrol", &r, 20000, from)) << orv->Output();
  from = orv->LineCount();
  ASSERT_TRUE(testbed::XdoClick(startButton.cx(), startButton.cy()));
  testbed::UiRect ok;
  ASSERT_TRUE(FindAfter(*orv, "LiveConfig", "ok", &ok, 30000, from)) << orv->Output();
  ASSERT_TRUE(testbed::XdoClick(ok.cx(), ok.cy()));
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(412); }, 60000)) << LogTail();
  const std::string uid = std::to_string(testbed::PlatformServer::kUid);
  EXPECT_TRUE(server.State()["living"][uid].asBool());
  EXPECT_EQ(server.State()["titles"][uid].asString(), "周末直播测试赛");

  std::this_thread::sleep_for(std::chrono::seconds(7));
  ASSERT_TRUE(testbed::XdoClick(startButton.cx(), startButton.cy()));
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(413); }, 30000));
  EXPECT_TRUE(WaitUntil([&] { return !server.State()["living"][uid].asBool(); }, 20000)) << "the end announced";

  // The receiver ends with the stream.
  EXPECT_TRUE(WaitUntil([&] { return !rx.Running(); }, 30000));
  const std::string streams = Capture("ffprobe -v error -show_entries stream=codec_name -show_entries format=duration "
                                      "-of csv=p=0 '" + received + "'");
  EXPECT_NE(streams.find("h264"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  const double duration = std::atof(Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + received +
                                            "'").c_str());
  EXPECT_GE(duration, 5.0);
  EXPECT_EQ(orv->Stop(30000), 0);
}

// Closed while recording (SIGTERM, the close path without a question): the file is finished
// with a duration, and the stop's reports are not sent.
TEST_F(RealMainWindow, CloseWhileRecordingFinishesTheFileWithoutStopReports) {
  ASSERT_TRUE(testbed::XdoKey("F9"));
  ASSERT_TRUE(WaitUntil([&] { return ReportSeen(410); }, 60000)) << orv->Output();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(orv->Stop(30000), 0);
  EXPECT_GT(FinishedDuration(), 1.0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(ReportSeen(411));
  EXPECT_FALSE(ReportSeen(500));
}

}  // namespace
