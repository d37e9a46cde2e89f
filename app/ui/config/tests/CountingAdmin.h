// The real engine behind a wrapper that counts the camera preview's starts and stops.
#pragma once
#include <atomic>

#include "engine/IOrvLiveAdmin.h"

class CCountingAdmin : public IOrvLiveAdmin {
 public:
  explicit CCountingAdmin(IOrvLiveAdmin* real) : m_real(real) {}

  int GetHardwareInfo(HARDWAREINFO* pInfo) override { return m_real->GetHardwareInfo(pInfo); }
  int InitUploadServerList(const WCHAR szServerList[][kServerNameChars], int nCount) override { return m_real->InitUploadServerList(szServerList, nCount); }
  int TestServerSpeed(SERVERSPEEDINFO* pInfo, BOOL bWait) override { return m_real->TestServerSpeed(pInfo, bWait); }
  int GetGameList(GAMELIST* pList) override { return m_real->GetGameList(pList); }
  int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* pList) override { return m_real->GetAudioVideoCaptureDevice(pList); }
  int GetCurUploadStatus(DWORD* pdwStatus) override { return m_real->GetCurUploadStatus(pdwStatus); }
  int GetDefaultVideoSetting(VIDEOSETTINGINFO* pInfo) override { return m_real->GetDefaultVideoSetting(pInfo); }
  int UpdateGlobalSetting(const GLOBALSETTING* pSetting) override { return m_real->UpdateGlobalSetting(pSetting); }
  int GetCurUploadSpeed(int* pnSpeed) override { return m_real->GetCurUploadSpeed(pnSpeed); }
  int InitSourceManager(const SOURCEMANAGERPARAM* pParam) override { return m_real->InitSourceManager(pParam); }
  int AddGameSource(const GAMESOURCEINFO* pInfo) override { return m_real->AddGameSource(pInfo); }
  int AddRegionSource(const REGIONSOURCEINFO* pInfo) override { return m_real->AddRegionSource(pInfo); }
  int AddVideoSource(const VIDEOSOURCEINFO* pInfo) override { return m_real->AddVideoSource(pInfo); }
  int AddTextSource(const TEXTSOURCEINFO* pInfo) override { return m_real->AddTextSource(pInfo); }
  int AddPicSource(const PICTURESOURCEINFO* pInfo) override { return m_real->AddPicSource(pInfo); }
  int AddCameraSource(const CAMERASOURCEINFO* pInfo) override { return m_real->AddCameraSource(pInfo); }
  int DelSource(HWND hLayerWnd) override { return m_real->DelSource(hLayerWnd); }
  int UpdateGameSource(const GAMESOURCEINFO* pInfo) override { return m_real->UpdateGameSource(pInfo); }
  int UpdateRegionSource(const REGIONSOURCEINFO* pInfo) override { return m_real->UpdateRegionSource(pInfo); }
  int UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) override { return m_real->UpdateVideoSource(pInfo); }
  int UpdateTextSource(const TEXTSOURCEINFO* pInfo) override { return m_real->UpdateTextSource(pInfo); }
  int UpdatePicSource(const PICTURESOURCEINFO* pInfo) override { return m_real->UpdatePicSource(pInfo); }
  int UpdateCameraSource(const CAMERASOURCEINFO* pInfo) override { return m_real->UpdateCameraSource(pInfo); }
  int SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) override { return m_real->SetSourceKeepRatio(hLayerWnd, bKeepRatio); }
  int ChangeSourceOrder(HWND hLayerWnd, int nDirection) override { return m_real->ChangeSourceOrder(hLayerWnd, nDirection); }
  int SetSelectedLayer(HWND hLayerWnd) override { return m_real->SetSelectedLayer(hLayerWnd); }
  int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) override { return m_real->UpdateGameSkin(bUse, szGameShortName, nIndex); }
  int GetCurGameExeName(WCHAR* pszExeName, int nChars) override { return m_real->GetCurGameExeName(pszExeName, nChars); }
  int InitLiveRecord(const LIVERECORDSETTING* pSetting) override { return m_real->InitLiveRecord(pSetting); }
  int Start() override { return m_real->Start(); }
  int Stop() override { return m_real->Stop(); }
  int Reserved() override { return m_real->Reserved(); }
  int PauseAllSource() override { return m_real->PauseAllSource(); }
  int ResumeAllSource() override { return m_real->ResumeAllSource(); }
  int StartPreviewCamera(const CAPTUREDEVICEINFO* pDevice, HWND hPreviewWnd) override {
    ++starts;
    return m_real->StartPreviewCamera(pDevice, hPreviewWnd);
  }
  int StopPreviewCamera() override {
    ++stops;
    return m_real->StopPreviewCamera();
  }
  int SnatGameImage() override { return m_real->SnatGameImage(); }
  int ChangeGameStatusDisplay() override { return m_real->ChangeGameStatusDisplay(); }
  int SetBgAudioVolume(float fVolume) override { return m_real->SetBgAudioVolume(fVolume); }
  int SetMicrophoneVolume(float fVolume) override { return m_real->SetMicrophoneVolume(fVolume); }
  int GenerateSnatshot() override { return m_real->GenerateSnatshot(); }
  int EnableRenderThread(BOOL bEnable) override { return m_real->EnableRenderThread(bEnable); }
  int SetRoomID(const WCHAR* pszRoomID) override { return m_real->SetRoomID(pszRoomID); }
  int EnableChat(BOOL bEnable) override { return m_real->EnableChat(bEnable); }
  int IsD3DFullScreen() override { return m_real->IsD3DFullScreen(); }
  int SetRoomOnlineDomain(const char* pszDomain) override { return m_real->SetRoomOnlineDomain(pszDomain); }
  int SetRoomMsgDomain(const char* pszDomain) override { return m_real->SetRoomMsgDomain(pszDomain); }
  int SetAllItemDomain(const char* pszDomain) override { return m_real->SetAllItemDomain(pszDomain); }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 private:
  IOrvLiveAdmin* m_real;
};
