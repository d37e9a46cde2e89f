// One layer of the scene on the preview: a framework window ("ChildWnd") that the user drags,
// resizes and right-clicks, and that names the layer to the engine (its handle is hLayerWnd).
// The scene window (CDisplayWnd) creates, lists, stacks, saves and frees these. UI thread only,
// except GameInfoCallBack.
#pragma once
#include <memory>

#include "engine/IOrvLiveAdmin.h"
#include "outside/yx/yx.h"

class CDisplayWnd;

// UI layer types (stored in Wnd.cfg; never passed to the engine).
enum {
  UI_LAYER_TEXT = 1,
  UI_LAYER_PICTURE = 2,
  UI_LAYER_VIDEO = 3,
  UI_LAYER_CAMERA = 4,
  UI_LAYER_REGION = 5,
  UI_LAYER_GAME = 6,
};

class CDisplayChildWnd {
 public:
  CDisplayChildWnd();
  // Closes the framework window when it still exists.
  ~CDisplayChildWnd();
  CDisplayChildWnd(const CDisplayChildWnd&) = delete;
  CDisplayChildWnd& operator=(const CDisplayChildWnd&) = delete;

  // Construction order (CDisplayWnd::CreateChildWnd): SetParentArea, SetOwner, SetWidth/SetHeight,
  // Create.
  void SetParentArea(IYxElement* pPreview);
  void SetOwner(CDisplayWnd* pOwner);
  void SetWidth(int nWidth) { m_nWidth = nWidth; }
  void SetHeight(int nHeight) { m_nHeight = nHeight; }
  // Builds the window centred over the preview and shows it; FALSE when it cannot be built.
  BOOL Create();

  // {x, y, x + width, y + height} of the window in screen coordinates (device pixels).
  BOOL GetRect(RECT* pOut);
  HWND GetHWND() const { return m_hWnd; }
  IYxWin* GetWin() const { return m_pWnd; }
  int GetType() const { return m_nType; }

  // The fills: set the type, copy the record, put in hBgWnd (the preview) and hLayerWnd (this
  // window), call the engine's add operation; the engine's result (0 success, negative failure).
  int SetTextInfo(TEXTSOURCEINFO info);
  int SetPictureInfo(PICTURESOURCEINFO info);
  int SetVideoInfo(VIDEOSOURCEINFO info);
  int SetCameraInfo(CAMERASOURCEINFO info);
  int SetRegionInfo(HWND hBgWnd, HWND hLayerWnd, int left, int top, int right, int bottom, HWND hWnd);
  int SetGameInfo(GAMESOURCEINFO info);

  // The records as filled.
  const TEXTSOURCEINFO& TextInfo() const { return m_text; }
  const PICTURESOURCEINFO& PictureInfo() const { return m_picture; }
  const VIDEOSOURCEINFO& VideoInfo() const { return m_video; }
  const CAMERASOURCEINFO& CameraInfo() const { return m_camera; }
  const GAMESOURCEINFO& GameInfo() const { return m_game; }
  const REGIONSOURCEINFO& RegionInfo() const { return m_region; }

  // Position relative to the preview's top-left corner, as recorded at the last move.
  POINT GetPosition() const { return {m_nX, m_nY}; }
  void SetPosition(int x, int y) {
    m_nX = x;
    m_nY = y;
  }
  // Copies of the position kept over a minimise.
  void SavePosition() {
    m_nSavedX = m_nX;
    m_nSavedY = m_nY;
  }
  void RestorePosition() {
    m_nX = m_nSavedX;
    m_nY = m_nSavedY;
  }

  // The game layer's status callback (the engine's game-check thread): stores the status and
  // hands it to the UI thread. Returns 0.
  static int GameInfoCallBack(int nGameStatus);

 private:
  struct Impl;
  friend struct Impl;
  int Fill(int type);

  std::unique_ptr<Impl> m_impl;
  IYxWin* m_pWnd = nullptr;
  IYxElement* m_pArea = nullptr;
  CDisplayWnd* m_pOwner = nullptr;
  HWND m_hWnd = 0;
  int m_nWidth = 320;
  int m_nHeight = 180;
  int m_nType = 0;
  int m_nStayCount = 0;
  TEXTSOURCEINFO m_text{};
  PICTURESOURCEINFO m_picture{};
  VIDEOSOURCEINFO m_video{};
  CAMERASOURCEINFO m_camera{};
  GAMESOURCEINFO m_game{};
  REGIONSOURCEINFO m_region{};
  int m_nX = 0;
  int m_nY = 0;
  POINT m_ptMenu{0, 0};
  int m_nSavedX = 0;
  int m_nSavedY = 0;
};
