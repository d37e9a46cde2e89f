#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "outside/pictor/pictor.h"

namespace {

// 3 x 3 picture, one colour per cell: with 1-pixel borders each cell is one slice.
QImage Cells() {
  QImage img(3, 3, QImage::Format_ARGB32);
  const QRgb colours[9] = {0xFF100000, 0xFF200000, 0xFF300000, 0xFF400000, 0xFF500000,
                           0xFF600000, 0xFF700000, 0xFF800000, 0xFF900000};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) img.setPixel(x, y, colours[y * 3 + x]);
  return img;
}

QImage Draw(const pictor::Texture& t, QSize size, RECT dst, bool greyed = false) {
  QImage out(size, QImage::Format_ARGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  pictor::Canvas c = pictor::GetCanvasHandle(&p);
  pictor::DrawTexture(c, t, dst, greyed);
  p.end();
  return out;
}

TEST(Pictor, NineSliceKeepsCornersAndStretchesEdgesAndMiddle) {
  pictor::Texture t(Cells());
  ASSERT_TRUE(pictor::SetTextureMode(&t, pictor::TEXTURE_MODE_BORDER_STRETCH, 1, 1, 1, 1));
  QImage out = Draw(t, QSize(12, 8), RECT{1, 1, 11, 7});  // 10 x 6 target
  auto cell = [&](int x, int y) { return qRed(out.pixel(x, y)) >> 4; };  // 1..9, 15 = white
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      int expect;
      if (x == 0 || x == 11 || y == 0 || y == 7)
        expect = 15;
      else {
        int col = x == 1 ? 0 : x == 10 ? 2 : 1;
        int row = y == 1 ? 0 : y == 6 ? 2 : 1;
        expect = row * 3 + col + 1;
      }
      EXPECT_EQ(cell(x, y), expect) << x << "," << y;
    }
  pictor::SIZE s;
  ASSERT_TRUE(pictor::GetTextureSize(&t, &s));
  EXPECT_EQ(s.cx, 3);
  EXPECT_EQ(s.cy, 3);
}

TEST(Pictor, TargetsSmallerThanTheBordersShareThem) {
  pictor::Texture t(Cells());
  ASSERT_TRUE(pictor::SetTextureMode(&t, pictor::TEXTURE_MODE_BORDER_STRETCH, 1, 1, 1, 1));
  QImage out = Draw(t, QSize(2, 2), RECT{0, 0, 2, 2});
  EXPECT_EQ(qRed(out.pixel(0, 0)) >> 4, 1);
  EXPECT_EQ(qRed(out.pixel(1, 0)) >> 4, 3);
  EXPECT_EQ(qRed(out.pixel(0, 1)) >> 4, 7);
  EXPECT_EQ(qRed(out.pixel(1, 1)) >> 4, 9);
}

TEST(Pictor, ModesAndBadArguments) {
  pictor::Texture t(Cells()), empty;
  struct Row {
    int mode, l, t, r, b;
    BOOL ok;
  } rows[] = {{0, 0, 0, 0, 0, TRUE}, {4, 1, 1, 1, 1, TRUE}, {4, 2, 0, 2, 0, FALSE}, {4, -1, 0, 0, 0, FALSE},
              {3, 0, 0, 0, 0, FALSE}, {4, 3, 3, 0, 0, TRUE}};
  for (const Row& r : rows) EXPECT_EQ(pictor::SetTextureMode(&t, r.mode, r.l, r.t, r.r, r.b), r.ok) << r.mode << r.l;
  EXPECT_FALSE(pictor::SetTextureMode(&empty, 0, 0, 0, 0, 0));
  pictor::SIZE s;
  EXPECT_FALSE(pictor::GetTextureSize(&empty, &s));
  EXPECT_FALSE(pictor::GetTextureSize(nullptr, &s));
  // Empty target rectangles and a canvas without a paint draw nothing.
  QImage out(4, 4, QImage::Format_ARGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  pictor::Canvas c = pictor::GetCanvasHandle(&p);
  EXPECT_FALSE(pictor::DrawTexture(c, t, RECT{2, 2, 2, 4}));
  EXPECT_FALSE(pictor::DrawTexture(c, t, RECT{3, 3, 1, 1}));
  p.end();
  pictor::Canvas none = pictor::GetCanvasHandle(nullptr);
  EXPECT_FALSE(pictor::DrawTexture(none, t, RECT{0, 0, 4, 4}));
  EXPECT_EQ(out.pixel(2, 2), QColor(Qt::white).rgba());
}

TEST(Pictor, StretchAndGreyed) {
  QImage red(2, 2, QImage::Format_ARGB32);
  red.fill(QColor(200, 40, 40));
  pictor::Texture t(red);
  QImage out = Draw(t, QSize(6, 6), RECT{0, 0, 6, 6});
  EXPECT_EQ(QColor(out.pixel(5, 5)), QColor(200, 40, 40));
  QImage grey = Draw(t, QSize(6, 6), RECT{0, 0, 6, 6}, true);
  QColor g(grey.pixel(3, 3));
  EXPECT_EQ(g.red(), g.green());
  EXPECT_EQ(g.green(), g.blue());
  EXPECT_EQ(g.red(), qGray(qRgb(200, 40, 40)));
}

}  // namespace
