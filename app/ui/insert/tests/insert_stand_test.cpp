// The insert dialogs and the region picker in OrvUiStand on the test X server, over the real
// engine, driven by xdotool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "testbed/common/TempDir.h"
#include "testbed/uistand/testing/StandClient.h"

namespace {

using namespace standtest;

void ClickAt(int x, int y) { Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
void ClickCentre(const Rect& r) { ClickAt(r.x + r.w / 2, r.y + r.h / 2); }

// Geometry of an X window: absolute x, y, width, height (xwininfo).
Rect XWinInfo(unsigned long id) {
  const std::string out = testbed::ToolOutput({"xwininfo", "-id", std::to_string(id)});
  Rect r;
  auto num = [&](const char* key) {
    const size_t p = out.find(key);
    return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + std::strlen(key));
  };
  r.x = num("Absolute upper-left X:");
  r.y = num("Absolute upper-left Y:");
  r.w = num("Width:");
  r.h = num("Height:");
  return r;
}

// Counts pixels of a colour inside a rectangle (one grab).
int CountColour(const Rect& r, int red, int green, int blue, int tol = 40) {
  const std::string raw = testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-video_size",
                                               std::to_string(r.w) + "x" + std::to_string(r.h), "-i",
                                               std::string(getenv("DISPLAY")) + "+" + std::to_string(r.x) + "," +
                                                   std::to_string(r.y),
                                               "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  int n = 0;
  for (size_t i = 0; i + 2 < raw.size(); i += 3)
    n += Near({static_cast<uint8_t>(raw[i]), static_cast<uint8_t>(raw[i + 1]), static_cast<uint8_t>(raw[i + 2])}, red,
              green, blue, tol);
  return n;
}

// The raw pixels of a rectangle (one grab).
std::string Grab(const Rect& r) {
  return testbed::ToolOutput({"ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-video_size",
                              std::to_string(r.w) + "x" + std::to_string(r.h), "-i",
                              std::string(getenv("DISPLAY")) + "+" + std::to_string(r.x) + "," + std::to_string(r.y),
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

class InsertStandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
  }
  // Opens an insert dialog by its stand button; its window's rectangle.
  Rect OpenDialog(Stand& stand, const std::string& button, const std::string& window) {
    Rect b;
    EXPECT_TRUE(stand.WaitLine("element Stand " + button + " "));
    EXPECT_TRUE(stand.Element("Stand", button, &b));
    const size_t before = stand.Count();
    ClickCentre(b);
    EXPECT_TRUE(stand.WaitLine("window " + window + " ", nullptr, before));
    std::this_thread::sleep_for(300ms);
    return stand.Windows(window).empty() ? Rect{} : stand.Windows(window).back();
  }
  Rect Elem(Stand& stand, const std::string& window, const std::string& name) {
    Rect r;
    EXPECT_TRUE(stand.Element(window, name, &r)) << name;
    return r;
  }
  std::string Cfg() { return ReadAll(dir.path() + "/Wnd.cfg"); }
  testbed::TempDir dir;
};

TEST_F(InsertStandTest, RedTextPlacedAboveToolBallAndPaintedInItsBox) {
  std::ofstream(dir.path() + "/userinfo.ini", std::ios::binary)
      << "[Font]\r\nFontName=Arial\r\nFontSize=48\r\nFontColor=255\r\nFontBold=1\r\n";
  Stand stand({"--settings-dir", dir.path()});
  ASSERT_TRUE(stand.WaitLine("scene loaded 0"));
  Rect ball;
  ASSERT_TRUE(stand.WaitLine("element Stand ToolBall "));
  ASSERT_TRUE(stand.Element("Stand", "ToolBall", &ball));
  OpenDialog(stand, "InsertText", "InsertText");
  const Rect dlg = XWinInfo(stand.WindowId("InsertText"));
  EXPECT_EQ(dlg.x, ball.x);
  EXPECT_EQ(dlg.y + dlg.h, ball.y - 3);

  ClickCentre(Elem(stand, "InsertText", "text"));
  Xdo({"type", "--delay", "20", "WWWW"});
  const size_t before = stand.Count();
  ClickCentre(Elem(stand, "InsertText", "ok"));
  ASSERT_TRUE(stand.WaitLine("closed inserttext 1", nullptr, before));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, before));
  const Rect layer = stand.Windows("ChildWnd").back();
  int red = 0;
  for (int i = 0; i < 50 && red < 50; ++i, std::this_thread::sleep_for(100ms)) red = CountColour(layer, 255, 0, 0);
  EXPECT_GE(red, 50) << "red ink inside the layer's box";
  EXPECT_EQ(stand.Stop(), 0);
  const std::string cfg = Cfg();
  EXPECT_NE(cfg.find("TextColor=255\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("TextContent=WWWW\r\n"), std::string::npos) << cfg;
}

TEST_F(InsertStandTest, PictureShowsItsColourAtItsPlace) {
  const std::string pic = dir.path() + "/green.png";
  testbed::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=0x00FF00:s=200x150", "-frames:v",
                    "1", pic});
  Stand stand({"--settings-dir", dir.path()});
  ASSERT_TRUE(stand.WaitLine("scene loaded 0"));
  OpenDialog(stand, "InsertPicture", "InsertPicture");
  ClickCentre(Elem(stand, "InsertPicture", "FileName"));
  Xdo({"type", "--delay", "5", pic});
  const size_t before = stand.Count();
  ClickCentre(Elem(stand, "InsertPicture", "ok"));
  ASSERT_TRUE(stand.WaitLine("closed insertpicture 1", nullptr, before));
  ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, before));
  const Rect layer = stand.Windows("ChildWnd").back();
  EXPECT_EQ(layer.w, 200);
  EXPECT_EQ(layer.h, 150);
  bool green = false;
  for (int i = 0; i < 50 && !green; ++i, std::this_thread::sleep_for(100ms))
    green = Near(Pixel(layer.x + layer.w / 2, layer.y + layer.h / 2), 0, 255, 0);
  EXPECT_TRUE(green);
  EXPECT_EQ(stand.Stop(), 0);
  EXPECT_NE(Cfg().find("PictureFile=" + pic + "\r\n"), std::string::npos) << Cfg();
}

// A video file that is missing, or that holds no video, is refused by the engine: the dialog
// stays open with its error line drawn, and no layer appears.
TEST_F(InsertStandTest, VideoFileMissingOrGarbageKeepsTheDialog) {
  const std::string garbage = dir.path() + "/garbage.mp4";
  std::ofstream(garbage, std::ios::binary) << std::string(4096, 'Z') << "not a video";
  for (const std::string& file : {dir.path() + "/missing.mp4", garbage}) {
    SCOPED_TRACE(file);
    Stand stand({"--settings-dir", dir.path()});
    ASSERT_TRUE(stand.WaitLine("scene loaded 0"));
    OpenDialog(stand, "InsertVideo", "InsertVideo");
    ClickCentre(Elem(stand, "InsertVideo", "FileName"));
    Xdo({"type", "--delay", "5", file});
    const Rect error = Elem(stand, "InsertVideo", "errorInfo");
    const std::string blank = Grab(error);
    const size_t before = stand.Count();
    ClickCentre(Elem(stand, "InsertVideo", "ok"));
    std::string shown = blank;
    for (int i = 0; i < 30 && shown == blank; ++i, std::this_thread::sleep_for(100ms)) shown = Grab(error);
    EXPECT_NE(shown, blank) << "the error line is drawn";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stand.WaitLine("closed insertvideo", nullptr, before, 10ms));
    EXPECT_FALSE(stand.WaitLine("window ChildWnd", nullptr, before, 10ms));
    EXPECT_NE(testbed::ToolOutput({"xwininfo", "-id", std::to_string(stand.WindowId("InsertVideo"))}).find("IsViewable"),
              std::string::npos);
    EXPECT_EQ(stand.Stop(), 0);
    EXPECT_EQ(Cfg().find("VideoFile"), std::string::npos) << Cfg();
  }
}

TEST_F(InsertStandTest, CameraWithoutDeviceAndWithAMissingOne) {
  {
    // No camera configured: "无" accepted, the engine's no-device picture in the layer's box.
    Stand stand({"--settings-dir", dir.path()});
    ASSERT_TRUE(stand.WaitLine("scene loaded 0"));
    OpenDialog(stand, "InsertCamera", "InsertCamera");
    const size_t before = stand.Count();
    ClickCentre(Elem(stand, "InsertCamera", "ok"));
    ASSERT_TRUE(stand.WaitLine("closed insertcamera 1", nullptr, before));
    ASSERT_TRUE(stand.WaitLine("window ChildWnd", nullptr, before));
    const Rect layer = stand.Windows("ChildWnd").back();
    int bg = 0, orange = 0;
    for (int i = 0; i < 50 && (bg < 1000 || orange < 20); ++i, std::this_thread::sleep_for(100ms)) {
      bg = CountColour(layer, 0x14, 0x13, 0x18, 6);
      orange = CountColour({layer.x, layer.y + layer.h / 3, layer.w, layer.h / 3}, 255, 136, 0, 50);
    }
    EXPECT_GE(bg, 1000);
    EXPECT_GE(orange, 20);
    EXPECT_EQ(stand.Stop(), 0);
    const std::string cfg = Cfg();
    EXPECT_NE(cfg.find("CarmeraBorderSize=1\r\n"), std::string::npos) << cfg;
    EXPECT_NE(ReadAll(dir.path() + "/userinfo.ini").find("[Camera]"), std::string::npos);
  }
  // A camera that is not there: -4, the prompt after the dialog has gone.
  Stand stand({"--settings-dir", dir.path(), "--camera", "NoSuchCam"});
  ASSERT_TRUE(stand.WaitLine("scene loaded "));
  OpenDialog(stand, "InsertCamera", "InsertCamera");
  const size_t before = stand.Count();
  ClickCentre(Elem(stand, "InsertCamera", "ok"));
  ASSERT_TRUE(stand.WaitLine("closed insertcamera 1", nullptr, before));
  ASSERT_TRUE(stand.WaitLine("window ExitPrompt ", nullptr, before));
  const std::string title = testbed::ToolOutput({"xdotool", "getwindowname", std::to_string(stand.WindowId("ExitPrompt"))});
  EXPECT_EQ(title, "提示\n");
  EXPECT_EQ(testbed::ToolOutput({"xwininfo", "-id", std::to_string(stand.WindowId("InsertCamera"))}).find("IsViewable"),
            std::string::npos)
      << "the dialog has gone";
  Rect sure;
  ASSERT_TRUE(stand.Element("ExitPrompt", "sure", &sure));
  ClickCentre(sure);
  EXPECT_EQ(stand.Stop(), 0);
}

}  // namespace
