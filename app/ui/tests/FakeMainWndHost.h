// A small IMainWndHost for window tests: a plain main window, a recording engine, the settings
// of the test's folder, a game table and game list, the game and skin in use, and a scene whose
// minimised state the test sets and which records the calls of the skin button.
#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "app/core/AppSettings.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/ui/MainWndHost.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/scene/DisplayWnd.h"

// A scene window that answers whether it is minimised and records its skin button's calls.
class FakeDisplayWnd : public IDisplayWnd {
 public:
  void Create(IYxElement*) override {}
  void Release() override {}
  HWND GetPreviewHWND() override { return 0; }
  IYxElement* GetPreviewElement() override { return nullptr; }
  CDisplayChildWnd* CreateChildWnd(int, int) override { return nullptr; }
  void AddChild(CDisplayChildWnd*, BOOL) override {}
  void RemoveChild(CDisplayChildWnd*, BOOL) override {}
  void RemoveChildAtPoint(POINT) override {}
  CDisplayChildWnd* FindChildAtPoint(POINT) override { return nullptr; }
  void MoveChildAtPoint(POINT, int) override {}
  void RemoveRegionAndVideoChildren() override {}
  BOOL IsSameGame(const WCHAR*) override { return FALSE; }
  void UpdateGameSourceInfo() override {}
  BOOL HasGameLayer() override { return FALSE; }
  int GetChildCount() override { return 0; }
  void SaveChildPositions() override {}
  void ShowAllChildren(BOOL) override {}
  void RestoreChildPositions() override {}
  void MoveChildWindow() override {}
  void RefreshFloatWnds() override {}
  void ClearRestoreTimer() override {}
  BOOL IsMinimised() override { return minimised; }
  void UpdateFloatWnds(BOOL) override {}
  void SetSkinTipShown() override { skinButtonCalls.push_back("SetSkinTipShown"); }
  void HideSkinTip() override { skinButtonCalls.push_back("HideSkinTip"); }
  void EnableSkinButton(BOOL b) override { skinButtonCalls.push_back("EnableSkinButton " + std::to_string(b)); }
  void SetSkinButtonHandler(std::function<void()>) override {}
  void SaveWndToCfg() override {}

  BOOL minimised = FALSE;
  std::vector<std::string> skinButtonCalls;
};

class FakeMainWndHost : public IMainWndHost {
 public:
  ~FakeMainWndHost() override { DestroyMainWindow(); }

  // The stand-in main window, shown, and recorded as the program's main window.
  void CreateMainWindow() {
    m_widget = new QWidget;
    m_widget->setObjectName("MainWnd");
    m_widget->resize(900, 520);
    m_widget->show();
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(m_widget));
    e.As(IID_IYxWin, &m_win);
    UiShared::SetMainYxWin(m_win);
    UiShared::SetOpenDlg(0);
  }
  void DestroyMainWindow() {
    if (!m_widget) return;
    UiShared::SetMainYxWin(nullptr);
    m_win = nullptr;
    delete m_widget;
    m_widget = nullptr;
  }
  QWidget* MainWidget() const { return m_widget; }

  IYxWin* MainYxWin() override { return m_win; }
  HWND MsgWnd() override { return 0; }
  IOrvLiveAdmin* Admin() override { return admin ? admin : &m_ownAdmin; }
  CAppSettings& Settings() override { return settings; }
  int Mode() override { return mode; }
  const GAMELIST& GameList() override { return gameTable; }
  int GetGameIndex() override { return gameIndex; }
  void SetGameIndex(int i) override { gameIndex = i; }
  SIZE ScreenSize() override { return SIZE{1920, 1080}; }
  std::vector<HWND> OpenTips() override { return {}; }
  IDisplayWnd* DisplayWnd() override { return &display; }
  CDisplayChildWnd* CreateChildWnd(int, int) override { return nullptr; }
  void AddChildWnd(CDisplayChildWnd*) override {}
  BOOL HasGameLayer() override { return FALSE; }
  void UpdateGameSourceInfo() override {}
  void SetOpenInsertDlg(IHostedDlg* p) override { m_insert = p; }
  IHostedDlg* GetOpenInsertDlg() override { return m_insert; }
  void CloseInsertDialogs() override {}
  void SetHotKeysEnabled(BOOL) override {}
  BOOL GetHotKeysEnabled() override { return TRUE; }
  std::vector<TEBGAMEINFO> TebGameList() override { return games; }
  int SkinInUse() override { return skinInUse; }
  void SetSkinInUse(int index) override { skinInUse = index; }

  IOrvLiveAdmin* admin = nullptr;
  FakeDisplayWnd display;
  CAppSettings settings;
  int mode = 2;
  std::vector<TEBGAMEINFO> games;
  GAMELIST gameTable{};
  int gameIndex = -1;
  int skinInUse = -1;

 private:
  QWidget* m_widget = nullptr;
  ComPtr<IYxWin> m_win;
  CRecordingAdmin m_ownAdmin;
  IHostedDlg* m_insert = nullptr;
};
