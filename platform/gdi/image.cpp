// Image memory, pixel access, raster copies, stretching and outline drawing.
#include "platform/gdi/image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gdi/kernels.h"

namespace platform::gdi {

namespace {
constexpr int64_t kMaxPixels = int64_t(1) << 28;  // 16384 x 16384

void WritePixel(BYTE* p, int bytes, COLORREF c, BYTE a) {
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
  if (bytes == 4) p[3] = a;
}
}  // namespace

CImage::~CImage() { Destroy(); }

CImage::CImage(CImage&& o) noexcept { *this = std::move(o); }

CImage& CImage::operator=(CImage&& o) noexcept {
  if (this != &o) {
    Destroy();
    m_pBits = std::exchange(o.m_pBits, nullptr);
    m_nWidth = std::exchange(o.m_nWidth, 0);
    m_nHeight = std::exchange(o.m_nHeight, 0);
    m_nBPP = std::exchange(o.m_nBPP, 0);
    m_nStride = std::exchange(o.m_nStride, 0);
    m_bAlpha = std::exchange(o.m_bAlpha, false);
    m_bTopDown = std::exchange(o.m_bTopDown, false);
  }
  return *this;
}

bool CImage::Create(int nWidth, int nHeight, int nBPP, DWORD dwFlags) {
  Destroy();
  bool topDown = (dwFlags & createTopDown) != 0;
  if (nHeight < 0) {
    topDown = true;
    nHeight = -nHeight;
  }
  if (nWidth <= 0 || nHeight <= 0 || (nBPP != 24 && nBPP != 32)) return false;
  if (int64_t(nWidth) * nHeight > kMaxPixels) return false;
  const int64_t stride = ((int64_t(nWidth) * nBPP + 31) & ~int64_t(31)) / 8;
  const size_t size = static_cast<size_t>(stride * nHeight);
  // 64-byte alignment for the vector kernels; the allocation is padded to it.
  void* p = std::aligned_alloc(64, (size + 63) & ~size_t(63));
  if (!p) return false;
  std::memset(p, 0, size);
  m_pBits = static_cast<BYTE*>(p);
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nBPP = nBPP;
  m_nStride = static_cast<int>(stride);
  m_bAlpha = nBPP == 32 && (dwFlags & createAlphaChannel) != 0;
  m_bTopDown = topDown;
  return true;
}

void CImage::Destroy() {
  std::free(m_pBits);
  m_pBits = nullptr;
  m_nWidth = m_nHeight = m_nBPP = m_nStride = 0;
  m_bAlpha = m_bTopDown = false;
}

BYTE* CImage::GetPixelAddress(int x, int y) {
  return const_cast<BYTE*>(std::as_const(*this).GetPixelAddress(x, y));
}

const BYTE* CImage::GetPixelAddress(int x, int y) const {
  if (!m_pBits) return nullptr;
  const int row = m_bTopDown ? y : m_nHeight - 1 - y;
  return m_pBits + static_cast<ptrdiff_t>(row) * m_nStride + static_cast<ptrdiff_t>(x) * (m_nBPP / 8);
}

COLORREF CImage::GetPixel(int x, int y) const {
  if (!m_pBits || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  const BYTE* p = GetPixelAddress(x, y);
  return RGB(p[2], p[1], p[0]);
}

BYTE CImage::GetAlpha(int x, int y) const {
  if (!m_pBits || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
  return m_bAlpha ? GetPixelAddress(x, y)[3] : 255;
}

void CImage::SetPixel(int x, int y, COLORREF color, BYTE alpha) {
  if (!m_pBits || x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
  WritePixel(GetPixelAddress(x, y), m_nBPP / 8, color, alpha);
}

bool ClipCopy(int srcW, int srcH, int dstW, int dstH, int& xDest, int& yDest, int& w, int& h,
              int& xSrc, int& ySrc) {
  if (w <= 0 || h <= 0) return false;
  auto clipAxis = [](int& d, int& s, int& len, int srcLen, int dstLen) {
    if (s < 0) { d -= s; len += s; s = 0; }
    if (d < 0) { s -= d; len += d; d = 0; }
    len = std::min({len, srcLen - s, dstLen - d});
    return len > 0;
  };
  return clipAxis(xDest, xSrc, w, srcW, dstW) && clipAxis(yDest, ySrc, h, srcH, dstH);
}

bool CImage::BitBlt(CImage& dst, int xDest, int yDest) const {
  return BitBlt(dst, xDest, yDest, m_nWidth, m_nHeight, 0, 0);
}

bool CImage::BitBlt(CImage& dst, int xDest, int yDest, int nWidth, int nHeight, int xSrc,
                    int ySrc) const {
  if (IsNull() || dst.IsNull()) return false;
  if (!ClipCopy(m_nWidth, m_nHeight, dst.m_nWidth, dst.m_nHeight, xDest, yDest, nWidth, nHeight,
                xSrc, ySrc))
    return true;  // nothing visible: not an error
  const int sb = m_nBPP / 8, db = dst.m_nBPP / 8;
  for (int y = 0; y < nHeight; ++y) {
    const BYTE* s = GetPixelAddress(xSrc, ySrc + y);
    BYTE* d = dst.GetPixelAddress(xDest, yDest + y);
    if (sb == db) {
      std::memmove(d, s, static_cast<size_t>(nWidth) * sb);
    } else {
      for (int x = 0; x < nWidth; ++x, s += sb, d += db) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        if (db == 4) d[3] = 255;
      }
    }
  }
  return true;
}

bool CImage::AlphaBlend(CImage& dst, int xDest, int yDest, BYTE bSrcAlpha) const {
  return AlphaBlend(dst, xDest, yDest, m_nWidth, m_nHeight, 0, 0, bSrcAlpha);
}

bool CImage::AlphaBlend(CImage& dst, int xDest, int yDest, int nWidth, int nHeight, int xSrc,
                        int ySrc, BYTE bSrcAlpha) const {
  if (IsNull() || dst.IsNull() || &dst == this) return false;
  if (!ClipCopy(m_nWidth, m_nHeight, dst.m_nWidth, dst.m_nHeight, xDest, yDest, nWidth, nHeight,
                xSrc, ySrc))
    return true;
  const int sb = m_nBPP / 8, db = dst.m_nBPP / 8;
  const bool dstAlpha = dst.m_bAlpha;
  for (int y = 0; y < nHeight; ++y) {
    const BYTE* s = GetPixelAddress(xSrc, ySrc + y);
    BYTE* d = dst.GetPixelAddress(xDest, yDest + y);
    if (m_bAlpha)
      kernels::BlendPremultipliedRow(d, db, dstAlpha, s, nWidth, bSrcAlpha);
    else
      kernels::BlendConstantRow(d, db, s, sb, nWidth, bSrcAlpha);
  }
  return true;
}

bool CImage::StretchBlt(CImage& dst, int xDest, int yDest, int nDestWidth, int nDestHeight) const {
  return StretchBlt(dst, RECT{xDest, yDest, xDest + nDestWidth, yDest + nDestHeight},
                    RECT{0, 0, m_nWidth, m_nHeight});
}

bool CImage::StretchBlt(CImage& dst, const RECT& rcDest, const RECT& rcSrc) const {
  if (IsNull() || dst.IsNull() || &dst == this) return false;
  const int dw = rcDest.right - rcDest.left, dh = rcDest.bottom - rcDest.top;
  const int sw = rcSrc.right - rcSrc.left, sh = rcSrc.bottom - rcSrc.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return false;
  const int x0 = std::max<int>(rcDest.left, 0), x1 = std::min<int>(rcDest.right, dst.m_nWidth);
  const int y0 = std::max<int>(rcDest.top, 0), y1 = std::min<int>(rcDest.bottom, dst.m_nHeight);
  const int sb = m_nBPP / 8, db = dst.m_nBPP / 8;
  for (int y = y0; y < y1; ++y) {
    // Sample at the centre of each destination pixel.
    const int sy = rcSrc.top + static_cast<int>((int64_t(2 * (y - rcDest.top) + 1) * sh) / (2 * int64_t(dh)));
    if (sy < 0 || sy >= m_nHeight) continue;
    BYTE* d = dst.GetPixelAddress(x0, y);
    for (int x = x0; x < x1; ++x, d += db) {
      const int sx = rcSrc.left + static_cast<int>((int64_t(2 * (x - rcDest.left) + 1) * sw) / (2 * int64_t(dw)));
      if (sx < 0 || sx >= m_nWidth) continue;
      const BYTE* s = GetPixelAddress(sx, sy);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      if (db == 4) d[3] = sb == 4 ? s[3] : 255;
    }
  }
  return true;
}

bool PremultiplyAlpha(CImage& image) {
  if (image.IsNull() || image.GetBPP() != 32) return false;
  for (int y = 0; y < image.GetHeight(); ++y) {
    BYTE* p = image.GetPixelAddress(0, y);
    for (int x = 0; x < image.GetWidth(); ++x, p += 4) {
      const unsigned a = p[3];
      p[0] = static_cast<BYTE>(p[0] * a / 255);
      p[1] = static_cast<BYTE>(p[1] * a / 255);
      p[2] = static_cast<BYTE>(p[2] * a / 255);
    }
  }
  return true;
}

bool FillRect(CImage& image, const RECT& rc, COLORREF color) {
  if (image.IsNull()) return false;
  const int x0 = std::max<int>(rc.left, 0), x1 = std::min<int>(rc.right, image.GetWidth());
  const int y0 = std::max<int>(rc.top, 0), y1 = std::min<int>(rc.bottom, image.GetHeight());
  const int bytes = image.GetBPP() / 8;
  for (int y = y0; y < y1; ++y) {
    BYTE* p = image.GetPixelAddress(x0, y);
    for (int x = x0; x < x1; ++x, p += bytes) WritePixel(p, bytes, color, 255);
  }
  return true;
}

bool DrawRectangle(CImage& image, int x, int y, int nWidth, int nHeight, int nPenWidth,
                   COLORREF color) {
  return DrawRectangle(image, x, y, nWidth, nHeight, nPenWidth, color,
                       RECT{0, 0, image.GetWidth(), image.GetHeight()});
}

bool DrawRectangle(CImage& image, int x, int y, int nWidth, int nHeight, int nPenWidth, COLORREF color,
                   const RECT& rcClip) {
  if (image.IsNull() || nPenWidth <= 0 || nWidth < 0 || nHeight < 0) return false;
  const int o = nPenWidth / 2, w = nPenWidth;
  const LONG l = x - o, t = y - o, r = x + nWidth - o + w, b = y + nHeight - o + w;
  const RECT bands[4] = {
      RECT{l, t, r, t + w},                          // top
      RECT{l, y + nHeight - o, r, b},                // bottom
      RECT{l, t, l + w, b},                          // left
      RECT{x + nWidth - o, t, r, b},                 // right
  };
  for (const RECT& band : bands)
    FillRect(image,
             RECT{std::max(band.left, rcClip.left), std::max(band.top, rcClip.top), std::min(band.right, rcClip.right),
                  std::min(band.bottom, rcClip.bottom)},
             color);
  return true;
}

bool DrawLine(CImage& image, int x0, int y0, int x1, int y1, int nPenWidth, COLORREF color) {
  if (image.IsNull() || nPenWidth <= 0) return false;
  const int bytes = image.GetBPP() / 8;
  if (nPenWidth == 1) {
    // Bresenham, both end points included.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      if (x0 >= 0 && y0 >= 0 && x0 < image.GetWidth() && y0 < image.GetHeight())
        WritePixel(image.GetPixelAddress(x0, y0), bytes, color, 255);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) { err += dy; x0 += sx; }
      if (e2 <= dx) { err += dx; y0 += sy; }
    }
    return true;
  }
  // Wide pens: every pixel whose centre lies within half the width of the segment
  // (flat ends at the end points).
  const double half = nPenWidth / 2.0;
  const double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
  const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
  const int pad = static_cast<int>(std::ceil(half)) + 1;
  const int minX = std::max(std::min(x0, x1) - pad, 0);
  const int maxX = std::min(std::max(x0, x1) + pad, image.GetWidth() - 1);
  const int minY = std::max(std::min(y0, y1) - pad, 0);
  const int maxY = std::min(std::max(y0, y1) + pad, image.GetHeight() - 1);
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      const double px = x + 0.5 - ax, py = y + 0.5 - ay;
      double along = 0, across2;
      if (len2 > 0) {
        along = (px * vx + py * vy) / len2;
        if (along < 0 || along > 1) continue;
        const double cx = px - along * vx, cy = py - along * vy;
        across2 = cx * cx + cy * cy;
      } else {
        across2 = px * px + py * py;
      }
      if (across2 <= half * half) WritePixel(image.GetPixelAddress(x, y), bytes, color, 255);
    }
  }
  return true;
}

}  // namespace platform::gdi
