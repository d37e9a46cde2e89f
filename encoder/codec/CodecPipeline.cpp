// The encoding and muxing pipeline of CMivLiveCodec: start, video and audio paths, the
// packet queues, the mux thread, stop.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "encoder/codec/MivLiveCodec.h"
#include "encoder/codec/QueuedPacket.h"
#include "encoder/common/ModuleLog.h"
#include "platform/win/funcname.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// Serialises every call into an output stream ("mivsp").
std::mutex& g_ProtocolLock = CMivLiveCodec::m_ProtocolLockRef();
// libOutlet.so, loaded once and kept until the codec library unloads.
void* g_hOutletLib = nullptr;
PFN_CreateOutlets g_pfnLibCreateOutlets = nullptr;

constexpr uint32_t kPacketBuffer = CCirclePkg::kMaxPacket;
constexpr int64_t kFragmentUs = 500000;
constexpr int kMinPictureSide = 16;
constexpr int kMaxPictureSide = 4096;

// Sizes x264 takes for 4:2:0 pictures, within a sane cap.
bool PictureSizeFits(int w, int h) {
  return w >= kMinPictureSide && h >= kMinPictureSide && w <= kMaxPictureSide && h <= kMaxPictureSide &&
         w % 2 == 0 && h % 2 == 0;
}

bool MakeDirs(const std::string& path) {
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    part += path[i];
    if (path[i] == '/' && part.size() > 1) mkdir(part.c_str(), 0755);
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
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

}  // namespace

void CMivLiveCodec::BuildAdjustTable(double s, int offset, uint8_t table[256]) {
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

bool CMivLiveCodec::FitPacketBuffer(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() >= size) return true;
  // Rounded up to 64 KiB: a run grows a buffer a few times at most.
  const size_t grown = std::max<size_t>(kFirstPacketBuffer, (size + 0xFFFF) & ~size_t(0xFFFF));
  try {
    buffer.resize(grown);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CMivLiveCodec::DeinterlacePlane(uint8_t* plane, int linesize, int width, int height, uint8_t* lines) {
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

int CMivLiveCodec::CreateOutletStream() {
  PFN_CreateOutlets create = m_pfnCreateOutlets;
  if (!create) {
    std::lock_guard<std::mutex> lock(g_ProtocolLock);
    if (!g_hOutletLib) {
      std::string error;
      g_hOutletLib = platform::LoadLibraryAbs(m_szFolder + platform::LibraryFileName("Outlet.dll"), &error);
      if (g_hOutletLib)
        g_pfnLibCreateOutlets =
            reinterpret_cast<PFN_CreateOutlets>(platform::GetProcAddress(g_hOutletLib, "CreateOutlets"));
      else
        CodecLog().Write(LOG_ERROR, "%s: load Outlet failed: %s\r\n", ORV_FUNCTION, error.c_str());
    }
    create = g_pfnLibCreateOutlets;
  }
  if (!create || create(&m_pOutlets) != 0 || !m_pOutlets) {
    CodecLog().Write(LOG_ERROR, "CreateOutlets Failed!\r\n");
    m_pOutlets = nullptr;
    return E_OUTOFMEMORY;
  }
  int ret = m_pOutlets->CreateStream(OUTLET_STREAM_ENCODER, &m_nStreamHandle);
  IOutlet* outlet = nullptr;
  if (ret == 0) ret = m_pOutlets->GetStream(m_nStreamHandle, &outlet);
  if (ret != 0 || !outlet) {
    CodecLog().Write(LOG_ERROR, "Create Outlet Failed!\r\n");
    return ret != 0 ? ret : -1;
  }
  std::lock_guard<std::mutex> lock(g_ProtocolLock);
  m_pOutlet = outlet;
  if (m_nLiveRecordType == LIVE_TYPE_LIVE_AND_RECORD) m_pOutlet->SetSavePath(m_szSavePath.c_str());
  return 0;
}

void CMivLiveCodec::DestroyOutletStream() {
  std::lock_guard<std::mutex> lock(g_ProtocolLock);
  if (m_pOutlets && m_nStreamHandle) m_pOutlets->DestroyStream(m_nStreamHandle);
  m_pOutlet = nullptr;
  m_pOutlets = nullptr;
  m_nStreamHandle = 0;
}

int CMivLiveCodec::OutletWrite(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<CMivLiveCodec*>(opaque);
  std::lock_guard<std::mutex> lock(g_ProtocolLock);
  if (!self->m_pOutlet) return 0;
  int put = 0;
  int ret = self->m_pOutlet->Write(size, buf, &put);
  if (ret < 0) return ret;
  return put > 0 ? put : size;
}

std::mutex& CMivLiveCodec::m_ProtocolLockRef() {
  static std::mutex lock;
  return lock;
}

bool CMivLiveCodec::LoadLogo() {
  m_bLogoLoaded = false;
  if (!m_szLogoFile[0]) return false;
  std::string name = m_szLogoFile;
  if (name.find('/') != std::string::npos || name == "..") {
    CodecLog().Write(LOG_ERROR, "%s: Open Logo File Failed\r\n", ORV_FUNCTION);
    return false;
  }
  FILE* f = fopen((m_szFolder + "Res/" + name).c_str(), "rb");
  if (!f) {
    CodecLog().Write(LOG_ERROR, "%s: Open Logo File Failed\r\n", ORV_FUNCTION);
    return false;
  }
  m_Logo = OVERLAY_PICTURE();
  m_Logo.x = m_nLogoX;
  m_Logo.y = m_nLogoY;
  m_Logo.width = m_nLogoWidth;
  m_Logo.height = m_nLogoHeight;
  // Placed (and so checked against the picture) before anything is allocated.
  bool ok = PlaceOverlay(&m_Logo, m_nOutWidth, m_nOutHeight);
  if (!ok) {
    CodecLog().Write(LOG_ERROR, "%s: logo size %dx%d does not fit the picture %dx%d: no logo\r\n", ORV_FUNCTION,
                     m_nLogoWidth, m_nLogoHeight, m_nOutWidth, m_nOutHeight);
  } else {
    m_Logo.Allocate();
    if (fread(m_Logo.yuv.data(), 1, m_Logo.yuv.size(), f) != m_Logo.yuv.size()) {
      CodecLog().Write(LOG_ERROR, "%s: Read logo data failed!\r\n", ORV_FUNCTION);
      ok = false;
    } else if (fread(m_Logo.alpha.data(), 1, m_Logo.alpha.size(), f) != m_Logo.alpha.size()) {
      CodecLog().Write(LOG_ERROR, "%s: Read logo alpha data failed!\r\n", ORV_FUNCTION);
      ok = false;
    }
  }
  fclose(f);
  m_bLogoLoaded = ok;
  return m_bLogoLoaded;
}

int CMivLiveCodec::Start() {
  m_bStop = false;
  m_bHeaderWritten = false;
  m_bWriteFailed = false;
  const bool live = m_nLiveRecordType != LIVE_TYPE_RECORD;
  if (live) {
    int ret = CreateOutletStream();
    if (ret != 0) return ret;
  }
  CodecLog().Write(LOG_TRACE, "%s: Enter: Encode() -> Start().......... \r\n", ORV_FUNCTION);
  if (m_bVideoSet && m_VideoParam.ePicType != PIC_YUV420) {
    CodecLog().Write(LOG_ERROR, "%s: Only Support YUV420 PICTURE TYPE!\r\n", ORV_FUNCTION);
    return -1;
  }

  // Live types always mux FLV.
  const char* ext = (!live && m_nStreamFormat == 1) ? "mp4" : "flv";
  char name[1024];
  if (live) {
    snprintf(name, sizeof(name), "%s_%u.%s", "mivsp://mivlive_codec", static_cast<unsigned>(m_nStreamHandle), ext);
  } else {
    std::string folder = platform::Utf16ToUtf8(m_szSavePath);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!MakeDirs(folder)) {
      CodecLog().Write(LOG_ERROR, "%s: save folder [%s] missing\r\n", ORV_FUNCTION, folder.c_str());
      return -1;
    }
    SYSTEMTIME st;
    platform::GetLocalTime(&st);
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "%.4d-%.2d-%.2d-%.2d-%.2d-%.2d", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    snprintf(name, sizeof(name), "%s%s.%s", folder.c_str(), stamp, ext);
    // A recording never overwrites an existing file.
    for (int n = 1; FileExists(name) && n < 1000; ++n)
      snprintf(name, sizeof(name), "%s%s-%d.%s", folder.c_str(), stamp, n, ext);
    if (FileExists(name)) return -1;
  }
  m_szOutput = name;

  if (avformat_alloc_output_context2(&m_pFormat, nullptr, live ? "flv" : nullptr, name) < 0 || !m_pFormat) {
    CodecLog().Write(LOG_ERROR, "%s: av_alloc_format_context Failed.\r\n", ORV_FUNCTION);
    return -1;
  }
  const bool globalHeader = m_pFormat->oformat->flags & AVFMT_GLOBALHEADER;

  if (m_bVideoSet) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
      CodecLog().Write(LOG_ERROR, "%s: avcodec_find_encoder_by_name Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    m_nOutWidth = m_bRescale && m_nResWidth > 0 ? m_nResWidth : m_VideoParam.nWidth;
    m_nOutHeight = m_bRescale && m_nResHeight > 0 ? m_nResHeight : m_VideoParam.nHeight;
    if (!PictureSizeFits(m_VideoParam.nWidth, m_VideoParam.nHeight) || !PictureSizeFits(m_nOutWidth, m_nOutHeight)) {
      CodecLog().Write(LOG_ERROR, "%s: picture size %dx%d -> %dx%d refused (even sizes from %d to %d only)\r\n",
                       ORV_FUNCTION, m_VideoParam.nWidth, m_VideoParam.nHeight, m_nOutWidth, m_nOutHeight,
                       kMinPictureSide, kMaxPictureSide);
      return -1;
    }
    const int fps = std::max(1, m_VideoParam.nFrameRate);
    // The bit rates of the settings take the place of the input format's (a raw picture's).
    m_VideoParam.nBitrate = m_nVideoBitrate;
    m_VideoParam.nMaxBitrate = std::max(m_nVideoMaxBitrate, m_nVideoBitrate);
    // Rate limits that the option string sets are the ones x264 uses: the context carries the
    // same, or the encoder is asked to change them once it runs.
    int64_t maxRate = m_VideoParam.nMaxBitrate, bufferSize = m_VideoParam.nMaxBitrate, kbit = 0;
    if (X264OptionKbit(m_szX264Opts, "vbv-maxrate", &kbit)) maxRate = kbit * 1000;
    if (X264OptionKbit(m_szX264Opts, "vbv-bufsize", &kbit)) bufferSize = kbit * 1000;
    m_pVideoStream = avformat_new_stream(m_pFormat, nullptr);
    if (!m_pVideoStream) {
      CodecLog().Write(LOG_ERROR, "%s: AddVideoStream Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    // A fresh encoder context with every setting; tried twice, each time from scratch.
    auto configure = [&]() -> AVCodecContext* {
      AVCodecContext* c = avcodec_alloc_context3(codec);
      if (!c) return nullptr;
      c->width = m_nOutWidth;
      c->height = m_nOutHeight;
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->time_base = AVRational{1, fps};
      c->framerate = AVRational{fps, 1};
      c->bit_rate = m_VideoParam.nBitrate;
      c->rc_max_rate = maxRate;
      c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bufferSize, INT32_MAX));
      if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      const struct {
        const char* key;
        const char* value;
      } opts[] = {{"preset", m_szX264Preset}, {"profile", m_szX264Profile}, {"tune", m_szX264Tune},
                  {"x264opts", m_szX264Opts}};
      for (const auto& o : opts) {
        if (!o.value[0]) continue;
        av_opt_set(c->priv_data, o.key, o.value, 0);
        CodecLog().Write(LOG_TRACE, "%s: Use x264 param: %s = %s\r\n", ORV_FUNCTION, o.key, o.value);
      }
      return c;
    };
    for (int attempt = 1; attempt <= 2 && !m_pVideoCodec; ++attempt) {
      AVCodecContext* c = configure();
      if (!c) {
        CodecLog().Write(LOG_ERROR, "%s: AddVideoStream Failed.\r\n", ORV_FUNCTION);
        return -1;
      }
      int ret = avcodec_open2(c, codec, nullptr);
      if (ret >= 0) {
        m_pVideoCodec = c;
        break;
      }
      avcodec_free_context(&c);
      CodecLog().Write(LOG_ERROR, attempt == 1 ? "%s: avcodec_open Failed 1 Time.\r\n" : "%s: avcodec_open Failed 2 Times.\r\n",
                       ORV_FUNCTION);
      if (attempt == 2) {
        CodecLog().Write(LOG_ERROR, "%s: x264 refused the settings (preset [%s], profile [%s], tune [%s], options [%s]): %d\r\n",
                         ORV_FUNCTION, m_szX264Preset, m_szX264Profile, m_szX264Tune, m_szX264Opts, ret);
        CodecLog().Write(LOG_ERROR, "%s: OpenVideo Failed.\r\n", ORV_FUNCTION);
        return -1;
      }
    }
    AVCodecContext* c = m_pVideoCodec;
    avcodec_parameters_from_context(m_pVideoStream->codecpar, c);
    m_pVideoStream->time_base = c->time_base;
    m_pVideoStream->avg_frame_rate = c->framerate;
    m_pPicture = av_frame_alloc();
    m_pInput = av_frame_alloc();
    m_pVideoPkt = av_packet_alloc();
    if (!m_pPicture || !m_pInput || !m_pVideoPkt) return -1;
    m_pPicture->format = AV_PIX_FMT_YUV420P;
    m_pPicture->width = m_nOutWidth;
    m_pPicture->height = m_nOutHeight;
    if (av_frame_get_buffer(m_pPicture, 0) < 0) {
      CodecLog().Write(LOG_ERROR, "%s: AllocPicture Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    if (m_nOutWidth != m_VideoParam.nWidth || m_nOutHeight != m_VideoParam.nHeight) {
      m_pSws = sws_getContext(m_VideoParam.nWidth, m_VideoParam.nHeight, AV_PIX_FMT_YUV420P, m_nOutWidth,
                              m_nOutHeight, AV_PIX_FMT_YUV420P, m_nRescaleMethod ? m_nRescaleMethod : SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
      if (!m_pSws) return -1;
    }
    m_DeintLines.resize(2 * size_t(std::max(m_VideoParam.nWidth, m_nOutWidth)));
    BuildAdjustTable(m_dContrastAdjust, m_nLumiAdjust, m_LumaTable);
    BuildAdjustTable(m_dSaturateAdjust, 0, m_ChromaTable);
    if (m_bAdjust) {
      m_pAdjusted = av_frame_alloc();
      if (!m_pAdjusted) return -1;
      m_pAdjusted->format = AV_PIX_FMT_YUV420P;
      m_pAdjusted->width = m_nOutWidth;
      m_pAdjusted->height = m_nOutHeight;
      if (av_frame_get_buffer(m_pAdjusted, 0) < 0) return -1;
    }
    LoadLogo();
    if (m_bAdvOn) m_Adv.Load(m_szFolder + "Adv/", m_nOutWidth, m_nOutHeight);
  }

  if (m_bAudioSet) {
    const char* encName = m_nAudioCodec == 1 ? "libmp3lame" : m_nAudioCodec == 2 ? "libfdk_aac" : "libfaac";
    const AVCodec* codec = avcodec_find_encoder_by_name(encName);
    if (!codec && m_nAudioCodec != 1) {
      CodecLog().Write(LOG_WARNING, "%s: encoder %s not available, using aac\r\n", ORV_FUNCTION, encName);
      codec = avcodec_find_encoder_by_name("aac");
    }
    m_pAudioStream = codec ? avformat_new_stream(m_pFormat, nullptr) : nullptr;
    m_pAudioCodec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!m_pAudioStream || !m_pAudioCodec) {
      CodecLog().Write(LOG_ERROR, "%s: AddAudioStream Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    AVCodecContext* c = m_pAudioCodec;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = m_nAudioBitrate;
    c->time_base = AVRational{1, 44100};
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (m_nAudioCodec == 1) {
      c->compression_level = m_nAudioQuality;
    } else {
      c->profile = m_nAudioProfile;
      av_opt_set_int(c->priv_data, "aac_tns", m_nAudioUseTns ? 1 : 0, 0);
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
      CodecLog().Write(LOG_ERROR, "%s: avcodec_open Failed.\r\n", ORV_FUNCTION);
      CodecLog().Write(LOG_ERROR, "%s: OpenAudio Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    if (c->frame_size <= 1) {
      CodecLog().Write(LOG_ERROR, "%s: c->frame_size <= 1 Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
    avcodec_parameters_from_context(m_pAudioStream->codecpar, c);
    m_pAudioStream->time_base = c->time_base;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    if (swr_alloc_set_opts2(&m_pSwr, &stereo, c->sample_fmt, 44100, &stereo, AV_SAMPLE_FMT_S16,
                            m_AudioParam.nSamplesPerSec, 0, nullptr) < 0 ||
        !m_pSwr) {
      CodecLog().Write(LOG_ERROR, "Can Not Get Audio Resample Context:[%d -> %d]\r\n", m_AudioParam.nSamplesPerSec, 44100);
      return -1;
    }
    av_opt_set_int(m_pSwr, "filter_size", 16, 0);
    av_opt_set_int(m_pSwr, "phase_shift", 10, 0);
    av_opt_set_int(m_pSwr, "linear_interp", 0, 0);
    av_opt_set_double(m_pSwr, "cutoff", 0.8, 0);
    if (swr_init(m_pSwr) < 0) {
      CodecLog().Write(LOG_ERROR, "Can Not Get Audio Resample Context:[%d -> %d]\r\n", m_AudioParam.nSamplesPerSec, 44100);
      return -1;
    }
    m_pFifo = av_audio_fifo_alloc(c->sample_fmt, 2, c->frame_size * 64);
    m_pAudioFrame = av_frame_alloc();
    m_pAudioPkt = av_packet_alloc();
    if (!m_pFifo || !m_pAudioFrame || !m_pAudioPkt) return -1;
    m_pAudioFrame->format = c->sample_fmt;
    m_pAudioFrame->nb_samples = c->frame_size;
    av_channel_layout_copy(&m_pAudioFrame->ch_layout, &c->ch_layout);
    m_pAudioFrame->sample_rate = 44100;
    if (av_frame_get_buffer(m_pAudioFrame, 0) < 0) return -1;
    CodecLog().Write(LOG_TRACE, "Init Time: m_dAudioFrameTime = %lld \r\n",
                     static_cast<long long>(int64_t(c->frame_size) * 10000000 / 44100));
  }

  if (!(m_pFormat->oformat->flags & AVFMT_NOFILE)) {
    if (live) {
      uint8_t* buffer = static_cast<uint8_t*>(av_malloc(65536));
      m_pOutletIO = buffer ? avio_alloc_context(buffer, 65536, 1, this, nullptr, OutletWrite, nullptr) : nullptr;
      if (!m_pOutletIO) {
        av_free(buffer);
        return -1;
      }
      m_pOutletIO->seekable = 0;
      m_pFormat->pb = m_pOutletIO;
      std::lock_guard<std::mutex> lock(g_ProtocolLock);
      if (!m_pOutlet || m_pOutlet->Open(name) < 0) {
        CodecLog().Write(LOG_ERROR, "%s: url_fopen Failed.\r\n", ORV_FUNCTION);
        return -1;
      }
    } else if (avio_open(&m_pFormat->pb, name, AVIO_FLAG_WRITE) < 0) {
      CodecLog().Write(LOG_ERROR, "%s: url_fopen Failed.\r\n", ORV_FUNCTION);
      return -1;
    }
  }

  const bool delayed = live && m_nEncodeDelayTime >= 1;
  const uint32_t vsize = delayed ? uint32_t(m_nEncodeDelayTime + 200) * 393216u : 11416576u;
  const uint32_t asize = delayed ? uint32_t(m_nEncodeDelayTime + 200) * 32768u : 11416576u;
  CodecLog().Write(LOG_TRACE, delayed ? "%s, EncodeDelayBuffer, nVideoMaxPkg = %u, nAudioMaxPkg = %u.\r\n"
                               : "%s, NormalEncodeBuffer, nVideoMaxPkg = %u, nAudioMaxPkg = %u.\r\n",
                   ORV_FUNCTION, vsize, asize);
  m_pQueue[0].reset(new (std::nothrow) CCirclePkg(vsize));
  m_pQueue[1].reset(new (std::nothrow) CCirclePkg(asize));
  // A queue whose ring could not be allocated has no free space.
  if (!m_pQueue[0] || !m_pQueue[1] || !m_pQueue[0]->GetFreeSize() || !m_pQueue[1]->GetFreeSize()) {
    CodecLog().Write(LOG_ERROR, "%s: CCirclePkg Failed.\r\n", ORV_FUNCTION);
    return -1;
  }
  m_pQueue[0]->SetOverflowMode(CCirclePkg::OVERFLOW_REFUSE);
  m_pQueue[1]->SetOverflowMode(CCirclePkg::OVERFLOW_REFUSE);

  m_pFormat->max_interleave_delta = kMaxLagMs * 1000;
  // Every packet goes through to the file or the stream at once: a killed recording keeps
  // all but the tag being written.
  m_pFormat->flush_packets = 1;
  AVDictionary* muxOptions = nullptr;
  if (!strcmp(m_pFormat->oformat->name, "mp4")) {
    // Fragmented at key frames and at least twice a second: a killed recording stays a
    // readable MP4 up to its last fragment.
    av_dict_set(&muxOptions, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    av_dict_set_int(&muxOptions, "frag_duration", kFragmentUs, 0);
  }
  int ret = avformat_write_header(m_pFormat, &muxOptions);
  av_dict_free(&muxOptions);
  if (ret < 0) {
    CodecLog().Write(LOG_ERROR, "%s: av_write_header Failed, nRet = %d\r\n", ORV_FUNCTION, ret);
    return -1;
  }
  m_bHeaderWritten = true;
  if (m_pFormat->pb) avio_flush(m_pFormat->pb);

  {
    std::lock_guard<std::mutex> lock(m_TimeLock);
    m_Timeline.Reset();
  }
  m_llNextAudioPts = -1;
  m_llLastPicturePts = -1;
  m_llLastVideoDts = m_llLastAudioDts = INT64_MIN;
  m_llWritten[0] = m_llWritten[1] = INT64_MIN;
  m_nWrittenPackets[0] = m_nWrittenPackets[1] = 0;
  m_nHalfCounter = 0;
  for (auto& s : m_Stats) s = Stats();
  try {
    m_MuxThread = std::thread(&CMivLiveCodec::MuxThread, this);
  } catch (...) {
    CodecLog().Write(LOG_ERROR, "%s: m_oMuxThread Start Failed.\r\n", ORV_FUNCTION);
    return -1;
  }
  return 0;
}

AVFrame* CMivLiveCodec::ConvertVideo(const CODEC_FRAME* frame) {
  const int w = m_VideoParam.nWidth, h = m_VideoParam.nHeight;
  const size_t need = size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
  if (frame->uiLength < need) {
    CodecLog().Write(LOG_ERROR, "Convert video format failed!\n");
    return nullptr;
  }
  const bool deint = m_bDeinterlaced && !(frame->dwFlags & CODEC_FRAME_NO_DEINTERLACE);
  uint8_t* src[4] = {};
  int srcLines[4] = {};
  if (m_pSws) {
    const uint8_t* in = frame->pData;
    if (deint) {
      // Deinterlaced in a copy: the caller's picture is never changed.
      if (m_InputCopy.size() < need) m_InputCopy.resize(need);
      memcpy(m_InputCopy.data(), frame->pData, need);
      av_image_fill_arrays(src, srcLines, m_InputCopy.data(), AV_PIX_FMT_YUV420P, w, h, 1);
      for (int p = 0; p < 3; ++p)
        DeinterlacePlane(src[p], srcLines[p], p ? w / 2 : w, p ? h / 2 : h, m_DeintLines.data());
      in = m_InputCopy.data();
    }
    av_image_fill_arrays(src, srcLines, in, AV_PIX_FMT_YUV420P, w, h, 1);
    if (av_frame_make_writable(m_pPicture) < 0 ||
        sws_scale(m_pSws, src, srcLines, 0, h, m_pPicture->data, m_pPicture->linesize) <= 0) {
      CodecLog().Write(LOG_ERROR, "Convert video format failed!\n");
      return nullptr;
    }
    return m_pPicture;
  }
  // Overlays draw on the encoder's picture (on the adjusted one when adjustment is on).
  const bool drawnOn = !(m_bAdjust && m_pAdjusted) && ((m_bLogo && m_bLogoLoaded) || m_bAdvOn);
  if (!deint && !drawnOn && m_pInput) {
    // Nothing changes the picture: the encoder reads the caller's as it is (x264 copies it
    // into its own frames before Encode returns).
    if (!m_pInputBuf || m_pInputBuf->data != frame->pData || m_pInputBuf->size < need) {
      av_frame_unref(m_pInput);
      av_buffer_unref(&m_pInputBuf);
      m_pInputBuf = av_buffer_create(frame->pData, need, KeepCallerMemory, nullptr, 0);
      if (!m_pInputBuf) return nullptr;
    }
    av_frame_unref(m_pInput);
    m_pInput->buf[0] = av_buffer_ref(m_pInputBuf);
    if (!m_pInput->buf[0]) return nullptr;
    m_pInput->format = AV_PIX_FMT_YUV420P;
    m_pInput->width = w;
    m_pInput->height = h;
    av_image_fill_arrays(m_pInput->data, m_pInput->linesize, frame->pData, AV_PIX_FMT_YUV420P, w, h, 1);
    return m_pInput;
  }
  if (av_frame_make_writable(m_pPicture) < 0) return nullptr;
  av_image_fill_arrays(src, srcLines, frame->pData, AV_PIX_FMT_YUV420P, w, h, 1);
  av_image_copy(m_pPicture->data, m_pPicture->linesize, const_cast<const uint8_t**>(src), srcLines,
                AV_PIX_FMT_YUV420P, w, h);
  if (deint)
    for (int p = 0; p < 3; ++p)
      DeinterlacePlane(m_pPicture->data[p], m_pPicture->linesize[p], p ? w / 2 : w, p ? h / 2 : h,
                       m_DeintLines.data());
  return m_pPicture;
}

int CMivLiveCodec::EncodeVideo(const CODEC_FRAME* frame) {
  const int fps = std::max(1, m_VideoParam.nFrameRate);
  int64_t out;
  {
    std::lock_guard<std::mutex> lock(m_TimeLock);
    const bool first = m_Timeline.Baseline() == CTimeline::kUnset;
    out = m_Timeline.Video(frame->llTimeStamp, fps);
    if (first) CodecLog().Write(LOG_TRACE, "Stream Baseline Pts: %lld\n", (long long)m_Timeline.Baseline());
  }
  CodecLog().Write(LOG_DETAIL, "Video time %lld -> %lld\r\n", (long long)frame->llTimeStamp, (long long)out);
  AVFrame* const converted = ConvertVideo(frame);
  if (!converted) return -1;
  AVFrame* pic = converted;
  if (m_bAdjust && m_pAdjusted) {
    if (av_frame_make_writable(m_pAdjusted) < 0) return -1;
    for (int p = 0; p < 3; ++p) {
      const uint8_t* table = p ? m_ChromaTable : m_LumaTable;
      int pw = p ? m_nOutWidth / 2 : m_nOutWidth, ph = p ? m_nOutHeight / 2 : m_nOutHeight;
      for (int y = 0; y < ph; ++y) {
        const uint8_t* s = converted->data[p] + size_t(y) * converted->linesize[p];
        uint8_t* d = m_pAdjusted->data[p] + size_t(y) * m_pAdjusted->linesize[p];
        for (int x = 0; x < pw; ++x) d[x] = table[s[x]];
      }
    }
    pic = m_pAdjusted;
  }
  YUV_PLANES planes{{pic->data[0], pic->data[1], pic->data[2]},
                    {pic->linesize[0], pic->linesize[1], pic->linesize[2]},
                    m_nOutWidth,
                    m_nOutHeight};
  if (m_bLogo && m_bLogoLoaded) BlendOverlay(planes, m_Logo, kLogoWeight);
  if (m_bAdvOn) m_Adv.Draw(planes);

  int64_t pts = static_cast<int64_t>(std::llround(double(out) * fps / 10000000.0));
  if (pts <= m_llLastPicturePts) pts = m_llLastPicturePts + 1;
  m_llLastPicturePts = pts;
  pic->pts = pts;
  int ret = avcodec_send_frame(m_pVideoCodec, pic);
  if (pic == m_pInput) av_frame_unref(m_pInput);
  if (m_pInputBuf && av_buffer_get_ref_count(m_pInputBuf) > 1) {
    // The encoder kept the caller's picture past the call: copy from now on.
    CodecLog().Write(LOG_ERROR, "%s: the encoder keeps its input pictures: copying them\r\n", ORV_FUNCTION);
    av_frame_free(&m_pInput);
    av_buffer_unref(&m_pInputBuf);
  }
  if (ret < 0) {
    CodecLog().Write(LOG_ERROR, "%s: avcodec_send_frame %d\r\n", ORV_FUNCTION, ret);
    return -1;
  }
  ReceiveVideoPackets();
  return 0;
}

int CMivLiveCodec::ReceiveVideoPackets() {
  int got = 0;
  while (avcodec_receive_packet(m_pVideoCodec, m_pVideoPkt) == 0) {
    ++got;
    av_packet_rescale_ts(m_pVideoPkt, m_pVideoCodec->time_base, m_pVideoStream->time_base);
    PutPacket(0, m_pVideoPkt);
    av_packet_unref(m_pVideoPkt);
  }
  return got;
}

int CMivLiveCodec::ConvertAudio(const CODEC_FRAME* frame, const int16_t** samples, int* count) {
  const int ch = m_AudioParam.nChannels, bits = m_AudioParam.wBitsPerSample;
  if (ch > 2 || (bits != 8 && bits != 16)) {
    CodecLog().Write(LOG_ERROR, "Convert operation do not support more than 2 channels or more than 16 bit/sample \r\n");
    CodecLog().Write(LOG_ERROR, "Fail to convert 2 channels 16 bit audio data\r\n");
    return -1;
  }
  const int n = static_cast<int>(frame->uiLength / uint32_t(ch * bits / 8));
  if (m_AudioBuf.size() < size_t(n) * 2) m_AudioBuf.resize(size_t(n) * 2);
  int16_t* d = m_AudioBuf.data();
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
    if (m_nChannelMode == 1) d[2 * i + 1] = d[2 * i];
    if (m_nChannelMode == 2) d[2 * i] = d[2 * i + 1];
    if (m_dFadeRation != 1.0)
      for (int c = 0; c < 2; ++c)
        d[2 * i + c] = static_cast<int16_t>(std::clamp<long>(std::lround(d[2 * i + c] * m_dFadeRation), -32768, 32767));
  }
  *samples = d;
  *count = n;
  return 0;
}

int CMivLiveCodec::EncodeAudio(const CODEC_FRAME* frame) {
  const int rate = m_AudioParam.nSamplesPerSec;
  const int bytesPerSample = m_AudioParam.nChannels * std::max(1, m_AudioParam.wBitsPerSample / 8);
  const int64_t duration = bytesPerSample ? int64_t(frame->uiLength / bytesPerSample) * 10000000 / rate : 0;
  int64_t out;
  {
    std::lock_guard<std::mutex> lock(m_TimeLock);
    const bool first = m_Timeline.Baseline() == CTimeline::kUnset;
    if (!m_Timeline.Audio(frame->llTimeStamp, duration, &out)) {
      CodecLog().Write(LOG_TRACE, "Skip Audio Frame.\r\n");
      return 0;
    }
    if (first) CodecLog().Write(LOG_TRACE, "Stream Baseline Pts: %lld\n", (long long)m_Timeline.Baseline());
    if (frame->llTimeStamp < m_Timeline.Baseline())
      CodecLog().Write(LOG_TRACE, "AUDIO: pFrame->llTimeStamp < m_llBaseLineTimeStamp!\r\n");
  }
  const int16_t* samples = nullptr;
  int n = 0;
  if (ConvertAudio(frame, &samples, &n) != 0) return -1;

  // The sample clock of the output: continuous, resynchronised only by more than 100 ms.
  const int64_t expected = av_rescale(out, 44100, 10000000);
  const int64_t queued = av_audio_fifo_size(m_pFifo) + swr_get_delay(m_pSwr, 44100);
  if (m_llNextAudioPts < 0) m_llNextAudioPts = expected;
  const int64_t drift = expected - (m_llNextAudioPts + queued);
  if (drift < -4410) {
    CodecLog().Write(LOG_TRACE, "Discard audio buffer, %lld samples ahead\r\n", (long long)-drift);
    return 0;
  }
  if (drift > 4410) m_llNextAudioPts += drift;

  int maxOut = swr_get_out_samples(m_pSwr, n);
  if (maxOut > 0) {
    if (av_audio_fifo_space(m_pFifo) < maxOut &&
        av_audio_fifo_realloc(m_pFifo, av_audio_fifo_size(m_pFifo) + maxOut) < 0)
      return -1;
    uint8_t* tmp[2] = {};
    // Convert straight into the FIFO's free room through a frame-sized scratch.
    static thread_local std::vector<uint8_t> scratch;
    int bps = av_get_bytes_per_sample(m_pAudioCodec->sample_fmt);
    bool planar = av_sample_fmt_is_planar(m_pAudioCodec->sample_fmt);
    size_t plane = size_t(maxOut) * bps * (planar ? 1 : 2);
    if (scratch.size() < plane * 2) scratch.resize(plane * 2);
    tmp[0] = scratch.data();
    tmp[1] = scratch.data() + plane;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    int got = swr_convert(m_pSwr, tmp, maxOut, in, n);
    if (got <= 0) {
      if (m_AudioParam.nSamplesPerSec != 44100) CodecLog().Write(LOG_WARNING, "Audio Resample Failed!\r\n");
    } else {
      av_audio_fifo_write(m_pFifo, reinterpret_cast<void**>(tmp), got);
    }
  }
  const int fs = m_pAudioCodec->frame_size;
  while (av_audio_fifo_size(m_pFifo) >= fs) {
    if (av_frame_make_writable(m_pAudioFrame) < 0) return -1;
    av_audio_fifo_read(m_pFifo, reinterpret_cast<void**>(m_pAudioFrame->data), fs);
    m_pAudioFrame->nb_samples = fs;
    m_pAudioFrame->pts = m_llNextAudioPts;
    m_llNextAudioPts += fs;
    if (avcodec_send_frame(m_pAudioCodec, m_pAudioFrame) < 0) return -1;
    ReceiveAudioPackets();
  }
  return 0;
}

int CMivLiveCodec::ReceiveAudioPackets() {
  int got = 0;
  while (avcodec_receive_packet(m_pAudioCodec, m_pAudioPkt) == 0) {
    ++got;
    av_packet_rescale_ts(m_pAudioPkt, m_pAudioCodec->time_base, m_pAudioStream->time_base);
    PutPacket(1, m_pAudioPkt);
    av_packet_unref(m_pAudioPkt);
  }
  return got;
}

void CMivLiveCodec::UpdateStats(int kind, const AVPacket* pkt) {
  Stats& s = m_Stats[kind];
  AVStream* st = kind == 0 ? m_pVideoStream : m_pAudioStream;
  int64_t ms = av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000});
  if (s.count == 0) {
    s.firstMs = ms;
    s.bytes = 0;
  } else {
    s.bytes += pkt->size;
  }
  if (++s.count < 50) return;
  double span = double(ms - s.firstMs);
  if (span > 0) {
    if (kind == 0) {
      m_fVideoFrameRate = float(49 * 1000 / span);
      m_fVideoBitRate = float(s.bytes * 8000 / span);
      CodecLog().Write(LOG_TRACE, "Video Frame Rate:%4.2f, Video Bit Rate:%4.2f bps\r\n", double(m_fVideoFrameRate),
                       double(m_fVideoBitRate));
    } else {
      m_fAudioBitRate = float(s.bytes * 8000 / span);
      CodecLog().Write(LOG_TRACE, "Audio Bit Rate:%4.2f bps\r\n", double(m_fAudioBitRate));
    }
  }
  s.count = 0;
}

int CMivLiveCodec::PutPacket(int kind, AVPacket* pkt) {
  AVStream* st = kind == 0 ? m_pVideoStream : m_pAudioStream;
  int64_t& last = kind == 0 ? m_llLastVideoDts : m_llLastAudioDts;
  if (pkt->dts == AV_NOPTS_VALUE) pkt->dts = pkt->pts;
  if (last != INT64_MIN && pkt->dts <= last) {
    if (kind == 0)
      CodecLog().Write(LOG_TRACE, "pkt.pts <= m_lastVideoPts pkt.pts=%lld, m_lastVideoPTS=%lld\n", (long long)pkt->dts,
                       (long long)last);
    else
      CodecLog().Write(LOG_TRACE, "pkt.pts = m_lastAudioPTS + 1 = %lld\r\n", (long long)(last + 1));
    pkt->dts = last + 1;
  }
  if (pkt->pts == AV_NOPTS_VALUE || pkt->pts < pkt->dts) pkt->pts = pkt->dts;
  last = pkt->dts;
  UpdateStats(kind, pkt);

  QUEUED_PACKET q{pkt->pts, pkt->dts, pkt->duration, av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000}),
                  NowMs(), pkt->flags, pkt->size};
  const uint32_t total = sizeof(q) + uint32_t(pkt->size);
  std::lock_guard<std::mutex> lock(m_QueueLock[kind]);
  CCirclePkg* queue = m_pQueue[kind].get();
  if (total > kPacketBuffer || queue->GetFreeSize() < uint32_t(pkt->size) + 92 ||
      !FitPacketBuffer(m_PutBuffer[kind], total)) {
    CodecLog().Write(LOG_WARNING, kind == 0 ? "%s video circle buffer overflow \r\n" : "%s audio circle buffer overflow \r\n",
                     ORV_FUNCTION);
    CodecLog().Write(LOG_WARNING, "Igore One Packet!Total Igored: %u\r\n", ++m_nDropped);
    return -1;
  }
  uint8_t* buf = m_PutBuffer[kind].data();
  memcpy(buf, &q, sizeof(q));
  memcpy(buf + sizeof(q), pkt->data, pkt->size);
  queue->Put(buf, total);
  m_MuxWake.notify_one();
  return 0;
}
