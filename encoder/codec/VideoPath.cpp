// The video path: encoder set-up, picture conversion, encoding.
#include "encoder/codec/VideoPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/codec/Log.h"
#include "encoder/codec/PacketMuxer.h"
#include "encoder/common/ModuleLog.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

using codec::StartFailure;

namespace {

constexpr int kMinPictureSide = 16;
constexpr int kMaxPictureSide = 4096;

// The log lines name the codec's methods, as they always have.
constexpr const char* kEncodeFn = "CMivLiveCodec::EncodeVideo";
constexpr const char* kLogoFn = "CMivLiveCodec::LoadLogo";
constexpr const char* kFlushFn = "CMivLiveCodec::FlushEncoders";

// Sizes x264 takes for 4:2:0 pictures, within a sane cap.
bool PictureSizeFits(int w, int h) {
  return w >= kMinPictureSide && h >= kMinPictureSide && w <= kMaxPictureSide && h <= kMaxPictureSide &&
         w % 2 == 0 && h % 2 == 0;
}

// The value in kbit/s of `key` in an x264 option string ("key=value" pairs joined by ':').
bool X264OptionKbit(const char* opts, const char* key, int64_t* value) {
  const size_t n = strlen(key);
  for (const char* p = opts; p && *p;) {
    if (!strncmp(p, key, n) && p[n] == '=') {
      char* end = nullptr;
      long long v = strtoll(p + n + 1, &end, 10);
      if (end == p + n + 1 || (*end && *end != ':') || v <= 0) return false;
      *value = v;
      return true;
    }
    p = strchr(p, ':');
    if (p) ++p;
  }
  return false;
}

// Frees nothing: the memory belongs to the caller of Encode.
void KeepCallerMemory(void*, uint8_t*) {}

// A YUV 4:2:0 frame with its own buffer; null without memory.
av::FramePtr NewPicture(int w, int h) {
  av::FramePtr f(av_frame_alloc());
  if (!f) return f;
  f->format = AV_PIX_FMT_YUV420P;
  f->width = w;
  f->height = h;
  if (av_frame_get_buffer(f.get(), 0) < 0) f.reset();
  return f;
}

}  // namespace

void CVideoPath::BuildAdjustTable(double s, int offset, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    int x = std::clamp(i + offset, 0, 255);
    double v;
    if (s == 0) {
      v = x;
    } else if (s > 0) {
      v = 128 * (1 + std::sin(M_PI * s * (x / 255.0 - 0.5)) / std::sin(M_PI * s / 2));
    } else {
      double a = -s;
      v = 128 * (1 + std::tan(M_PI * a * (x / 255.0 - 0.5)) / std::tan(M_PI * a / 2));
    }
    table[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255));
  }
}

void CVideoPath::DeinterlacePlane(uint8_t* plane, int linesize, int width, int height, uint8_t* lines) {
  // lines: two rows of width bytes; the original of the last odd row and the new row.
  uint8_t* saved = lines;
  uint8_t* row = lines + width;
  auto line = [&](int y) { return plane + size_t(std::clamp(y, 0, height - 1)) * linesize; };
  bool haveSaved = false;
  for (int k = 1; k < height; k += 2) {
    const uint8_t* m2 = (k - 2 >= 1 && haveSaved) ? saved : line(k - 2);
    const uint8_t* m1 = line(k - 1);
    const uint8_t* c0 = line(k);
    const uint8_t* p1 = line(k + 1);
    const uint8_t* p2 = line(k + 2);
    for (int x = 0; x < width; ++x) {
      int sum = -m2[x] + (m1[x] << 2) + (c0[x] << 1) + (p1[x] << 2) - p2[x];
      row[x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
    }
    memcpy(saved, c0, width);
    haveSaved = true;
    memcpy(line(k), row, width);
  }
}

bool CVideoPath::LoadLogo(const std::string& folder) {
  m_bLogoLoaded = false;
  const CCodecSetting& s = m_Setting;
  if (!s.m_szLogoFile[0]) return false;
  std::string name = s.m_szLogoFile;
  if (name.find('/') != std::string::npos || name == "..") {
    CodecLog().Write(LOG_ERROR, "%s: Open Logo File Failed\r\n", kLogoFn);
    return false;
  }
  FILE* f = fopen((folder + "Res/" + name).c_str(), "rb");
  if (!f) {
    CodecLog().Write(LOG_ERROR, "%s: Open Logo File Failed\r\n", kLogoFn);
    return false;
  }
  m_Logo = OVERLAY_PICTURE();
  m_Logo.x = s.m_nLogoX;
  m_Logo.y = s.m_nLogoY;
  m_Logo.width = s.m_nLogoWidth;
  m_Logo.height = s.m_nLogoHeight;
  // Placed (and so checked against the picture) before anything is allocated.
  bool ok = PlaceOverlay(&m_Logo, m_nOutWidth, m_nOutHeight);
  if (!ok) {
    CodecLog().Write(LOG_ERROR, "%s: logo size %dx%d does not fit the picture %dx%d: no logo\r\n", kLogoFn,
                     s.m_nLogoWidth, s.m_nLogoHeight, m_nOutWidth, m_nOutHeight);
  } else {
    m_Logo.Allocate();
    if (fread(m_Logo.yuv.data(), 1, m_Logo.yuv.size(), f) != m_Logo.yuv.size()) {
      CodecLog().Write(LOG_ERROR, "%s: Read logo data failed!\r\n", kLogoFn);
      ok = false;
    } else if (fread(m_Logo.alpha.data(), 1, m_Logo.alpha.size(), f) != m_Logo.alpha.size()) {
      CodecLog().Write(LOG_ERROR, "%s: Read logo alpha data failed!\r\n", kLogoFn);
      ok = false;
    }
  }
  fclose(f);
  m_bLogoLoaded = ok;
  return m_bLogoLoaded;
}

StartFailure CVideoPath::Open(const VIDEO_PARAM& param, const std::string& folder) {
  const CCodecSetting& s = m_Setting;
  m_Param = param;
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    CodecLog().Write(LOG_ERROR, "%s: avcodec_find_encoder_by_name Failed.\r\n", kStartFn);
    return StartFailure::kVideoEncoderMissing;
  }
  m_nOutWidth = s.m_bRescale && s.m_nResWidth > 0 ? s.m_nResWidth : m_Param.nWidth;
  m_nOutHeight = s.m_bRescale && s.m_nResHeight > 0 ? s.m_nResHeight : m_Param.nHeight;
  if (!PictureSizeFits(m_Param.nWidth, m_Param.nHeight) || !PictureSizeFits(m_nOutWidth, m_nOutHeight)) {
    CodecLog().Write(LOG_ERROR, "%s: picture size %dx%d -> %dx%d refused (even sizes from %d to %d only)\r\n",
                     kStartFn, m_Param.nWidth, m_Param.nHeight, m_nOutWidth, m_nOutHeight, kMinPictureSide,
                     kMaxPictureSide);
    return StartFailure::kPictureSize;
  }
  // Rate limits that the option string sets are the ones x264 uses: the context carries the
  // same, or the encoder is asked to change them once it runs.
  int64_t maxRate = m_Param.nMaxBitrate, bufferSize = m_Param.nMaxBitrate, kbit = 0;
  if (X264OptionKbit(s.m_szX264Opts, "vbv-maxrate", &kbit)) maxRate = kbit * 1000;
  if (X264OptionKbit(s.m_szX264Opts, "vbv-bufsize", &kbit)) bufferSize = kbit * 1000;
  m_pStream = m_Muxer.AddStream(CPacketMuxer::kVideo);
  if (!m_pStream) {
    CodecLog().Write(LOG_ERROR, "%s: AddVideoStream Failed.\r\n", kStartFn);
    return StartFailure::kVideoStream;
  }
  StartFailure failure = OpenEncoder(codec, maxRate, bufferSize);
  if (failure != StartFailure::kNone) return failure;
  AVCodecContext* c = m_Av.encoder.get();
  avcodec_parameters_from_context(m_pStream->codecpar, c);
  m_pStream->time_base = c->time_base;
  m_pStream->avg_frame_rate = c->framerate;
  failure = OpenPictures();
  if (failure != StartFailure::kNone) return failure;
  LoadLogo(folder);
  if (m_bAdvOn) m_Adv.Load(folder + "Adv/", m_nOutWidth, m_nOutHeight);
  m_nHalfCounter = 0;
  m_llLastPicturePts = -1;
  return StartFailure::kNone;
}

StartFailure CVideoPath::OpenEncoder(const AVCodec* codec, int64_t maxRate, int64_t bufferSize) {
  const CCodecSetting& s = m_Setting;
  const int fps = std::max(1, m_Param.nFrameRate);
  const bool globalHeader = m_Muxer.GlobalHeader();
  const int width = m_nOutWidth, height = m_nOutHeight;
  const int64_t bitRate = m_Param.nBitrate;
  // A fresh encoder context with every setting; tried twice, each time from scratch.
  auto configure = [&]() {
    av::CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) return c;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->bit_rate = bitRate;
    c->rc_max_rate = maxRate;
    c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bufferSize, INT32_MAX));
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const struct {
      const char* key;
      const char* value;
    } opts[] = {{"preset", s.m_szX264Preset}, {"profile", s.m_szX264Profile}, {"tune", s.m_szX264Tune},
                {"x264opts", s.m_szX264Opts}};
    for (const auto& o : opts) {
      if (!o.value[0]) continue;
      av_opt_set(c->priv_data, o.key, o.value, 0);
      CodecLog().Write(LOG_TRACE, "%s: Use x264 param: %s = %s\r\n", kStartFn, o.key, o.value);
    }
    return c;
  };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    av::CodecContextPtr c = configure();
    if (!c) {
      CodecLog().Write(LOG_ERROR, "%s: AddVideoStream Failed.\r\n", kStartFn);
      return StartFailure::kVideoStream;
    }
    int ret = avcodec_open2(c.get(), codec, nullptr);
    if (ret >= 0) {
      m_Av.encoder = std::move(c);
      return StartFailure::kNone;
    }
    c.reset();
    CodecLog().Write(LOG_ERROR, attempt == 1 ? "%s: avcodec_open Failed 1 Time.\r\n" : "%s: avcodec_open Failed 2 Times.\r\n",
                     kStartFn);
    if (attempt == 2) {
      CodecLog().Write(LOG_ERROR, "%s: x264 refused the settings (preset [%s], profile [%s], tune [%s], options [%s]): %d\r\n",
                       kStartFn, s.m_szX264Preset, s.m_szX264Profile, s.m_szX264Tune, s.m_szX264Opts, ret);
      CodecLog().Write(LOG_ERROR, "%s: OpenVideo Failed.\r\n", kStartFn);
    }
  }
  return StartFailure::kVideoOpen;
}

StartFailure CVideoPath::OpenPictures() {
  const CCodecSetting& s = m_Setting;
  m_Av.input.reset(av_frame_alloc());
  m_Av.packet.reset(av_packet_alloc());
  if (!m_Av.input || !m_Av.packet) return StartFailure::kVideoBuffers;
  m_Av.picture = NewPicture(m_nOutWidth, m_nOutHeight);
  if (!m_Av.picture) {
    CodecLog().Write(LOG_ERROR, "%s: AllocPicture Failed.\r\n", kStartFn);
    return StartFailure::kVideoBuffers;
  }
  if (m_nOutWidth != m_Param.nWidth || m_nOutHeight != m_Param.nHeight) {
    m_Av.scaler.reset(sws_getContext(m_Param.nWidth, m_Param.nHeight, AV_PIX_FMT_YUV420P, m_nOutWidth, m_nOutHeight,
                                     AV_PIX_FMT_YUV420P, s.m_nRescaleMethod ? s.m_nRescaleMethod : SWS_BICUBIC,
                                     nullptr, nullptr, nullptr));
    if (!m_Av.scaler) return StartFailure::kVideoBuffers;
  }
  m_DeintLines.resize(2 * size_t(std::max(m_Param.nWidth, m_nOutWidth)));
  BuildAdjustTable(s.m_dContrastAdjust, s.m_nLumiAdjust, m_LumaTable);
  BuildAdjustTable(s.m_dSaturateAdjust, 0, m_ChromaTable);
  if (s.m_bAdjust) {
    m_Av.adjusted = NewPicture(m_nOutWidth, m_nOutHeight);
    if (!m_Av.adjusted) return StartFailure::kVideoBuffers;
  }
  return StartFailure::kNone;
}

void CVideoPath::Close() {
  m_Av = Objects();
  m_pStream = nullptr;
  m_Adv.Free();
  m_bLogoLoaded = false;
}

AVFrame* CVideoPath::Convert(const CODEC_FRAME* frame) {
  const int w = m_Param.nWidth, h = m_Param.nHeight;
  const size_t need = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
  if (frame->uiLength < need) {
    CodecLog().Write(LOG_ERROR, "Convert video format failed!\n");
    return nullptr;
  }
  AVFrame* picture = m_Av.picture.get();
  const bool deint = m_Setting.m_bDeinterlaced && !(frame->dwFlags & CODEC_FRAME_NO_DEINTERLACE);
  uint8_t* src[4] = {};
  int srcLines[4] = {};
  if (m_Av.scaler) {
    const uint8_t* in = frame->pData;
    if (deint) {
      // Deinterlaced in a copy: the caller's picture is never changed.
      if (m_InputCopy.size() < need) m_InputCopy.resize(need);
      memcpy(m_InputCopy.data(), frame->pData, need);
      in = m_InputCopy.data();
    }
    av_image_fill_arrays(src, srcLines, in, AV_PIX_FMT_YUV420P, w, h, 1);
    if (deint)
      for (int p = 0; p < 3; ++p)
        DeinterlacePlane(src[p], srcLines[p], p ? w / 2 : w, p ? h / 2 : h, m_DeintLines.data());
    if (av_frame_make_writable(picture) < 0 ||
        sws_scale(m_Av.scaler.get(), src, srcLines, 0, h, picture->data, picture->linesize) <= 0) {
      CodecLog().Write(LOG_ERROR, "Convert video format failed!\n");
      return nullptr;
    }
    return picture;
  }
  // Overlays draw on the encoder's picture (on the adjusted one when adjustment is on).
  const bool drawnOn =
      !(m_Setting.m_bAdjust && m_Av.adjusted) && ((m_Setting.m_bLogo && m_bLogoLoaded) || m_bAdvOn);
  AVFrame* input = m_Av.input.get();
  if (!deint && !drawnOn && input) {
    // Nothing changes the picture: the encoder reads the caller's as it is (x264 copies it
    // into its own frames before Encode returns).
    if (!m_Av.inputBuf || m_Av.inputBuf->data != frame->pData || m_Av.inputBuf->size < need) {
      m_Av.inputBuf.reset(av_buffer_create(frame->pData, need, KeepCallerMemory, nullptr, 0));
      if (!m_Av.inputBuf) return nullptr;
    }
    av_frame_unref(input);
    input->buf[0] = av_buffer_ref(m_Av.inputBuf.get());
    if (!input->buf[0]) return nullptr;
    input->format = AV_PIX_FMT_YUV420P;
    input->width = w;
    input->height = h;
    av_image_fill_arrays(input->data, input->linesize, frame->pData, AV_PIX_FMT_YUV420P, w, h, 1);
    return input;
  }
  if (av_frame_make_writable(picture) < 0) return nullptr;
  av_image_fill_arrays(src, srcLines, frame->pData, AV_PIX_FMT_YUV420P, w, h, 1);
  av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(src), srcLines, AV_PIX_FMT_YUV420P, w,
                h);
  if (deint)
    for (int p = 0; p < 3; ++p)
      DeinterlacePlane(picture->data[p], picture->linesize[p], p ? w / 2 : w, p ? h / 2 : h, m_DeintLines.data());
  return picture;
}

int CVideoPath::Encode(const CODEC_FRAME* frame) {
  const int fps = std::max(1, m_Param.nFrameRate);
  int64_t out;
  {
    platform::Locked<platform::Mutex> lock(m_Timeline.lock);
    CTimeline& timeline = m_Timeline.timeline;
    const bool first = timeline.Baseline() == CTimeline::kUnset;
    out = timeline.Video(frame->llTimeStamp, fps);
    if (first) CodecLog().Write(LOG_TRACE, "Stream Baseline Pts: %lld\n", (long long)timeline.Baseline());
  }
  CodecLog().Write(LOG_DETAIL, "Video time %lld -> %lld\r\n", (long long)frame->llTimeStamp, (long long)out);
  AVFrame* const converted = Convert(frame);
  if (!converted) return -1;
  AVFrame* pic = converted;
  AVFrame* adjusted = m_Av.adjusted.get();
  if (m_Setting.m_bAdjust && adjusted) {
    if (av_frame_make_writable(adjusted) < 0) return -1;
    for (int p = 0; p < 3; ++p) {
      const uint8_t* table = p ? m_ChromaTable : m_LumaTable;
      int pw = p ? m_nOutWidth / 2 : m_nOutWidth, ph = p ? m_nOutHeight / 2 : m_nOutHeight;
      for (int y = 0; y < ph; ++y) {
        const uint8_t* s = converted->data[p] + size_t(y) * converted->linesize[p];
        uint8_t* d = adjusted->data[p] + size_t(y) * adjusted->linesize[p];
        for (int x = 0; x < pw; ++x) d[x] = table[s[x]];
      }
    }
    pic = adjusted;
  }
  YUV_PLANES planes{{pic->data[0], pic->data[1], pic->data[2]},
                    {pic->linesize[0], pic->linesize[1], pic->linesize[2]},
                    m_nOutWidth,
                    m_nOutHeight};
  if (m_Setting.m_bLogo && m_bLogoLoaded) BlendOverlay(planes, m_Logo, kLogoWeight);
  if (m_bAdvOn) m_Adv.Draw(planes);

  int64_t pts = static_cast<int64_t>(std::llround(double(out) * fps / 10000000.0));
  if (pts <= m_llLastPicturePts) pts = m_llLastPicturePts + 1;
  m_llLastPicturePts = pts;
  pic->pts = pts;
  int ret = avcodec_send_frame(m_Av.encoder.get(), pic);
  if (pic == m_Av.input.get()) av_frame_unref(pic);
  if (m_Av.inputBuf && av_buffer_get_ref_count(m_Av.inputBuf.get()) > 1) {
    // The encoder kept the caller's picture past the call: copy from now on.
    CodecLog().Write(LOG_ERROR, "%s: the encoder keeps its input pictures: copying them\r\n", kEncodeFn);
    m_Av.input.reset();
    m_Av.inputBuf.reset();
  }
  if (ret < 0) {
    CodecLog().Write(LOG_ERROR, "%s: avcodec_send_frame %d\r\n", kEncodeFn, ret);
    return -1;
  }
  ReceivePackets();
  return 0;
}

int CVideoPath::ReceivePackets() {
  return m_Muxer.Drain(CPacketMuxer::kVideo, m_Av.encoder.get(), m_Av.packet.get());
}

void CVideoPath::Flush() {
  AVCodecContext* c = m_Av.encoder.get();
  if (!c || !avcodec_is_open(c)) return;
  CodecLog().Write(LOG_TRACE, "%s: Flush Delayed Video Frames...\r\n", kFlushFn);
  avcodec_send_frame(c, nullptr);
  int got = ReceivePackets();
  CodecLog().Write(LOG_TRACE, "%s: Got Delayed Video Frames: %d.\r\n", kFlushFn, got);
}
