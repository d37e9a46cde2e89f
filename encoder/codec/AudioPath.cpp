// The audio path: encoder set-up, sample conversion, encoding.
#include "encoder/codec/AudioPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/codec/Log.h"
#include "encoder/codec/PacketMuxer.h"
#include "encoder/common/ModuleLog.h"

extern "C" {
#include <libavutil/opt.h>
}

using codec::StartFailure;

namespace {

constexpr int kOutRate = 44100;
// The log lines name the codec's methods, as they always have.

}  // namespace

int codec::AacProfileFor(int setting, const AVCodec* encoder) {
  if (setting == 0 || setting == FF_PROFILE_AAC_LOW) return FF_PROFILE_AAC_LOW;
  if (!encoder) return -1;
  if (encoder->profiles) {
    for (const AVProfile* p = encoder->profiles; p->profile != FF_PROFILE_UNKNOWN; ++p)
      if (p->profile == setting) return setting;
    return -1;
  }
  // FFmpeg's own encoder lists none; of what it takes, Main (prediction) is left out on purpose:
  // many players refuse it.
  if (strcmp(encoder->name, "aac") == 0 && setting == FF_PROFILE_AAC_LTP) return setting;
  return -1;
}

StartFailure CAudioPath::Open(const AUDIO_PARAM& param) {
  m_Param = param;
  StartFailure failure = OpenEncoder();
  if (failure == StartFailure::kNone) failure = OpenResampler();
  if (failure != StartFailure::kNone) return failure;
  AVCodecContext* c = m_Av.encoder.get();
  m_Av.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, 2, c->frame_size * 64));
  m_Av.frame.reset(av_frame_alloc());
  m_Av.packet.reset(av_packet_alloc());
  if (!m_Av.fifo || !m_Av.frame || !m_Av.packet) return StartFailure::kAudioBuffers;
  AVFrame* f = m_Av.frame.get();
  f->format = c->sample_fmt;
  f->nb_samples = c->frame_size;
  av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
  f->sample_rate = kOutRate;
  if (av_frame_get_buffer(f, 0) < 0) return StartFailure::kAudioBuffers;
  CodecLog().Write(LOG_TRACE, "Init Time: m_dAudioFrameTime = %lld \r\n",
                   static_cast<long long>(int64_t(c->frame_size) * 10000000 / kOutRate));
  m_llNextPts = -1;
  return StartFailure::kNone;
}

StartFailure CAudioPath::OpenEncoder() {
  const CCodecSetting& s = m_Setting;
  const char* encName = s.m_nAudioCodec == 1 ? "libmp3lame" : s.m_nAudioCodec == 2 ? "libfdk_aac" : "libfaac";
  const AVCodec* codec = avcodec_find_encoder_by_name(encName);
  if (!codec && s.m_nAudioCodec != 1) {
    CodecLog().Write(LOG_WARNING, "%s: encoder %s not available, using aac\r\n", kStartFn, encName);
    codec = avcodec_find_encoder_by_name("aac");
  }
  m_pStream = codec ? m_Muxer.AddStream(CPacketMuxer::kAudio) : nullptr;
  if (m_pStream) m_Av.encoder.reset(avcodec_alloc_context3(codec));
  if (!m_pStream || !m_Av.encoder) {
    CodecLog().Write(LOG_ERROR, "%s: AddAudioStream Failed.\r\n", kStartFn);
    return StartFailure::kAudioStream;
  }
  AVCodecContext* c = m_Av.encoder.get();
  c->sample_rate = kOutRate;
  av_channel_layout_default(&c->ch_layout, 2);
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->bit_rate = s.m_nAudioBitrate;
  c->time_base = AVRational{1, kOutRate};
  if (m_Muxer.GlobalHeader()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (s.m_nAudioCodec == 1) {
    c->compression_level = s.m_nAudioQuality;
  } else {
    c->profile = codec::AacProfileFor(s.m_nAudioProfile, codec);
    if (c->profile < 0) {
      CodecLog().Write(LOG_ERROR, "%s: AAC profile %d is not supported by %s.\r\n", kStartFn, s.m_nAudioProfile,
                       codec->name);
      return StartFailure::kAudioProfile;
    }
    av_opt_set_int(c->priv_data, "aac_tns", s.m_nAudioUseTns ? 1 : 0, 0);
  }
  if (avcodec_open2(c, codec, nullptr) < 0) {
    CodecLog().Write(LOG_ERROR, "%s: avcodec_open Failed.\r\n", kStartFn);
    CodecLog().Write(LOG_ERROR, "%s: OpenAudio Failed.\r\n", kStartFn);
    return StartFailure::kAudioOpen;
  }
  if (c->frame_size <= 1) {
    CodecLog().Write(LOG_ERROR, "%s: c->frame_size <= 1 Failed.\r\n", kStartFn);
    return StartFailure::kAudioFrameSize;
  }
  avcodec_parameters_from_context(m_pStream->codecpar, c);
  m_pStream->time_base = c->time_base;
  return StartFailure::kNone;
}

StartFailure CAudioPath::OpenResampler() {
  AVChannelLayout stereo;
  av_channel_layout_default(&stereo, 2);
  SwrContext* swr = nullptr;
  const int ret = swr_alloc_set_opts2(&swr, &stereo, m_Av.encoder->sample_fmt, kOutRate, &stereo, AV_SAMPLE_FMT_S16,
                                      m_Param.nSamplesPerSec, 0, nullptr);
  m_Av.resampler.reset(swr);
  if (ret < 0 || !swr) {
    CodecLog().Write(LOG_ERROR, "Can Not Get Audio Resample Context:[%d -> %d]\r\n", m_Param.nSamplesPerSec, kOutRate);
    return StartFailure::kResampler;
  }
  av_opt_set_int(swr, "filter_size", 16, 0);
  av_opt_set_int(swr, "phase_shift", 10, 0);
  av_opt_set_int(swr, "linear_interp", 0, 0);
  av_opt_set_double(swr, "cutoff", 0.8, 0);
  if (swr_init(swr) < 0) {
    CodecLog().Write(LOG_ERROR, "Can Not Get Audio Resample Context:[%d -> %d]\r\n", m_Param.nSamplesPerSec, kOutRate);
    return StartFailure::kResampler;
  }
  return StartFailure::kNone;
}

void CAudioPath::Close() {
  m_Av = Objects();
  m_pStream = nullptr;
}

int CAudioPath::Convert(const CODEC_FRAME* frame, const int16_t** samples, int* count) {
  const int ch = m_Param.nChannels, bits = m_Param.wBitsPerSample;
  if (ch > 2 || (bits != 8 && bits != 16)) {
    CodecLog().Write(LOG_ERROR, "Convert operation do not support more than 2 channels or more than 16 bit/sample \r\n");
    CodecLog().Write(LOG_ERROR, "Fail to convert 2 channels 16 bit audio data\r\n");
    return -1;
  }
  const int channelMode = m_Setting.m_nChannelMode;
  const double gain = m_Setting.m_dFadeRation;
  const int n = static_cast<int>(frame->uiLength / uint32_t(ch * bits / 8));
  if (m_Samples.size() < size_t(n) * 2) m_Samples.resize(size_t(n) * 2);
  int16_t* d = m_Samples.data();
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      int sc = std::min(c, ch - 1);
      int v;
      if (bits == 16) {
        int16_t s;
        memcpy(&s, frame->pData + (size_t(i) * ch + sc) * 2, 2);
        v = s;
      } else {
        int b = frame->pData[size_t(i) * ch + sc];
        v = b <= 128 ? b * 256 - 32768 : b * 258 + 32512 - 65536;
      }
      d[2 * i + c] = static_cast<int16_t>(v);
    }
    if (channelMode == 1) d[2 * i + 1] = d[2 * i];
    if (channelMode == 2) d[2 * i] = d[2 * i + 1];
    if (gain != 1.0)
      for (int c = 0; c < 2; ++c)
        d[2 * i + c] = static_cast<int16_t>(std::clamp<long>(std::lround(d[2 * i + c] * gain), -32768, 32767));
  }
  *samples = d;
  *count = n;
  return 0;
}

int CAudioPath::Encode(const CODEC_FRAME* frame) {
  const int rate = m_Param.nSamplesPerSec;
  const int bytesPerSample = m_Param.nChannels * std::max(1, m_Param.wBitsPerSample / 8);
  const int64_t duration = bytesPerSample ? int64_t(frame->uiLength / bytesPerSample) * 10000000 / rate : 0;
  int64_t out;
  {
    platform::Locked<platform::Mutex> lock(m_Timeline.lock);
    CTimeline& timeline = m_Timeline.timeline;
    const bool first = timeline.Baseline() == CTimeline::kUnset;
    if (!timeline.Audio(frame->llTimeStamp, duration, &out)) {
      CodecLog().Write(LOG_TRACE, "Skip Audio Frame.\r\n");
      return 0;
    }
    if (first) CodecLog().Write(LOG_TRACE, "Stream Baseline Pts: %lld\n", (long long)timeline.Baseline());
    if (frame->llTimeStamp < timeline.Baseline())
      CodecLog().Write(LOG_TRACE, "AUDIO: pFrame->llTimeStamp < m_llBaseLineTimeStamp!\r\n");
  }
  const int16_t* samples = nullptr;
  int n = 0;
  if (Convert(frame, &samples, &n) != 0) return -1;

  AVCodecContext* c = m_Av.encoder.get();
  SwrContext* swr = m_Av.resampler.get();
  AVAudioFifo* fifo = m_Av.fifo.get();
  // The sample clock of the output: continuous, resynchronised only by more than 100 ms.
  const int64_t expected = av_rescale(out, kOutRate, 10000000);
  const int64_t queued = av_audio_fifo_size(fifo) + swr_get_delay(swr, kOutRate);
  if (m_llNextPts < 0) m_llNextPts = expected;
  const int64_t drift = expected - (m_llNextPts + queued);
  if (drift < -4410) {
    CodecLog().Write(LOG_TRACE, "Discard audio buffer, %lld samples ahead\r\n", (long long)-drift);
    return 0;
  }
  if (drift > 4410) m_llNextPts += drift;

  int maxOut = swr_get_out_samples(swr, n);
  if (maxOut > 0) {
    if (av_audio_fifo_space(fifo) < maxOut && av_audio_fifo_realloc(fifo, av_audio_fifo_size(fifo) + maxOut) < 0)
      return -1;
    // Converted through a frame-sized scratch into the FIFO.
    uint8_t* tmp[2] = {};
    int bps = av_get_bytes_per_sample(c->sample_fmt);
    bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    size_t plane = size_t(maxOut) * bps * (planar ? 1 : 2);
    if (m_Scratch.size() < plane * 2) m_Scratch.resize(plane * 2);
    tmp[0] = m_Scratch.data();
    tmp[1] = m_Scratch.data() + plane;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    int got = swr_convert(swr, tmp, maxOut, in, n);
    if (got <= 0) {
      if (m_Param.nSamplesPerSec != kOutRate) CodecLog().Write(LOG_WARNING, "Audio Resample Failed!\r\n");
    } else {
      av_audio_fifo_write(fifo, reinterpret_cast<void**>(tmp), got);
    }
  }
  AVFrame* f = m_Av.frame.get();
  const int fs = c->frame_size;
  while (av_audio_fifo_size(fifo) >= fs) {
    if (av_frame_make_writable(f) < 0) return -1;
    av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), fs);
    f->nb_samples = fs;
    f->pts = m_llNextPts;
    m_llNextPts += fs;
    if (avcodec_send_frame(c, f) < 0) return -1;
    ReceivePackets();
  }
  return 0;
}

int CAudioPath::ReceivePackets() {
  return m_Muxer.Drain(CPacketMuxer::kAudio, m_Av.encoder.get(), m_Av.packet.get());
}

void CAudioPath::Flush() {
  AVCodecContext* c = m_Av.encoder.get();
  AVAudioFifo* fifo = m_Av.fifo.get();
  if (!c || !avcodec_is_open(c) || !fifo) return;
  AVFrame* f = m_Av.frame.get();
  int rest = av_audio_fifo_size(fifo);
  if (rest > 0 && (c->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) && av_frame_make_writable(f) >= 0) {
    av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), rest);
    f->nb_samples = rest;
    f->pts = m_llNextPts;
    m_llNextPts += rest;
    if (avcodec_send_frame(c, f) == 0) ReceivePackets();
  }
  avcodec_send_frame(c, nullptr);
  ReceivePackets();
}
