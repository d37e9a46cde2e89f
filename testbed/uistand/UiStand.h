// OrvUiStand: a host for the main program's windows over the real engine until the main window
// exists. Each window group adds one file Open<Group>.cpp here that registers, at start-up:
//   - windows that argument 1 may name (`OrvUiStand settings`): RegisterWindow;
//   - what the stand's buttons do (`AddGame`, `set`, ...): BindButton;
//   - work at a phase of the start (options such as --camera, the scene): OnPhase.
// The stand prints the geometry lines of outside/yx/geometry.h on stdout, `closed <name>
// <result>` when a registered window's modal run ends (or through Closed), `hotkey <index>` per
// message 2025 at its message window, and stays up until SIGTERM.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppSettings.h"
#include "app/ui/MainWndHost.h"
#include "outside/yx/surface.h"
#include "outside/yx/yx.h"

namespace uistand {

class CStandHost;

struct Context {
  CStandHost& host;
  std::vector<std::string> args;  // the command line without the program name
  // Value after "--name" ("" when absent) and presence of "--name".
  std::string Option(const std::string& name) const;
  bool Flag(const std::string& name) const;
};

enum class Phase {
  BeforeEngine,  // options that change what the engine finds (synthetic devices)
  BeforeScene,   // engine up, settings loaded and pushed; the stand window not yet built
  Scene,         // the stand window is shown: build the scene over its `video` frame
  Ready,         // everything built, just before argument 1's window opens
  Closing,       // SIGTERM taken, before the engine goes
};

// Hooks run in registration order.
void OnPhase(Phase phase, std::function<void(Context&)> hook);
// open: runs the window; a modal run returns its result (printed as "closed <name> <result>"),
// a modeless one returns kModeless.
constexpr int kModeless = -1000;
void RegisterWindow(const std::string& name, std::function<int(Context&)> open);
void BindButton(const std::u16string& element, std::function<void(Context&)> onClick);
// "closed <name> <result>".
void Closed(const std::string& name, int result);

// The stand's IMainWndHost: the stand window, its message window, the real engine.
class CStandHost : public IMainWndHost {
 public:
  CStandHost();
  ~CStandHost() override;

  IYxWin* MainYxWin() override { return m_win; }
  HWND MsgWnd() override { return m_msg ? m_msg->Handle() : 0; }
  IOrvLiveAdmin* Admin() override { return m_admin; }
  CAppSettings& Settings() override { return m_settings; }
  int Mode() override { return m_mode; }
  const GAMELIST& GameList() override { return *m_games; }
  int GetGameIndex() override { return m_gameIndex; }
  void SetGameIndex(int index) override { m_gameIndex = index; }
  SIZE ScreenSize() override { return m_screen; }
  std::vector<HWND> OpenTips() override { return m_tips; }
  IDisplayWnd* DisplayWnd() override { return m_scene.get(); }
  CDisplayChildWnd* CreateChildWnd(int nWidth, int nHeight) override;
  void AddChildWnd(CDisplayChildWnd* pChild) override;
  BOOL HasGameLayer() override;
  void UpdateGameSourceInfo() override;
  void SetOpenInsertDlg(IHostedDlg* pDlg) override { m_insertDlg = pDlg; }
  IHostedDlg* GetOpenInsertDlg() override { return m_insertDlg; }
  void CloseInsertDialogs() override;
  void SetHotKeysEnabled(BOOL bEnable) override { m_hotKeys = bEnable; }
  BOOL GetHotKeysEnabled() override { return m_hotKeys; }
  std::vector<TEBGAMEINFO> TebGameList() override { return m_tebGames; }
  int SkinInUse() override { return m_skin; }
  void SetSkinInUse(int index) override { m_skin = index; }

  // Set up by the stand.
  void SetAdmin(IOrvLiveAdmin* admin) { m_admin = admin; }
  void SetMode(int mode) { m_mode = mode; }
  void SetWin(IYxWin* win) { m_win = win; }
  GAMELIST& Games() { return *m_games; }
  void SetScreenSize(SIZE s) { m_screen = s; }
  void SetOpenTips(std::vector<HWND> tips) { m_tips = std::move(tips); }
  void SetTebGameList(std::vector<TEBGAMEINFO> games) { m_tebGames = std::move(games); }
  // The scene window (the scene group builds it in Phase::Scene).
  void SetDisplayWnd(std::unique_ptr<IDisplayWnd> scene);
  void DropDisplayWnd();
  yx::HostWindow* MsgWindow() { return m_msg.get(); }
  void CreateMsgWindow();

 private:
  IYxWin* m_win = nullptr;
  std::unique_ptr<yx::HostWindow> m_msg;
  IOrvLiveAdmin* m_admin = nullptr;
  CAppSettings m_settings;
  int m_mode = 1;
  std::unique_ptr<GAMELIST> m_games;
  int m_gameIndex = -1;
  SIZE m_screen{0, 0};
  std::vector<HWND> m_tips;
  std::unique_ptr<IDisplayWnd> m_scene;
  IHostedDlg* m_insertDlg = nullptr;
  BOOL m_hotKeys = TRUE;
  std::vector<TEBGAMEINFO> m_tebGames;
  int m_skin = -1;
};

// The registrations, read by the stand's main.
struct Registry {
  std::vector<std::pair<Phase, std::function<void(Context&)>>> phases;
  std::map<std::string, std::function<int(Context&)>> windows;
  std::vector<std::pair<std::u16string, std::function<void(Context&)>>> buttons;
};
Registry& Reg();

}  // namespace uistand
