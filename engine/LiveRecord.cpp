// Live and record start and stop: the checks of a setting, Start and Stop.
#include <sys/stat.h>

#include <string>
#include <system_error>
#include <thread>

#include "base/log/AppLog.h"
#include "base/records/EncoderBlocks.h"
#include "engine/CaptureDevices.h"
#include "engine/OrvLiveAdmin.h"
#include "engine/SpeedTest.h"
#include "platform/win/text.h"

namespace {

constexpr const char* kInitFunc = "COrvLiveAdmin::InitLiveRecord";


// The recordings folder ends with a separator and names an existing directory ("/" is the root).
bool IsExistingFolder(const std::string& path) {
  if (path.empty() || path.back() != '/') return false;
  const std::string dir = path.substr(0, path.size() - 1);
  if (dir.empty()) return true;
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first check the setting fails: its code, with its message logged; 0 when all pass.
int CheckLiveRecordSetting(const LIVERECORDSETTING& s, int nMicCaptureMode) {
  const LIVERECORDINFO& live = s.LiveRecordInfo;
  const VIDEOSETTINGINFO& video = s.GlobalSetting.VideoSetting;
  const SAVESETTING& save = s.GlobalSetting.SaveSetting;
  const HOTKEYSETTING& keys = s.GlobalSetting.HotKeySetting;
  const DEVICESETTING& devices = s.GlobalSetting.DeviceSetting;
  auto refuse = [](int code, const char* text, auto... value) {
    ORV_LOG(LOG_ERROR, text, kInitFunc, value...);
    return code;
  };

  if (live.LiveRecordType < 0 || live.LiveRecordType > 2)
    return refuse(-26, "%s: Not support live record type(%d).", live.LiveRecordType);
  if (live.LiveRecordType != 1) {
    if (live.LiveReleaseType < 0 || live.LiveReleaseType > 1)
      return refuse(-27, "%s: Not support live release type(%d).", live.LiveReleaseType);
    if (!s.UserInfo.szMiv[0]) return refuse(-14, "%s: Ready to live but user miv is null.");
    if (s.UserInfo.StreamID == 0) return refuse(-15, "%s: Ready to live but user id is null.");
    if (live.LiveReleaseType == 1 && !live.LiveTitle[0])
      return refuse(-16, "%s: Ready to live release but title is null.");
    const CUploadServers& servers = UploadServers();
    if (CheckServerConnection(servers, servers.Server()) != 0)
      return refuse(-11, "%s Ready to live but connect stream server fail.");
  }
  if (!IsFrameRateIndex(video.FrameRate))
    return refuse(-22, "%s: Not support video frame rate(%d).", video.FrameRate);
  if (!IsResolutionIndex(video.Resolution))
    return refuse(-23, "%s: Not support video resolution(%d).", video.Resolution);
  if (video.Quality < 0 || video.Quality > 2) return refuse(-24, "%s: Not support video quality(%d).", video.Quality);
  if (video.BitrateUpType < 0 || video.BitrateUpType > 2)
    return refuse(-39, "%s: Not support video bitrate up type(%d).", video.BitrateUpType);
  if (video.CaptureMode < 0 || video.CaptureMode > 1)
    return refuse(-25, "%s: Not support capture mode(%d).", video.CaptureMode);
  if (save.VideoSaveFormat < 0 || save.VideoSaveFormat > 1)
    return refuse(-20, "%s: Not support video save format(%d).", save.VideoSaveFormat);
  if (save.ImageSaveFormat < 0 || save.ImageSaveFormat > 2)
    return refuse(-21, "%s: Not support image save format(%d).", save.ImageSaveFormat);
  if (!IsExistingFolder(platform::FixedWStr(save.VideoSavePath))) return refuse(-17, "%s: video save directory is not exist.");
  if (keys.StartStopKey == keys.StatusKey && keys.StartStopKey != 0) return refuse(-19, "%s: hotkey conflict.");
  if (devices.Microphone.szFriendlyName[0]) {
    const int r = CheckCaptureDevice(&devices.Microphone, nMicCaptureMode);
    if (r == -5) return refuse(-5, "%s: Microphone device is not exist.");
    if (r == -38) return refuse(-38, "%s, Microphone device audio format is not support(2ch, 16bit 44100hz).");
  }
  if (devices.Camera.szFriendlyName[0] && CheckCaptureDevice(&devices.Camera, nMicCaptureMode) == -4)
    return refuse(-4, "%s: Camera device not exist.");
  // Linux counts as newer than Windows XP: the playback checks always run.
  const int speaker = CheckAudioSpeaker();
  if (speaker == -6) return refuse(-6, "%s: Audio speaker is disable.");
  if (speaker == -40) return refuse(-40, "%s: Audio speaker format is not support.");
  return 0;
}

}  // namespace

int COrvLiveAdmin::InitLiveRecord(const LIVERECORDSETTING* pSetting) {
  if (!pSetting) return ORVADMIN_E_INVALIDARG;
  const int r = CheckLiveRecordSetting(*pSetting, m_nMicCaptureMode);
  if (r != 0) return r;
  m_LiveRecordSetting = *pSetting;
  m_bLiveRecordSettingValid = true;

  const LIVERECORDSETTING& s = m_LiveRecordSetting;
  const VIDEOSETTINGINFO& video = s.GlobalSetting.VideoSetting;
  const SAVESETTING& save = s.GlobalSetting.SaveSetting;
  const HOTKEYSETTING& keys = s.GlobalSetting.HotKeySetting;
  const LIVERECORDINFO& live = s.LiveRecordInfo;
  ORV_LOG(LOG_TRACE,
          "%s: USERINFO: Miv:%s, ID:%u, VIDEOSETTINGINFO: FrameRate:%d, Resolution:%d, Quality:%d, "
          "BitrateUpType:%d, CaptureMode:%d, SAVESETTING: VideoSaveFormat:%d, VideoSavePath:%s, "
          "ImageSaveFormat:%d, ImageSavePath:%s, HOTKEYSETTING:StartStopKey:%d, SnatKey:%d, StatusKey:%d, "
          "DEVICESETTING:Microphone:%s, Camera:%s, LIVERECORDINFO:LiveRecordType:%d, LiveReleaseType:%d, "
          "LiveTitle:%s, BgAudioVolume:%f, MicorphoneVolume:%f.",
          kInitFunc, platform::FixedWStr(s.UserInfo.szMiv).c_str(), static_cast<unsigned>(s.UserInfo.StreamID), video.FrameRate,
          video.Resolution, video.Quality, video.BitrateUpType, video.CaptureMode, save.VideoSaveFormat,
          platform::FixedWStr(save.VideoSavePath).c_str(), save.ImageSaveFormat, platform::FixedWStr(save.ImageSavePath).c_str(),
          keys.StartStopKey, keys.SnatKey, keys.StatusKey,
          platform::FixedWStr(s.GlobalSetting.DeviceSetting.Microphone.szFriendlyName).c_str(),
          platform::FixedWStr(s.GlobalSetting.DeviceSetting.Camera.szFriendlyName).c_str(), live.LiveRecordType,
          live.LiveReleaseType, platform::FixedWStr(live.LiveTitle).c_str(), s.Volume.BgAudioVolume, s.Volume.MicorphoneVolume);
  return ORVADMIN_OK;
}

void COrvLiveAdmin::UndoStart() {
  // Frees the encode frame, clears the game layers' live status and the encoding flag.
  m_pSourceManager->StopOverlayEncode();
  if (m_pSmInfoParam) static_cast<volatile SM_INFO_PARAM*>(m_pSmInfoParam)->bStart = 0;
  KillEncoderProcess();
  CloseEncoderBlocks();
}

int COrvLiveAdmin::Start() {
  static const char* kFunc = "COrvLiveAdmin::Start";
  ORV_LOG(LOG_TRACE, "%s Enter.", kFunc);
  if (!m_pSourceManager) return ORVADMIN_E_NOTAVAILABLE;
  if (!m_bLiveRecordSettingValid) {
    ORV_LOG(LOG_ERROR, "%s No live record setting was accepted.", kFunc);
    return ORVADMIN_E_NOTAVAILABLE;
  }
  if (m_bLiveRecordRunning) {
    ORV_LOG(LOG_ERROR, "%s Already running; Stop first.", kFunc);
    return ORVADMIN_E_NOTAVAILABLE;
  }
  EndPreviousEncoder();
  const int nType = m_LiveRecordSetting.LiveRecordInfo.LiveRecordType;
  m_pSourceManager->SetLiveStatus(nType);
  if (m_pSourceManager->InitOverlayEncode() != 0) {
    ORV_LOG(LOG_ERROR, "%s The encode frame could not be made.", kFunc);
    UndoStart();
    return ORVADMIN_E_NOTAVAILABLE;
  }
  m_pSourceManager->SetLiveRecordType(nType);
  m_pSourceManager->SetEncoding(TRUE);
  if (InitOrvEncodeInfo() != 0 || StartEncoderProcess() != 0) {
    ORV_LOG(LOG_ERROR, "%s The encoder could not be started.", kFunc);
    UndoStart();
    return ORVADMIN_E_NOTAVAILABLE;
  }
  if (nType == 0 || nType == 2) {
    StopThread(m_hEncodeStatusThread, m_bStopEncodeStatus);  // never two status threads
    m_bStopEncodeStatus = FALSE;
    try {
      m_hEncodeStatusThread = std::thread(UpdateEncodeStatusThread, this);
    } catch (const std::system_error&) {
      ORV_LOG(LOG_ERROR, "%s The status thread could not be started.", kFunc);
      UndoStart();
      return ORVADMIN_E_NOTAVAILABLE;
    }
  }
  m_bLiveRecordRunning = true;
  ORV_LOG(LOG_TRACE, "%s Exit.", kFunc);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::Stop() {
  static const char* kFunc = "COrvLiveAdmin::Stop";
  ORV_LOG(LOG_TRACE, "%s Enter.", kFunc);
  if (!m_pSourceManager) return ORVADMIN_E_NOTAVAILABLE;
  // An encoder that died may not have ended yet: its first thread is gone, its others still hold
  // its files and so the blocks it shared. Once it is reaped, the blocks go with this stop.
  WaitForDeadEncoder();
  m_pSourceManager->StopOverlayEncode();
  // The encoder sees the flag at its next poll, finishes its output and ends by itself.
  if (m_pSmInfoParam) static_cast<volatile SM_INFO_PARAM*>(m_pSmInfoParam)->bStart = 0;
  StopThread(m_hEncodeStatusThread, m_bStopEncodeStatus);
  WatchEncoderEnd();
  m_bLiveRecordRunning = false;
  ORV_LOG(LOG_TRACE, "%s Exit.", kFunc);
  return ORVADMIN_OK;
}
