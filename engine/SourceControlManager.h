// The engine's scene: layer list, compositor, encode frame and preview. COrvLiveAdmin hands it
// every scene operation after its own argument checks. The operations are virtual so that the
// engine's tests can put a recording manager in its place.
#pragma once
#include "engine/AdminRecords.h"

class CSourceControlManager {
 public:
  virtual ~CSourceControlManager() = default;

  virtual int InitSourceManager(const SOURCEMANAGERPARAM* pParam) = 0;
  virtual int AddGameSource(const GAMESOURCEINFO* pInfo) = 0;
  virtual int AddRegionSource(const REGIONSOURCEINFO* pInfo) = 0;
  virtual int AddVideoSource(const VIDEOSOURCEINFO* pInfo) = 0;
  virtual int AddTextSource(const TEXTSOURCEINFO* pInfo) = 0;
  virtual int AddPicSource(const PICTURESOURCEINFO* pInfo) = 0;
  virtual int AddCameraSource(const CAMERASOURCEINFO* pInfo) = 0;
  virtual int DelSource(HWND hLayerWnd) = 0;
  virtual int UpdateGameSource(const GAMESOURCEINFO* pInfo) = 0;
  virtual int UpdateRegionSource(const REGIONSOURCEINFO* pInfo) = 0;
  virtual int UpdateVideoSource(const VIDEOSOURCEINFO* pInfo) = 0;
  virtual int UpdateTextSource(const TEXTSOURCEINFO* pInfo) = 0;
  virtual int UpdatePicSource(const PICTURESOURCEINFO* pInfo) = 0;
  virtual int UpdateCameraSource(const CAMERASOURCEINFO* pInfo) = 0;
  virtual int SetSourceKeepRatio(HWND hLayerWnd, BOOL bKeepRatio) = 0;
  virtual int SetGameKeepRatio(BOOL bKeepRatio) = 0;
  virtual int ChangeSourceOrder(HWND hLayerWnd, int nDirection) = 0;
  // Stores the selected layer window under the preview-image lock; 0.
  virtual int SetSelectedLayer(HWND hLayerWnd) = 0;
  virtual int PauseAllSource() = 0;
  virtual int ResumeAllSource() = 0;
  virtual int SetLiveStatus(int nLiveRecordType) = 0;
  virtual int ClearLiveStatus() = 0;
  virtual int UpdateUploadSpeed(double dKBps) = 0;
  virtual int SnatGameImage() = 0;
  virtual int ChangeGameStatusDisplay() = 0;
  virtual int UpdateGameSkin(BOOL bUse, const WCHAR* szGameShortName, int nIndex) = 0;
  virtual int GetCurGameExeName(WCHAR* pszExeName, int nChars) = 0;
  // Creates or resizes the encode and preview images; -7 for a size of 0 or less.
  virtual int UpdateEncodeImage(int nWidth, int nHeight) = 0;
  virtual int InitOverlayEncode() = 0;
  // The encoding flag (1: the overlay thread writes every composed frame into the encode
  // frame block) and the live/record type of the run.
  virtual void SetEncoding(BOOL bEncoding) = 0;
  virtual void SetLiveRecordType(int nType) = 0;
  virtual int StopOverlayEncode() = 0;
  virtual int GenerateSnatshot() = 0;
  virtual int EnableRenderThread(BOOL bEnable) = 0;
};

// The process's scene manager, or nullptr when it cannot be built (the engine then runs
// without scene operations).
CSourceControlManager* CreateSourceControlManager();
