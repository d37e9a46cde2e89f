// The engine's one interface: 48 operations, in this slot order, no base class and no virtual
// destructor (only FreeOrvLiveAdmin destroys the object). Every operation returns an int:
// 0 success, negative failures (ORVADMIN_* below; the scene operations add their own codes).
#pragma once
#include "engine/AdminRecords.h"

enum {
  ORVADMIN_OK = 0,
  ORVADMIN_SPEEDTEST_RUNNING = 1,
  ORVADMIN_E_NOTAVAILABLE = -1,  // no source manager, no encoder blocks yet, or the operation failed
  ORVADMIN_E_NOCAMERA = -4,
  ORVADMIN_E_NOMICROPHONE = -5,
  ORVADMIN_E_NOPLAYBACK = -6,
  ORVADMIN_E_INVALIDARG = -7,  // NULL pointer, zero window, empty text
  ORVADMIN_E_NETWORK = -11,
  ORVADMIN_E_NOSERVER = -13,
};

constexpr int kServerNameChars = 50;  // one entry of InitUploadServerList's list

class IOrvLiveAdmin {
 public:
  /* 0 */ virtual int GetHardwareInfo(HARDWAREINFO* pInfo) = 0;
  /* 1 */ virtual int InitUploadServerList(const WCHAR szServerList[][kServerNameChars], int nCount) = 0;
  /* 2 */ virtual int TestServerSpeed(SERVERSPEEDINFO* pInfo, BOOL bWait) = 0;
  /* 3 */ virtual int GetGameList(GAMELIST* pList) = 0;
  /* 4 */ virtual int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* pList) = 0;
  /* 5 */ virtual int GetCurUploadStatus(DWORD* pdwStatus) = 0;
  /* 6 */ virtual int GetDefaultVideoSetting(VIDEOSETTINGINFO* pInfo) = 0;
  /* 7 */ virtual int UpdateGlobalSetting(const GLOBALSETTING* pSetting) = 0;
  /* 8 */ virtual int GetCurUploadSpeed(int* pnSpeed) = 0;
  /* 9 */ virtual int InitSourceManager(const SOURCEMANAGERPARAM* pParam) = 0;
  /* 10 */ virtual int AddGameSource(const GAMESOURCEINFO* pInfo) = 0;
  /* 11 */ virtual int AddRegionSource(const REGIONSOURCEINFO* pInfo) = 0;
  /* 12 */ virtual int AddVideoSource(const VIDEOSOURCEINFO* pInfo) = 0;
  /* 13 */ virtual int AddTextSource(const TEXTSOURCEINFO* pInfo) = 0;
  /* 14 */ virtual int AddPicSource(const PICTURESOURCEINFO* pInfo) = 0;
  /* 15 */ virtual int AddCameraSource(const CAMERASOURCEINFO* pInfo) = 0;
  /* 16 */ virtual int DelSource(HWND hLayerWnd) = 0;
  /* 17 */ virtual int UpdateGameSource(const GAMESOURCEINFO* pInfo) = 0;
  /* 18 */ virtual int UpdateRegionSource(const REGIONSOURCEINFO* pInfo) = 0;
  /* 19 */ virtual int UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) = 0;
  /* 20 */ virtual int UpdateTextSource(const TEXTSOURCEINFO* pInfo) = 0;
  /* 21 */ virtual int UpdatePicSource(const PICTURESOURCEINFO* pInfo) = 0;
  /* 22 */ virtual int UpdateCameraSource(const CAMERASOURCEINFO* pInfo) = 0;
  /* 23 */ virtual int SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) = 0;
  /* 24 */ virtual int ChangeSourceOrder(HWND hLayerWnd, int nDirection) = 0;
  /* 25 */ virtual int SetSelectedLayer(HWND hLayerWnd) = 0;
  /* 26 */ virtual int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) = 0;
  /* 27 */ virtual int GetCurGameExeName(WCHAR* pszExeName, int nChars) = 0;
  /* 28 */ virtual int InitLiveRecord(const LIVERECORDSETTING* pSetting) = 0;
  /* 29 */ virtual int Start() = 0;
  /* 30 */ virtual int Stop() = 0;
  /* 31 */ virtual int Reserved() = 0;
  /* 32 */ virtual int PauseAllSource() = 0;
  /* 33 */ virtual int ResumeAllSource() = 0;
  /* 34 */ virtual int StartPreviewCamera(const CAPTUREDEVICEINFO* pDevice, HWND hPreviewWnd) = 0;
  /* 35 */ virtual int StopPreviewCamera() = 0;
  /* 36 */ virtual int SnatGameImage() = 0;
  /* 37 */ virtual int ChangeGameStatusDisplay() = 0;
  /* 38 */ virtual int SetBgAudioVolume(float fVolume) = 0;
  /* 39 */ virtual int SetMicrophoneVolume(float fVolume) = 0;
  /* 40 */ virtual int GenerateSnatshot() = 0;
  /* 41 */ virtual int EnableRenderThread(BOOL bEnable) = 0;
  /* 42 */ virtual int SetRoomID(const WCHAR* pszRoomID) = 0;
  /* 43 */ virtual int EnableChat(BOOL bEnable) = 0;
  /* 44 */ virtual int IsD3DFullScreen() = 0;
  /* 45 */ virtual int SetRoomOnlineDomain(const char* pszDomain) = 0;
  /* 46 */ virtual int SetRoomMsgDomain(const char* pszDomain) = 0;
  /* 47 */ virtual int SetAllItemDomain(const char* pszDomain) = 0;
};

constexpr int kOrvLiveAdminSlots = 48;

extern "C" {
// The one process-wide engine object, built on the first call; the same pointer afterwards.
ORV_EXPORT IOrvLiveAdmin* GetOrvLiveAdmin();
// Tears the object down (0 also without one). The pointer stays callable: every operation then
// returns -1 until the next GetOrvLiveAdmin builds the object again.
ORV_EXPORT int FreeOrvLiveAdmin();
}
