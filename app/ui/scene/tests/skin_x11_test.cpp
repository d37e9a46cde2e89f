// `OrvUiStand skins` on the X server over the shipped GameSkin tree: the picker shows the demo
// game's first skin, pages with a click and ends with close.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testbed/common/UiDriver.h"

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
