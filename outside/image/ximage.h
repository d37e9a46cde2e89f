// A small open-image-library stand-in: an image built from a pixel array, resampled and
// saved as JPEG (or PNG/BMP) for snapshots.
#pragma once
#include <string>

#include "platform/gdi/image.h"

enum ENUM_CXIMAGE_FORMATS : unsigned {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
};

class CxImage {
 public:
  // Resampling methods: nearest neighbour, bilinear; every other value is a high-quality
  // (Lanczos) filter. The overflow method is accepted and does not matter here.
  enum InterpolationMethod { IM_NEAREST_NEIGHBOUR = 1, IM_BILINEAR = 2 };

  CxImage() = default;

  // pArray holds dwHeight rows of dwBytesperline bytes, the bottom row first (DIB order);
  // bFlipImage takes the first row as the top one instead. 24 or 32 bits per pixel.
  bool CreateFromArray(const BYTE* pArray, DWORD dwWidth, DWORD dwHeight, DWORD dwBitsperpixel,
                       DWORD dwBytesperline, bool bFlipImage);
  bool Resample2(long newx, long newy, int inMethod = 0, int ofMethod = 0);
  void SetJpegQuality(BYTE q) { m_nJpegQuality = q; }
  BYTE GetJpegQuality() const { return m_nJpegQuality; }
  // Saves in the given format whatever the file name says; false with a reason in
  // GetLastError() on failure.
  bool Save(const std::string& filename, unsigned imagetype);

  bool IsValid() const { return !m_image.IsNull(); }
  DWORD GetWidth() const { return static_cast<DWORD>(m_image.GetWidth()); }
  DWORD GetHeight() const { return static_cast<DWORD>(m_image.GetHeight()); }
  DWORD GetBpp() const { return static_cast<DWORD>(m_image.GetBPP()); }
  const CImage& GetImage() const { return m_image; }
  const std::string& GetLastError() const { return m_strError; }

 private:
  CImage m_image;
  BYTE m_nJpegQuality = 90;
  std::string m_strError;
};
