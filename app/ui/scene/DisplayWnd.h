// The scene window as the main window and other windows see it: the preview with one layer
// window per layer of the scene (CDisplayWnd implements it). UI thread only.
#pragma once
#include <functional>
#include <memory>

#include "outside/yx/yx.h"

class CDisplayChildWnd;

class IDisplayWnd {
 public:
  virtual ~IDisplayWnd() = default;

  // Builds the preview inside the main window's element `pArea` (the frame "video"), starts the
  // engine's scene, loads Wnd.cfg and arms the timers. Once.
  virtual void Create(IYxElement* pArea) = 0;
  // Saves the scene and closes the float windows (the main window closes).
  virtual void Release() = 0;
  // The preview window (hBgWnd of every source) and its framework element.
  virtual HWND GetPreviewHWND() = 0;
  virtual IYxElement* GetPreviewElement() = 0;

  // A new layer window centred over the preview, not yet listed (null on failure).
  virtual CDisplayChildWnd* CreateChildWnd(int nWidth, int nHeight) = 0;
  // Lists a filled layer window (game at the end, others at the front); the scene owns it.
  virtual void AddChild(CDisplayChildWnd* pChild, BOOL bSave) = 0;
  // Removes a listed layer from the engine and the scene; the object is freed later on the UI thread.
  virtual void RemoveChild(CDisplayChildWnd* pChild, BOOL bSave) = 0;
  // Layer under a screen point (device pixels): removed / found / moved 20 px (nKey 5 up, 6 down,
  // 7 left, 8 right).
  virtual void RemoveChildAtPoint(POINT pt) = 0;
  virtual CDisplayChildWnd* FindChildAtPoint(POINT pt) = 0;
  virtual void MoveChildAtPoint(POINT pt, int nKey) = 0;
  // Removes every desktop-region and video-file layer (switch to live mode).
  virtual void RemoveRegionAndVideoChildren() = 0;
  // 1 when the scene's game layer shows szGameName; a game layer of another game is removed.
  virtual BOOL IsSameGame(const WCHAR* szGameName) = 0;
  virtual void UpdateGameSourceInfo() = 0;
  // The list ends with a game layer.
  virtual BOOL HasGameLayer() = 0;
  // Number of layers listed.
  virtual int GetChildCount() = 0;

  // Minimise and restore of the main window, in the order the main window calls them.
  virtual void SaveChildPositions() = 0;
  virtual void ShowAllChildren(BOOL bShow) = 0;
  virtual void RestoreChildPositions() = 0;
  virtual void MoveChildWindow() = 0;
  virtual void RefreshFloatWnds() = 0;
  // Disarms a pending restore retry and clears its attempt counter.
  virtual void ClearRestoreTimer() = 0;
  // Positions are saved for a minimise and not yet restored.
  virtual BOOL IsMinimised() = 0;

  // Float windows: skin button and tip by the game layer's skin flag.
  virtual void UpdateFloatWnds(BOOL bGameLast) = 0;
  // The user has used the skin button: the tip never shows again (FirstStart.ini SkinTip 0).
  virtual void SetSkinTipShown() = 0;
  virtual void HideSkinTip() = 0;
  virtual void EnableSkinButton(BOOL bEnable) = 0;
  // What a click on the skin button does (the skin picker's owner sets it).
  virtual void SetSkinButtonHandler(std::function<void()> handler) = 0;

  // Wnd.cfg in the settings folder.
  virtual void SaveWndToCfg() = 0;
};

class IMainWndHost;
// The scene window of the main window (CDisplayWnd); Create it next.
std::unique_ptr<IDisplayWnd> CreateDisplayWnd(IMainWndHost& host);
