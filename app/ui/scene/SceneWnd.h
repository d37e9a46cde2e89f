// CDisplayWnd: the preview and its layer windows (the scene), stored in Wnd.cfg.
#pragma once
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/MainWndHost.h"
#include "app/ui/common/TimerSink.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "app/ui/scene/DisplayWnd.h"
#include "outside/brisk/KrTimer.h"

class CSkinFloatWnd;
class CSkinTipFloatWnd;
class CNoGameWnd;

// Timers of the scene window.
enum : UINT {
  kTimerHover = 106,    // 200 ms: the layer under the cursor is the engine's selected layer
  kTimerSave = 107,     // 10 s: Wnd.cfg
  kTimerRestore = 108,  // 200 ms while a restore waits for the preview
  kTimerRestack = 109,  // 200 ms: restack when a layer came to the front
  kTimerClamp = 111,    // 2 s: layers back inside the preview
};

class CDisplayWnd : public IDisplayWnd {
 public:
  explicit CDisplayWnd(IMainWndHost& host);
  ~CDisplayWnd() override;

  void Create(IYxElement* pArea) override;
  void Release() override;
  HWND GetPreviewHWND() override { return m_hWnd; }
  IYxElement* GetPreviewElement() override { return m_pWnd; }
  CDisplayChildWnd* CreateChildWnd(int nWidth, int nHeight) override;
  void AddChild(CDisplayChildWnd* pChild, BOOL bSave) override;
  void RemoveChild(CDisplayChildWnd* pChild, BOOL bSave) override;
  void RemoveChildAtPoint(POINT pt) override;
  CDisplayChildWnd* FindChildAtPoint(POINT pt) override;
  void MoveChildAtPoint(POINT pt, int nKey) override;
  void RemoveRegionAndVideoChildren() override;
  BOOL IsSameGame(const WCHAR* szGameName) override;
  void UpdateGameSourceInfo() override;
  BOOL HasGameLayer() override;
  int GetChildCount() override { return static_cast<int>(m_children.size()); }
  void SaveChildPositions() override;
  void ShowAllChildren(BOOL bShow) override;
  void RestoreChildPositions() override;
  void MoveChildWindow() override;
  void RefreshFloatWnds() override;
  void ClearRestoreTimer() override;
  BOOL IsMinimised() override { return m_bMinimised; }
  void UpdateFloatWnds(BOOL bGameLast) override;
  void SetSkinTipShown() override;
  void HideSkinTip() override;
  void EnableSkinButton(BOOL bEnable) override;
  void SetSkinButtonHandler(std::function<void()> handler) override;
  void SaveWndToCfg() override;

  // For the layer windows.
  IMainWndHost& Host() { return m_host; }
  BOOL GetPreviewRect(RECT* pOut);
  // Device pixels per preview pixel: layer positions and sizes (Wnd.cfg, CreateChildWnd) are in
  // the preview's own pixels (880x495 at any scale), rectangles on the screen in device pixels.
  double Scale();
  LONG ToDevice(double v) { return static_cast<LONG>(std::lround(v * Scale())); }
  LONG ToPreview(double v) { return static_cast<LONG>(std::lround(v / Scale())); }
  void SetStackDirty();
  void ChangeChildOrder(CDisplayChildWnd* pChild, int nDown);
  // The layer list, front (newest non-game layer) first.
  const std::vector<CDisplayChildWnd*>& Children() const { return m_children; }
  void ReadWndfromCfg();
  void AdjustWndLayout();
  void AdjustWndPos();
  void OnTimer(UINT id);
  // Game status from the game layer's callback, on the UI thread.
  void OnGameStatus(int nStatus);
  // Path of Wnd.cfg.
  static std::string CfgPath();
  // The process-wide game status (1 = the game runs).
  static std::atomic<int>& GameStatus();
  // The live scene window (null when none): the game status reaches it through this.
  static CDisplayWnd* Current();

 private:
  int LoadLayer(int n, const std::string& section, CDisplayChildWnd* pChild);
  void Unlist(CDisplayChildWnd* pChild);
  void MoveGameToEngineBottom();
  void ReadCamerafromCfg(CAMERASOURCEINFO& info);
  int GetSkinTipNeedShowFromFile();
  bool CurrentGameHasSkin();
  void DestroyLater(CDisplayChildWnd* pChild);

  IMainWndHost& m_host;
  std::unique_ptr<COwnedTimerSink> m_timer;
  IYxWin* m_pWnd = nullptr;
  IYxText* m_pGameName = nullptr;
  IYxButton* m_pModifyGame = nullptr;
  IYxButton* m_pExitGame = nullptr;
  IYxFrame* m_pFrameGameInfo = nullptr;
  IYxLabel* m_pStaticErrorInfo = nullptr;
  IYxElement* m_pArea = nullptr;
  HWND m_hWnd = 0;
  std::unique_ptr<CSkinFloatWnd> m_pSkinFloat;
  std::unique_ptr<CSkinTipFloatWnd> m_pSkinTip;
  std::unique_ptr<CNoGameWnd> m_pNoGame;
  std::vector<CDisplayChildWnd*> m_children;
  BOOL m_bRestoreTimer = FALSE;
  BOOL m_bMinimised = FALSE;
  BOOL m_bStackDirty = FALSE;
  BOOL m_bSkinTip = TRUE;
  HWND m_hHovered = 0;
  int m_nRestoreCount = 0;
  bool m_inRestack = false;
  bool m_released = false;
  std::shared_ptr<int> m_alive;
};
