// `OrvUiStand skins` on the X server over the shipped GameSkin tree: the picker shows the demo
// game's first skin, pages with a click and ends with close.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "testbed/common/EncodeFrame.h"
#include "testbed/common/TempDir.h"
#include "testbed/common/UiDriver.h"
#include "testbed/uistand/testing/StandAsOrvLive.h"

namespace {

using testbed::UiProgram;
using testbed::UiRect;

TEST(SkinStand, PickerPagesTheShippedSkinsAndCloses) {
  const char* bin = std::getenv("ORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  UiProgram stand(std::string(bin) + "/OrvUiStand", {"skins"});
  UiRect w, next, close;
  ASSERT_TRUE(stand.Find("SelectSkin", "", &w, 60000)) << stand.Output();
  ASSERT_TRUE(stand.Find("SelectSkin", "next", &next, 5000));
  ASSERT_TRUE(stand.Find("SelectSkin", "ok", &close, 5000)) << "no skin in use: ok is offered";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  testbed::UiShot("skin_picker_0");
  const size_t before = stand.LineCount();
  ASSERT_TRUE(testbed::XdoClick(next.cx(), next.cy()));
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l.rfind("window SelectSkin ", 0) == 0; }, 5000, before)
                   .empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testbed::UiShot("skin_picker_1");
  ASSERT_TRUE(stand.Find("SelectSkin", "close", &close, 5000));
  ASSERT_TRUE(testbed::XdoClick(close.cx(), close.cy()));
  EXPECT_FALSE(stand.WaitLine([](const std::string& l) { return l == "closed skins 0"; }, 10000).empty())
      << stand.Output();
  EXPECT_EQ(stand.Stop(30000), 0);
}

}  // namespace

namespace {

// Skin 1's picture (1280x720.png of the shipped tree) is this colour at its lower left.
constexpr int kSkin1[3] = {192, 57, 43};

using testbed::EncodePixel;

bool IsSkin1(const std::array<int, 3>& p) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - kSkin1[i]) > 30) return false;
  return true;
}

// Waits until the skin's corner is (or is not) in the encode frame.
bool WaitSkin(bool on, int ms = 20000) {
  for (int waited = 0; waited < ms; waited += 200) {
    // Inside the 160x90 skin of a 1280x720 game: an eighth of the width and height.
    const auto a = EncodePixel(0.03, 0.03), b = EncodePixel(0.10, 0.10);
    if (a[0] >= 0 && IsSkin1(a) == on && IsSkin1(b) == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A click on an element once a line for it came after `from` lines.
bool ClickNew(UiProgram& stand, const std::string& window, const std::string& element, size_t from) {
  const std::string prefix = "element " + window + " " + element + " ";
  if (stand.WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, 20000, from).empty()) return false;
  UiRect r;
  return stand.Find(window, element, &r, 1000) && testbed::XdoClick(r.cx(), r.cy());
}

// The real engine records the Direct3D demo as the scene's game layer; the scene's skin button
// opens the picker, "ok" on skin 1 puts its picture over the lower-left corner of the frames the
// engine hands to the encoder, and "stopuse" takes it away again. The encoder records only for
// a host named OrvLive: the stand runs as OrvLive from a program folder of hard links.
TEST(SkinStand, SkinOfTheDemoGameInTheEncodeFrame) {
  const char* bin = std::getenv("ORV_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  namespace fs = std::filesystem;
  standtest::StandAsOrvLive prog("skin-stand-prog");
  ASSERT_TRUE(prog.ok());

  testbed::TempDir dir;
  dir.write("Wnd.cfg",
            "[Root]\r\nCount=1\r\n[Wnd1]\r\nType=6\r\nPos=(0, 0)\r\nSize=(880, 495)\r\nGameName=Quilsta D3D9 Demo\r\n");
  fs::create_directories(dir.path() + "/rec");
  // The game off to the lower right, below the stand's windows.
  UiProgram game(std::string(bin) + "/orv_d3d9_demo",
                 {"--width", "1280", "--height", "720", "--fps", "30", "--pos", "1100,700", "--seconds", "120"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  UiProgram stand(prog.program(), {"--settings-dir", dir.path(), "--record", "90", "--out", dir.path() + "/rec"});
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l.rfind("record start ", 0) == 0; }, 60000).empty())
      << stand.Output();
  ASSERT_FALSE(stand.WaitLine([](const std::string& l) { return l == "record start 0"; }, 1000).empty())
      << stand.Output();
  // The demo's blue background in the frame's corner: the engine captures the game.
  bool captured = false;
  for (int i = 0; i < 150 && !captured; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    const auto p = EncodePixel(0.03, 0.03);
    captured = p[2] > 60 && p[2] > p[0] + 30;
  }
  ASSERT_TRUE(captured) << "the game in the encode frame";
  testbed::UiShot("skin_game");

  // Skin button -> picker at skin 0 -> next -> ok.
  size_t from = stand.LineCount();
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "skin", 0)) << stand.Output();
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "next", from));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  from = stand.LineCount();
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "ok", 0));
  EXPECT_TRUE(WaitSkin(true)) << "skin 1 over the lower-left corner";
  testbed::UiShot("skin_in_use");

  // Again: the picker opens at the skin in use with its badge; stop using it, close.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  from = stand.LineCount();
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "skin", 0));
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "stopuse", from)) << stand.Output();
  EXPECT_TRUE(WaitSkin(false)) << "the corner shows the game again";
  from = stand.LineCount();
  ASSERT_TRUE(ClickNew(stand, "SelectSkin", "close", 0));
  EXPECT_EQ(stand.Stop(30000), 0);
}

}  // namespace
