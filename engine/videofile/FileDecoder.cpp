#include "engine/videofile/FileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/AppLog.h"

CDTSProcess::CDTSProcess(double dVideoTimeBase, double dAudioTimeBase)
    : m_dVideoTimeBase(dVideoTimeBase),
      m_dAudioTimeBase(dAudioTimeBase),
      m_llBase(AV_NOPTS_VALUE),
      m_Video{AV_NOPTS_VALUE},
      m_Audio{AV_NOPTS_VALUE} {}

void CDTSProcess::Update(StreamTimes& s, double dTimeBase, int64_t t, int64_t* pRelative, int64_t* pDiff) {
  std::lock_guard<std::mutex> g(m_lock);
  if (t != AV_NOPTS_VALUE) {
    const int64_t T = static_cast<int64_t>(static_cast<double>(t) * dTimeBase);
    if (m_llBase == AV_NOPTS_VALUE) m_llBase = T;
    if (s.llLast == AV_NOPTS_VALUE) s.llLast = T;
    s.llRelative = T - m_llBase;
    s.llDiff = T - s.llLast;
    s.llLast = T;
  }
  if (pRelative) *pRelative = s.llRelative;
  if (pDiff) *pDiff = s.llDiff;
}

void CDTSProcess::UpdateVideo(int64_t t, int64_t* pRelative, int64_t* pDiff) {
  Update(m_Video, m_dVideoTimeBase, t, pRelative, pDiff);
}
void CDTSProcess::UpdateAudio(int64_t t, int64_t* pRelative, int64_t* pDiff) {
  Update(m_Audio, m_dAudioTimeBase, t, pRelative, pDiff);
}
int64_t CDTSProcess::VideoRelative() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_Video.llRelative;
}
int64_t CDTSProcess::AudioRelative() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_Audio.llRelative;
}

namespace {

double FrameRateOf(AVRational r) { return r.num && r.den ? av_q2d(r) : 0.0; }

bool IsEmptyPacket(const AVPacket* p) { return !p->data && p->size == 0; }

}  // namespace

CFileDecoder::CFileDecoder() { m_AudioBuffer.resize(kAudioBufferSize); }

CFileDecoder::~CFileDecoder() {
  delete m_pDTSProcess;
  avcodec_free_context(&m_pVideoCodecCtx);
  avcodec_free_context(&m_pAudioCodecCtx);
  avformat_close_input(&m_pFormatCtx);
  av_frame_free(&m_pVideoFrame);
  av_frame_free(&m_pAudioFrame);
  av_frame_free(&m_pDeintFrame);
  avfilter_graph_free(&m_pDeintGraph);
  sws_freeContext(m_pSwsCtx);
  swr_free(&m_pSwrCtx);
}

int CFileDecoder::OpenFile(const char* path) {
  const char* name = "CFileDecoder::OpenFile";
  ORV_LOG(LOG_TRACE, "%s.", name);
  if (!path || m_pFormatCtx) return -1;
  // Local files only: a name is never taken as a protocol.
  std::string url = std::string("file:") + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int ret = avformat_open_input(&m_pFormatCtx, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (ret < 0) {
    ORV_LOG(LOG_ERROR, "%s:avformat_open_input() failed! return %d", name, ret);
    return ret;
  }
  ret = avformat_find_stream_info(m_pFormatCtx, nullptr);
  if (ret < 0) {
    ORV_LOG(LOG_ERROR, "%s:av_find_stream_info() failed! return %d", name, ret);
    return ret;
  }

  int index = -1;
  if (OpenCodecContext(&index, AVMEDIA_TYPE_VIDEO) == 0) {
    m_pVideoStream = m_pFormatCtx->streams[index];
    AVCodecContext* ctx = m_pVideoCodecCtx;
    ++m_nValidStreamConut;
    if (ctx->width <= 0 || ctx->height <= 0) {
      ORV_LOG(LOG_ERROR, "%s Video stream contain invalidate width or height.", name);
      return -1;
    }
    m_dVideoTimeBase = av_q2d(m_pVideoStream->time_base) * 10000000.0;
    m_nPictureSize = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, ctx->width, ctx->height, 1);
    m_pVideoFrame = av_frame_alloc();
    if (m_nPictureSize <= 0 || !m_pVideoFrame) {
      ORV_LOG(LOG_ERROR, "%s Could not allocate raw video buffer.", name);
      return -1;
    }
    m_VideoParam.nWidth = ctx->width;
    m_VideoParam.nHeight = ctx->height;
    const double rReal = FrameRateOf(m_pVideoStream->r_frame_rate);
    const double rAvg = FrameRateOf(m_pVideoStream->avg_frame_rate);
    int rate = static_cast<int>(rReal > 0 ? rReal : rAvg);
    m_VideoParam.nFrameRate = rate > 0 ? rate : 25;
    m_VideoParam.nBitrate = ctx->bit_rate > 0 ? static_cast<int32_t>(std::min<int64_t>(ctx->bit_rate, INT32_MAX)) : 500000;
    m_VideoParam.ePicType = PIC_YUV420;
    m_pSwsCtx = sws_getContext(ctx->width, ctx->height, ctx->pix_fmt, ctx->width, ctx->height, AV_PIX_FMT_YUV420P,
                               SWS_LANCZOS, nullptr, nullptr, nullptr);
    ORV_LOG(LOG_TRACE,
            "%s, m_pVideoStream->codec->width = %d, m_pVideoStream->codec->height = %d, "
            "av_q2d(m_pVideoStream->r_frame_rate) = %.2f, av_q2d(m_pVideoStream->avg_frame_rate) = %.2f.",
            name, ctx->width, ctx->height, rReal, rAvg);
  }

  index = -1;
  if (OpenCodecContext(&index, AVMEDIA_TYPE_AUDIO) == 0) {
    m_pAudioStream = m_pFormatCtx->streams[index];
    AVCodecContext* ctx = m_pAudioCodecCtx;
    ++m_nValidStreamConut;
    if (m_dAudioTimeBase == -1.0) m_dAudioTimeBase = av_q2d(m_pAudioStream->time_base) * 10000000.0;
    m_pAudioFrame = av_frame_alloc();
    if (!m_pAudioFrame) return -1;
    m_AudioParam.nChannels = std::min(ctx->ch_layout.nb_channels, 2);
    m_AudioParam.nSamplesPerSec = ctx->sample_rate;
    m_AudioParam.nBitrate = ctx->bit_rate > 0 ? static_cast<int32_t>(std::min<int64_t>(ctx->bit_rate, INT32_MAX)) : 32000;
    // The samples are handed on as interleaved 16-bit, whatever the decoder gives.
    m_AudioParam.wBitsPerSample = 16;
    ORV_LOG(LOG_TRACE, "%s,m_pAudioStream->codec->channels = %d,m_pAudioStream->codec->sample_rate = %d,m_pAudioStream->codec->sample_fmt = %d",
            name, ctx->ch_layout.nb_channels, ctx->sample_rate, static_cast<int>(ctx->sample_fmt));
    if (m_AudioParam.nChannels <= 0 || m_AudioParam.nSamplesPerSec <= 0) {
      // Nothing could be played from it.
      avcodec_free_context(&m_pAudioCodecCtx);
      m_pAudioStream = nullptr;
      m_nAudioStreamIdx = -1;
      --m_nValidStreamConut;
      m_AudioParam = AUDIO_PARAM{32000, 2, 32000, 16};
    }
  }

  if (m_pFormatCtx->pb) m_pFormatCtx->pb->eof_reached = 0;
  m_llStartTime = m_pFormatCtx->start_time != AV_NOPTS_VALUE ? m_pFormatCtx->start_time * 10 : 0;
  m_llDuration = m_pFormatCtx->duration != AV_NOPTS_VALUE ? m_pFormatCtx->duration * 10 : 0;

  m_pDTSProcess = new (std::nothrow) CDTSProcess(m_dVideoTimeBase, m_dAudioTimeBase);
  if (!m_pDTSProcess) {
    ORV_LOG(LOG_ERROR, "%s: New CDTSProcess Failed!", name);
    return -1;
  }
  return 0;
}

int CFileDecoder::OpenCodecContext(int* index, int type) {
  const char* name = "CFileDecoder::OpenCodecContext";
  ORV_LOG(LOG_TRACE, "%s.", name);
  if (!index || !m_pFormatCtx) return -1;
  const AVMediaType mediaType = type == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  int ret = av_find_best_stream(m_pFormatCtx, mediaType, -1, -1, nullptr, 0);
  if (ret < 0) {
    ORV_LOG(LOG_ERROR, "%s: Can not find the stream.", name);
    return ret;
  }
  AVStream* stream = m_pFormatCtx->streams[ret];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    ORV_LOG(LOG_ERROR, "%s: Can not find the decoder.", name);
    return -1;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return AVERROR(ENOMEM);
  ret = avcodec_parameters_to_context(ctx, stream->codecpar);
  if (ret >= 0) {
    ctx->pkt_timebase = stream->time_base;
    ret = avcodec_open2(ctx, codec, nullptr);
  }
  if (ret < 0) {
    ORV_LOG(LOG_TRACE, "%s: Can not open the decoder.", name);
    avcodec_free_context(&ctx);
    return ret;
  }
  *index = stream->index;
  if (mediaType == AVMEDIA_TYPE_VIDEO) {
    m_nVideoStreamIdx = stream->index;
    m_pVideoCodecCtx = ctx;
  } else {
    m_nAudioStreamIdx = stream->index;
    m_pAudioCodecCtx = ctx;
  }
  return 0;
}

void CFileDecoder::GetVideoAudioParam(VIDEO_PARAM* pVideo, AUDIO_PARAM* pAudio) {
  if (m_nValidStreamConut == 0) {
    ORV_LOG(LOG_TRACE, "%s, No valid steam, m_nValidStreamConut == 0", "CFileDecoder::GetVideoAudioParam");
    return;
  }
  if (pVideo) *pVideo = m_VideoParam;
  if (pAudio) *pAudio = m_AudioParam;
}

bool CFileDecoder::IsVideoPacket(const AVPacket* p) const { return m_pVideoStream && p->stream_index == m_nVideoStreamIdx; }
bool CFileDecoder::IsAudioPacket(const AVPacket* p) const { return m_pAudioStream && p->stream_index == m_nAudioStreamIdx; }

int CFileDecoder::GetNextPacket(AVPacket* packet, int* pAudio, int64_t* pTimeStamp) {
  if (!packet || !pAudio || !pTimeStamp || !m_pFormatCtx || !m_pDTSProcess) return -1;
  av_packet_unref(packet);
  int ret = av_read_frame(m_pFormatCtx, packet);
  if (ret != 0) return ret;
  if (IsAudioPacket(packet)) {
    *pAudio = 1;
    m_pDTSProcess->UpdateAudio(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, pTimeStamp);
  } else if (IsVideoPacket(packet)) {
    *pAudio = 0;
    m_pDTSProcess->UpdateVideo(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, pTimeStamp);
  }
  return 0;
}

int CFileDecoder::DecodeFrame(AVPacket* packet, CODEC_FRAME** out) {
  if (!out) return -1;
  *out = static_cast<CODEC_FRAME*>(av_mallocz(sizeof(CODEC_FRAME)));
  if (!*out) return -1;
  std::vector<uint8_t> data;
  int ret = DecodeFrameInto(packet, *out, &data);
  (*out)->pData = nullptr;
  if (ret == 0 && (*out)->uiLength) {
    (*out)->pData = static_cast<BYTE*>(av_malloc((*out)->uiLength));
    if (!(*out)->pData) return -1;
    memcpy((*out)->pData, data.data(), (*out)->uiLength);
  }
  return ret;
}

int CFileDecoder::DecodeFrameInto(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data) {
  if (!packet || !frame || !data) return -1;
  frame->uiLength = 0;
  frame->pData = nullptr;
  int ret = 0;
  if (IsAudioPacket(packet)) {
    frame->nType = CODEC_FRAME_AUDIO;
    ret = DecodeAudioFrame(packet, frame, data);
    if (ret < 0) ORV_LOG(LOG_DETAIL, "%s DecodeAudioFrame fail.", "CFileDecoder::DecodeFrame");
  } else if (IsVideoPacket(packet)) {
    frame->nType = CODEC_FRAME_VIDEO;
    ret = DecodeVideoFrame(packet, frame, data);
    if (ret < 0) ORV_LOG(LOG_DETAIL, "%s DecodeVideoFrame fail.", "CFileDecoder::DecodeFrame");
  }
  if (ret == 0 && frame->uiLength) frame->pData = data->data();
  return ret;
}

int CFileDecoder::DecodeAudioFrame(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data) {
  AVCodecContext* ctx = m_pAudioCodecCtx;
  int ret = avcodec_send_packet(ctx, IsEmptyPacket(packet) ? nullptr : packet);
  if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) return ret;
  const int outChannels = m_AudioParam.nChannels;
  const int frameBytes = outChannels * 2;
  if (data->size() < kAudioBufferSize) data->resize(kAudioBufferSize);
  uint32_t total = 0;
  while ((ret = avcodec_receive_frame(ctx, m_pAudioFrame)) == 0) {
    AVFrame* f = m_pAudioFrame;
    if (f->nb_samples <= 0 || f->sample_rate <= 0 || f->ch_layout.nb_channels <= 0) {
      av_frame_unref(f);
      continue;
    }
    // The converter follows the decoder's format; the output stays that of the stream.
    if (!m_pSwrCtx || f->format != m_nSwrInFormat || f->sample_rate != m_nSwrInRate ||
        f->ch_layout.nb_channels != m_nSwrInLayoutChannels) {
      swr_free(&m_pSwrCtx);
      AVChannelLayout inLayout{}, outLayout{};
      if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, f->ch_layout.nb_channels);
      else
        av_channel_layout_copy(&inLayout, &f->ch_layout);
      av_channel_layout_default(&outLayout, outChannels);
      int r = swr_alloc_set_opts2(&m_pSwrCtx, &outLayout, AV_SAMPLE_FMT_S16, m_AudioParam.nSamplesPerSec, &inLayout,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&inLayout);
      av_channel_layout_uninit(&outLayout);
      if (r < 0 || swr_init(m_pSwrCtx) < 0) {
        swr_free(&m_pSwrCtx);
        av_frame_unref(f);
        return -1;
      }
      m_nSwrInFormat = f->format;
      m_nSwrInRate = f->sample_rate;
      m_nSwrInLayoutChannels = f->ch_layout.nb_channels;
    }
    const int room = static_cast<int>((kAudioBufferSize - total) / frameBytes);
    uint8_t* outPtr = data->data() + total;
    int n = room > 0 ? swr_convert(m_pSwrCtx, &outPtr, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples)
                     : 0;
    av_frame_unref(f);
    if (n > 0) total += static_cast<uint32_t>(n * frameBytes);
  }
  if (total == 0) return 1;
  frame->uiLength = total;
  int64_t rel = 0, diff = 0;
  if (!IsEmptyPacket(packet))
    m_pDTSProcess->UpdateAudio(packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts, &rel, &diff);
  else
    rel = m_pDTSProcess->AudioRelative();
  frame->llTimeStamp = rel;
  frame->llDuration = diff;
  return 0;
}

int CFileDecoder::DecodeVideoFrame(AVPacket* packet, CODEC_FRAME* frame, std::vector<uint8_t>* data) {
  AVCodecContext* ctx = m_pVideoCodecCtx;
  AVPacket* in = IsEmptyPacket(packet) ? nullptr : packet;
  int sent = avcodec_send_packet(ctx, in);
  const bool pending = sent == AVERROR(EAGAIN);  // a picture must come out first
  if (sent < 0 && !pending && sent != AVERROR_EOF) return sent;
  int ret = avcodec_receive_frame(ctx, m_pVideoFrame);
  if (pending && avcodec_send_packet(ctx, in) < 0)
    ORV_LOG(LOG_DETAIL, "%s packet dropped, the decoder is full.", "CFileDecoder::DecodeVideoFrame");
  AVFrame* picture = nullptr;
  if (ret == 0) {
    m_pVideoFrame->pts = m_pVideoFrame->best_effort_timestamp;
    if (!m_pVideoFrame->interlaced_frame) {
      picture = m_pVideoFrame;
    } else if (Deinterlace(m_pVideoFrame)) {
      picture = m_pDeintFrame;
    } else if (!m_pDeintGraph) {
      picture = m_pVideoFrame;  // no deinterlacer: shown as it is
    }
  } else if (ret == AVERROR_EOF && m_pDeintGraph && Deinterlace(nullptr)) {
    picture = m_pDeintFrame;  // the deinterlacer's last picture
  } else if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
    return ret;
  }
  if (!picture) {
    av_frame_unref(m_pVideoFrame);
    return 1;
  }
  if (data->size() < static_cast<size_t>(m_nPictureSize)) data->resize(static_cast<size_t>(m_nPictureSize));
  ret = ConvertPicture(picture, data->data());
  const int64_t pts = picture->pts;
  av_frame_unref(m_pVideoFrame);
  if (m_pDeintFrame) av_frame_unref(m_pDeintFrame);
  if (ret < 0) return ret;
  frame->uiLength = static_cast<uint32_t>(m_nPictureSize);
  int64_t rel = 0, diff = 0;
  m_pDTSProcess->UpdateVideo(pts, &rel, &diff);
  frame->llTimeStamp = rel;
  frame->llDuration = diff;
  return 0;
}

bool CFileDecoder::OpenDeinterlacer(const AVFrame* f) {
  avfilter_graph_free(&m_pDeintGraph);
  m_pDeintSrc = m_pDeintSink = nullptr;
  m_bDeintEnded = false;
  if (!m_pDeintFrame) m_pDeintFrame = av_frame_alloc();
  m_pDeintGraph = avfilter_graph_alloc();
  if (!m_pDeintGraph || !m_pDeintFrame) return false;
  m_pDeintGraph->nb_threads = 1;  // runs on the video thread, like the decoder
  const AVRational tb = m_pVideoStream->time_base;
  char args[256];
  snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", f->width, f->height,
           f->format, tb.num, tb.den > 0 ? tb.den : 1);
  AVFilterContext* yadif = nullptr;
  bool ok = avfilter_graph_create_filter(&m_pDeintSrc, avfilter_get_by_name("buffer"), "in", args, nullptr,
                                         m_pDeintGraph) >= 0 &&
            avfilter_graph_create_filter(&yadif, avfilter_get_by_name("yadif"), "yadif",
                                         "mode=send_frame:parity=auto:deint=all", nullptr, m_pDeintGraph) >= 0 &&
            avfilter_graph_create_filter(&m_pDeintSink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         m_pDeintGraph) >= 0 &&
            avfilter_link(m_pDeintSrc, 0, yadif, 0) >= 0 && avfilter_link(yadif, 0, m_pDeintSink, 0) >= 0 &&
            avfilter_graph_config(m_pDeintGraph, nullptr) >= 0;
  if (!ok) {
    ORV_LOG(LOG_ERROR, "%s deinterlacer not available, pictures stay interlaced.", "CFileDecoder::OpenDeinterlacer");
    avfilter_graph_free(&m_pDeintGraph);
    return false;
  }
  m_nDeintWidth = f->width;
  m_nDeintHeight = f->height;
  m_nDeintFormat = f->format;
  return true;
}

bool CFileDecoder::Deinterlace(AVFrame* f) {
  if (f && (!m_pDeintGraph || m_bDeintEnded || f->width != m_nDeintWidth || f->height != m_nDeintHeight ||
            f->format != m_nDeintFormat)) {
    if (!OpenDeinterlacer(f)) return false;
  }
  if (!m_pDeintGraph) return false;
  if (f) {
    if (av_buffersrc_add_frame_flags(m_pDeintSrc, f, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
  } else if (!m_bDeintEnded) {
    av_buffersrc_add_frame_flags(m_pDeintSrc, nullptr, 0);
    m_bDeintEnded = true;
  }
  return av_buffersink_get_frame(m_pDeintSink, m_pDeintFrame) >= 0;
}

int CFileDecoder::ConvertPicture(AVFrame* f, uint8_t* out) {
  const int W = m_VideoParam.nWidth, H = m_VideoParam.nHeight;
  if (f->width <= 0 || f->height <= 0 || f->format < 0 || !f->data[0]) return AVERROR_INVALIDDATA;
  uint8_t* planes[4] = {};
  int strides[4] = {};
  if (av_image_fill_arrays(planes, strides, out, AV_PIX_FMT_YUV420P, W, H, 1) < 0) return AVERROR(EINVAL);
  if (f->format == AV_PIX_FMT_YUV420P && f->width == W && f->height == H) {
    av_image_copy(planes, strides, const_cast<const uint8_t**>(f->data), f->linesize, AV_PIX_FMT_YUV420P, W, H);
    return 0;
  }
  // A picture of another size or format (the stream changed) is scaled to the stream's size.
  m_pSwsCtx = sws_getCachedContext(m_pSwsCtx, f->width, f->height, static_cast<AVPixelFormat>(f->format), W, H,
                                   AV_PIX_FMT_YUV420P, SWS_LANCZOS, nullptr, nullptr, nullptr);
  if (!m_pSwsCtx) return AVERROR(EINVAL);
  if (sws_scale(m_pSwsCtx, f->data, f->linesize, 0, f->height, planes, strides) != H) return AVERROR(EINVAL);
  return 0;
}
