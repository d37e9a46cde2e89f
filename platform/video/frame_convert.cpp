#include "platform/video/frame_convert.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/video/video_device.h"

namespace platform::video {

CFrameConverter::~CFrameConverter() { Uninit(); }

void CFrameConverter::Uninit() {
  avcodec_free_context(&m_pDecoder);
  av_packet_free(&m_pPacket);
  av_frame_free(&m_pFrame);
  sws_freeContext(m_pSws);
  m_pSws = nullptr;
  m_fourcc = 0;
  m_width = m_height = 0;
  m_outStride = 0;
}

bool CFrameConverter::Init(uint32_t fourcc, int width, int height, std::string* error) {
  Uninit();
  auto fail = [&](const char* what) {
    if (error) *error = what;
    Uninit();
    return false;
  };
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return fail("bad frame size");
  if (fourcc != kFormatYUYV && fourcc != kFormatMJPEG && fourcc != kFormatBGR24) return fail("unsupported format");
  m_fourcc = fourcc;
  m_width = width;
  m_height = height;
  m_outStride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
  if (fourcc == kFormatMJPEG) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) return fail("no MJPEG decoder");
    m_pDecoder = avcodec_alloc_context3(codec);
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    if (!m_pDecoder || !m_pPacket || !m_pFrame) return fail("out of memory");
    m_pDecoder->thread_count = 1;
    if (avcodec_open2(m_pDecoder, codec, nullptr) < 0) return fail("cannot open the MJPEG decoder");
  }
  return true;
}

bool CFrameConverter::ToBGR(const uint8_t* const src[4], const int srcStride[4], int srcFormat, uint8_t* dst) {
  m_pSws = sws_getCachedContext(m_pSws, m_width, m_height, static_cast<AVPixelFormat>(srcFormat), m_width, m_height,
                                AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_pSws) return false;
  // Top-down first (some converters of libswscale spoil the first pixels of a row when the
  // destination stride is negative), then the rows are turned over in place.
  uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(m_outStride), 0, 0, 0};
  if (sws_scale(m_pSws, src, srcStride, 0, m_height, planes, strides) != m_height) return false;
  m_row.resize(m_outStride);
  for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = dst + m_outStride * top;
    uint8_t* b = dst + m_outStride * bottom;
    std::memcpy(m_row.data(), a, m_outStride);
    std::memcpy(a, b, m_outStride);
    std::memcpy(b, m_row.data(), m_outStride);
  }
  return true;
}

bool CFrameConverter::Convert(const uint8_t* data, size_t bytes, uint8_t* dst) {
  if (!data || !dst || !m_fourcc) return false;
  switch (m_fourcc) {
    case kFormatBGR24: {
      if (bytes < OutputBytes()) return false;
      std::memcpy(dst, data, OutputBytes());
      return true;
    }
    case kFormatYUYV: {
      const size_t row = static_cast<size_t>(m_width) * 2;
      if (bytes < row * m_height) return false;
      const uint8_t* src[4] = {data, nullptr, nullptr, nullptr};
      const int stride[4] = {static_cast<int>(row), 0, 0, 0};
      return ToBGR(src, stride, AV_PIX_FMT_YUYV422, dst);
    }
    case kFormatMJPEG: {
      if (bytes == 0 || bytes > static_cast<size_t>(INT32_MAX)) return false;
      // The packet borrows the frame's bytes; the decoder copies what it keeps.
      m_pPacket->data = const_cast<uint8_t*>(data);
      m_pPacket->size = static_cast<int>(bytes);
      int r = avcodec_send_packet(m_pDecoder, m_pPacket);
      m_pPacket->data = nullptr;
      m_pPacket->size = 0;
      if (r < 0) return false;
      bool ok = false;
      while (avcodec_receive_frame(m_pDecoder, m_pFrame) == 0) {
        if (m_pFrame->width == m_width && m_pFrame->height == m_height)
          ok = ToBGR(m_pFrame->data, m_pFrame->linesize, m_pFrame->format, dst);
        av_frame_unref(m_pFrame);
      }
      return ok;
    }
    default:
      return false;
  }
}

}  // namespace platform::video
