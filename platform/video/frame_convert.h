// Camera frames (YUYV, MJPEG, bottom-up BGR24) into 24-bit bottom-up BGR pictures with rows
// padded to 4 bytes. MJPEG is decoded with FFmpeg; the converter keeps its decoder, scaler
// and buffers between frames of one format, so steady use allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform::video {

class CFrameConverter {
 public:
  CFrameConverter() = default;
  ~CFrameConverter();
  CFrameConverter(const CFrameConverter&) = delete;
  CFrameConverter& operator=(const CFrameConverter&) = delete;

  // The input format (kFormatYUYV, kFormatMJPEG or kFormatBGR24) and size; false for other
  // formats, a size that is not positive, or a decoder that cannot be opened.
  bool Init(uint32_t fourcc, int width, int height, std::string* error = nullptr);
  void Uninit();
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Bytes of one output picture: padded row times height.
  size_t OutputBytes() const { return m_outStride * static_cast<size_t>(m_height); }
  size_t OutputStride() const { return m_outStride; }

  // Converts one frame of `bytes` bytes into dst (OutputBytes() bytes). false when the frame
  // is short, cannot be decoded, or decodes to another size; dst is then left unchanged.
  bool Convert(const uint8_t* data, size_t bytes, uint8_t* dst);

 private:
  bool ToBGR(const uint8_t* const src[4], const int srcStride[4], int srcFormat, uint8_t* dst);

  uint32_t m_fourcc = 0;
  int m_width = 0, m_height = 0;
  size_t m_outStride = 0;
  AVCodecContext* m_pDecoder = nullptr;
  AVPacket* m_pPacket = nullptr;
  AVFrame* m_pFrame = nullptr;
  SwsContext* m_pSws = nullptr;
  std::vector<uint8_t> m_row;  // one row while the picture is turned over
};

}  // namespace platform::video
