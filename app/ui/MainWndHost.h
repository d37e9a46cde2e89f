// What the windows of the main program need of the main window. CMainWnd implements it; until
// then OrvUiStand (testbed/uistand) does, and window tests pass a small host of their own.
// UI thread only.
#pragma once
#include <vector>

#include "app/core/TebWebApi.h"
#include "engine/IOrvLiveAdmin.h"
#include "outside/yx/yx.h"

class CAppSettings;
class CDisplayChildWnd;
class IDisplayWnd;

// A modeless dialog the main window keeps one of open (the insert dialogs).
class IHostedDlg {
 public:
  // Ends the dialog as cancelled; it tells its owner (SetOpenInsertDlg(nullptr)) on the way.
  virtual void CloseDlg() = 0;

 protected:
  ~IHostedDlg() = default;
};

class IMainWndHost {
 public:
  virtual ~IMainWndHost() = default;

  // The main framework window: the parent of every dialog and layer window.
  virtual IYxWin* MainYxWin() = 0;
  // The hidden message window (hotkey message 2025, the engine's messages).
  virtual HWND MsgWnd() = 0;
  // The engine (g_pOrvLiveAdmin in the program, a recording fake in logic tests); never null.
  virtual IOrvLiveAdmin* Admin() = 0;
  // The program's settings (OrvLive.cfg and the other settings files).
  virtual CAppSettings& Settings() = 0;
  // 2 live, any other value record.
  virtual int Mode() = 0;

  // The engine's game table, read once at start.
  virtual const GAMELIST& GameList() = 0;
  // Index of the current game in GameList(), -1 for none.
  virtual int GetGameIndex() = 0;
  virtual void SetGameIndex(int index) = 0;
  // The primary screen's size in device pixels, read once when the main window is created.
  virtual SIZE ScreenSize() = 0;
  // Open tip windows (network tip, guide tips) in the order the scene stacks them above its layers.
  virtual std::vector<HWND> OpenTips() = 0;

  // The scene window (never null once the main window is built).
  virtual IDisplayWnd* DisplayWnd() = 0;
  // A new layer window centred over the preview, not yet in the scene (null on failure).
  virtual CDisplayChildWnd* CreateChildWnd(int nWidth, int nHeight) = 0;
  // Puts a filled layer window into the scene (which owns it from then on) and saves the scene.
  virtual void AddChildWnd(CDisplayChildWnd* pChild) = 0;
  // The scene ends with a game layer.
  virtual BOOL HasGameLayer() = 0;
  // Re-adds the game layer to the engine (a new capture setting takes effect).
  virtual void UpdateGameSourceInfo() = 0;

  // The one insert dialog open over the main window (null: none); the dialog clears it when it ends.
  virtual void SetOpenInsertDlg(IHostedDlg* pDlg) = 0;
  virtual IHostedDlg* GetOpenInsertDlg() = 0;
  // Closes the open insert dialog, if any.
  virtual void CloseInsertDialogs() = 0;

  // Hotkeys act only while enabled (the hotkey page disables them while it shows).
  virtual void SetHotKeysEnabled(BOOL bEnable) = 0;
  virtual BOOL GetHotKeysEnabled() = 0;

  // The live-settings dialog's game list (the platform's games).
  virtual std::vector<TEBGAMEINFO> TebGameList() = 0;

  // Index of the game skin in use, -1 for none.
  virtual int SkinInUse() = 0;
  virtual void SetSkinInUse(int index) = 0;
};
