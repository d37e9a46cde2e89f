// Scaling and YUV 4:2:0 conversion through libswscale.
#include <cstring>

#include "platform/gdi/image.h"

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

int SwsFlags(ScaleFilter filter) {
  switch (filter) {
    case ScaleFilter::Point: return SWS_POINT;
    case ScaleFilter::Bilinear: return SWS_BILINEAR;
    case ScaleFilter::Lanczos: return SWS_LANCZOS;
    case ScaleFilter::FastBilinear: break;
  }
  return SWS_FAST_BILINEAR;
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
  const AVPixelFormat fmt = RgbFormat(src);
  m_pCtx = sws_getCachedContext(m_pCtx, src.GetWidth(), src.GetHeight(), fmt, w, h, fmt,
                                SwsFlags(filter), nullptr, nullptr, nullptr);
  if (!m_pCtx) return false;
  // Both read top row first: a bottom-up image is walked from its last row in memory.
  const uint8_t* srcData[4] = {static_cast<const uint8_t*>(src.GetBits())};
  const int srcStride[4] = {src.GetPitch()};
  uint8_t* dstData[4] = {static_cast<uint8_t*>(dst.GetBits())};
  const int dstStride[4] = {dst.GetPitch()};
  return sws_scale(m_pCtx, srcData, srcStride, 0, src.GetHeight(), dstData, dstStride) == h;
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
