#include "outside/image/ximage.h"

#include <cstring>

using platform::gdi::ImageFormat;
using platform::gdi::ScaleFilter;

bool CxImage::CreateFromArray(const BYTE* pArray, DWORD dwWidth, DWORD dwHeight, DWORD dwBitsperpixel,
                              DWORD dwBytesperline, bool bFlipImage) {
  m_strError.clear();
  if (!pArray || (dwBitsperpixel != 24 && dwBitsperpixel != 32) || dwWidth == 0 || dwHeight == 0 ||
      dwWidth > 16384 || dwHeight > 16384 || dwBytesperline < dwWidth * (dwBitsperpixel / 8)) {
    m_strError = "invalid pixel array";
    return false;
  }
  CImage img;
  if (!img.Create(static_cast<int>(dwWidth), static_cast<int>(dwHeight), static_cast<int>(dwBitsperpixel))) {
    m_strError = "out of memory";
    return false;
  }
  const size_t row = static_cast<size_t>(dwWidth) * (dwBitsperpixel / 8);
  for (DWORD i = 0; i < dwHeight; ++i) {
    // Row i of the array is picture row h-1-i (bottom first), or row i when flipped.
    const int y = bFlipImage ? static_cast<int>(i) : static_cast<int>(dwHeight - 1 - i);
    std::memcpy(img.GetPixelAddress(0, y), pArray + static_cast<size_t>(i) * dwBytesperline, row);
  }
  m_image = std::move(img);
  return true;
}

bool CxImage::Resample2(long newx, long newy, int inMethod, int /*ofMethod*/) {
  if (m_image.IsNull() || newx <= 0 || newy <= 0 || newx > 16384 || newy > 16384) {
    m_strError = "cannot resample";
    return false;
  }
  ScaleFilter filter = ScaleFilter::Lanczos;
  if (inMethod == IM_NEAREST_NEIGHBOUR) filter = ScaleFilter::Point;
  if (inMethod == IM_BILINEAR) filter = ScaleFilter::Bilinear;
  CImage out;
  if (!out.Create(static_cast<int>(newx), static_cast<int>(newy), m_image.GetBPP()) ||
      !platform::gdi::ScaleImage(m_image, out, filter)) {
    m_strError = "cannot resample";
    return false;
  }
  m_image = std::move(out);
  return true;
}

bool CxImage::Save(const std::string& filename, unsigned imagetype) {
  ImageFormat fmt;
  switch (imagetype) {
    case CXIMAGE_FORMAT_JPG: fmt = ImageFormat::JPEG; break;
    case CXIMAGE_FORMAT_PNG: fmt = ImageFormat::PNG; break;
    case CXIMAGE_FORMAT_BMP: fmt = ImageFormat::BMP; break;
    default: m_strError = "unsupported format"; return false;
  }
  const int quality = m_nJpegQuality == 0 ? 1 : (m_nJpegQuality > 100 ? 100 : m_nJpegQuality);
  return SUCCEEDED(m_image.Save(filename, fmt, quality, &m_strError));
}
