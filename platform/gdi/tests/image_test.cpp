// Pixel tests of the image class: layout, blends, clipping, stretching, scaling,
// YUV conversion and outline drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/image.h"

using platform::gdi::CImageScaler;
using platform::gdi::ScaleFilter;
namespace gdi = platform::gdi;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

CImage Make(int w, int h, int bpp, DWORD flags = 0) {
  CImage img;
  EXPECT_TRUE(img.Create(w, h, bpp, flags));
  return img;
}

void Fill(CImage& img, COLORREF c, BYTE a = 255) {
  for (int y = 0; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x) img.SetPixel(x, y, c, a);
}

// A distinct colour per position, so a misplaced pixel shows.
COLORREF Tag(int x, int y) { return RGB(10 + x * 20, 10 + y * 20, 77); }

int Channel(COLORREF c, int i) { return i == 0 ? GetRValue(c) : i == 1 ? GetGValue(c) : GetBValue(c); }

int RoundDiv255(int x) { return static_cast<int>(std::lround(x / 255.0)); }

}  // namespace

TEST(ImageLayout, CreateGivesBlackDibOfTheRequestedShape) {
  struct Case { int w, h, bpp; DWORD flags; int stride; bool topDown; };
  const Case cases[] = {
      {1, 1, 24, 0, 4, false},
      {5, 3, 24, 0, 16, false},
      {1366, 2, 24, 0, 4100, false},
      {3, 2, 32, CImage::createAlphaChannel, 12, false},
      {5, 3, 24, CImage::createTopDown, 16, true},
      {5, -3, 24, 0, 16, true},  // negative height: top-down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
    CImage img = Make(c.w, c.h, c.bpp, c.flags);
    EXPECT_EQ(img.GetStride(), c.stride);
    EXPECT_EQ(img.IsTopDown(), c.topDown);
    EXPECT_EQ(img.GetPitch(), c.topDown ? c.stride : -c.stride);
    EXPECT_EQ(img.GetHeight(), std::abs(c.h));
    EXPECT_EQ(img.GetBitmapSize(), size_t(c.stride) * std::abs(c.h));
    const BYTE* p = img.GetBitmapMemory();
    EXPECT_TRUE(std::all_of(p, p + img.GetBitmapSize(), [](BYTE b) { return b == 0; }));
    // The top-left pixel sits in the last row of memory for bottom-up images.
    img.SetPixel(0, 0, RGB(1, 2, 3));
    const BYTE* top = p + (c.topDown ? 0 : size_t(c.stride) * (std::abs(c.h) - 1));
    EXPECT_EQ(top[0], 3);  // blue first
    EXPECT_EQ(top[2], 1);
    EXPECT_EQ(img.GetBits(), static_cast<const void*>(top));
  }
}

TEST(ImageLayout, RefusesBadSizesAndDepths) {
  CImage img;
  EXPECT_FALSE(img.Create(0, 10, 24));
  EXPECT_FALSE(img.Create(-5, 10, 24));
  EXPECT_FALSE(img.Create(10, 0, 24));
  EXPECT_FALSE(img.Create(10, 10, 16));
  EXPECT_FALSE(img.Create(100000, 100000, 32));
  EXPECT_TRUE(img.IsNull());
  EXPECT_EQ(img.GetPixel(0, 0), 0u);
  CImage other = Make(2, 2, 24);
  EXPECT_FALSE(img.BitBlt(other, 0, 0));
  EXPECT_FALSE(other.AlphaBlend(img, 0, 0, 128));
}

// Constant alpha over a background for every pairing of depths: the source-over
// formula d = s * a / 255 + d * (255 - a) / 255 within 1.
TEST(AlphaBlend, ConstantAlphaMatchesSourceOver) {
  const COLORREF src = RGB(250, 100, 3), dst = RGB(20, 200, 128);
  // (1.0 - fAlpha) * 255 cut toward zero: 0.0 -> 255, 0.5 -> 127, 1.0 -> 0.
  const int alphas[] = {0, 1, 64, 127, 128, 200, 254, 255};
  const int depths[][2] = {{24, 24}, {32, 24}, {24, 32}, {32, 32}};
  for (auto [sb, db] : depths) {
    for (int a : alphas) {
      SCOPED_TRACE(testing::Message() << sb << "->" << db << " alpha " << a);
      CImage s = Make(37, 3, sb), d = Make(37, 3, db);  // odd width: vector tails too
      Fill(s, src);
      Fill(d, dst);
      ASSERT_TRUE(s.AlphaBlend(d, 0, 0, static_cast<BYTE>(a)));
      for (int x : {0, 17, 36}) {
        const COLORREF got = d.GetPixel(x, 1);
        for (int i = 0; i < 3; ++i) {
          const double want = Channel(src, i) * a / 255.0 + Channel(dst, i) * (255 - a) / 255.0;
          EXPECT_NEAR(Channel(got, i), want, 1.0) << "channel " << i << " x " << x;
        }
      }
    }
  }
}

// Premultiplied per-pixel alpha 0, 128 and 255 over a background, also faded by a
// constant alpha: s' = s * ca / 255, d = s' + d * (255 - a * ca / 255) / 255.
TEST(AlphaBlend, PremultipliedPerPixelAlpha) {
  const COLORREF bg = RGB(40, 80, 200);
  struct Px { int r, g, b, a; };
  const Px pixels[] = {{0, 0, 0, 0}, {128, 64, 0, 128}, {255, 10, 100, 255}};
  for (int db : {24, 32}) {
    for (int ca : {255, 128}) {
      SCOPED_TRACE(testing::Message() << "dst " << db << " constant " << ca);
      // 37 pixels repeating the three, so the vector paths and their tails both run.
      const int n = 37;
      CImage s = Make(n, 1, 32, CImage::createAlphaChannel);
      for (int x = 0; x < n; ++x) {
        const Px& p = pixels[x % 3];
        s.SetPixel(x, 0, RGB(p.r, p.g, p.b), static_cast<BYTE>(p.a));
      }
      CImage d = Make(n, 1, db, db == 32 ? CImage::createAlphaChannel : 0);
      Fill(d, bg, 255);
      ASSERT_TRUE(s.AlphaBlend(d, 0, 0, static_cast<BYTE>(ca)));
      for (int x = 0; x < n; ++x) {
        const Px& p = pixels[x % 3];
        const double sa = RoundDiv255(p.a * ca);
        const int sc[3] = {RoundDiv255(p.r * ca), RoundDiv255(p.g * ca), RoundDiv255(p.b * ca)};
        for (int i = 0; i < 3; ++i) {
          const double want = sc[i] + Channel(bg, i) * (255 - sa) / 255.0;
          EXPECT_NEAR(Channel(d.GetPixel(x, 0), i), want, 1.0) << "pixel " << x << " channel " << i;
        }
        if (db == 32) {
          EXPECT_EQ(d.GetAlpha(x, 0), 255);
        }
      }
      // Alpha 0 leaves the background exactly as it was.
      EXPECT_EQ(d.GetPixel(0, 0), bg);
    }
  }
}

// Copies at every edge, past every edge and from negative positions: each destination
// pixel holds either the source pixel that lands there or its old value.
TEST(Clipping, CopiesAndBlendsClipAtEveryEdge) {
  struct Case { int x, y; };
  const Case cases[] = {{0, 0}, {-2, -2}, {6, 6}, {-3, 5}, {5, -3}, {2, 7}, {-4, 0},
                        {8, 0}, {0, 8}, {-100, -100}, {7, 7}, {-3, -3}};
  enum Op { kBitBlt, kAlphaBlend, kStretch };
  const COLORREF old = RGB(1, 1, 1);
  for (Op op : {kBitBlt, kAlphaBlend, kStretch}) {
    for (int sbpp : {24, 32}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << op << " bpp " << sbpp << " at " << c.x << "," << c.y);
        CImage src = Make(4, 4, sbpp);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) src.SetPixel(x, y, Tag(x, y));
        CImage dst = Make(8, 8, 24);
        Fill(dst, old);
        bool ok = op == kBitBlt       ? src.BitBlt(dst, c.x, c.y)
                  : op == kAlphaBlend ? src.AlphaBlend(dst, c.x, c.y, 255)
                                      : src.StretchBlt(dst, c.x, c.y, 4, 4);
        ASSERT_TRUE(ok);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) {
            const int sx = x - c.x, sy = y - c.y;
            const bool inside = sx >= 0 && sy >= 0 && sx < 4 && sy < 4;
            ASSERT_EQ(dst.GetPixel(x, y), inside ? Tag(sx, sy) : old) << x << "," << y;
          }
      }
    }
  }
}

TEST(Clipping, SourceRectangleOutsideTheSourceIsCut) {
  CImage src = Make(4, 4, 24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel(x, y, Tag(x, y));
  CImage dst = Make(6, 6, 24);
  // From (-1, 2), 4 x 4: only source columns 0..2, rows 2..3 exist.
  ASSERT_TRUE(src.BitBlt(dst, 1, 1, 4, 4, -1, 2));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const int sx = x - 2, sy = y + 1;
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(dst.GetPixel(x, y), inside ? Tag(sx, sy) : 0u) << x << "," << y;
    }
}

TEST(Stretch, NearestNeighbourKeepsQuadrantsAndOrientation) {
  // 2 x 2 source of four colours onto 6 x 4: each quadrant keeps its colour.
  const COLORREF q[2][2] = {{kRed, RGB(0, 255, 0)}, {kBlue, RGB(255, 255, 0)}};
  for (DWORD dstFlags : {DWORD(0), CImage::createTopDown}) {
    CImage src = Make(2, 2, 24);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) src.SetPixel(x, y, q[y][x]);
    CImage dst = Make(6, 4, 32, dstFlags);
    ASSERT_TRUE(src.StretchBlt(dst, 0, 0, 6, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.GetPixel(x, y), q[y / 2][x / 3]) << x << "," << y;
  }
  // Shrinking samples pixel centres: 8 columns onto 2 take columns 2 and 6.
  CImage wide = Make(8, 1, 24);
  for (int x = 0; x < 8; ++x) wide.SetPixel(x, 0, Tag(x, 0));
  CImage two = Make(2, 1, 24);
  ASSERT_TRUE(wide.StretchBlt(two, 0, 0, 2, 1));
  EXPECT_EQ(two.GetPixel(0, 0), Tag(2, 0));
  EXPECT_EQ(two.GetPixel(1, 0), Tag(6, 0));
}

// A red top row and a blue bottom row stay where they are through every filter and
// every mix of bottom-up and top-down images.
TEST(Scale, KeepsOrientation) {
  for (ScaleFilter filter : {ScaleFilter::FastBilinear, ScaleFilter::Bilinear, ScaleFilter::Lanczos, ScaleFilter::Point}) {
    for (int bpp : {24, 32}) {
      for (DWORD sf : {DWORD(0), CImage::createTopDown}) {
        for (DWORD df : {DWORD(0), CImage::createTopDown}) {
          SCOPED_TRACE(testing::Message() << "filter " << int(filter) << " bpp " << bpp << " flags " << sf << "/" << df);
          CImage src = Make(64, 48, bpp, sf);
          Fill(src, RGB(128, 128, 128));
          for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 6; ++y) {
              src.SetPixel(x, y, kRed);
              src.SetPixel(x, 47 - y, kBlue);
            }
          CImage dst = Make(40, 30, bpp, df);
          ASSERT_TRUE(gdi::ScaleImage(src, dst, filter));
          const COLORREF top = dst.GetPixel(20, 0), bottom = dst.GetPixel(20, 29), mid = dst.GetPixel(20, 15);
          EXPECT_GT(GetRValue(top), 200);
          EXPECT_LT(GetBValue(top), 60);
          EXPECT_GT(GetBValue(bottom), 200);
          EXPECT_LT(GetRValue(bottom), 60);
          EXPECT_NEAR(GetGValue(mid), 128, 3);
        }
      }
    }
  }
}

// Each channel goes its own way through the scaler: alpha must come back with its own
// pixels, a premultiplied picture must stay premultiplied (no colour above its alpha),
// and a source without alpha gives opaque pixels. Odd sizes, both ways.
TEST(Scale, KeepsAlphaPerPixelAtOddSizes) {
  struct Case { int sw, sh, dw, dh; };
  for (ScaleFilter filter : {ScaleFilter::FastBilinear, ScaleFilter::Bilinear, ScaleFilter::Point}) {
    for (Case c : {Case{63, 37, 21, 13}, Case{21, 13, 63, 37}, Case{7, 5, 3, 9}}) {
      SCOPED_TRACE(testing::Message() << "filter " << int(filter) << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
      // Left half transparent, right half opaque; colours premultiplied.
      CImage src = Make(c.sw, c.sh, 32, CImage::createAlphaChannel);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x) {
          const BYTE a = x < c.sw / 2 ? 0 : static_cast<BYTE>(128 + (x * 37 + y * 11) % 128);
          src.SetPixel(x, y, RGB((x * 53 + y) % 256 * a / 255, (y * 71) % 256 * a / 255, a), a);
        }
      CImage dst = Make(c.dw, c.dh, 32, CImage::createAlphaChannel | CImage::createTopDown);
      ASSERT_TRUE(gdi::ScaleImage(src, dst, filter));
      EXPECT_EQ(dst.GetAlpha(0, 0), 0);
      EXPECT_EQ(dst.GetAlpha(0, c.dh - 1), 0);
      EXPECT_GE(dst.GetAlpha(c.dw - 1, 0), 128);
      EXPECT_GE(dst.GetAlpha(c.dw - 1, c.dh - 1), 128);
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x) {
          const COLORREF p = dst.GetPixel(x, y);
          const int a = dst.GetAlpha(x, y);
          ASSERT_LE(std::max({GetRValue(p), GetGValue(p), GetBValue(p)}), a) << x << "," << y;
        }
      CImage opaqueSrc = Make(c.sw, c.sh, 32);
      Fill(opaqueSrc, RGB(40, 80, 120));
      ASSERT_TRUE(gdi::ScaleImage(opaqueSrc, dst, filter));
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x) {
          ASSERT_EQ(dst.GetAlpha(x, y), 255);
          ASSERT_EQ(dst.GetPixel(x, y), RGB(40, 80, 120));
        }
    }
  }
}

// 32-bit fast bilinear scaling of images of one orientation takes a vector path of its own;
// images of mixed orientations go per channel. Both give the same smooth picture, alpha
// included, down and up.
TEST(Scale, ThirtyTwoBitPathsAgreeOnSmoothPictures) {
  struct Case { int sw, sh, dw, dh; };
  for (DWORD alpha : {DWORD(0), CImage::createAlphaChannel}) {
    for (Case c : {Case{192, 108, 128, 72}, Case{61, 33, 150, 97}}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
      CImage src = Make(c.sw, c.sh, 32, alpha);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x) {
          const BYTE a = alpha ? static_cast<BYTE>(128 + 127 * x / (c.sw - 1)) : 255;
          src.SetPixel(x, y, RGB(255 * x / (c.sw - 1) * a / 255, 255 * y / (c.sh - 1) * a / 255,
                                 255 * (x + y) / (c.sw + c.sh - 2) * a / 255),
                       a);
        }
      CImage same = Make(c.dw, c.dh, 32, alpha), mixed = Make(c.dw, c.dh, 32, alpha | CImage::createTopDown);
      ASSERT_TRUE(gdi::ScaleImage(src, same, ScaleFilter::FastBilinear));
      ASSERT_TRUE(gdi::ScaleImage(src, mixed, ScaleFilter::FastBilinear));
      int worst = 0;
      for (int y = 0; y < c.dh; ++y)
        for (int x = 0; x < c.dw; ++x) {
          const COLORREF p = same.GetPixel(x, y), q = mixed.GetPixel(x, y);
          worst = std::max({worst, std::abs(GetRValue(p) - GetRValue(q)), std::abs(GetGValue(p) - GetGValue(q)),
                            std::abs(GetBValue(p) - GetBValue(q)), std::abs(same.GetAlpha(x, y) - mixed.GetAlpha(x, y))});
          ASSERT_LE(std::max({GetRValue(p), GetGValue(p), GetBValue(p)}), same.GetAlpha(x, y)) << x << "," << y;
        }
      // Flipped rows, swapped channels or a lost alpha would be far off.
      EXPECT_LE(worst, 12);
    }
  }
}

TEST(Scale, SameSizeCopiesAndMixedDepthsAreRefused) {
  CImage a = Make(10, 10, 24), b = Make(10, 10, 24, CImage::createTopDown), c = Make(5, 5, 32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) a.SetPixel(x, y, Tag(x, y));
  CImageScaler scaler;
  ASSERT_TRUE(scaler.Scale(a, b));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(b.GetPixel(x, y), Tag(x, y));
  EXPECT_FALSE(scaler.Scale(a, c));
  CImage null;
  EXPECT_FALSE(scaler.Scale(null, a));
}

TEST(Yuv, ConvertsBothWaysWithLimitedRange) {
  const int w = 33, h = 17;  // odd sizes: chroma planes round up
  CImage src = Make(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.SetPixel(x, y, y < 8 ? RGB(255, 255, 255) : (x < 16 ? RGB(0, 0, 0) : RGB(200, 40, 40)));
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<BYTE> Y(w * h), U(cw * ch), V(cw * ch);
  BYTE* planes[3] = {Y.data(), U.data(), V.data()};
  const int strides[3] = {w, cw, cw};
  ASSERT_TRUE(gdi::ConvertToYUV420P(src, planes, strides));
  EXPECT_NEAR(Y[0], 235, 1);                 // white, top-left: the top row comes first
  EXPECT_NEAR(Y[(h - 1) * w], 16, 1);        // black, bottom-left
  EXPECT_NEAR(U[0], 128, 1);
  EXPECT_GT(V[(ch - 1) * cw + cw - 1], 160);  // red has strong V
  for (DWORD flags : {DWORD(0), CImage::createTopDown}) {
    CImage back = Make(w, h, 32, flags | CImage::createAlphaChannel);
    ASSERT_TRUE(gdi::ConvertFromYUV420P(planes, strides, back));
    for (auto [x, y] : {std::pair{0, 0}, {5, 12}, {24, 13}}) {
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Channel(back.GetPixel(x, y), i), Channel(src.GetPixel(x, y), i), 6) << x << "," << y;
      EXPECT_EQ(back.GetAlpha(x, y), 255);
    }
  }
}

TEST(Draw, RectangleOutlineCentredOnItsEdges) {
  // A border of width 4 on a 320 x 180 picture at (10, 10): outline (12, 12, 316, 176)
  // keeps the whole pen inside the picture.
  CImage img = Make(400, 240, 24);
  ASSERT_TRUE(gdi::DrawRectangle(img, 12, 12, 316, 176, 4, kRed));
  const int y = 100;
  for (int x : {10, 11, 12, 13, 326, 327, 328, 329}) EXPECT_EQ(img.GetPixel(x, y), kRed) << x;
  for (int x : {9, 14, 325, 330}) EXPECT_EQ(img.GetPixel(x, y), 0u) << x;
  for (int yy : {10, 13, 186, 189}) EXPECT_EQ(img.GetPixel(100, yy), kRed) << yy;
  for (int yy : {9, 14, 185, 190}) EXPECT_EQ(img.GetPixel(100, yy), 0u) << yy;
  // Width 2 at the image edge: the half outside is cut, nothing else breaks.
  CImage small = Make(20, 10, 32);
  ASSERT_TRUE(gdi::DrawRectangle(small, 0, 0, 20, 10, 2, RGB(255, 255, 255)));
  EXPECT_EQ(small.GetPixel(0, 5), RGB(255, 255, 255));
  EXPECT_EQ(small.GetPixel(19, 5), RGB(255, 255, 255));
  EXPECT_EQ(small.GetPixel(1, 5), 0u);
  EXPECT_FALSE(gdi::DrawRectangle(small, 0, 0, 5, 5, 0, kRed));
  // Clipped to a rectangle: a pen of 5 whose right band would pass the picture stops at its edge.
  CImage clipped = Make(400, 240, 24);
  ASSERT_TRUE(gdi::DrawRectangle(clipped, 12, 12, 316, 176, 5, kRed, RECT{10, 10, 330, 190}));
  EXPECT_EQ(clipped.GetPixel(329, y), kRed);
  EXPECT_EQ(clipped.GetPixel(330, y), 0u);
  EXPECT_EQ(clipped.GetPixel(100, 190), 0u);
  EXPECT_EQ(clipped.GetPixel(10, y), kRed);
}

TEST(Draw, LinesOfAGivenWidth) {
  CImage img = Make(50, 50, 24);
  ASSERT_TRUE(gdi::DrawLine(img, 5, 20, 44, 20, 5, kBlue));
  for (int y = 18; y <= 22; ++y) EXPECT_EQ(img.GetPixel(25, y), kBlue) << y;
  EXPECT_EQ(img.GetPixel(25, 17), 0u);
  EXPECT_EQ(img.GetPixel(25, 23), 0u);
  EXPECT_EQ(img.GetPixel(4, 20), 0u);  // flat ends
  CImage thin = Make(10, 10, 32);
  ASSERT_TRUE(gdi::DrawLine(thin, 0, 0, 9, 9, 1, kRed));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(thin.GetPixel(i, i), kRed);
  EXPECT_EQ(thin.GetPixel(1, 0), 0u);
  // Partly outside the image: clipped, no fault.
  ASSERT_TRUE(gdi::DrawLine(thin, -20, 5, 30, 5, 3, kBlue));
  EXPECT_EQ(thin.GetPixel(0, 5), kBlue);
}

TEST(Draw, PremultiplyCutsTowardZero) {
  CImage img = Make(2, 1, 32, CImage::createAlphaChannel);
  img.SetPixel(0, 0, RGB(200, 101, 255), 128);
  img.SetPixel(1, 0, RGB(200, 101, 255), 0);
  ASSERT_TRUE(gdi::PremultiplyAlpha(img));
  EXPECT_EQ(img.GetPixel(0, 0), RGB(100, 50, 128));  // 200*128/255 = 100.39, 101*128/255 = 50.7
  EXPECT_EQ(img.GetAlpha(0, 0), 128);
  EXPECT_EQ(img.GetPixel(1, 0), 0u);
  CImage rgb = Make(2, 1, 24);
  EXPECT_FALSE(gdi::PremultiplyAlpha(rgb));
}
