// A main window for scene tests: the stand's layout, a recording engine that keeps the scene
// calls in order (with the layer handle), and results a test can set per call.
#pragma once
#include <QApplication>
#include <cstring>
#include <map>
#include <memory>

#include "app/core/AppSettings.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/ui/MainWndHost.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/scene/DisplayWnd.h"
#include "platform/win/text.h"

class CSceneAdmin : public CRecordingAdmin {
 public:
  struct Call {
    std::string op;
    HWND layer;
    std::u16string text;  // game name, text, file
    int arg;
  };
  int AddGameSource(const GAMESOURCEINFO* p) override { return Rec("AddGameSource", p->hLayerWnd, p->szGameName, 0); }
  int AddRegionSource(const REGIONSOURCEINFO* p) override {
    return Rec("AddRegionSource", p->hLayerWnd, nullptr, static_cast<int>(p->hWnd));
  }
  int AddVideoSource(const VIDEOSOURCEINFO* p) override { return Rec("AddVideoSource", p->hLayerWnd, p->szFileName, 0); }
  int AddTextSource(const TEXTSOURCEINFO* p) override { return Rec("AddTextSource", p->hLayerWnd, p->szText, 0); }
  int AddPicSource(const PICTURESOURCEINFO* p) override { return Rec("AddPicSource", p->hLayerWnd, p->szPictureFile, 0); }
  int AddCameraSource(const CAMERASOURCEINFO* p) override {
    return Rec("AddCameraSource", p->hLayerWnd, p->Device.szFriendlyName, 0);
  }
  int DelSource(HWND h) override { return Rec("DelSource", h, nullptr, 0); }
  int SetSourceKeepRatio(HWND h, BOOL b) override { return Rec("SetSourceKeepRatio", h, nullptr, b); }
  int ChangeSourceOrder(HWND h, int d) override { return Rec("ChangeSourceOrder", h, nullptr, d); }
  int SetSelectedLayer(HWND h) override {
    std::lock_guard<std::mutex> lock(m_mu);
    selected = h;
    return 0;
  }
  int ResumeAllSource() override { return Rec("ResumeAllSource", 0, nullptr, 0); }
  int InitSourceManager(const SOURCEMANAGERPARAM* p) override {
    initParam = *p;
    return Rec("InitSourceManager", 0, nullptr, 0);
  }

  std::vector<Call> SceneCalls() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_scene;
  }
  std::vector<std::string> Ops() {
    std::vector<std::string> out;
    for (const Call& c : SceneCalls()) out.push_back(c.op);
    return out;
  }
  size_t OpCount(const std::string& op) {
    size_t n = 0;
    for (const Call& c : SceneCalls()) n += c.op == op;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_scene.clear();
  }

  std::map<std::string, int> results;  // op -> result of its next calls
  HWND selected = 0;
  SOURCEMANAGERPARAM initParam{};

 private:
  int Rec(const char* op, HWND h, const WCHAR* text, int arg) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_scene.push_back({op, h, text ? std::u16string(text) : std::u16string(), arg});
    auto it = results.find(op);
    return it == results.end() ? 0 : it->second;
  }
  std::mutex m_mu;
  std::vector<Call> m_scene;
};

class CSceneTestHost : public IMainWndHost {
 public:
  CSceneTestHost() : m_games(std::make_unique<GAMELIST>()) {
    std::memset(m_games.get(), 0, sizeof(GAMELIST));
    UtilYx::CreateWinFromXtml(u"platformxtml:UiStand.xml|Stand", &m_win, nullptr);
    m_win->Run(0);
    UtilYx::GetChildElement(m_win.Get(), u"video", &m_video);
    QApplication::processEvents();
  }
  ~CSceneTestHost() override {
    m_scene.reset();
    m_video = nullptr;
    if (m_win) m_win->Close(0);
    m_win = nullptr;
    uitest::DeleteClosedWindows();
  }
  // The scene over `video`, loading Wnd.cfg of the settings folder.
  IDisplayWnd* MakeScene() {
    m_scene = CreateDisplayWnd(*this);
    m_scene->Create(m_video.Get());
    return m_scene.get();
  }
  void DropScene() {
    if (m_scene) m_scene->Release();
    m_scene.reset();
    QApplication::processEvents();
  }
  void AddGame(const std::u16string& name, BOOL skin = FALSE) {
    GAMEINFO& g = m_games->GameInfo[m_games->nCount++];
    platform::WStrCopy(g.szGameName, std::size(g.szGameName), name);
    g.bGameSkin = skin;
  }

  IYxWin* MainYxWin() override { return m_win.Get(); }
  HWND MsgWnd() override { return 0; }
  IOrvLiveAdmin* Admin() override { return &admin; }
  CAppSettings& Settings() override { return settings; }
  int Mode() override { return mode; }
  const GAMELIST& GameList() override { return *m_games; }
  int GetGameIndex() override { return gameIndex; }
  void SetGameIndex(int i) override { gameIndex = i; }
  SIZE ScreenSize() override { return screen; }
  std::vector<HWND> OpenTips() override { return {}; }
  IDisplayWnd* DisplayWnd() override { return m_scene.get(); }
  CDisplayChildWnd* CreateChildWnd(int w, int h) override { return m_scene->CreateChildWnd(w, h); }
  void AddChildWnd(CDisplayChildWnd* p) override { m_scene->AddChild(p, TRUE); }
  BOOL HasGameLayer() override { return m_scene->HasGameLayer(); }
  void UpdateGameSourceInfo() override { m_scene->UpdateGameSourceInfo(); }
  void SetOpenInsertDlg(IHostedDlg*) override {}
  IHostedDlg* GetOpenInsertDlg() override { return nullptr; }
  void CloseInsertDialogs() override {}
  void SetHotKeysEnabled(BOOL) override {}
  BOOL GetHotKeysEnabled() override { return TRUE; }
  std::vector<TEBGAMEINFO> TebGameList() override { return {}; }
  int SkinInUse() override { return -1; }
  void SetSkinInUse(int) override {}

  IYxFrame* Video() { return m_video.Get(); }

  CSceneAdmin admin;
  CAppSettings settings;
  int mode = 1;
  int gameIndex = -1;
  SIZE screen{1920, 1080};

 private:
  ComPtr<IYxWin> m_win;
  ComPtr<IYxFrame> m_video;
  std::unique_ptr<GAMELIST> m_games;
  std::unique_ptr<IDisplayWnd> m_scene;
};
