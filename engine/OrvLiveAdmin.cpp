// COrvLiveAdmin: construction and teardown, the global settings, the scene operations handed
// to the source manager, and the pass-throughs to the hook library.
#include "engine/OrvLiveAdmin.h"

#include <iterator>
#include <string>

#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "base/socket/SocketHelpers.h"
#include "engine/CameraCapture.h"
#include "engine/AdminGlobals.h"
#include "engine/GlobalSetting.h"
#include "hook/Glint32.h"
#include "outside/tamkey/Tamkey.h"
#include "platform/gdi/image.h"
#include "platform/win/module.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

COrvLiveAdmin::COrvLiveAdmin(ManagerFactory createManager) {
  // Handles, flags, block pointers, the preview and the three records start zeroed.
  ORV_LOG(LOG_TRACE, "%s Enter", "COrvLiveAdmin::COrvLiveAdmin");
  FillSpeedTestPayload();
  if (createManager) m_pSourceManager = createManager();
  m_nMicCaptureMode =
      platform::ProfileInt(platform::GetProgramFolder() + "MivLiveCodec.ini", "Root", "MicCaptureMode", 0);
  // The process needs no debug privilege, apartment or timer resolution here.
  m_bWinsockStarted = InitWinsock() == 0;
}

COrvLiveAdmin::~COrvLiveAdmin() {
  ORV_LOG(LOG_TRACE, "%s Enter", "COrvLiveAdmin::~COrvLiveAdmin");
  StopSpeedTest();
  StopThread(m_hEncodeStatusThread, m_bStopEncodeStatus);
  StopThread(m_hEncoderEndWatch, m_bStopEncoderEndWatch);
  StopPreviewCamera();
  delete m_pSourceManager;
  m_pSourceManager = nullptr;
  DeleteGlobalCaptureDump();
  // A running encoder process is left alone: it ends by itself once the main program is gone.
  CloseEncoderBlocks();
  {
    std::lock_guard<std::recursive_mutex> lock(m_csLock);
    delete m_pCameraPreviewImage;
    m_pCameraPreviewImage = nullptr;
  }
  if (m_bWinsockStarted) CleanupWinsock();
}

void COrvLiveAdmin::StopThread(std::thread& thread, std::atomic<BOOL>& stopFlag) {
  if (!thread.joinable()) return;
  stopFlag = TRUE;
  thread.join();
}

void COrvLiveAdmin::CloseEncoderBlocks() {
  for (CSharedMemory** mem : {&m_pSmAppParamMem, &m_pSmInfoParamMem}) {
    if (*mem) {
      (*mem)->Close();
      delete *mem;
      *mem = nullptr;
    }
  }
  m_pSmAppParam = nullptr;
  m_pSmInfoParam = nullptr;
}

// ---- Settings ----

int COrvLiveAdmin::UpdateGlobalSetting(const GLOBALSETTING* pSetting) {
  if (!pSetting) return ORVADMIN_E_INVALIDARG;
  SetGlobalSetting(*pSetting);
  GLOBALSETTING s;
  GetGlobalSetting(&s);
  const VIDEOSETTINGINFO& video = s.VideoSetting;
  const SAVESETTING& save = s.SaveSetting;
  const HOTKEYSETTING& keys = s.HotKeySetting;
  SetKeyCode(keys.StartStopKey, keys.SnatKey, keys.StatusKey);
  if (m_pSourceManager) {
    const ResolutionSize size = ResolutionOfIndex(video.Resolution);
    m_pSourceManager->UpdateEncodeImage(size.nWidth, size.nHeight);
    m_pSourceManager->SetGameKeepRatio(save.GameFullFill == 0 ? TRUE : FALSE);
  }
  ORV_LOG(LOG_TRACE,
          "%s: VIDEOSETTINGINFO: FrameRate:%d, Resolution:%d, Quality:%d, BitrateUpType:%d, CaptureMode:%d, "
          "SAVESETTING: VideoSaveFormat:%d, VideoSavePath:%s, ImageSaveFormat:%d, ImageSavePath:%s, "
          "GameFullFill:%d, HOTKEYSETTING:StartStopKey:%d, SnatKey:%d, StatusKey:%d, "
          "DEVICESETTING:Microphone:%s, Camera:%s",
          "COrvLiveAdmin::UpdateGlobalSetting", video.FrameRate, video.Resolution, video.Quality,
          video.BitrateUpType, video.CaptureMode, save.VideoSaveFormat, platform::FixedWStr(save.VideoSavePath).c_str(),
          save.ImageSaveFormat, platform::FixedWStr(save.ImageSavePath).c_str(), save.GameFullFill, keys.StartStopKey,
          keys.SnatKey, keys.StatusKey, platform::FixedWStr(s.DeviceSetting.Microphone.szFriendlyName).c_str(),
          platform::FixedWStr(s.DeviceSetting.Camera.szFriendlyName).c_str());
  return ORVADMIN_OK;
}

// ---- Scene operations: checked here, carried out by the source manager ----

int COrvLiveAdmin::InitSourceManager(const SOURCEMANAGERPARAM* pParam) {
  if (!pParam || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->InitSourceManager(pParam);
}

int COrvLiveAdmin::AddGameSource(const GAMESOURCEINFO* pInfo) {
  if (!pInfo || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  // The hook library shows "preparing" until the game layer reports otherwise.
  SetCurStatus(0);
  return m_pSourceManager->AddGameSource(pInfo);
}

#define ORV_FORWARD_RECORD(Op, Record)                                 \
  int COrvLiveAdmin::Op(const Record* pInfo) {                         \
    if (!pInfo || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;     \
    return m_pSourceManager->Op(pInfo);                                \
  }
ORV_FORWARD_RECORD(AddRegionSource, REGIONSOURCEINFO)
ORV_FORWARD_RECORD(AddVideoSource, VIDEOSOURCEINFO)
ORV_FORWARD_RECORD(AddTextSource, TEXTSOURCEINFO)
ORV_FORWARD_RECORD(AddPicSource, PICTURESOURCEINFO)
ORV_FORWARD_RECORD(AddCameraSource, CAMERASOURCEINFO)
ORV_FORWARD_RECORD(UpdateGameSource, GAMESOURCEINFO)
ORV_FORWARD_RECORD(UpdateRegionSource, REGIONSOURCEINFO)
ORV_FORWARD_RECORD(UpdateVideoSource, VIDEOSOURCEINFO)
ORV_FORWARD_RECORD(UpdateTextSource, TEXTSOURCEINFO)
ORV_FORWARD_RECORD(UpdatePicSource, PICTURESOURCEINFO)
ORV_FORWARD_RECORD(UpdateCameraSource, CAMERASOURCEINFO)
#undef ORV_FORWARD_RECORD

int COrvLiveAdmin::DelSource(HWND hLayerWnd) {
  if (!hLayerWnd || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->DelSource(hLayerWnd);
}

int COrvLiveAdmin::SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) {
  if (!hLayerWnd || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->SetSourceKeepRatio(hLayerWnd, bKeepRatio);
}

int COrvLiveAdmin::ChangeSourceOrder(HWND hLayerWnd, int nDirection) {
  if (!hLayerWnd || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->ChangeSourceOrder(hLayerWnd, nDirection);
}

int COrvLiveAdmin::SetSelectedLayer(HWND hLayerWnd) {
  if (!m_pSourceManager) return ORVADMIN_E_NOTAVAILABLE;
  m_pSourceManager->SetSelectedLayer(hLayerWnd);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) {
  if (!m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  if (bUse && (!szGameShortName || !szGameShortName[0])) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->UpdateGameSkin(bUse, szGameShortName, nIndex);
}

int COrvLiveAdmin::GetCurGameExeName(WCHAR* pszExeName, int nChars) {
  if (!pszExeName || !m_pSourceManager) return ORVADMIN_E_INVALIDARG;
  return m_pSourceManager->GetCurGameExeName(pszExeName, nChars);
}

int COrvLiveAdmin::Reserved() { return ORVADMIN_OK; }

int COrvLiveAdmin::PauseAllSource() {
  return m_pSourceManager ? m_pSourceManager->PauseAllSource() : ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::ResumeAllSource() {
  return m_pSourceManager ? m_pSourceManager->ResumeAllSource() : ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::SnatGameImage() {
  return m_pSourceManager ? m_pSourceManager->SnatGameImage() : ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::ChangeGameStatusDisplay() {
  return m_pSourceManager ? m_pSourceManager->ChangeGameStatusDisplay() : ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::GenerateSnatshot() {
  return m_pSourceManager ? m_pSourceManager->GenerateSnatshot() : ORVADMIN_E_NOTAVAILABLE;
}

int COrvLiveAdmin::EnableRenderThread(BOOL bEnable) {
  return m_pSourceManager ? m_pSourceManager->EnableRenderThread(bEnable) : ORVADMIN_E_INVALIDARG;
}

// ---- Hook library pass-throughs: no checks, a NULL text reaches the library unchanged ----

int COrvLiveAdmin::SetRoomID(const WCHAR* pszRoomID) {
  ::SetRoomID(pszRoomID);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::EnableChat(BOOL bEnable) {
  ::EnableChat(bEnable);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::IsD3DFullScreen() { return ::IsD3DFullScreen(); }

int COrvLiveAdmin::SetRoomOnlineDomain(const char* pszDomain) {
  ::SetRoomOnlineDomain(pszDomain);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetRoomMsgDomain(const char* pszDomain) {
  ::SetRoomMsgDomain(pszDomain);
  return ORVADMIN_OK;
}

int COrvLiveAdmin::SetAllItemDomain(const char* pszDomain) {
  ::SetAllItemDomain(pszDomain);
  return ORVADMIN_OK;
}
