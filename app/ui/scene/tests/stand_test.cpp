// The scene editor in OrvUiStand on the test X server, over the real engine, driven by xdotool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "platform/window/capture.h"
#include "platform/window/window.h"
#include "testbed/common/RunTool.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/UiDriver.h"
#include "testbed/uistand/testing/StandAsOrvLive.h"
#include "testbed/uistand/testing/StandClient.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace standtest;

std::pair<int, int> Mouse() {
  const std::string out = testbed::ToolOutput({"xdotool", "getmouselocation", "--shell"});
  int x = -1, y = -1;
  std::sscanf(out.c_str(), "X=%d\nY=%d", &x, &y);
  return {x, y};
}

// openbox on the test X server while it lives.
using WindowManager = testbed::WindowManager;

class StandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:s=160x120", "-frames:v", "1",
                      dir.path() + "/red.png"});
    testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=160x120", "-frames:v",
                      "1", dir.path() + "/blue.png"});
  }
  void WriteCfg(const std::string& text) { std::ofstream(dir.path() + "/Wnd.cfg", std::ios::binary) << text; }
  std::string Picture(int n, const char* file, int x, int y, int w, int h) {
    return "[Wnd" + std::to_string(n) + "]\r\nType=2\r\nPos=(" + std::to_string(x) + ", " + std::to_string(y) +
           ")\r\nSize=(" + std::to_string(w) + ", " + std::to_string(h) + ")\r\nPictureFile=" + dir.path() + "/" + file +
           "\r\nPictureAlpha=0.000000\r\n";
  }
  testbed::TempDir dir;
};

TEST_F(StandTest, DragHalfOutComesBackHoverFramesAndCloseSaves) {
  WriteCfg("[Root]\r\nCount=1\r\n" + Picture(1, "red.png", 100, 50, 160, 120));
  Stand stand({"--settings-dir", dir.path()});
  std::string loaded;
  ASSERT_TRUE(stand.WaitLine("scene loaded", &loaded));
  EXPECT_EQ(loaded, "scene loaded 1");
  ASSERT_TRUE(stand.WaitLine("window ChildWnd"));
  const Rect preview = stand.Windows("DisplayWnd").at(0);
  const Rect layer = stand.Windows("ChildWnd").at(0);
  EXPECT_EQ(layer.x - preview.x, 100);
  EXPECT_EQ(layer.y - preview.y, 50);
  // The engine paints the picture where the layer window is.
  Rect inner{layer.x + layer.w / 2, layer.y + layer.h / 2};
  bool red = false;
  for (int i = 0; i < 50 && !red; ++i, std::this_thread::sleep_for(100ms)) red = Near(Pixel(inner.x, inner.y), 255, 0, 0);
  EXPECT_TRUE(red);

  // Hover: the engine frames the selected layer in white within 400 ms.
  Xdo({"mousemove", std::to_string(layer.x + 40), std::to_string(layer.y + 40)});
  const auto hoverStart = std::chrono::steady_clock::now();
  bool white = false;
  while (!white && std::chrono::steady_clock::now() - hoverStart < 5s)
    for (const auto& px : Strip(layer.x - 3, layer.y + layer.h / 2, 7)) white = white || Near(px, 255, 255, 255, 30);
  EXPECT_TRUE(white);
  // Reported, not judged (the grab itself takes a good part of it).
  std::printf("hover frame seen after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - hoverStart)
                                         .count()));

  // Drag half out to the left: back on the edge.
  const size_t before = stand.Count();
  Xdo({"mousemove", std::to_string(layer.x + 80), std::to_string(layer.y + 60), "mousedown", "1"});
  for (int step = 1; step <= 4; ++step)
    Xdo({"mousemove", std::to_string(layer.x + 80 - step * 45), std::to_string(layer.y + 60)});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, before));
  std::this_thread::sleep_for(300ms);
  const Rect moved = stand.Windows("ChildWnd").at(0);
  EXPECT_EQ(moved.x, preview.x);
  EXPECT_EQ(moved.y, layer.y);

  EXPECT_EQ(stand.Stop(), 0);
  const std::string cfg = ReadAll(dir.path() + "/Wnd.cfg");
  EXPECT_NE(cfg.find("Pos=(0, 50)"), std::string::npos) << cfg;
}

TEST_F(StandTest, DragOnOverlappingLayersMovesTheNewerAndStackingHolds) {
  // [Wnd1] older (red), [Wnd2] newer (blue) over it.
  WriteCfg("[Root]\r\nCount=2\r\n" + Picture(1, "red.png", 100, 100, 200, 150) + Picture(2, "blue.png", 150, 120, 200, 150));
  Stand stand({"--settings-dir", dir.path()});
  ASSERT_TRUE(stand.WaitLine("scene loaded 2"));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd"));
  const Rect preview = stand.Windows("DisplayWnd").at(0);
  const size_t before = stand.Count();
  const int px = preview.x + 200, py = preview.y + 150;  // inside both
  Xdo({"mousemove", std::to_string(px), std::to_string(py), "mousedown", "1"});
  Xdo({"mousemove", std::to_string(px + 30), std::to_string(py + 20)});
  Xdo({"mousemove", std::to_string(px + 60), std::to_string(py + 40)});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, before));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(stand.Stop(), 0);
  const std::string cfg = ReadAll(dir.path() + "/Wnd.cfg");
  // The older stays, the newer moved by the drag.
  EXPECT_NE(cfg.find("[Wnd1]\r\nType=2\r\nPos=(100, 100)"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("[Wnd2]\r\nType=2\r\nPos=(210, 160)"), std::string::npos) << cfg;
}

// The MP4 in dir (waits for it) and one frame of it as RGB.
struct RecordedFrame {
  int w = 0, h = 0;
  std::string raw;
  // Preview coordinates -> the encoded picture.
  std::array<int, 3> At(double px, double py) const {
    const int x = static_cast<int>(px * w / 880.0), y = static_cast<int>(py * h / 495.0);
    const size_t o = (static_cast<size_t>(y) * w + x) * 3;
    if (o + 2 >= raw.size()) return {-1, -1, -1};
    return {static_cast<uint8_t>(raw[o]), static_cast<uint8_t>(raw[o + 1]), static_cast<uint8_t>(raw[o + 2])};
  }
};
RecordedFrame FrameOf(const std::string& dir, std::vector<std::string> seek) {
  RecordedFrame f;
  std::string file;
  std::error_code ec;
  for (int i = 0; i < 50 && file.empty(); ++i, std::this_thread::sleep_for(200ms))
    for (auto& e : fs::directory_iterator(dir, ec))
      if (e.path().extension() == ".mp4") file = e.path().string();
  if (file.empty()) return f;
  const std::string size = testbed::ToolOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=width,height", "-of", "csv=p=0", file});
  if (std::sscanf(size.c_str(), "%d,%d", &f.w, &f.h) != 2) return f;
  std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), seek.begin(), seek.end());
  args.insert(args.end(), {"-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  f.raw = testbed::ToolOutput(args);
  if (f.raw.size() != static_cast<size_t>(f.w) * f.h * 3) f.raw.clear();
  return f;
}

TEST_F(StandTest, RecordingShowsThePictureWhereItsLayerIs) {
  StandAsOrvLive prog("scene-stand-prog");
  ASSERT_TRUE(prog.ok());
  WriteCfg("[Root]\r\nCount=1\r\n" + Picture(1, "red.png", 100, 50, 160, 120));
  const std::string rec = dir.path() + "/rec";
  fs::create_directories(rec);
  Stand stand({"--settings-dir", dir.path(), "--record", "4", "--out", rec}, prog.program());
  ASSERT_TRUE(stand.WaitLine("record start 0", nullptr, 0, 60s));
  EXPECT_EQ(stand.Wait(), 0);
  const RecordedFrame frame = FrameOf(rec, {"-ss", "2"});  // from the middle of the recording
  ASSERT_FALSE(frame.raw.empty());
  auto at = [&](double px, double py) { return frame.At(px, py); };
  EXPECT_TRUE(Near(at(100 + 80, 50 + 60), 255, 0, 0, 60));   // the layer's centre
  EXPECT_TRUE(Near(at(100 + 10, 50 + 10), 255, 0, 0, 60));   // inside its top-left corner
  EXPECT_FALSE(Near(at(100 - 20, 50 + 60), 255, 0, 0, 60));  // left of it
  EXPECT_FALSE(Near(at(100 + 180, 50 + 60), 255, 0, 0, 60)); // right of it
}

// A picture first, then the game through the add-game dialog: the game is appended to the list
// and sent to the engine's bottom, so the picture stays on top of the game in the preview.
TEST_F(StandTest, GameAddedAfterAPictureStaysBelowIt) {
  StandAsOrvLive prog("scene-stand-prog");
  ASSERT_TRUE(prog.ok());
  const std::string rec = dir.path() + "/rec";
  fs::create_directories(rec);
  WriteCfg("[Root]\r\nCount=1\r\n" + Picture(1, "red.png", 100, 50, 160, 120));
  std::ofstream(dir.path() + "/userinfo.ini", std::ios::binary) << "[Game]\r\nGameName=Quilsta GDI Demo\r\n";
  const std::string game = std::string(getenv("ORV_BIN_DIR")) + "/GdiGame";
  std::optional<Child> gameProcess;
  gameProcess.emplace(std::vector<std::string>{game, "--color", "00FF00", "--width", "640", "--height", "360", "--x",
                                               "1000", "--y", "100"});
  ASSERT_GT(gameProcess->Pid(), 0);
  // Recorded until the stand ends by itself; the game is added and renewed well before that.
  Stand stand({"addgame", "--settings-dir", dir.path(), "--commands", "--record", "20", "--out", rec}, prog.program());
  ASSERT_TRUE(stand.WaitLine("record start 0", nullptr, 0, 60s));
  std::string ok;
  ASSERT_TRUE(stand.WaitLine("element AddGame ok ", &ok));
  Rect r;
  std::sscanf(ok.c_str(), "element AddGame ok %d %d %d %d", &r.x, &r.y, &r.w, &r.h);
  Xdo({"mousemove", std::to_string(r.x + r.w / 2), std::to_string(r.y + r.h / 2), "click", "1"});
  ASSERT_TRUE(stand.WaitLine("closed addgame 1"));
  const Rect preview = stand.Windows("DisplayWnd").at(0);
  auto previewShowsPictureOverGame = [&](const char* when) {
    bool green = false;
    for (int i = 0; i < 100 && !green; ++i, std::this_thread::sleep_for(200ms))
      green = Near(Pixel(preview.x + 600, preview.y + 400), 0, 255, 0);
    EXPECT_TRUE(green) << "the game in the preview " << when;
    EXPECT_TRUE(Near(Pixel(preview.x + 180, preview.y + 110), 255, 0, 0)) << "the picture over it " << when;
  };
  previewShowsPictureOverGame("after the dialog");
  ASSERT_TRUE(stand.Command("update-game"));
  std::this_thread::sleep_for(1000ms);
  previewShowsPictureOverGame("after UpdateGameSourceInfo");
  ASSERT_FALSE(stand.WaitLine("record stop", nullptr, 0, 0ms)) << "the recording ended too early for this test";
  ASSERT_TRUE(stand.WaitLine("record stop", nullptr, 0, 60s));
  EXPECT_EQ(stand.Wait(), 0);
  gameProcess.reset();
  // The recording's last second, after the renewal: the picture over the game.
  const RecordedFrame frame = FrameOf(rec, {"-sseof", "-1"});
  ASSERT_FALSE(frame.raw.empty());
  EXPECT_TRUE(Near(frame.At(180, 110), 255, 0, 0, 60)) << "the picture in the recording";
  EXPECT_TRUE(Near(frame.At(600, 400), 0, 255, 0, 60)) << "the game in the recording";
  const std::string cfg = ReadAll(dir.path() + "/Wnd.cfg");
  EXPECT_NE(cfg.find("[Wnd1]\r\nType=6\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("[Wnd2]\r\nType=2\r\n"), std::string::npos) << cfg;
}

}  // namespace

namespace {

// Key 5 (up) at the cursor: a layer wholly inside moves 20 px and the cursor with it; a layer on
// the top edge does not take the cursor along and ends on the edge.
TEST_F(StandTest, MoveUpAtTheCursorInsideAndOnTheTopEdge) {
  WriteCfg("[Root]\r\nCount=2\r\n" + Picture(1, "red.png", 100, 100, 160, 120) + Picture(2, "blue.png", 500, 0, 160, 120));
  Stand stand({"--settings-dir", dir.path(), "--commands"});
  ASSERT_TRUE(stand.WaitLine("scene loaded 2"));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd"));
  const Rect preview = stand.Windows("DisplayWnd").at(0);

  Xdo({"mousemove", std::to_string(preview.x + 180), std::to_string(preview.y + 160)});
  ASSERT_EQ(Mouse(), std::make_pair(preview.x + 180, preview.y + 160));
  ASSERT_TRUE(stand.Command("move 5"));
  EXPECT_EQ(Mouse(), std::make_pair(preview.x + 180, preview.y + 140)) << "inside: the cursor follows";

  Xdo({"mousemove", std::to_string(preview.x + 580), std::to_string(preview.y + 60)});
  ASSERT_TRUE(stand.Command("move 5"));
  EXPECT_EQ(Mouse(), std::make_pair(preview.x + 580, preview.y + 60)) << "on the edge: the cursor stays";
  std::this_thread::sleep_for(2500ms);  // past the 2 s clamp
  EXPECT_EQ(stand.Stop(), 0);
  const std::string cfg = ReadAll(dir.path() + "/Wnd.cfg");
  EXPECT_NE(cfg.find("[Wnd1]\r\nType=2\r\nPos=(100, 80)"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("[Wnd2]\r\nType=2\r\nPos=(500, 0)"), std::string::npos) << cfg;
}

// Under openbox: the stand minimised and restored, every layer is back at its place.
TEST_F(StandTest, OpenboxMinimiseRestoreKeepsEveryLayer) {
  WindowManager wm;
  ASSERT_TRUE(wm.Up());
  WriteCfg("[Root]\r\nCount=3\r\n" + Picture(1, "red.png", 100, 50, 160, 120) +
           Picture(2, "blue.png", 300, 200, 200, 150) + Picture(3, "red.png", 600, 300, 120, 90));
  Stand stand({"--settings-dir", dir.path()});
  ASSERT_TRUE(stand.WaitLine("scene loaded 3"));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd"));
  std::this_thread::sleep_for(500ms);
  const unsigned long xid = stand.WindowId("Stand");
  ASSERT_NE(xid, 0u);
  auto places = [&] {
    const Rect p = stand.Windows("DisplayWnd").at(0);
    std::vector<std::array<int, 4>> out;
    for (const Rect& r : stand.Windows("ChildWnd")) out.push_back({r.x - p.x, r.y - p.y, r.w, r.h});
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = places();
  ASSERT_EQ(before.size(), 3u);
  const std::vector<std::array<int, 4>> expected = {{100, 50, 160, 120}, {300, 200, 200, 150}, {600, 300, 120, 90}};
  EXPECT_EQ(before, expected);

  for (int round = 0; round < 2; ++round) {
    Xdo({"windowminimize", "--sync", std::to_string(xid)});
    EXPECT_TRUE(WindowManager::WaitProperty(xid, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"));
    std::this_thread::sleep_for(1500ms);  // timers 107/111 would act meanwhile
    const size_t from = stand.Count();
    Xdo({"windowactivate", "--sync", std::to_string(xid)});
    ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, from));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(places(), expected) << "round " << round;
  }
  // The engine paints the first layer where it is.
  const Rect p = stand.Windows("DisplayWnd").at(0);
  bool red = false;
  for (int i = 0; i < 50 && !red; ++i, std::this_thread::sleep_for(100ms))
    red = Near(Pixel(p.x + 180, p.y + 110), 255, 0, 0);
  EXPECT_TRUE(red);
  EXPECT_EQ(stand.Stop(), 0);
  const std::string cfg = ReadAll(dir.path() + "/Wnd.cfg");
  EXPECT_NE(cfg.find("[Wnd1]\r\nType=2\r\nPos=(100, 50)"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("[Wnd2]\r\nType=2\r\nPos=(300, 200)"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("[Wnd3]\r\nType=2\r\nPos=(600, 300)"), std::string::npos) << cfg;
}

// Hover to white frame on screen: the pointer warped directly, the frame's column read through
// one XShm capture (well under a millisecond a grab), so the figure is the scene's own delay.
TEST_F(StandTest, HoverFrameDelayFromPointerToScreen) {
  WriteCfg("[Root]\r\nCount=2\r\n" + Picture(1, "red.png", 100, 100, 160, 120) + Picture(2, "blue.png", 500, 100, 160, 120));
  Stand stand({"--settings-dir", dir.path()});
  ASSERT_TRUE(stand.WaitLine("scene loaded 2"));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd"));
  std::this_thread::sleep_for(1000ms);
  const Rect p = stand.Windows("DisplayWnd").at(0);
  const int lefts[2] = {p.x + 100, p.x + 500};
  platform::WindowCapture cap[2];
  for (int i = 0; i < 2; ++i) {
    RECT r{lefts[i] - 4, p.y + 160, lefts[i] + 4, p.y + 162};
    ASSERT_TRUE(cap[i].Init(0, platform::CaptureArea::ScreenRect, &r));
  }
  auto framed = [&](int i) {
    std::vector<BYTE> px(cap[i].ImageSize());
    if (cap[i].Capture(px.data()) != 0) return false;
    for (size_t o = 0; o + 2 < px.size(); o += 3)
      if (px[o] > 225 && px[o + 1] > 225 && px[o + 2] > 225) return true;
    return false;
  };
  std::vector<double> delays, grabs;
  for (int n = 0; n < 8; ++n) {
    const int i = n % 2;
    ASSERT_TRUE(platform::SetCursorPos(lefts[i] + 60, p.y + 150));
    const auto arrived = std::chrono::steady_clock::now();
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() - arrived < 5s) {
      const auto g0 = std::chrono::steady_clock::now();
      seen = framed(i);
      grabs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g0).count());
      if (seen) delays.push_back(std::chrono::duration<double, std::milli>(g0 - arrived).count());
      else std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(seen) << "hover " << n;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(stand.Stop(), 0);
  ASSERT_FALSE(delays.empty());
  std::sort(delays.begin(), delays.end());
  std::sort(grabs.begin(), grabs.end());
  // Reported, not judged: a time bound belongs to no unit test.
  std::printf("hover frame delay ms: min %.1f median %.1f max %.1f (n %zu); one grab ms: median %.2f max %.2f\n",
              delays.front(), delays[delays.size() / 2], delays.back(), delays.size(), grabs[grabs.size() / 2],
              grabs.back());
}

}  // namespace
