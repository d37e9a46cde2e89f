// COrvLiveAdmin: the engine object behind IOrvLiveAdmin. It carries out the settings, discovery,
// speed-test, encoder and camera-preview operations itself and hands the scene operations to
// its CSourceControlManager; six operations pass straight through to the hook library.
//
// Operations are defined by topic: OrvLiveAdmin.cpp (life cycle, settings, scene forwarding,
// hook pass-throughs), GameTable.cpp (game list) and one file per later topic (see README.md).
#pragma once
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "engine/IOrvLiveAdmin.h"
#include "engine/SpeedTest.h"
#include "engine/SourceControlManager.h"

class CSharedMemory;
struct SM_APP_PARAM;
struct SM_INFO_PARAM;
namespace platform::gdi {
class CImage;
}

class COrvLiveAdmin : public IOrvLiveAdmin {
 public:
  using ManagerFactory = CSourceControlManager* (*)();

  // Builds the source manager through createManager (nullptr: the object lives on without
  // scene operations).
  explicit COrvLiveAdmin(ManagerFactory createManager = CreateSourceControlManager);
  ~COrvLiveAdmin();
  COrvLiveAdmin(const COrvLiveAdmin&) = delete;
  COrvLiveAdmin& operator=(const COrvLiveAdmin&) = delete;

  int GetHardwareInfo(HARDWAREINFO* pInfo) override;
  int InitUploadServerList(const WCHAR szServerList[][kServerNameChars], int nCount) override;
  int TestServerSpeed(SERVERSPEEDINFO* pInfo, BOOL bWait) override;
  int GetGameList(GAMELIST* pList) override;
  int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* pList) override;
  int GetCurUploadStatus(DWORD* pdwStatus) override;
  int GetDefaultVideoSetting(VIDEOSETTINGINFO* pInfo) override;
  int UpdateGlobalSetting(const GLOBALSETTING* pSetting) override;
  int GetCurUploadSpeed(int* pnSpeed) override;
  int InitSourceManager(const SOURCEMANAGERPARAM* pParam) override;
  int AddGameSource(const GAMESOURCEINFO* pInfo) override;
  int AddRegionSource(const REGIONSOURCEINFO* pInfo) override;
  int AddVideoSource(const VIDEOSOURCEINFO* pInfo) override;
  int AddTextSource(const TEXTSOURCEINFO* pInfo) override;
  int AddPicSource(const PICTURESOURCEINFO* pInfo) override;
  int AddCameraSource(const CAMERASOURCEINFO* pInfo) override;
  int DelSource(HWND hLayerWnd) override;
  int UpdateGameSource(const GAMESOURCEINFO* pInfo) override;
  int UpdateRegionSource(const REGIONSOURCEINFO* pInfo) override;
  int UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) override;
  int UpdateTextSource(const TEXTSOURCEINFO* pInfo) override;
  int UpdatePicSource(const PICTURESOURCEINFO* pInfo) override;
  int UpdateCameraSource(const CAMERASOURCEINFO* pInfo) override;
  int SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) override;
  int ChangeSourceOrder(HWND hLayerWnd, int nDirection) override;
  int SetSelectedLayer(HWND hLayerWnd) override;
  int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) override;
  int GetCurGameExeName(WCHAR* pszExeName, int nChars) override;
  int InitLiveRecord(const LIVERECORDSETTING* pSetting) override;
  int Start() override;
  int Stop() override;
  int Reserved() override;
  int PauseAllSource() override;
  int ResumeAllSource() override;
  int StartPreviewCamera(const CAPTUREDEVICEINFO* pDevice, HWND hPreviewWnd) override;
  int StopPreviewCamera() override;
  int SnatGameImage() override;
  int ChangeGameStatusDisplay() override;
  int SetBgAudioVolume(float fVolume) override;
  int SetMicrophoneVolume(float fVolume) override;
  int GenerateSnatshot() override;
  int EnableRenderThread(BOOL bEnable) override;
  int SetRoomID(const WCHAR* pszRoomID) override;
  int EnableChat(BOOL bEnable) override;
  int IsD3DFullScreen() override;
  int SetRoomOnlineDomain(const char* pszDomain) override;
  int SetRoomMsgDomain(const char* pszDomain) override;
  int SetAllItemDomain(const char* pszDomain) override;

  // [Root] MicCaptureMode of MivLiveCodec.ini as read at construction: 0 microphones are
  // sound-server sources through the microphone filter, other values capture devices.
  int MicCaptureMode() const { return m_nMicCaptureMode; }
  CSourceControlManager* SourceManager() const { return m_pSourceManager; }

  // Encoder control (the encoder process and its two parameter blocks).
  // 0 when both blocks were made and filled; -1 when a block could not be made.
  int InitOrvEncodeInfo();
  // 0 when the encoder was started; -1 when it could not be.
  int StartEncoderProcess();
  // Ends the encoder this object started and waits (bounded) for it to be gone: 0 when it was
  // ended, -1 when none runs or it would not end.
  int KillEncoderProcess();
  static void UpdateEncodeStatusThread(COrvLiveAdmin* pThis);
  // The encoder this object started is still running.
  bool EncoderRunning() const;
  pid_t EncoderPid() const { return m_nEncoderPid.load(); }
  // Folder of OrvEncoder and MivLiveCodec.ini (default: the program folder).
  void SetEncoderFolder(const std::string& szFolder) { m_szEncoderFolder = szFolder; }
  std::string EncoderFolder() const;

 private:
  friend struct LiveRecordTestAccess;  // tests store settings InitLiveRecord would refuse

  CSourceControlManager* m_pSourceManager = nullptr;
  HARDWAREINFO m_HardwareInfo{};
  SERVERSPEEDINFO m_ServerSpeedInfo{};
  LIVERECORDSETTING m_LiveRecordSetting{};
  std::thread m_hSpeedTestThread;
  std::atomic<BOOL> m_bStopSpeedTest{FALSE};
  CSpeedTestControl m_SpeedTest;  // the run of m_hSpeedTestThread, its callers, the stop
  CSharedMemory* m_pSmAppParamMem = nullptr;
  SM_APP_PARAM* m_pSmAppParam = nullptr;
  CSharedMemory* m_pSmInfoParamMem = nullptr;
  SM_INFO_PARAM* m_pSmInfoParam = nullptr;
  std::thread m_hEncodeStatusThread;
  std::atomic<BOOL> m_bStopEncodeStatus{FALSE};
  HWND m_hPreviewWnd = 0;
  std::thread m_hCameraPreviewThread;
  std::atomic<BOOL> m_bStopCameraPreview{FALSE};
  platform::gdi::CImage* m_pCameraPreviewImage = nullptr;
  std::recursive_mutex m_csLock;  // guards m_pCameraPreviewImage
  bool m_bPreviewUsesCapture = false;  // the preview counts as a user of the capture object
  int m_nMicCaptureMode = 0;
  bool m_bWinsockStarted = false;
  bool m_bLiveRecordSettingValid = false;  // InitLiveRecord accepted a setting
  bool m_bLiveRecordRunning = false;       // between a successful Start and Stop
  std::atomic<pid_t> m_nEncoderPid{0};     // the encoder this object started
  std::thread m_hEncoderEndWatch;          // after a stop: cleans up behind an encoder that was killed
  std::atomic<BOOL> m_bStopEncoderEndWatch{FALSE};
  std::string m_szEncoderFolder;

  // Stops a worker: sets its flag, waits for it without limit.
  static void StopThread(std::thread& thread, std::atomic<BOOL>& stopFlag);
  void CloseEncoderBlocks();
  // Before a start: lets the last run's encoder finish its file, else ends it.
  void EndPreviousEncoder();
  // An encoder that is no longer running (killed, crashed) is reaped, bounded: only then have
  // all its threads let go of the shared blocks.
  void WaitForDeadEncoder();
  // After a stop: once the encoder has ended, removes the frame block when nobody holds it (a
  // killed encoder cannot, and it may have been its last holder).
  void WatchEncoderEnd();
  // Takes back a start that failed at some step.
  void UndoStart();
  // Ends a running speed test and the status call's measurement, then waits for callers.
  void StopSpeedTest();
  static void CameraPreviewThread(COrvLiveAdmin* pThis);
  void StopCameraPreviewThread();
};
