// The desktop region picker in OrvUiStand on the test X server: clicks, drags and Escape by
// xdotool over GdiGame windows, its pixels, and the region layers it adds.
#include <gtest/gtest.h>

#include <cstring>

#include "testbed/common/TempDir.h"
#include "testbed/common/UiDriver.h"
#include "testbed/uistand/testing/StandClient.h"

namespace {

using namespace standtest;

std::string Bin(const char* name) { return std::string(getenv("ORV_BIN_DIR")) + "/" + name; }
std::string S(long v) { return std::to_string(v); }

// The X id of the first window named `title` (0 when it does not show up).
unsigned long WaitWindow(const std::string& title) {
  for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(100ms)) {
    const std::string out = testbed::ToolOutput({"xdotool", "search", "--name", "^" + title + "$"});
    if (!out.empty()) return std::stoul(out);
  }
  return 0;
}

class PickerStandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    stand = std::make_unique<Stand>(std::vector<std::string>{"--settings-dir", dir.path()});
    ASSERT_TRUE(stand->WaitLine("scene loaded 0"));
    ASSERT_TRUE(stand->WaitLine("element Stand RecordScreen "));
    ASSERT_TRUE(stand->Element("Stand", "RecordScreen", &button));
  }
  // Opens the picker; FALSE when its window does not show.
  bool OpenPicker() {
    const size_t before = stand->Count();
    Xdo({"mousemove", S(button.x + button.w / 2), S(button.y + button.h / 2), "click", "1"});
    if (!stand->WaitLine("window desktop ", nullptr, before)) return false;
    std::this_thread::sleep_for(400ms);  // mapped, grabbed, first paint
    return true;
  }
  // The region sections of Wnd.cfg after the stand saved (one per added layer).
  std::string Saved() {
    stand->Stop();
    return ReadAll(dir.path() + "/Wnd.cfg");
  }
  testbed::TempDir dir;
  std::unique_ptr<Stand> stand;
  Rect button;
};

TEST_F(PickerStandTest, ClickAWindowHighlightsAndFollowsIt) {
  Child game({Bin("GdiGame"), "--title", "PickMe", "--color", "0000FF", "--width", "400", "--height", "300", "--x",
              "1200", "--y", "200"});
  const unsigned long id = WaitWindow("PickMe");
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(OpenPicker());
  Xdo({"mousemove", "1400", "350"});
  std::this_thread::sleep_for(300ms);
  // 5-px frame round the hovered window, 1-px lines through the cursor.
  const auto row = Strip(1190, 300, 20);  // across the window's left edge
  int frame = 0;
  for (const auto& p : row) frame += Near(p, 255, 126, 0, 30);
  EXPECT_EQ(frame, 5) << "a 5-pixel frame on the left edge";
  const auto across = Strip(1395, 100, 11);  // across the vertical line, above the window
  int line = 0;
  for (const auto& p : across) line += Near(p, 255, 126, 0, 30);
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(Near(Pixel(1401, 100), Pixel(1395, 100)[0], Pixel(1395, 100)[1], Pixel(1395, 100)[2], 0));
  EXPECT_TRUE(Near(Pixel(700, 350), 255, 126, 0, 30)) << "horizontal line";

  const size_t before = stand->Count();
  Xdo({"click", "1"});
  ASSERT_TRUE(stand->WaitLine("closed picker 1", nullptr, before));
  ASSERT_TRUE(stand->WaitLine("window ChildWnd", nullptr, before));
  const Rect layer = stand->Windows("ChildWnd").back();
  EXPECT_EQ(layer.w, 400);
  EXPECT_EQ(layer.h, 300);
  bool blue = false;
  for (int i = 0; i < 50 && !blue; ++i, std::this_thread::sleep_for(100ms))
    blue = Near(Pixel(layer.x + 40, layer.y + 40), 0, 0, 255);  // away from the cursor the engine draws
  EXPECT_TRUE(blue) << "the window's colour in the preview";
  const std::string cfg = Saved();
  EXPECT_NE(cfg.find("Type=5\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("RegionWnd=" + S(id) + "\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("RegionRect=(1200, 200, 1600, 500)\r\n"), std::string::npos) << cfg;
}

TEST_F(PickerStandTest, DragsAndWindowSizes) {
  Child big({Bin("GdiGame"), "--title", "Big", "--color", "00FF00", "--width", "1000", "--height", "600", "--x", "900",
             "--y", "420"});
  ASSERT_NE(WaitWindow("Big"), 0u);
  const unsigned long bigId = WaitWindow("Big");
  std::this_thread::sleep_for(300ms);
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> moves;
  };
  // 6x6 drag on the bare desktop: a 6x6 region, no window.
  ASSERT_TRUE(OpenPicker());
  size_t before = stand->Count();
  Xdo({"mousemove", "100", "700", "mousedown", "1"});
  Xdo({"mousemove", "103", "703"});
  Xdo({"mousemove", "106", "706"});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(stand->WaitLine("closed picker 1", nullptr, before));
  // 50x5 drag over the big window: no drag, the window under the cursor (320x180, followed).
  ASSERT_TRUE(OpenPicker());
  before = stand->Count();
  Xdo({"mousemove", "1000", "500", "mousedown", "1"});
  Xdo({"mousemove", "1025", "503"});
  Xdo({"mousemove", "1050", "505"});
  Xdo({"mouseup", "1"});
  ASSERT_TRUE(stand->WaitLine("closed picker 1", nullptr, before));
  const std::string cfg = Saved();
  EXPECT_NE(cfg.find("Size=(6, 6)\r\nRegionWnd=0\r\nRegionRect=(100, 700, 106, 706)\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("Size=(320, 180)\r\nRegionWnd=" + S(bigId) + "\r\nRegionRect=(900, 420, 1900, 1020)\r\n"),
            std::string::npos)
      << cfg;
}

TEST_F(PickerStandTest, WindowOfTheScreenGivesTheWholePreviewFollowingNone) {
  Child full({Bin("GdiGame"), "--title", "Full", "--color", "FF00FF", "--width", "1920", "--height", "1080", "--x", "0",
              "--y", "0"});
  ASSERT_NE(WaitWindow("Full"), 0u);
  std::this_thread::sleep_for(300ms);
  // The stand is below the full-screen window now; the picker is opened by its button all the same.
  Xdo({"windowraise", std::to_string(stand->WindowId("Stand"))});
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(OpenPicker());
  const size_t before = stand->Count();
  Xdo({"mousemove", "1900", "20", "click", "1"});  // the full-screen window, right of the stand
  ASSERT_TRUE(stand->WaitLine("closed picker 1", nullptr, before));
  const std::string cfg = Saved();
  EXPECT_NE(cfg.find("Size=(880, 495)\r\nRegionWnd=0\r\nRegionRect=(0, 0, 1920, 1080)\r\n"), std::string::npos) << cfg;
}

TEST_F(PickerStandTest, EscapeAddsNothingAndReleasesTheGrabs) {
  ASSERT_TRUE(OpenPicker());
  size_t before = stand->Count();
  Xdo({"key", "Escape"});
  ASSERT_TRUE(stand->WaitLine("closed picker 0", nullptr, before));
  // Mouse and keyboard reach other windows: the text dialog takes a click and typing.
  Rect b;
  ASSERT_TRUE(stand->Element("Stand", "InsertText", &b));
  before = stand->Count();
  Xdo({"mousemove", S(b.x + b.w / 2), S(b.y + b.h / 2), "click", "1"});
  ASSERT_TRUE(stand->WaitLine("window InsertText ", nullptr, before));
  std::this_thread::sleep_for(300ms);
  Rect text, ok;
  ASSERT_TRUE(stand->Element("InsertText", "text", &text));
  ASSERT_TRUE(stand->Element("InsertText", "ok", &ok));
  Xdo({"mousemove", S(text.x + 10), S(text.y + text.h / 2), "click", "1"});
  Xdo({"type", "--delay", "20", "typed"});
  before = stand->Count();
  Xdo({"mousemove", S(ok.x + ok.w / 2), S(ok.y + ok.h / 2), "click", "1"});
  ASSERT_TRUE(stand->WaitLine("closed inserttext 1", nullptr, before));
  const std::string cfg = Saved();
  EXPECT_EQ(cfg.find("Type=5"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("TextContent=typed\r\n"), std::string::npos) << cfg;
}

}  // namespace

namespace {

// The same under a window manager (openbox): frames round the windows, the picker past it.
class PickerOpenboxTest : public PickerStandTest {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test command's X server";
    if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
    wm = std::make_unique<testbed::WindowManager>();
    PickerStandTest::SetUp();
  }
  void TearDown() override {
    stand.reset();
    wm.reset();
  }
  std::unique_ptr<testbed::WindowManager> wm;
};

TEST_F(PickerOpenboxTest, ClickFollowsTheFramedWindowAndEscapeReleasesTheGrabs) {
  Child game({Bin("GdiGame"), "--title", "PickMe", "--color", "0000FF", "--width", "400", "--height", "300", "--x",
              "1480", "--y", "100"});  // clear of the stand, which openbox centres
  const unsigned long id = WaitWindow("PickMe");
  ASSERT_NE(id, 0u);
  std::this_thread::sleep_for(500ms);
  // Escape first: nothing added, the stand's buttons take clicks again.
  ASSERT_TRUE(OpenPicker());
  size_t before = stand->Count();
  Xdo({"key", "Escape"});
  ASSERT_TRUE(stand->WaitLine("closed picker 0", nullptr, before));
  // Then a click on the game's client area.
  const std::string geo = testbed::ToolOutput({"xwininfo", "-id", std::to_string(id)});
  int cx = 0, cy = 0;
  const size_t px = geo.find("Absolute upper-left X:"), py = geo.find("Absolute upper-left Y:");
  ASSERT_TRUE(px != std::string::npos && py != std::string::npos) << geo;
  std::sscanf(geo.c_str() + px, "Absolute upper-left X: %d", &cx);
  std::sscanf(geo.c_str() + py, "Absolute upper-left Y: %d", &cy);
  ASSERT_TRUE(OpenPicker());
  before = stand->Count();
  Xdo({"mousemove", S(cx + 200), S(cy + 150)});
  std::this_thread::sleep_for(300ms);
  Xdo({"click", "1"});
  ASSERT_TRUE(stand->WaitLine("closed picker 1", nullptr, before));
  const std::string cfg = Saved();
  EXPECT_NE(cfg.find("RegionWnd=" + S(id) + "\r\n"), std::string::npos) << cfg;
  int l = 0, t = 0, r = 0, b = 0, w = 0, h = 0;
  const size_t rr = cfg.find("RegionRect=("), sz = cfg.find("Size=(");
  ASSERT_NE(rr, std::string::npos);
  std::sscanf(cfg.c_str() + rr, "RegionRect=(%d, %d, %d, %d)", &l, &t, &r, &b);
  std::sscanf(cfg.c_str() + sz, "Size=(%d, %d)", &w, &h);
  // The window's rectangle (its frame included) round its client area, the layer of its size.
  EXPECT_LE(l, cx);
  EXPECT_LE(t, cy);
  EXPECT_GE(r, cx + 400);
  EXPECT_GE(b, cy + 300);
  EXPECT_EQ(w, r - l);
  EXPECT_EQ(h, b - t);
}

}  // namespace
