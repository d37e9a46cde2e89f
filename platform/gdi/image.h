// Device-independent bitmap images (24 and 32 bits per pixel) with raster copies,
// alpha blending, stretching, scaling, simple drawing, YUV conversion and image files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/types.h"

struct SwsContext;

namespace platform::gdi {

enum class ImageFormat { Unknown, BMP, PNG, JPEG, GIF, TIFF };
enum class ScaleFilter { Point, FastBilinear, Bilinear, Lanczos };

// The file format a path's extension names (".jpg", ".png", ...); Unknown otherwise.
ImageFormat ImageFormatFromPath(const std::string& path);

// A DIB section: rows aligned to 4 bytes, pixels blue, green, red (and alpha for 32 bits).
// Bottom-up by default (the bottom row at the lowest address), top-down on request.
// A new image is black (and, with an alpha channel, fully transparent).
class CImage {
 public:
  static constexpr DWORD createAlphaChannel = 0x01;
  static constexpr DWORD createTopDown = 0x02;

  CImage() = default;
  ~CImage();
  CImage(CImage&& other) noexcept;
  CImage& operator=(CImage&& other) noexcept;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // nBPP 24 or 32. A negative height means top-down, as does createTopDown.
  bool Create(int nWidth, int nHeight, int nBPP, DWORD dwFlags = 0);
  void Destroy();

  bool IsNull() const { return m_pBits == nullptr; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  int GetBPP() const { return m_nBPP; }
  bool HasAlphaChannel() const { return m_bAlpha; }
  bool IsTopDown() const { return m_bTopDown; }
  // Bytes from one row to the row below it: negative for bottom-up images.
  int GetPitch() const { return m_bTopDown ? m_nStride : -m_nStride; }
  // Row length in bytes, a multiple of 4.
  int GetStride() const { return m_nStride; }
  // Pixel (0, 0), the top-left corner.
  void* GetBits() { return GetPixelAddress(0, 0); }
  const void* GetBits() const { return GetPixelAddress(0, 0); }
  BYTE* GetPixelAddress(int x, int y);
  const BYTE* GetPixelAddress(int x, int y) const;
  // The whole bitmap from its lowest address: stride x height bytes.
  BYTE* GetBitmapMemory() { return m_pBits; }
  const BYTE* GetBitmapMemory() const { return m_pBits; }
  size_t GetBitmapSize() const { return static_cast<size_t>(m_nStride) * static_cast<size_t>(m_nHeight); }

  COLORREF GetPixel(int x, int y) const;  // 0 outside the image
  BYTE GetAlpha(int x, int y) const;      // 255 without an alpha channel
  void SetPixel(int x, int y, COLORREF color, BYTE alpha = 255);

  // Raster copy of a source rectangle to (xDest, yDest) of dst, clipped to both images.
  bool BitBlt(CImage& dst, int xDest, int yDest) const;
  bool BitBlt(CImage& dst, int xDest, int yDest, int nWidth, int nHeight, int xSrc, int ySrc) const;
  // Source-over blend at (xDest, yDest) with a constant alpha; an image with an alpha
  // channel is blended with its premultiplied per-pixel alpha as well.
  bool AlphaBlend(CImage& dst, int xDest, int yDest, BYTE bSrcAlpha = 0xFF) const;
  bool AlphaBlend(CImage& dst, int xDest, int yDest, int nWidth, int nHeight, int xSrc, int ySrc,
                  BYTE bSrcAlpha = 0xFF) const;
  // Nearest-neighbour stretch of the whole image (or rcSrc) onto a destination rectangle.
  bool StretchBlt(CImage& dst, int xDest, int yDest, int nDestWidth, int nDestHeight) const;
  bool StretchBlt(CImage& dst, const RECT& rcDest, const RECT& rcSrc) const;

  // Loads BMP, PNG, JPEG, GIF or TIFF: 32 bits with an alpha channel (not premultiplied)
  // for pictures with alpha, else 24 bits. S_OK, or E_FAIL/E_INVALIDARG/E_OUTOFMEMORY with
  // a reason in *pError.
  HRESULT Load(const std::string& path, std::string* pError = nullptr);
  HRESULT LoadFromMemory(const void* data, size_t size, std::string* pError = nullptr);
  // Saves as BMP, PNG or JPEG (quality 1 to 100); Unknown takes the format from the
  // extension. The file is replaced atomically.
  HRESULT Save(const std::string& path, ImageFormat format = ImageFormat::Unknown,
               int nJpegQuality = 75, std::string* pError = nullptr) const;

 private:
  BYTE* m_pBits = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nBPP = 0;
  int m_nStride = 0;
  bool m_bAlpha = false;
  bool m_bTopDown = false;
};

// Multiplies blue, green and red of every pixel by its alpha / 255 (cut toward zero).
bool PremultiplyAlpha(CImage& image);

// Filled rectangle and outlines of a given pen width; the pen is centred on the outline
// (a pen of width w on the edge x covers x - w/2 .. x - w/2 + w - 1).
bool FillRect(CImage& image, const RECT& rc, COLORREF color);
bool DrawRectangle(CImage& image, int x, int y, int nWidth, int nHeight, int nPenWidth, COLORREF color);
// The same outline, drawn only inside rcClip (and the image).
bool DrawRectangle(CImage& image, int x, int y, int nWidth, int nHeight, int nPenWidth, COLORREF color,
                   const RECT& rcClip);
bool DrawLine(CImage& image, int x0, int y0, int x1, int y1, int nPenWidth, COLORREF color);

// Scaling and colour conversion through libswscale. The converter keeps its context and
// buffers between calls of the same sizes, so a steady per-frame use allocates nothing.
class CImageScaler {
 public:
  CImageScaler() = default;
  ~CImageScaler();
  CImageScaler(const CImageScaler&) = delete;
  CImageScaler& operator=(const CImageScaler&) = delete;

  // Scales the whole of src into the whole of dst; both 24 or both 32 bits.
  bool Scale(const CImage& src, CImage& dst, ScaleFilter filter = ScaleFilter::FastBilinear);
  // BT.601 limited range; planes Y (w x h), U and V (w/2 x h/2, rounded up).
  bool ToYUV420P(const CImage& src, BYTE* const planes[3], const int strides[3]);
  bool FromYUV420P(const BYTE* const planes[3], const int strides[3], CImage& dst);

 private:
  SwsContext* m_pCtx = nullptr;
  std::vector<BYTE> m_planes;  // one byte per pixel and channel, source then destination
};

// One-shot forms on a per-thread scaler.
bool ScaleImage(const CImage& src, CImage& dst, ScaleFilter filter = ScaleFilter::FastBilinear);
bool ConvertToYUV420P(const CImage& src, BYTE* const planes[3], const int strides[3]);
bool ConvertFromYUV420P(const BYTE* const planes[3], const int strides[3], CImage& dst);

}  // namespace platform::gdi

using platform::gdi::CImage;
