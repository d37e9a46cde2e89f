// Scaling and YUV 4:2:0 conversion through libswscale.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi/image.h"
#include "platform/gdi/kernels.h"

#include <pixman.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform::gdi {

namespace {
AVPixelFormat RgbFormat(const CImage& image) {
  if (image.GetBPP() != 32) return AV_PIX_FMT_BGR24;
  return image.HasAlphaChannel() ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
}

constexpr int kAlign = 64;
int AlignUp(int n) { return (n + kAlign - 1) / kAlign * kAlign; }

int SwsFlags(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::Point: return SWS_POINT;
    case ScaleFilter::Bilinear: return SWS_BILINEAR;
    case ScaleFilter::Lanczos: return SWS_LANCZOS;
    case ScaleFilter::FastBilinear: break;
  }
  return SWS_FAST_BILINEAR;
}

// Fast bilinear scaling of 32-bit images of the same orientation through pixman, whose
// vector paths for 8888 pixels beat scaling each channel as a plane. Rows are taken in
// memory order, which flips both images alike. Pixel centres are sampled, edges padded; the
// fourth byte is interpolated from a source with an alpha channel; from a source without one
// it is 255 in a destination with an alpha channel (set strip by strip while the strip is in
// the cache: pixman's fast path carries the unused byte along) and left as it comes otherwise.
bool ScaleBgra32(const CImage& src, CImage& dst) {
  const int sw = src.GetWidth(), sh = src.GetHeight(), w = dst.GetWidth(), h = dst.GetHeight();
  const bool alpha = src.HasAlphaChannel(), opaque = !alpha && dst.HasAlphaChannel();
  const pixman_format_code_t format = alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
  pixman_image_t* s = pixman_image_create_bits_no_clear(
      format, sw, sh, reinterpret_cast<uint32_t*>(const_cast<BYTE*>(src.GetBitmapMemory())), src.GetStride());
  pixman_image_t* d = pixman_image_create_bits_no_clear(format, w, h, reinterpret_cast<uint32_t*>(dst.GetBitmapMemory()),
                                                        dst.GetStride());
  bool ok = s && d;
  if (ok) {
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / w), pixman_double_to_fixed(double(sh) / h));
    ok = pixman_image_set_transform(s, &t) && pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
  }
  constexpr int kStrip = 32;
  for (int y0 = 0; ok && y0 < h; y0 += opaque ? kStrip : h) {
    const int rows = opaque ? std::min(kStrip, h - y0) : h;
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, y0, 0, 0, 0, y0, w, rows);
    if (!opaque) continue;
    for (int y = y0; y < y0 + rows; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(dst.GetBitmapMemory() + static_cast<size_t>(y) * dst.GetStride());
      for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
    }
  }
  if (s) pixman_image_unref(s);
  if (d) pixman_image_unref(d);
  return ok;
}
}  // namespace

CImageScaler::~CImageScaler() { sws_freeContext(m_pCtx); }

bool CImageScaler::Scale(const CImage& src, CImage& dst, ScaleFilter filter) {
  if (src.IsNull() || dst.IsNull() || &src == &dst || src.GetBPP() != dst.GetBPP()) return false;
  const int w = dst.GetWidth(), h = dst.GetHeight();
  if (src.GetWidth() == w && src.GetHeight() == h) {
    const size_t row = static_cast<size_t>(w) * (src.GetBPP() / 8);
    for (int y = 0; y < h; ++y) std::memcpy(dst.GetPixelAddress(0, y), src.GetPixelAddress(0, y), row);
    return true;
  }
  if (src.GetBPP() == 32 && filter == ScaleFilter::FastBilinear && src.IsTopDown() == dst.IsTopDown())
    return ScaleBgra32(src, dst);
  // Each channel is scaled as a plane of its own: libswscale is several times faster on
  // 8-bit planes than on packed pixels, which it would also take through YUV.
  const int sw = src.GetWidth(), sh = src.GetHeight(), bytes = src.GetBPP() / 8;
  const int nPlanes = bytes == 4 && src.HasAlphaChannel() ? 4 : 3;
  m_pCtx = sws_getCachedContext(m_pCtx, sw, sh, AV_PIX_FMT_GRAY8, w, h, AV_PIX_FMT_GRAY8,
                                SwsFlags(filter), nullptr, nullptr, nullptr);
  if (!m_pCtx) return false;
  const int srcStride = AlignUp(sw), dstStride = AlignUp(w);
  const size_t srcPlane = static_cast<size_t>(srcStride) * sh, dstPlane = static_cast<size_t>(dstStride) * h;
  const size_t need = nPlanes * (srcPlane + dstPlane) + kAlign;
  if (m_planes.size() < need) m_planes.resize(need);
  BYTE* base = m_planes.data() + (kAlign - reinterpret_cast<uintptr_t>(m_planes.data()) % kAlign) % kAlign;
  BYTE* srcPlanes[4] = {};
  BYTE* dstPlanes[4] = {};
  for (int i = 0; i < nPlanes; ++i) {
    srcPlanes[i] = base + i * srcPlane;
    dstPlanes[i] = base + nPlanes * srcPlane + i * dstPlane;
  }
  // Rows are walked top first, so a bottom-up image keeps its orientation.
  for (int y = 0; y < sh; ++y) {
    BYTE* rows[4] = {};
    for (int i = 0; i < nPlanes; ++i) rows[i] = srcPlanes[i] + static_cast<size_t>(y) * srcStride;
    kernels::SplitRow(src.GetPixelAddress(0, y), bytes, sw, rows, nPlanes);
  }
  for (int i = 0; i < nPlanes; ++i) {
    const uint8_t* srcData[4] = {srcPlanes[i]};
    const int srcStrides[4] = {srcStride};
    uint8_t* dstData[4] = {dstPlanes[i]};
    const int dstStrides[4] = {dstStride};
    if (sws_scale(m_pCtx, srcData, srcStrides, 0, sh, dstData, dstStrides) != h) return false;
  }
  for (int y = 0; y < h; ++y) {
    const BYTE* rows[4] = {};
    for (int i = 0; i < nPlanes; ++i) rows[i] = dstPlanes[i] + static_cast<size_t>(y) * dstStride;
    kernels::MergeRow(dst.GetPixelAddress(0, y), bytes, w, rows, nPlanes);
  }
  return true;
}

bool CImageScaler::ToYUV420P(const CImage& src, BYTE* const planes[3], const int strides[3]) {
  if (src.IsNull() || !planes || !planes[0] || !planes[1] || !planes[2]) return false;
  const int w = src.GetWidth(), h = src.GetHeight();
  m_pCtx = sws_getCachedContext(m_pCtx, w, h, RgbFormat(src), w, h, AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!m_pCtx) return false;
  const uint8_t* srcData[4] = {static_cast<const uint8_t*>(src.GetBits())};
  const int srcStride[4] = {src.GetPitch()};
  uint8_t* dstData[4] = {planes[0], planes[1], planes[2]};
  const int dstStride[4] = {strides[0], strides[1], strides[2]};
  return sws_scale(m_pCtx, srcData, srcStride, 0, h, dstData, dstStride) == h;
}

bool CImageScaler::FromYUV420P(const BYTE* const planes[3], const int strides[3], CImage& dst) {
  if (dst.IsNull() || !planes || !planes[0] || !planes[1] || !planes[2]) return false;
  const int w = dst.GetWidth(), h = dst.GetHeight();
  m_pCtx = sws_getCachedContext(m_pCtx, w, h, AV_PIX_FMT_YUV420P, w, h, RgbFormat(dst),
                                SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!m_pCtx) return false;
  const uint8_t* srcData[4] = {planes[0], planes[1], planes[2]};
  const int srcStride[4] = {strides[0], strides[1], strides[2]};
  uint8_t* dstData[4] = {static_cast<uint8_t*>(dst.GetBits())};
  const int dstStride[4] = {dst.GetPitch()};
  if (sws_scale(m_pCtx, srcData, srcStride, 0, h, dstData, dstStride) != h) return false;
  if (dst.HasAlphaChannel())
    for (int y = 0; y < h; ++y) {
      BYTE* p = dst.GetPixelAddress(0, y);
      for (int x = 0; x < w; ++x) p[4 * x + 3] = 255;
    }
  return true;
}

namespace {
CImageScaler& ThreadScaler() {
  thread_local CImageScaler scaler;
  return scaler;
}
}  // namespace

bool ScaleImage(const CImage& src, CImage& dst, ScaleFilter filter) {
  return ThreadScaler().Scale(src, dst, filter);
}
bool ConvertToYUV420P(const CImage& src, BYTE* const planes[3], const int strides[3]) {
  return ThreadScaler().ToYUV420P(src, planes, strides);
}
bool ConvertFromYUV420P(const BYTE* const planes[3], const int strides[3], CImage& dst) {
  return ThreadScaler().FromYUV420P(planes, strides, dst);
}

}  // namespace platform::gdi
