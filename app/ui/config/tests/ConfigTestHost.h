// A host for the settings dialog's tests: the recording engine, settings in a folder of their
// own, and what the dialog asks of the main window noted.
#pragma once
#include <memory>
#include <vector>

#include "app/core/AppSettings.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/ui/MainWndHost.h"

class CConfigTestHost : public IMainWndHost {
 public:
  explicit CConfigTestHost(IYxWin* main, IOrvLiveAdmin* admin = nullptr)
      : m_main(main), m_admin(admin ? admin : &recording), m_games(new GAMELIST{}) {}

  IYxWin* MainYxWin() override { return m_main; }
  HWND MsgWnd() override { return 0; }
  IOrvLiveAdmin* Admin() override { return m_admin; }
  CAppSettings& Settings() override { return settings; }
  int Mode() override { return mode; }
  const GAMELIST& GameList() override { return *m_games; }
  int GetGameIndex() override { return -1; }
  void SetGameIndex(int) override {}
  SIZE ScreenSize() override { return SIZE{1920, 1080}; }
  std::vector<HWND> OpenTips() override { return {}; }
  IDisplayWnd* DisplayWnd() override { return nullptr; }
  CDisplayChildWnd* CreateChildWnd(int, int) override { return nullptr; }
  void AddChildWnd(CDisplayChildWnd*) override {}
  BOOL HasGameLayer() override { return gameLayer; }
  void UpdateGameSourceInfo() override { ++gameSourceUpdates; }
  void SetOpenInsertDlg(IHostedDlg*) override {}
  IHostedDlg* GetOpenInsertDlg() override { return nullptr; }
  void CloseInsertDialogs() override {}
  void SetHotKeysEnabled(BOOL b) override {
    hotKeys = b;
    hotKeyFlags.push_back(b);
  }
  BOOL GetHotKeysEnabled() override { return hotKeys; }
  std::vector<TEBGAMEINFO> TebGameList() override { return {}; }
  int SkinInUse() override { return -1; }
  void SetSkinInUse(int) override {}

  CRecordingAdmin recording;
  CAppSettings settings;
  int mode = 1;
  BOOL gameLayer = FALSE;
  int gameSourceUpdates = 0;
  BOOL hotKeys = TRUE;
  std::vector<BOOL> hotKeyFlags;

 private:
  IYxWin* m_main;
  IOrvLiveAdmin* m_admin;
  std::unique_ptr<GAMELIST> m_games;
};
