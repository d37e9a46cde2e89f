// Encoder control: the encoder's two parameter blocks, the MivLiveCodec.ini keys written at
// each start, the encoder process, the encode-status thread, the upload speed and volumes.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "base/log/AppLog.h"
#include "base/records/EncoderBlocks.h"
#include "base/shm/SharedMemory.h"
#include "engine/OrvLiveAdmin.h"
#include "platform/com/com.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

constexpr const char* kEncoderName = "OrvEncoder.exe";
constexpr DWORD kEncoderEndWaitMs = 3000;    // for an ended encoder to be gone
constexpr DWORD kEncoderFinishWaitMs = 5000;  // for a stopped encoder to finish its file
constexpr int kPushServerChars = 49;


// Creates one parameter block; null (logged) when it cannot be made.
CSharedMemory* CreateBlock(const char* pszName, DWORD dwSize, const char* pszRecord) {
  static const char* kFunc = "COrvLiveAdmin::InitOrvEncodeInfo";
  CSharedMemory* mem = new (std::nothrow) CSharedMemory(pszName, dwSize);
  if (!mem) {
    ORV_LOG(LOG_TRACE, "%s Create %s shared memory object failed...GetLastError = %d", kFunc, pszRecord, ENOMEM);
    return nullptr;
  }
  errno = 0;
  if (!mem->Create()) {
    ORV_LOG(LOG_TRACE, "%s Create %s shared memory failed...GetLastError = %d", kFunc, pszRecord, errno);
    delete mem;
    return nullptr;
  }
  ORV_LOG(LOG_TRACE, "%s Create %s memory success!", kFunc, pszRecord);
  return mem;
}

}  // namespace

std::string COrvLiveAdmin::EncoderFolder() const {
  return m_szEncoderFolder.empty() ? platform::GetProgramFolder() : m_szEncoderFolder;
}

int COrvLiveAdmin::InitOrvEncodeInfo() {
  static const char* kFunc = "COrvLiveAdmin::InitOrvEncodeInfo";
  CloseEncoderBlocks();
  m_pSmAppParamMem = CreateBlock(kShareSmAppParam, sizeof(SM_APP_PARAM), "SM_APP_PARAM");
  if (!m_pSmAppParamMem) return -1;
  m_pSmAppParam = static_cast<SM_APP_PARAM*>(m_pSmAppParamMem->GetBuffer());
  m_pSmInfoParamMem = CreateBlock(kShareSmInfoParam, sizeof(SM_INFO_PARAM), "SM_INFO_PARAM");
  if (!m_pSmInfoParamMem) {
    CloseEncoderBlocks();
    return -1;
  }
  m_pSmInfoParam = static_cast<SM_INFO_PARAM*>(m_pSmInfoParamMem->GetBuffer());

  const LIVERECORDSETTING& s = m_LiveRecordSetting;
  const VIDEOSETTINGINFO& video = s.GlobalSetting.VideoSetting;
  const SAVESETTING& save = s.GlobalSetting.SaveSetting;
  const CAPTUREDEVICEINFO& mic = s.GlobalSetting.DeviceSetting.Microphone;
  const int nType = s.LiveRecordInfo.LiveRecordType;

  // The encoder is started afterwards: no lock needed. The bit rates keep their last values.
  SM_INFO_PARAM* info = m_pSmInfoParam;
  info->bStart = 1;
  info->fVolBackground = s.Volume.BgAudioVolume;
  info->fVolMicrophone = s.Volume.MicorphoneVolume;
  info->nUploadSpeed = 0;

  SM_APP_PARAM* app = m_pSmAppParam;
  std::memset(app, 0, sizeof(*app));
  app->nLiveRecordType = nType;
  app->nStreamFormat = nType == 1 ? save.VideoSaveFormat : 0;
  std::memcpy(app->szSavePath, save.VideoSavePath, sizeof(app->szSavePath));
  app->szSavePath[511] = 0;
  const ResolutionSize size = ResolutionOfIndex(video.Resolution);
  app->Video.nWidth = size.nWidth;
  app->Video.nHeight = size.nHeight;
  app->Video.nBpp = 24;
  app->Video.nFrameRate = FrameRateOfIndex(video.FrameRate);
  app->Video.nQuality = video.Quality;
  app->Video.nBitrateUpType = video.BitrateUpType;
  // Linux counts as newer than Windows XP: the microphone fields are always given.
  const size_t micChars = platform::WStrLen(mic.szFriendlyName, 255);
  std::memcpy(app->Audio.szAudioDevName, mic.szFriendlyName, micChars * sizeof(WCHAR));
  app->Audio.clsidAudioDevice = mic.clsid;
  app->Audio.nAudioCaptureMode = m_nMicCaptureMode;

  const std::string ini = EncoderFolder() + "MivLiveCodec.ini";
  platform::ProfileWriteString(ini, "VideoQuality", "Style", std::to_string(video.Resolution));
  if (nType == 0 || nType == 2)
    platform::ProfileWriteString(ini, "Root", "ProgramID", std::to_string(static_cast<int32_t>(s.UserInfo.StreamID)));

  CUploadServers& servers = UploadServers();
  if (platform::ProfileInt(ini, "PUSH", "PushServerSelect", 0) > 0) {
    const std::string current = servers.Server();
    std::string chosen = platform::ProfileString(ini, "PUSH", "PushServerSelIP", current);
    if (chosen.size() > kPushServerChars) chosen.resize(kPushServerChars);
    if (chosen != current) servers.Select(chosen, 0);  // its speed is measured when asked for
    ORV_LOG(LOG_TRACE, "%s manual select push server: %s", kFunc, chosen.c_str());
  }
  const std::string push = servers.Server();
  platform::ProfileWriteString(ini, "PUSH", "PushServerIP", push);

  ORV_LOG(LOG_TRACE,
          "%s PushServer=%s, StreamID=%u, bStart=%d, fVolBackground=%.2f, fVolMicrophone=%.2f, nUploadSpeed=%.2f, "
          "nLiveRecordType=%d, nStreamFormat=%d, Video.nFrameRate=%d, m_pSmAppParam->Video.nWidth=%d, "
          "Video.nHeight=%d, Video.nBpp=%d, Video.nQuality=%d, Video.nBitrateUpType=%d, Audio.szAudioDevName=%s, "
          "Audio.clsidAudioDevice=%s, Audio.nAudioCaptureMode=%d, m_pSmAppParam->szSavePath=%s",
          kFunc, push.c_str(), static_cast<unsigned>(s.UserInfo.StreamID), info->bStart, info->fVolBackground,
          info->fVolMicrophone, static_cast<double>(info->nUploadSpeed), app->nLiveRecordType, app->nStreamFormat,
          app->Video.nFrameRate, app->Video.nWidth, app->Video.nHeight, app->Video.nBpp, app->Video.nQuality,
          app->Video.nBitrateUpType, platform::FixedWStr(app->Audio.szAudioDevName).c_str(),
          platform::GuidToString(app->Audio.clsidAudioDevice).c_str(), app->Audio.nAudioCaptureMode,
          platform::FixedWStr(app->szSavePath).c_str());
  return 0;
}

bool COrvLiveAdmin::EncoderRunning() const {
  const pid_t pid = m_nEncoderPid.load();
  // The image name guards against a pid that was reused after the encoder was reaped.
  return pid > 0 && platform::IsProcessRunning(pid) &&
         platform::ProcessNameMatches(platform::ProcessImageName(pid), kEncoderName);
}

int COrvLiveAdmin::KillEncoderProcess() {
  static const char* kFunc = "COrvLiveAdmin::KillEncoderProcess";
  const pid_t pid = m_nEncoderPid.load();
  if (!EncoderRunning()) {
    if (pid > 0) platform::WaitForProcessExit(pid, 0);  // reaps it when it is our child
    m_nEncoderPid = 0;
    return -1;
  }
  if (!platform::TerminateProcess(pid)) {
    ORV_LOG(LOG_ERROR, "%s Cannot end %s (pid %d).", kFunc, kEncoderName, static_cast<int>(pid));
    return -1;
  }
  if (!platform::WaitForProcessExit(pid, kEncoderEndWaitMs)) {
    ORV_LOG(LOG_ERROR, "%s %s (pid %d) is still there after %u ms.", kFunc, kEncoderName, static_cast<int>(pid),
            kEncoderEndWaitMs);
    return -1;
  }
  m_nEncoderPid = 0;
  ORV_LOG(LOG_TRACE, "%s Ended %s (pid %d).", kFunc, kEncoderName, static_cast<int>(pid));
  return 0;
}

void COrvLiveAdmin::WaitForDeadEncoder() {
  const pid_t pid = m_nEncoderPid.load();
  if (pid <= 0 || EncoderRunning()) return;
  // Reaped only when every thread of it has ended.
  if (platform::WaitForProcessExit(pid, kEncoderEndWaitMs)) m_nEncoderPid = 0;
  else ORV_LOG(LOG_ERROR, "%s %s (pid %d) is still ending after %u ms.", "COrvLiveAdmin::Stop", kEncoderName,
               static_cast<int>(pid), kEncoderEndWaitMs);
}

void COrvLiveAdmin::EndPreviousEncoder() {
  const pid_t pid = m_nEncoderPid.load();
  if (pid > 0) {
    // A stopped encoder finishes its file and ends by itself; it must be gone before the blocks
    // (and the encode frame block at another size) are made again.
    if (EncoderRunning()) platform::WaitForProcessExit(pid, kEncoderFinishWaitMs);
    KillEncoderProcess();
  }
  // A block left behind is made afresh by the next start.
  StopThread(m_hEncoderEndWatch, m_bStopEncoderEndWatch);
}

void COrvLiveAdmin::WatchEncoderEnd() {
  StopThread(m_hEncoderEndWatch, m_bStopEncoderEndWatch);
  const pid_t pid = m_nEncoderPid.load();
  if (pid <= 0) return;
  m_bStopEncoderEndWatch = FALSE;
  try {
    m_hEncoderEndWatch = std::thread([this, pid] {
      constexpr DWORD kSliceMs = 50;
      for (DWORD waited = 0; waited < kEncoderFinishWaitMs + kEncoderEndWaitMs; waited += kSliceMs) {
        if (m_bStopEncoderEndWatch) return;
        if (platform::WaitForProcessExit(pid, kSliceMs)) {
          if (CSharedMemory::RemoveIfUnheld(kShareEncodeRGB24))
            ORV_LOG(LOG_TRACE, "%s The frame block of the ended encoder was removed.", "COrvLiveAdmin::WatchEncoderEnd");
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    ORV_LOG(LOG_ERROR, "%s The watch thread could not be started.", "COrvLiveAdmin::WatchEncoderEnd");
  }
}

int COrvLiveAdmin::StartEncoderProcess() {
  static const char* kFunc = "COrvLiveAdmin::StartEncoderProcess";
  KillEncoderProcess();
  const std::string path = EncoderFolder() + "OrvEncoder";
  std::string error;
  const pid_t pid = platform::StartProcess(path, {}, std::string(), &error);
  if (pid <= 0) {
    ORV_LOG(LOG_ERROR, "%s %s", kFunc, error.c_str());
    return -1;
  }
  m_nEncoderPid = pid;
  ORV_LOG(LOG_TRACE, "%s Started %s (pid %d).", kFunc, path.c_str(), static_cast<int>(pid));
  return 0;
}

void COrvLiveAdmin::UpdateEncodeStatusThread(COrvLiveAdmin* pThis) {
  static const char* kFunc = "COrvLiveAdmin::UpdateEncodeStatusThread";
  ORV_LOG(LOG_TRACE, "%s Start.", kFunc);
  unsigned nTick = 0;
  while (!pThis->m_bStopEncodeStatus.load()) {
    if (pThis->m_pSmInfoParam && pThis->m_pSmInfoParamMem && nTick % 10 == 0) {
      pThis->m_pSmInfoParamMem->Lock();
      const double dSpeed = pThis->m_pSmInfoParam->nUploadSpeed;
      pThis->m_pSmInfoParamMem->Unlock();
      if (pThis->m_pSourceManager) pThis->m_pSourceManager->UpdateUploadSpeed(dSpeed);
      nTick = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++nTick;
  }
  ORV_LOG(LOG_TRACE, "%s Exit.", kFunc);
}

int COrvLiveAdmin::GetCurUploadSpeed(int* pnSpeed) {
  if (!pnSpeed) return ORVADMIN_E_NOTAVAILABLE;
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) {
    *pnSpeed = 0;
    return ORVADMIN_E_NOTAVAILABLE;
  }
  m_pSmInfoParamMem->Lock();
  const float fSpeed = m_pSmInfoParam->nUploadSpeed;
  m_pSmInfoParamMem->Unlock();
  // Truncated toward zero; a value out of range (another process wrote it) reads as 0.
  *pnSpeed = fSpeed > -2147483648.0f && fSpeed < 2147483648.0f ? static_cast<int>(fSpeed) : 0;
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetBgAudioVolume(float fVolume) {
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) return ORVADMIN_E_NOTAVAILABLE;
  m_pSmInfoParamMem->Lock();
  m_pSmInfoParam->fVolBackground = fVolume;
  m_pSmInfoParamMem->Unlock();
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetMicrophoneVolume(float fVolume) {
  if (!m_pSmInfoParam || !m_pSmInfoParamMem) return ORVADMIN_E_NOTAVAILABLE;
  m_pSmInfoParamMem->Lock();
  m_pSmInfoParam->fVolMicrophone = fVolume;
  m_pSmInfoParamMem->Unlock();
  return ORVADMIN_OK;
}
