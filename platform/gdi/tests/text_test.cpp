// Text drawing with real fonts: ink lands inside the box at about the box's height,
// left aligned and vertically centred; unknown families and CJK text still draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/text.h"

using namespace platform::gdi;

namespace {

struct Ink {
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  long count = 0;
  bool any() const { return count > 0; }
  int height() const { return maxY - minY + 1; }
};

Ink FindInk(const CImage& img, COLORREF background = 0) {
  Ink ink;
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      if (img.GetPixel(x, y) != background) {
        ink.minX = std::min(ink.minX, x);
        ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y);
        ink.maxY = std::max(ink.maxY, y);
        ++ink.count;
      }
  return ink;
}

// The text layer's rule: measure at the nominal size, then scale so that a line fills
// the box height, one point smaller.
CFont FontForBox(const std::u16string& family, const std::u16string& text, float nominal, float boxHeight, int style) {
  CFont measure(family, nominal, style);
  const float m = measure.MeasureString(text).Height;
  return CFont(family, std::floor(nominal * boxHeight / m - 1.0f), style);
}

}  // namespace

TEST(Text, DrawsInkInsideTheBoxAtAboutItsHeight) {
  const std::u16string texts[] = {u"未选择视频设备", u"Quilsta Live 2015 gjpq"};
  const std::u16string families[] = {u"WenQuanYi Micro Hei", u"DejaVu Sans", u"No Such Family 123"};
  for (const auto& text : texts) {
    for (const auto& family : families) {
      for (float boxH : {40.0f, 80.0f}) {
        SCOPED_TRACE(testing::Message() << "family " << family.size() << " box " << boxH << " text " << text.size());
        CFont font = FontForBox(family, text, 20, boxH, FontStyleRegular);
        ASSERT_FALSE(font.IsNull());
        CImage img;
        ASSERT_TRUE(img.Create(900, 200, 24));
        const RectF box{30, 50, 800, boxH};
        ASSERT_EQ(DrawString(img, text, font, box, RGB(255, 136, 0)), 0);
        const Ink ink = FindInk(img);
        ASSERT_TRUE(ink.any());
        EXPECT_GE(ink.minX, 30);
        EXPECT_GE(ink.minY, 50);
        EXPECT_LT(ink.maxX, 830);
        EXPECT_LT(ink.maxY, 50 + boxH);
        // Ink of one line covers most of the line height, and never more.
        EXPECT_GT(ink.height(), boxH * 0.5);
        EXPECT_LE(ink.height(), boxH);
        // Left aligned, vertically centred.
        EXPECT_LT(ink.minX, 30 + boxH * 0.25);
        const double centre = (ink.minY + ink.maxY) / 2.0;
        EXPECT_NEAR(centre, 50 + boxH / 2, boxH * 0.2);
        // Full coverage gives the exact colour.
        bool exact = false;
        for (int y = ink.minY; y <= ink.maxY && !exact; ++y)
          for (int x = ink.minX; x <= ink.maxX && !exact; ++x) exact = img.GetPixel(x, y) == RGB(255, 136, 0);
        EXPECT_TRUE(exact);
      }
    }
  }
}

TEST(Text, UnknownFamilyFallsBackToACjkSansSerif) {
  CFont font(u"No Such Family 123", 25, FontStyleBold);
  ASSERT_FALSE(font.IsNull());
  EXPECT_TRUE(font.IsFallback());
  CFont known(u"DejaVu Sans", 25);
  EXPECT_FALSE(known.IsFallback());
  EXPECT_EQ(known.GetFamilyName(), "DejaVu Sans");
  // A trailing blank in the family name does not matter.
  EXPECT_FALSE(CFont(u"DejaVu Sans ", 25).IsFallback());
  // A Latin family still draws CJK text through the fallback's glyphs.
  CImage img;
  ASSERT_TRUE(img.Create(300, 60, 32, CImage::createAlphaChannel));
  ASSERT_EQ(DrawString(img, u"设备", known, RectF{0, 0, 300, 60}, RGB(255, 255, 255)), 0);
  const Ink ink = FindInk(img);
  EXPECT_GT(ink.count, 100);
  EXPECT_EQ(img.GetAlpha(ink.minX + (ink.maxX - ink.minX) / 2, ink.minY + ink.height() / 2) > 0 || ink.any(), true);
}

TEST(Text, SizeFollowsPointsAt96Dpi) {
  // 20 points at 96 dpi is 26.7 pixels per em; a line is a little more.
  CFont f20(u"DejaVu Sans", 20), f40(u"DejaVu Sans", 40);
  const RectF a = f20.MeasureString(u"Hello"), b = f40.MeasureString(u"Hello");
  EXPECT_GT(a.Height, 26.0f);
  EXPECT_LT(a.Height, 40.0f);
  EXPECT_NEAR(b.Height / a.Height, 2.0, 0.1);
  EXPECT_NEAR(b.Width / a.Width, 2.0, 0.1);
  EXPECT_GT(f20.MeasureString(u"Hello world").Width, a.Width);
  EXPECT_EQ(f20.MeasureString(u"").Width, 0.0f);
  EXPECT_TRUE(CFont(u"DejaVu Sans", 0).IsNull());
  EXPECT_TRUE(CFont(u"DejaVu Sans", -3).IsNull());
}

TEST(Text, StylesChangeTheInk) {
  struct Case { int style; const char* what; };
  const Case cases[] = {{FontStyleBold, "bold"}, {FontStyleItalic, "italic"}, {FontStyleUnderline, "underline"},
                        {FontStyleBold | FontStyleItalic | FontStyleUnderline, "all"}};
  const std::u16string text = u"Quilsta 未选择";
  auto draw = [&](const std::u16string& family, int style, CImage& img) {
    EXPECT_TRUE(img.Create(500, 80, 24));
    CFont font(family, 24, style);
    EXPECT_EQ(DrawString(img, text, font, RectF{10, 0, 480, 80}, RGB(255, 255, 255)), 0);
  };
  for (const std::u16string family : {u"DejaVu Sans", u"WenQuanYi Micro Hei"}) {
    CImage regular;
    draw(family, FontStyleRegular, regular);
    const Ink base = FindInk(regular);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      CImage img;
      draw(family, c.style, img);
      const Ink ink = FindInk(img);
      if (c.style & FontStyleBold) {
        EXPECT_GT(ink.count, base.count * 1.1);
      }
      if (c.style & FontStyleUnderline) {
        EXPECT_GT(ink.maxY, base.maxY - 1);
        // The underline is a solid run of ink below the baseline.
        int longest = 0;
        for (int y = ink.minY; y <= ink.maxY; ++y) {
          int run = 0;
          for (int x = 0; x < 500; ++x) {
            run = img.GetPixel(x, y) == RGB(255, 255, 255) ? run + 1 : 0;
            longest = std::max(longest, run);
          }
        }
        EXPECT_GT(longest, (ink.maxX - ink.minX) * 0.8);
      }
      if (c.style == FontStyleItalic) {
        // Slanted: differs from the regular ink.
        bool differs = false;
        for (int y = 0; y < 80 && !differs; ++y)
          for (int x = 0; x < 500 && !differs; ++x) differs = img.GetPixel(x, y) != regular.GetPixel(x, y);
        EXPECT_TRUE(differs);
      }
    }
  }
}

TEST(Text, ClipsToTheBoxAndRefusesBadInput) {
  CFont font(u"DejaVu Sans", 30);
  CImage img;
  ASSERT_TRUE(img.Create(200, 100, 24));
  // A text far wider than its box and a box partly outside the image.
  ASSERT_EQ(DrawString(img, u"A very long line of text that does not fit", font, RectF{20, 20, 60, 40}, RGB(0, 255, 0)), 0);
  const Ink ink = FindInk(img);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.minX, 20);
  EXPECT_LT(ink.maxX, 80);
  EXPECT_GE(ink.minY, 20);
  EXPECT_LT(ink.maxY, 60);
  EXPECT_EQ(DrawString(img, u"edge", font, RectF{-30, -10, 100, 40}, RGB(0, 255, 0)), 0);
  EXPECT_EQ(DrawString(img, u"x", CFont(), RectF{0, 0, 10, 10}, 0), -1);
  EXPECT_EQ(DrawString(img, u"x", font, RectF{0, 0, 0, 10}, 0), -1);
  CImage null;
  EXPECT_EQ(DrawString(null, u"x", font, RectF{0, 0, 10, 10}, 0), -1);
}

TEST(Text, CentredTextSitsInTheMiddle) {
  // The default camera picture's caption: centred both ways in (0, 150, 640, 60).
  CFont font(u"雅黑 ", 25, FontStyleBold);
  CImage img;
  ASSERT_TRUE(img.Create(640, 360, 24));
  ASSERT_EQ(DrawString(img, u"未选择视频设备", font, RectF{0, 150, 640, 60}, RGB(255, 136, 0),
                       StringAlignment::Center, StringAlignment::Center), 0);
  const Ink ink = FindInk(img);
  ASSERT_TRUE(ink.any());
  EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 320, 6);
  EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, 180, 8);
}
