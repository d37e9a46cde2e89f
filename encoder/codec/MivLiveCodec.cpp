#include "encoder/codec/MivLiveCodec.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "encoder/common/ModuleLog.h"
#include "platform/win/funcname.h"
#include "platform/win/module.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

using CodecLocked = platform::Locked<platform::RecursiveMutex>;
using PathLocked = platform::Locked<platform::Mutex>;

}  // namespace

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
  m_Setting.Load(m_szFolder + kCodecSettingFile, &CodecLog());
  av_log_set_level(m_Setting.m_nX264LogLevel);
}

CMivLiveCodec::~CMivLiveCodec() { Stop(); }

int CMivLiveCodec::Encode(CODEC_FRAME* frame) {
  if (!frame || !frame->pData || frame->uiLength == 0) {
    CodecLog().Write(LOG_ERROR, "!pFrame || !pFrame->pData || pFrame->uiLength == 0\n");
    return -1;
  }
  {
    CodecLocked lock(m_CodecLock);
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
  if (m_Muxer.Failed()) return MIVLIVECODEC_E_OUTPUT;
  TimestampLog().Write(LOG_TRACE, "%s frame: llTimeStamp = %lld, llDuration = %lld\r\n",
                       frame->nType == CODEC_FRAME_VIDEO ? "video" : "audio",
                       static_cast<long long>(frame->llTimeStamp), static_cast<long long>(frame->llDuration));
  if (frame->nType == CODEC_FRAME_VIDEO && m_bVideoSet) {
    PathLocked lock(m_Video.Lock());
    if (m_bHalfFrameRate && m_Video.SkipHalf()) return 0;
    return m_Video.Encode(frame);
  }
  if (frame->nType == CODEC_FRAME_AUDIO && m_bAudioSet) {
    PathLocked lock(m_Audio.Lock());
    return m_Audio.Encode(frame);
  }
  return 0;
}

int CMivLiveCodec::Init() {
  CodecLocked lock(m_CodecLock);
  return 0;
}

int CMivLiveCodec::SetVideoParam(const VIDEO_PARAM* param) {
  if (!param) return -1;
  CodecLocked lock(m_CodecLock);
  if (!m_Setting.m_bVideoEnable) {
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
  CodecLocked lock(m_CodecLock);
  if (!m_Setting.m_bAudioEnable) {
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
  PathLocked lock(m_Audio.Lock());
  m_Setting.m_dFadeRation = std::clamp(ration, 0.0, 10.0);
}

void CMivLiveCodec::SetChannelMode(int mode) {
  PathLocked lock(m_Audio.Lock());
  m_Setting.m_nChannelMode = mode;
}

void CMivLiveCodec::SetX264EncodeParam(const char* param) {
  CodecLocked lock(m_CodecLock);  // read by Start
  if (!param || !*param) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 parameters fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_Setting.m_szX264Opts, sizeof(m_Setting.m_szX264Opts), param);
}

void CMivLiveCodec::SetX264EncodePreset(const char* preset) {
  CodecLocked lock(m_CodecLock);  // read by Start
  if (!preset || !*preset) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 preset fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_Setting.m_szX264Preset, sizeof(m_Setting.m_szX264Preset), preset);
}

void CMivLiveCodec::SetX264EncodeProfile(const char* profile) {
  CodecLocked lock(m_CodecLock);  // read by Start
  if (!profile || !*profile) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 profile fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_Setting.m_szX264Profile, sizeof(m_Setting.m_szX264Profile), profile);
}

void CMivLiveCodec::SetX264EncodeTune(const char* tune) {
  CodecLocked lock(m_CodecLock);  // read by Start
  if (!tune || !*tune) {
    CodecLog().Write(LOG_ERROR, "%s ... szParam is null,copy x264 tune fail!\r\n", ORV_FUNCTION);
    return;
  }
  platform::StrCopy(m_Setting.m_szX264Tune, sizeof(m_Setting.m_szX264Tune), tune);
}

void CMivLiveCodec::SetLiveRecordType(int type) {
  CodecLocked lock(m_CodecLock);  // read by Start
  m_nLiveRecordType = type;
  if (type == LIVE_TYPE_RECORD) m_Setting.m_nAudioBitrate = 256000;
}

void CMivLiveCodec::SetFileSavePath(const WCHAR* folder) {
  CodecLocked lock(m_CodecLock);  // read by Start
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
  PathLocked lock(m_Video.Lock());
  m_Setting.m_bLogo = enable;
}

void CMivLiveCodec::SetAdjust(BOOL enable) {
  PathLocked lock(m_Video.Lock());
  m_Setting.m_bAdjust = enable;
}

int CMivLiveCodec::SetAudioBitrate(int kbps) {
  CodecLocked lock(m_CodecLock);  // read by Start
  m_Setting.m_nAudioBitrate = kbps * 1000;
  return m_Setting.m_nAudioBitrate;
}

// Read by Start.
void CMivLiveCodec::SetRescaleMethod(int flags) {
  CodecLocked lock(m_CodecLock);
  m_Setting.m_nRescaleMethod = flags;
}

void CMivLiveCodec::SetStreamFormat(int format) {
  CodecLocked lock(m_CodecLock);
  m_Setting.m_nStreamFormat = format;
}

void CMivLiveCodec::SetEncodeDelayTime(int seconds) {
  CodecLocked lock(m_CodecLock);
  m_Setting.m_nEncodeDelayTime = seconds;
}

int CMivLiveCodec::EnableAdv(BOOL enable) {
  CodecLocked lock(m_CodecLock);
  PathLocked video(m_Video.Lock());
  if (enable) {
    if (!m_Video.Adv().Loaded()) {
      const CCodecSetting& s = m_Setting;
      int w = m_Video.OutWidth() ? m_Video.OutWidth() : (s.m_bRescale ? s.m_nResWidth : m_VideoParam.nWidth);
      int h = m_Video.OutHeight() ? m_Video.OutHeight() : (s.m_bRescale ? s.m_nResHeight : m_VideoParam.nHeight);
      m_Video.Adv().Load(m_szFolder + "Adv/", w, h);
    }
    m_Video.SetAdvOn(true);
  } else {
    m_Video.Adv().SwitchAllOff();
    m_Video.SetAdvOn(false);
  }
  return 0;
}

int CMivLiveCodec::EnableAdvItem(int index, BOOL enable) {
  PathLocked video(m_Video.Lock());
  return m_Video.Adv().EnableItem(index, enable != 0);
}

int CMivLiveCodec::SetHalfFrameRate(BOOL enable) {
  m_bHalfFrameRate = enable;
  return 0;
}

int CMivLiveCodec::SetPause(BOOL pause) {
  m_bPause = pause;
  return 0;
}

int CMivLiveCodec::SetDeinterlaced(BOOL enable) {
  PathLocked lock(m_Video.Lock());
  m_Setting.m_bDeinterlaced = enable;
  return 0;
}

namespace {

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

// The log lines of the start name Start.

}  // namespace

int CMivLiveCodec::Start() {
  const codec::StartFailure failure = StartSteps();
  return codec::StartReturnCode(failure, m_nOutletError);
}

codec::StartFailure CMivLiveCodec::MakeOutputName(bool live, const char* ext) {
  char name[1024];
  if (live) {
    snprintf(name, sizeof(name), "%s_%u.%s", "mivsp://mivlive_codec", m_Muxer.StreamHandle(), ext);
  } else {
    std::string folder = platform::Utf16ToUtf8(m_szSavePath);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (!MakeDirs(folder)) {
      CodecLog().Write(LOG_ERROR, "%s: save folder [%s] missing\r\n", kStartFn, folder.c_str());
      return codec::StartFailure::kSaveFolder;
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
    if (FileExists(name)) return codec::StartFailure::kNameTaken;
  }
  m_szOutput = name;
  return codec::StartFailure::kNone;
}

codec::StartFailure CMivLiveCodec::StartSteps() {
  using codec::StartFailure;
  const CCodecSetting& s = m_Setting;
  m_Muxer.Reset();
  const bool live = m_nLiveRecordType != LIVE_TYPE_RECORD;
  if (live) {
    m_nOutletError = m_Muxer.CreateOutletStream(m_pfnCreateOutlets, m_szFolder,
                                                m_nLiveRecordType == LIVE_TYPE_LIVE_AND_RECORD, m_szSavePath);
    if (m_nOutletError != 0) return StartFailure::kOutletStream;
  }
  CodecLog().Write(LOG_TRACE, "%s: Enter: Encode() -> Start().......... \r\n", kStartFn);
  if (m_bVideoSet && m_VideoParam.ePicType != PIC_YUV420) {
    CodecLog().Write(LOG_ERROR, "%s: Only Support YUV420 PICTURE TYPE!\r\n", kStartFn);
    return StartFailure::kPictureType;
  }
  // Live types always mux FLV.
  const char* ext = (!live && s.m_nStreamFormat == 1) ? "mp4" : "flv";
  StartFailure failure = MakeOutputName(live, ext);
  if (failure == StartFailure::kNone) failure = m_Muxer.Alloc(live ? "flv" : nullptr, m_szOutput.c_str());
  if (failure != StartFailure::kNone) return failure;
  if (m_bVideoSet) {
    // The bit rates of the settings take the place of the input format's (a raw picture's).
    m_VideoParam.nBitrate = s.m_nVideoBitrate;
    m_VideoParam.nMaxBitrate = std::max(s.m_nVideoMaxBitrate, s.m_nVideoBitrate);
    PathLocked video(m_Video.Lock());
    failure = m_Video.Open(m_VideoParam, m_szFolder);
    if (failure != StartFailure::kNone) return failure;
  }
  if (m_bAudioSet) {
    PathLocked audio(m_Audio.Lock());
    failure = m_Audio.Open(m_AudioParam);
    if (failure != StartFailure::kNone) return failure;
  }
  failure = m_Muxer.OpenOutput(live, m_szOutput.c_str());
  if (failure != StartFailure::kNone) return failure;

  const bool delayed = live && s.m_nEncodeDelayTime >= 1;
  const uint32_t vsize = delayed ? uint32_t(s.m_nEncodeDelayTime + 200) * 393216u : 11416576u;
  const uint32_t asize = delayed ? uint32_t(s.m_nEncodeDelayTime + 200) * 32768u : 11416576u;
  CodecLog().Write(LOG_TRACE, delayed ? "%s, EncodeDelayBuffer, nVideoMaxPkg = %u, nAudioMaxPkg = %u.\r\n"
                               : "%s, NormalEncodeBuffer, nVideoMaxPkg = %u, nAudioMaxPkg = %u.\r\n",
                   kStartFn, vsize, asize);
  failure = m_Muxer.OpenQueues(vsize, asize);
  if (failure == StartFailure::kNone) failure = m_Muxer.WriteHeader();
  if (failure != StartFailure::kNone) return failure;
  {
    PathLocked lock(m_Timeline.lock);
    m_Timeline.timeline.Reset();
  }
  const int64_t delayMs = live && s.m_nEncodeDelayTime > 0 ? int64_t(s.m_nEncodeDelayTime) * 1000 : 0;
  return m_Muxer.StartThread(delayMs);
}

void CMivLiveCodec::Stop() {
  CodecLocked lock(m_CodecLock);
  std::unique_lock<std::shared_mutex> run(m_RunLock);
  if (!m_bStarted) return;
  {
    PathLocked video(m_Video.Lock());
    m_Video.Flush();
  }
  {
    PathLocked audio(m_Audio.Lock());
    m_Audio.Flush();
  }
  CodecLog().Write(LOG_ERROR, "%s: Stop Codec Thread...\r\n", ORV_FUNCTION);
  m_Muxer.StopThread();
  CodecLog().Write(LOG_TRACE, "%s: Codec Thread Stoped.\r\n", ORV_FUNCTION);
  Uninit();
  m_bStarted = false;
}

void CMivLiveCodec::Uninit() {
  // The muxer first: it writes what the paths queued, and the trailer.
  m_Muxer.Close();
  PathLocked video(m_Video.Lock());
  m_Video.Close();
  PathLocked audio(m_Audio.Lock());
  m_Audio.Close();
}
