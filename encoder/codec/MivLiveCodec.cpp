#include "encoder/codec/MivLiveCodec.h"

#include <algorithm>
#include <new>

#include "encoder/common/ModuleLog.h"
#include "platform/win/funcname.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

CModuleLog& CodecLog() {
  static CModuleLog log("MivLiveCodec.log");
  return log;
}

CModuleLog& TimestampLog() {
  static CModuleLog log("MivLiveCodecTimestamp.log");
  return log;
}

CMivLiveCodec::CMivLiveCodec(const std::string& folder)
    : m_szFolder(folder.empty() ? platform::ThisModuleFolder() : folder) {
  if (m_szFolder.back() != '/') m_szFolder += '/';
  m_szSavePath = platform::Utf8ToUtf16(m_szFolder + "Record/");
  Load(m_szFolder + kCodecSettingFile, &CodecLog());
  av_log_set_level(m_nX264LogLevel);
}

CMivLiveCodec::~CMivLiveCodec() { Stop(); }

int CMivLiveCodec::Encode(CODEC_FRAME* frame) {
  if (!frame || !frame->pData || frame->uiLength == 0) {
    CodecLog().Write(LOG_ERROR, "!pFrame || !pFrame->pData || pFrame->uiLength == 0\n");
    return -1;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
    if (!m_bStarted) {
      if (m_bPause) return 0;
      if (m_bStartFailed) {
        CodecLog().Write(LOG_ERROR, "Start Codec Failed,not Encode!\n");
        return -1;
      }
      if (!m_bVideoSet && !m_bAudioSet) {
        CodecLog().Write(LOG_ERROR, " Video And Audio Not Set! Start() will not run!\r\n");
        return -1;
      }
      int ret = Start();
      if (ret != 0) {
        CodecLog().Write(LOG_ERROR, "%s: Start Failed.\r\n", ORV_FUNCTION);
        Uninit();
        m_bStartFailed = true;
        return ret;
      }
      m_bStarted = true;
    }
  }
  std::shared_lock<std::shared_mutex> run(m_RunLock);
  if (!m_bStarted) return 0;
  if (m_bWriteFailed) return MIVLIVECODEC_E_OUTPUT;
  TimestampLog().Write(LOG_TRACE, "%s frame: llTimeStamp = %lld, llDuration = %lld\r\n",
                       frame->nType == CODEC_FRAME_VIDEO ? "video" : "audio",
                       static_cast<long long>(frame->llTimeStamp), static_cast<long long>(frame->llDuration));
  if (frame->nType == CODEC_FRAME_VIDEO && m_bVideoSet) {
    std::lock_guard<std::mutex> lock(m_VideoLock);
    if (m_bHalfFrameRate && (m_nHalfCounter++ & 1)) return 0;
    return EncodeVideo(frame);
  }
  if (frame->nType == CODEC_FRAME_AUDIO && m_bAudioSet) {
    std::lock_guard<std::mutex> lock(m_AudioLock);
    return EncodeAudio(frame);
  }
  return 0;
}

int CMivLiveCodec::Init() {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  return 0;
}

int CMivLiveCodec::SetVideoParam(const VIDEO_PARAM* param) {
  if (!param) return -1;
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  if (!m_bVideoEnable) {
    CodecLog().Write(LOG_TRACE, "Video codec is disable!\r\n");
    return 0;
  }
  m_VideoParam = *param;
  if (m_bHalfFrameRate) m_VideoParam.nFrameRate /= 2;
  m_bVideoSet = true;
  CodecLog().Write(LOG_TRACE, "%s: {ePicType[%d],nBitrate[%d],nMaxBitrate[%d],nFrameRate[%d],nHeight[%d],nWidth[%d]\r\n",
                   ORV_FUNCTION, m_VideoParam.ePicType, m_VideoParam.nBitrate, m_VideoParam.nMaxBitrate,
                   m_VideoParam.nFrameRate, m_VideoParam.nHeight, m_VideoParam.nWidth);
  return 0;
}

int CMivLiveCodec::SetAudioParam(const AUDIO_PARAM* param) {
  if (!param || !param->nBitrate || !param->nChannels || !param->nSamplesPerSec || !param->wBitsPerSample)
    return -1;
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  if (!m_bAudioEnable) {
    CodecLog().Write(LOG_TRACE, "Audio codec is disable!\r\n");
    return 0;
  }
  if (param->nSamplesPerSec != 44100) {
    CodecLog().Write(LOG_TRACE, "Need Audio Resample:[%d -> %d]\r\n", param->nSamplesPerSec, 44100);
    // The resampler proper is made at the start, for the encoder's sample format.
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    SwrContext* swr = nullptr;
    bool ok = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_S16,
                                  param->nSamplesPerSec, 0, nullptr) >= 0 &&
              swr && swr_init(swr) >= 0;
    swr_free(&swr);
    if (!ok) {
      CodecLog().Write(LOG_ERROR, "Can Not Get Audio Resample Context:[%d -> %d]\r\n", param->nSamplesPerSec, 44100);
      return -1;
    }
  }
  m_AudioParam = *param;
  m_bAudioSet = true;
  return 0;
}

// The audio path reads these per frame.
void CMivLiveCodec::SetFadeRation(double ration) {
  std::lock_guard<std::mutex> lock(m_AudioLock);
  m_dFadeRation = std::clamp(ration, 0.0, 10.0);
}

void CMivLiveCodec::SetChannelMode(int mode) {
  std::lock_guard<std::mutex> lock(m_AudioLock);
  m_nChannelMode = mode;
}

void CMivLiveCodec::SetX264EncodeParam(const char* param) {
  if (!param || !*param) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 parameters fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_szX264Opts, sizeof(m_szX264Opts), param);
}

void CMivLiveCodec::SetX264EncodePreset(const char* preset) {
  if (!preset || !*preset) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 preset fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_szX264Preset, sizeof(m_szX264Preset), preset);
}

void CMivLiveCodec::SetX264EncodeProfile(const char* profile) {
  if (!profile || !*profile) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 profile fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_szX264Profile, sizeof(m_szX264Profile), profile);
}

void CMivLiveCodec::SetX264EncodeTune(const char* tune) {
  if (!tune || !*tune) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 tune fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_szX264Tune, sizeof(m_szX264Tune), tune);
}

void CMivLiveCodec::SetLiveRecordType(int type) {
  m_nLiveRecordType = type;
  if (type == LIVE_TYPE_RECORD) m_nAudioBitrate = 256000;
}

void CMivLiveCodec::SetFileSavePath(const WCHAR* folder) {
  if (!folder || !*folder) {
    CodecLog().Write(LOG_ERROR, "%s ... szFilePath is null, fail to copy file path !\r\n", ORV_FUNCTION);
    return;
  }
  std::u16string path(folder);
  if (path.size() > 511) path.resize(511);
  m_szSavePath = path;
}

// The video path reads these per frame.
void CMivLiveCodec::EnableLogo(BOOL enable) {
  std::lock_guard<std::mutex> lock(m_VideoLock);
  m_bLogo = enable;
}


void CMivLiveCodec::SetAdjust(BOOL enable) {
  std::lock_guard<std::mutex> lock(m_VideoLock);
  m_bAdjust = enable;
}

int CMivLiveCodec::SetAudioBitrate(int kbps) {
  m_nAudioBitrate = kbps * 1000;
  return m_nAudioBitrate;
}

// Read by Start.
void CMivLiveCodec::SetRescaleMethod(int flags) {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  m_nRescaleMethod = flags;
}

void CMivLiveCodec::SetStreamFormat(int format) {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  m_nStreamFormat = format;
}

void CMivLiveCodec::SetEncodeDelayTime(int seconds) {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  m_nEncodeDelayTime = seconds;
}

int CMivLiveCodec::EnableAdv(BOOL enable) {
  std::lock_guard<std::recursive_mutex> lock(m_CodecLock);
  if (enable) {
    if (!m_Adv.Loaded()) {
      int w = m_nOutWidth ? m_nOutWidth : (m_bRescale ? m_nResWidth : m_VideoParam.nWidth);
      int h = m_nOutHeight ? m_nOutHeight : (m_bRescale ? m_nResHeight : m_VideoParam.nHeight);
      m_Adv.Load(m_szFolder + "Adv/", w, h);
    }
    m_bAdvOn = true;
  } else {
    m_Adv.SwitchAllOff();
    m_bAdvOn = false;
  }
  return 0;
}

int CMivLiveCodec::EnableAdvItem(int index, BOOL enable) { return m_Adv.EnableItem(index, enable != 0); }

int CMivLiveCodec::SetHalfFrameRate(BOOL enable) {
  m_bHalfFrameRate = enable;
  return 0;
}

int CMivLiveCodec::SetPause(BOOL pause) {
  m_bPause = pause;
  return 0;
}

int CMivLiveCodec::SetDeinterlaced(BOOL enable) {
  m_bDeinterlaced = enable;
  return 0;
}
