// What a release of the region picker selects, by state, drag and highlighted window.
#include <gtest/gtest.h>

#include "app/ui/insert/DeskPictureShotWnd.h"

namespace {

using Pick = CDeskPictureShotWnd;

TEST(PickerSelect, RegionFollowedWindowAndLayerSize) {
  const SIZE screen{1920, 1080};
  struct Case {
    const char* what;
    int state;
    POINT press, end;
    RECT wnd;
    bool valid;
    RECT region;
    HWND follow;
    SIZE layer;
  };
  const RECT none{};
  const std::vector<Case> cases = {
      {"nothing", Pick::kNothing, {5, 5}, {50, 50}, none, false, {}, 0, {}},
      {"drag 6x6", Pick::kDrag, {100, 100}, {106, 106}, none, true, {100, 100, 106, 106}, 0, {6, 6}},
      {"drag up-left", Pick::kDrag, {300, 200}, {100, 150}, none, true, {100, 150, 300, 200}, 0, {200, 50}},
      {"drag too wide", Pick::kDrag, {0, 0}, {881, 10}, none, true, {0, 0, 881, 10}, 0, {320, 180}},
      {"window 400x300", Pick::kWindow, {}, {}, {10, 20, 410, 320}, true, {10, 20, 410, 320}, 77, {400, 300}},
      {"window 880x495", Pick::kWindow, {}, {}, {0, 0, 880, 495}, true, {0, 0, 880, 495}, 77, {880, 495}},
      {"window 1000x600", Pick::kWindow, {}, {}, {5, 5, 1005, 605}, true, {5, 5, 1005, 605}, 77, {320, 180}},
      {"window 100x496", Pick::kWindow, {}, {}, {5, 5, 105, 501}, true, {5, 5, 105, 501}, 77, {320, 180}},
      {"window the screen", Pick::kWindow, {}, {}, {0, 0, 1920, 1080}, true, {0, 0, 1920, 1080}, 0, {880, 495}},
      {"window past the screen", Pick::kWindow, {}, {}, {-8, -8, 1928, 1088}, true, {-8, -8, 1928, 1088}, 77, {320, 180}},
      {"drag the screen", Pick::kDrag, {1920, 1080}, {0, 0}, none, true, {0, 0, 1920, 1080}, 0, {880, 495}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Pick::Selection s = Pick::Select(c.state, c.press, c.end, 77, c.wnd, screen);
    EXPECT_EQ(s.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(s.region.left, c.region.left);
    EXPECT_EQ(s.region.top, c.region.top);
    EXPECT_EQ(s.region.right, c.region.right);
    EXPECT_EQ(s.region.bottom, c.region.bottom);
    EXPECT_EQ(s.follow, c.follow);
    EXPECT_EQ(s.layer.cx, c.layer.cx);
    EXPECT_EQ(s.layer.cy, c.layer.cy);
  }
}

}  // namespace
