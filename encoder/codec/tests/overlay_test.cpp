#include <gtest/gtest.h>

#include <climits>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/codec/VideoPath.h"
#include "encoder/codec/Overlay.h"
#include "encoder/codec/Timeline.h"
#include "testbed/common/TempDir.h"

namespace {

struct Picture {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Picture(int w_, int h_, uint8_t Y) : w(w_), h(h_), y(w * h, Y), u(w * h / 4, 128), v(w * h / 4, 128) {}
  YUV_PLANES planes() { return {{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}, w, h}; }
};

TEST(Overlay, PlacementIsClampedIntoThePicture) {
  struct Case {
    int x, y, w, h, pw, ph;
    bool inside;
    int ex, ey;
  } cases[] = {
      {900, 10, 100, 40, 960, 540, true, 859, 10},
      {-5, -7, 100, 40, 960, 540, true, 0, 0},
      {10, 530, 100, 40, 960, 540, true, 10, 499},
      {0, 0, 1000, 40, 960, 540, false, 0, 0},
      // Sizes and positions from a settings file can be anything: no sum may overflow.
      {10, 10, INT_MAX, INT_MAX, 960, 540, false, 0, 0},
      {10, 10, 960, 40, 960, 540, false, 0, 0},
      {INT_MAX, INT_MAX, 100, 40, 960, 540, true, 859, 499},
      {INT_MIN, 10, 100, 40, 960, 540, true, 0, 10},
  };
  for (const Case& c : cases) {
    OVERLAY_PICTURE o;
    o.x = c.x, o.y = c.y, o.width = c.w, o.height = c.h;
    EXPECT_EQ(PlaceOverlay(&o, c.pw, c.ph), c.inside) << c.x;
    if (c.inside) {
      EXPECT_EQ(o.x, c.ex);
      EXPECT_EQ(o.y, c.ey);
    }
  }
}

TEST(Overlay, LogoBlendsAtMostTwoThirds) {
  Picture pic(64, 32, 30);
  OVERLAY_PICTURE o;
  o.x = 8, o.y = 4, o.width = 16, o.height = 8;
  o.Allocate();
  std::fill(o.yuv.begin(), o.yuv.begin() + 16 * 8, 240);
  std::fill(o.alpha.begin(), o.alpha.end(), 255);
  o.alpha[0] = 0;  // one transparent pixel
  BlendOverlay(pic.planes(), o, kLogoWeight);
  EXPECT_NEAR(pic.y[5 * 64 + 10], 30 + (240 - 30) * 2 / 3, 1);
  EXPECT_EQ(pic.y[4 * 64 + 8], 30);   // alpha 0
  EXPECT_EQ(pic.y[0], 30);            // outside the logo
  BlendOverlay(pic.planes(), o, 1.0f);
  EXPECT_NEAR(pic.y[5 * 64 + 10], 240, 1);
}

// Writes an advertisement folder: AdvTotal.ini with `count`, subfolders with Adv.ini and a
// file of `pictures` pictures of 8x8.
void WriteAdv(testbed::TempDir& dir, int count, const std::string& setting, int pictures) {
  std::string adv = dir.file("Adv");
  mkdir(adv.c_str(), 0700);
  dir.write("Adv/AdvTotal.ini", "[Total]\nCount=" + std::to_string(count) + "\n");
  std::string data(size_t(8 * 8 * 5 / 2) * pictures, '\xff');
  for (int i = 0; i < count && i < 50; ++i) {
    std::string sub = "Adv/" + std::to_string(i);
    mkdir(dir.file(sub).c_str(), 0700);
    dir.write(sub + "/Adv.ini", "[Setting]\nAdvFile=a.yuva\nAdvX=0\nAdvY=0\nAdvW=8\nAdvH=8\n" + setting);
    dir.write(sub + "/a.yuva", data);
  }
}

TEST(Overlay, SixtyAdvertisementsLoadFifty) {
  testbed::TempDir dir;
  WriteAdv(dir, 60, "DisplayMode=1\n", 1);
  CAdvList list;
  EXPECT_EQ(list.Load(dir.dir() + "Adv/", 64, 32), 50);
  EXPECT_EQ(list.EnableItem(50, true), -1);
  EXPECT_EQ(list.EnableItem(49, false), 0);
  Picture pic(64, 32, 0);
  EXPECT_EQ(list.Draw(pic.planes()), 49);
}

TEST(Overlay, AdvertisementTimetable) {
  struct Case {
    const char* name;
    std::string setting;
    int pictures;
    // (milliseconds after switch-on, shown)
    std::vector<std::pair<int64_t, bool>> steps;
  } cases[] = {
      {"static: begin 10 s, show 5 s, reappear 20 s after hiding",
       "AdvType=0\nDisplayMode=0\nBeginTime=10\nStaticDisplayTime=5\nReappearDur=20\n", 1,
       {{0, false}, {9900, false}, {10000, true}, {15000, true}, {15100, false}, {30000, false}, {35200, false},
        {35300, true}, {40300, true}, {40400, false}}},
      {"animated: plays its file twice", "AdvType=1\nDisplayMode=0\nDynamicDisplayCount=2\n", 3,
       {{0, true}, {40, true}, {80, true}, {120, true}, {160, true}, {200, true}, {240, false}, {280, false}}},
      {"always shown", "DisplayMode=1\n", 1, {{0, true}, {100000, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testbed::TempDir dir;
    WriteAdv(dir, 1, c.setting, c.pictures);
    int64_t now = 1000000;
    CAdvList list;
    list.SetClock([&now] { return now; });
    ASSERT_EQ(list.Load(dir.dir() + "Adv/", 64, 32), 1);
    for (auto [at, shown] : c.steps) {
      now = 1000000 + at;
      Picture pic(64, 32, 0);
      EXPECT_EQ(list.Draw(pic.planes()), shown ? 1 : 0) << "at " << at;
      EXPECT_EQ(pic.y[0] == 255, shown) << "at " << at;
    }
  }
}

TEST(Timeline, JumpsAndRepeats) {
  CTimeline t;
  const int64_t base = 123456789;  // any first baseline
  EXPECT_EQ(t.Video(base, 25), 0);
  EXPECT_EQ(t.Video(base + 400000, 25), 400000);
  // Forward 5 s: the next frame one period later.
  EXPECT_EQ(t.Video(base + 800000 + 50000000, 25), 800000);
  // Backward 3 s: again one period later.
  EXPECT_EQ(t.Video(base + 1200000 + 50000000 - 30000000, 25), 1200000);
  // Equal raw times: 1 ms later.
  EXPECT_EQ(t.Video(base + 1200000 + 20000000, 25), 1210000);
  int64_t out = 0;
  EXPECT_TRUE(t.Audio(base + 1600000 + 20000000, 100000, &out));
  EXPECT_EQ(out, 1600000);
  EXPECT_FALSE(t.Audio(base + 1500000 + 20000000, 100000, &out));  // earlier than the last
}

TEST(Adjust, Tables) {
  uint8_t t[256];
  CVideoPath::BuildAdjustTable(0, 0, t);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
  CVideoPath::BuildAdjustTable(0, 20, t);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[250], 255);
  CVideoPath::BuildAdjustTable(0.5, 0, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_GT(t[64], 64 - 30);
  EXPECT_LT(t[64], 64);  // more contrast: dark gets darker
  EXPECT_GT(t[192], 192);
  CVideoPath::BuildAdjustTable(-0.5, 0, t);
  EXPECT_GT(t[64], 64);  // less contrast
}

TEST(Deinterlace, OddLinesFromTheFilterEvenLinesKept) {
  const int w = 4, h = 8;
  std::vector<uint8_t> p(w * h), lines(2 * w);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) p[r * w + c] = (r % 2) ? 200 : 40;  // combing
  CVideoPath::DeinterlacePlane(p.data(), w, w, h, lines.data());
  for (int r = 0; r < h; r += 2) EXPECT_EQ(p[r * w], 40);
  // Line 3 = (-200 + 4*40 + 2*200 + 4*40 - 200 + 4) / 8 = 40
  EXPECT_EQ(p[3 * w], 40);
}

}  // namespace
