// Offscreen logic tests of CMainWnd: a recording engine, scene, dialogs, login controller,
// usage reports, web opener, clock and process list, all noting into one ordered sequence, and
// a watcher that reads and answers the real prompts.
//
// Use: MainWndTest (a gtest fixture) gives `seq`, `admin`, `display`, `dialogs`, `login`,
// `reports`, `web`, `clock` and `processes`; set them up, call Build() (Create's steps 1-20
// without the modal run), then drive `wnd` (handlers, OnTimer, ...). Element() finds an element
// of the real layout. Prompts: prompts.Answer("cancel") before the action, prompts.seen after.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/AppModule.h"
#include "app/core/ServiceQuery.h"
#include "app/core/WebOpener.h"
#include "app/core/tests/FakeAdmin.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/common/testkit/UiTestKit.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "app/ui/main/MainWnd.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "outside/brisk/KrTimer.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace mainwndtest {

// One ordered record of what every fake was asked, "<part>.<call>". The background threads
// note into it too: every access is locked; read it through Items() (or as a vector).
class Sequence {
 public:
  void push_back(std::string item) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.push_back(std::move(item));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_items.clear();
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items.size();
  }
  bool empty() const { return size() == 0; }
  std::string operator[](size_t i) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return i < m_items.size() ? m_items[i] : std::string();
  }
  // A copy, for reading while threads may still note.
  std::vector<std::string> Items() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
  }
  operator std::vector<std::string>() const { return Items(); }
  bool operator==(const std::vector<std::string>& other) const { return Items() == other; }
  // The items noted from index `from` on.
  std::vector<std::string> From(size_t from) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return from < m_items.size() ? std::vector<std::string>(m_items.begin() + static_cast<long>(from), m_items.end())
                                 : std::vector<std::string>();
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_items;
};
inline std::ostream& operator<<(std::ostream& os, const Sequence& seq) {
  for (const auto& s : seq.Items()) os << s << "\n";
  return os;
}

inline std::vector<std::string> Matching(const std::vector<std::string>& seq, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& s : seq)
    if (s.rfind(prefix, 0) == 0) out.push_back(s);
  return out;
}
inline int IndexOf(const std::vector<std::string>& seq, const std::string& item) {
  for (size_t i = 0; i < seq.size(); ++i)
    if (seq[i] == item) return static_cast<int>(i);
  return -1;
}
inline size_t CountOf(const std::vector<std::string>& seq, const std::string& item) {
  size_t n = 0;
  for (const auto& s : seq) n += s == item;
  return n;
}

// The recording engine; the calls the main window makes also go into the sequence.
class SeqAdmin : public CRecordingAdmin {
 public:
  explicit SeqAdmin(Sequence& seq) : m_seq(seq) {}
  int GetGameList(GAMELIST* p) override { return Seq("GetGameList", CRecordingAdmin::GetGameList(p)); }
  int GetDefaultVideoSetting(VIDEOSETTINGINFO* p) override {
    return Seq("GetDefaultVideoSetting", CRecordingAdmin::GetDefaultVideoSetting(p));
  }
  int UpdateGlobalSetting(const GLOBALSETTING* p) override {
    return Seq("UpdateGlobalSetting", CRecordingAdmin::UpdateGlobalSetting(p));
  }
  int GetAudioVideoCaptureDevice(CAPTUREDEVICELIST* p) override {
    return Seq("GetAudioVideoCaptureDevice", CRecordingAdmin::GetAudioVideoCaptureDevice(p));
  }
  int EnableRenderThread(BOOL b) override {
    return Seq("EnableRenderThread(" + std::to_string(b) + ")", CRecordingAdmin::EnableRenderThread(b));
  }
  int PauseAllSource() override { return Seq("PauseAllSource", CRecordingAdmin::PauseAllSource()); }
  int ResumeAllSource() override { return Seq("ResumeAllSource", CRecordingAdmin::ResumeAllSource()); }
  int InitLiveRecord(const LIVERECORDSETTING* p) override {
    if (p) lastRecord = *p;
    CRecordingAdmin::InitLiveRecord(p);
    return Seq("InitLiveRecord", initResult);
  }
  int Start() override {
    CRecordingAdmin::Start();
    return Seq("Start", startResult);
  }
  int Stop() override { return Seq("Stop", CRecordingAdmin::Stop()); }
  int EnableChat(BOOL b) override { return Seq("EnableChat(" + std::to_string(b) + ")", CRecordingAdmin::EnableChat(b)); }
  int SetRoomID(const WCHAR* id) override {
    return Seq("SetRoomID(" + platform::Utf16ToUtf8(id ? id : u"") + ")", CRecordingAdmin::SetRoomID(id));
  }
  int IsD3DFullScreen() override {
    CRecordingAdmin::IsD3DFullScreen();
    return Seq("IsD3DFullScreen", fullScreen);
  }
  int GetCurUploadStatus(DWORD* p) override {
    CRecordingAdmin::GetCurUploadStatus(p);
    if (p) *p = uploadStatus;
    return Seq("GetCurUploadStatus", ORVADMIN_OK);
  }
  int GenerateSnatshot() override { return Seq("GenerateSnatshot", CRecordingAdmin::GenerateSnatshot()); }
  int ChangeGameStatusDisplay() override {
    return Seq("ChangeGameStatusDisplay", CRecordingAdmin::ChangeGameStatusDisplay());
  }

  int initResult = ORVADMIN_OK;
  int startResult = ORVADMIN_OK;
  int fullScreen = 0;
  DWORD uploadStatus = 0;
  LIVERECORDSETTING lastRecord{};

 private:
  int Seq(const std::string& call, int result) {
    m_seq.push_back("admin." + call);
    return result;
  }
  Sequence& m_seq;
};

// A scene window that notes every call; layer windows are bare objects the test sizes.
class SeqDisplay : public IDisplayWnd {
 public:
  explicit SeqDisplay(Sequence& seq) : m_seq(seq) {}
  ~SeqDisplay() override {
    for (auto* c : m_children) delete c;
  }
  void Create(IYxElement* pArea) override {
    area = pArea;
    Note("Create");
    // What runs inside the real Create (its own event processing); may end this object.
    const std::function<void()> hook = onCreate;
    if (hook) hook();
  }
  std::function<void()> onCreate;
  void Release() override { Note("Release"); }
  HWND GetPreviewHWND() override { return 0; }
  IYxElement* GetPreviewElement() override { return nullptr; }
  CDisplayChildWnd* CreateChildWnd(int w, int h) override {
    Note("CreateChildWnd(" + std::to_string(w) + "x" + std::to_string(h) + ")");
    return new CDisplayChildWnd;
  }
  void AddChild(CDisplayChildWnd* c, BOOL) override {
    Note("AddChild");
    m_children.push_back(c);
  }
  void RemoveChild(CDisplayChildWnd*, BOOL) override { Note("RemoveChild"); }
  void RemoveChildAtPoint(POINT) override { Note("RemoveChildAtPoint"); }
  CDisplayChildWnd* FindChildAtPoint(POINT) override { return nullptr; }
  void MoveChildAtPoint(POINT, int k) override { Note("MoveChildAtPoint(" + std::to_string(k) + ")"); }
  void RemoveRegionAndVideoChildren() override { Note("RemoveRegionAndVideoChildren"); }
  BOOL IsSameGame(const WCHAR*) override { return FALSE; }
  void UpdateGameSourceInfo() override { Note("UpdateGameSourceInfo"); }
  BOOL HasGameLayer() override { return FALSE; }
  int GetChildCount() override { return static_cast<int>(m_children.size()); }
  void SaveChildPositions() override {
    Note("SaveChildPositions");
    minimised = TRUE;
  }
  void ShowAllChildren(BOOL b) override { Note("ShowAllChildren(" + std::to_string(b) + ")"); }
  void RestoreChildPositions() override {
    Note("RestoreChildPositions");
    minimised = FALSE;
  }
  void MoveChildWindow() override { Note("MoveChildWindow"); }
  void RefreshFloatWnds() override { Note("RefreshFloatWnds"); }
  void ClearRestoreTimer() override { Note("ClearRestoreTimer"); }
  BOOL IsMinimised() override { return minimised; }
  void UpdateFloatWnds(BOOL) override {}
  void SetSkinTipShown() override {}
  void HideSkinTip() override {}
  void EnableSkinButton(BOOL) override {}
  void SetSkinButtonHandler(std::function<void()>) override {}
  void SaveWndToCfg() override { Note("SaveWndToCfg"); }

  IYxElement* area = nullptr;
  BOOL minimised = FALSE;

 private:
  void Note(const std::string& call) { m_seq.push_back("display." + call); }
  Sequence& m_seq;
  std::vector<CDisplayChildWnd*> m_children;
};

// A tip that notes Show; `open` false once the user closed it for good.
class SeqTip : public IMainWndTip {
 public:
  SeqTip(Sequence& seq, std::string name) : m_seq(seq), m_name(std::move(name)) {}
  ~SeqTip() override { m_seq.push_back(m_name + ".Destroy"); }
  void Show(BOOL b) override {
    if (!open) return;
    shown = b;
    m_seq.push_back(m_name + ".Show(" + std::to_string(b) + ")");
  }
  BOOL IsShown() override { return shown; }
  BOOL IsOpen() override { return open; }
  void Reposition() override { m_seq.push_back(m_name + ".Reposition"); }
  HWND Handle() override { return 0; }
  BOOL shown = FALSE;
  BOOL open = TRUE;

 private:
  Sequence& m_seq;
  std::string m_name;
};

class SeqPopup : public IVolumePopup {
 public:
  SeqPopup(Sequence& seq, std::string name) : m_seq(seq), m_name(std::move(name)) {}
  void Open() override {
    shown = TRUE;
    m_seq.push_back(m_name + ".Open");
  }
  void OnMouseLeave() override { m_seq.push_back(m_name + ".OnMouseLeave"); }
  BOOL IsShown() override { return shown; }
  BOOL shown = FALSE;

 private:
  Sequence& m_seq;
  std::string m_name;
};

class SeqChat : public IRoomChatWnd {
 public:
  SeqChat(Sequence& seq, std::u16string room) : m_seq(seq) {
    m_seq.push_back("chat.Create(" + platform::Utf16ToUtf8(room) + ")");
  }
  ~SeqChat() override { m_seq.push_back("chat.Destroy"); }
  void ToggleLock() override { m_seq.push_back("chat.ToggleLock"); }

 private:
  Sequence& m_seq;
};

class SeqTipsPresenter : public ITipsPresenter {
 public:
  explicit SeqTipsPresenter(Sequence& seq) : m_seq(seq) {}
  void ShowTip(const TipInfo& tip) override {
    shown.push_back(tip);
    m_seq.push_back("tips.ShowTip(" + std::to_string(tip.tipId) + ")");
  }
  std::vector<TipInfo> shown;

 private:
  Sequence& m_seq;
};

// The windows: each call noted; modal ones answer `results[name]` (default 0).
class SeqDialogs : public IMainWndDialogs {
 public:
  explicit SeqDialogs(Sequence& seq) : m_seq(seq), tipsPresenter(seq) {}
  void RunUserGuide() override { Run("RunUserGuide"); }
  ILoginView* LoginView() override { return nullptr; }
  int RunMainConfig() override { return Run("RunMainConfig"); }
  int RunAddGame() override { return Run("RunAddGame"); }
  int RunDeskPictureShot() override { return Run("RunDeskPictureShot"); }
  BOOL OpenInsertDlg(InsertKind kind, int x, int y) override {
    static const char* names[] = {"Text", "Picture", "Video", "Camera"};
    m_seq.push_back(std::string("dialogs.OpenInsertDlg(") + names[static_cast<int>(kind)] + ")");
    insertAt = POINT{x, y};
    return TRUE;
  }
  std::unique_ptr<IVolumePopup> CreateVolumePopup(BOOL mic, IYxButton*) override {
    m_seq.push_back(std::string("dialogs.CreateVolumePopup(") + (mic ? "mic" : "bg") + ")");
    auto p = std::make_unique<SeqPopup>(m_seq, mic ? "micPopup" : "bgPopup");
    (mic ? micPopup : bgPopup) = p.get();
    return p;
  }
  std::unique_ptr<IMainWndTip> CreateNetworkTip() override {
    m_seq.push_back("dialogs.CreateNetworkTip");
    auto t = std::make_unique<SeqTip>(m_seq, "networkTip");
    networkTip = t.get();
    return t;
  }
  std::unique_ptr<IMainWndTip> ShowGuideTip(GuideTipKind kind) override {
    static const char* names[] = {"wndGuide", "recordGuide", "liveGuide"};
    const std::string name = names[static_cast<int>(kind)];
    m_seq.push_back("dialogs.ShowGuideTip(" + name + ")");
    auto t = std::make_unique<SeqTip>(m_seq, name);
    t->Show(TRUE);
    return t;
  }
  ITipsPresenter* TipsPresenter() override { return &tipsPresenter; }
  void RunLiveConfig(int nMode, LIVE_CONFIG_RESULT* out) override {
    m_seq.push_back("dialogs.RunLiveConfig(" + std::to_string(nMode) + ")");
    if (out) *out = liveConfig;
  }
  std::unique_ptr<IRoomChatWnd> CreateChatWnd(const std::u16string& roomId) override {
    return std::make_unique<SeqChat>(m_seq, roomId);
  }
  void RunAbout() override { Run("RunAbout"); }
  void RunSkinSelect() override { Run("RunSkinSelect"); }

  std::map<std::string, int> results;
  std::map<std::string, std::function<void()>> during;  // runs while the modal window is open
  LIVE_CONFIG_RESULT liveConfig;
  POINT insertAt{0, 0};
  SeqPopup* micPopup = nullptr;
  SeqPopup* bgPopup = nullptr;
  SeqTip* networkTip = nullptr;

 private:
  int Run(const std::string& name) {
    m_seq.push_back("dialogs." + name);
    if (auto it = during.find(name); it != during.end()) it->second();
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
  Sequence& m_seq;

 public:
  SeqTipsPresenter tipsPresenter;
};

// The login controller: state set by the test; StartLogin runs `onStartLogin` (a login that
// succeeds calls wnd->OnLoginSuccess from there, as message 3024 would arrive).
class SeqLogin : public IMainWndLogin, public IAuthServerHosts {
 public:
  explicit SeqLogin(Sequence& seq) : m_seq(seq) {}
  void Init(HWND) override { m_seq.push_back("login.Init"); }
  void StartLogin() override {
    m_seq.push_back("login.StartLogin");
    if (onStartLogin) onStartLogin();
  }
  void Logout() override {
    m_seq.push_back("login.Logout");
    if (onLogout) onLogout();
  }
  void AutoLoginWithSavedPwd() override { m_seq.push_back("login.AutoLoginWithSavedPwd"); }
  int GetLivePermission() override { return permission; }
  int GetAuthUnreachable() override { return unreachable; }
  int GetLevel() override { return level; }
  int GetAutoLoginFlag() override { return autoLogin; }
  LRESULT OnCopyData(HWND, const COPYDATASTRUCT*) override {
    m_seq.push_back("login.OnCopyData");
    return 0;
  }
  IAuthServerHosts* AuthHosts() override { return this; }
  void SetAuthServerPort(short) override {}
  void SetAuthServerDomain(std::string h) override { m_seq.push_back("login.SetAuthServerDomain(" + h + ")"); }
  void SetAuthServerBkDomain(std::string h) override { m_seq.push_back("login.SetAuthServerBkDomain(" + h + ")"); }
  void SetAuthServerThirdIp(std::string h) override { m_seq.push_back("login.SetAuthServerThirdIp(" + h + ")"); }

  int permission = 0;
  int unreachable = 0;
  int level = 0;
  int autoLogin = 0;
  std::function<void()> onStartLogin;
  std::function<void()> onLogout;

 private:
  Sequence& m_seq;
};

// Usage reports as "report.<code>" in the sequence, with their texts.
class SeqReports : public IUsageReport {
 public:
  explicit SeqReports(Sequence& seq) : m_seq(seq) { m_prev = SetUsageReport(this); }
  ~SeqReports() { SetUsageReport(m_prev); }
  void Send(int code, const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_seq.push_back("report." + std::to_string(code));
    sent.emplace_back(code, text);
  }
  std::vector<std::pair<int, std::string>> Sent() {
    std::lock_guard<std::mutex> lock(m_lock);
    return sent;
  }
  std::vector<std::pair<int, std::string>> sent;

 private:
  Sequence& m_seq;
  IUsageReport* m_prev = nullptr;
  std::mutex m_lock;
};

class SeqWebOpener : public IWebOpener {
 public:
  explicit SeqWebOpener(Sequence& seq) : m_seq(seq) { m_prev = SetWebOpener(this); }
  ~SeqWebOpener() { SetWebOpener(m_prev); }
  bool OpenUrl(const std::string& url) override {
    m_seq.push_back("web.Open(" + url + ")");
    urls.push_back(url);
    return true;
  }
  std::vector<std::string> urls;

 private:
  Sequence& m_seq;
  IWebOpener* m_prev = nullptr;
};

// Reads every prompt that opens (the real common prompt and the live-permission prompts) and
// answers it by clicking the named button ("" takes "sure", else "ok").
class PromptWatcher {
 public:
  struct Seen {
    std::string window;  // layout root name: ExitPrompt, LiveAuthDlg, LiveAuthLevelDlg
    std::string title;
    std::string text;
  };
  explicit PromptWatcher(Sequence& seq) : m_seq(seq) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  // Answers for the next prompts, in order; once used up, "" (sure / ok); "hold" leaves it open.
  void Answer(std::string button) { m_answers.push_back(std::move(button)); }
  std::vector<Seen> seen;

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w->property("mainwndtest_seen").toBool()) return;
    const std::string name = w->objectName().toStdString();
    if (name != "ExitPrompt" && name != "LiveAuthDlg" && name != "LiveAuthLevelDlg") return;
    w->setProperty("mainwndtest_seen", true);
    Seen s{name, w->windowTitle().toStdString(), {}};
    for (const char* field : {"info", "Info"})
      if (QWidget* e = w->findChild<QWidget*>(field)) {
        ComPtr<IYxElement> el = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(e));
        if (el) s.text = platform::Utf16ToUtf8(el->GetText());
      }
    seen.push_back(s);
    m_seq.push_back("prompt." + name + "(" + s.text + ")");
    std::string button;
    if (!m_answers.empty()) {
      button = m_answers.front();
      m_answers.erase(m_answers.begin());
    }
    if (button == "hold") return;  // left open (a close signal ends it)
    QPointer<QWidget> target = w;
    QTimer::singleShot(0, [target, button] {
      if (!target) return;
      std::vector<std::string> names = button.empty() ? std::vector<std::string>{"sure", "ok"}
                                                      : std::vector<std::string>{button};
      for (const auto& n : names) {
        QWidget* b = target->findChild<QWidget*>(QString::fromStdString(n));
        if (b && b->isVisible()) {
          QMetaObject::invokeMethod(b, "click");
          return;
        }
      }
    });
  }
  Sequence& m_seq;
  QTimer m_timer;
  std::vector<std::string> m_answers;
};

// The fixture: a private settings folder, every fake, the window built by Build().
class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    m_dir = std::filesystem::temp_directory_path() /
            ("mainwnd-" + std::to_string(::getpid()) + "-" + std::to_string(++Counter()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    SetAppSettingsDir(m_dir.string());
    // A start after the first one, unless the test says otherwise.
    WriteFirstStartApp(0);
    for (const char* key : {"UserGuide", "WndTipsGuide", "RecordTipsGuide", "LiveTipsGuide"})
      WriteFirstStartFlag(key, 0);
    m_prevAdmin = g_pOrvLiveAdmin;
    tipsFlags.ready = 0;
    tipsFlags.result = -1;
    networkReady = 1;
  }

  void TearDown() override {
    wnd.reset();
    KrTimer::EraseAll();
    g_pOrvLiveAdmin = m_prevAdmin;
    UiShared::SetMainYxWin(nullptr);
    uitest::DeleteClosedWindows();
    SetAppSettingsDir("");
    std::filesystem::remove_all(m_dir);
  }

  MainWndDeps Deps() {
    MainWndDeps d;
    d.admin = &admin;
    d.dialogs = &dialogs;
    d.login = &login;
    d.makeDisplayWnd = [this](IMainWndHost&) -> std::unique_ptr<IDisplayWnd> {
      auto p = std::make_unique<SeqDisplay>(seq);
      p->onCreate = onDisplayCreate;
      display = p.get();
      return p;
    };
    d.clock = [this] { return clockMs; };
    d.processes = [this](std::vector<std::string>* names) {
      if (!processListOk) return false;
      *names = processNames;
      return true;
    };
    d.openFolder = [this](const std::string& path) {
      seq.push_back("folder.Open(" + path + ")");
      return true;
    };
    d.tips = &tips;
    d.tipsFlags = &tipsFlags;
    d.networkReady = &networkReady;
    d.speedInfo = &speedInfo;
    d.uploadStatusPeriodMs = 20;
    d.snapshotPeriodMs = 20;
    return d;
  }

  // Create's steps 1-20 on a new main window.
  CMainWnd& Build() {
    wnd = std::make_unique<CMainWnd>(Deps());
    wnd->BuildWindow();
    return *wnd;
  }

  template <class I = IYxElement>
  ComPtr<I> Element(const char16_t* name) {
    ComPtr<I> e;
    if (wnd && wnd->MainYxWin()) UtilYx::GetChildElement(wnd->MainYxWin(), name, &e);
    return e;
  }
  std::string Text(const char16_t* name) {
    ComPtr<IYxElement> e = Element(name);
    return e ? platform::Utf16ToUtf8(e->GetText()) : std::string("<missing>");
  }
  // Clicks an element of the main window as the user would.
  void Click(const char16_t* name) {
    ComPtr<IYxElement> e = Element(name);
    ASSERT_TRUE(e) << platform::Utf16ToUtf8(name);
    YxEventArgs a;
    a.id = YxEvent::Click;
    e->RaiseEvent(a);
  }
  std::string Dir() const { return m_dir.string() + "/"; }
  // Builds the window over the platform emulator's Services.ini (`services` outlives the window);
  // call through ASSERT_NO_FATAL_FAILURE.
  template <class Emulator>
  void BuildAgainstEmulator(Emulator& server, CServicesSettings& services) {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(server.WriteServicesIni(Dir() + "Services.ini"));
    ASSERT_TRUE(services.Load(Dir() + "Services.ini"));
    MainWndDeps d = Deps();
    d.services = &services;
    wnd = std::make_unique<CMainWnd>(d);
    wnd->BuildWindow();
  }
  // Lets the event loop run until pred holds (bounded); its last value.
  bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
    for (int waited = 0; waited < ms && !pred(); waited += 10) uitest::Pump(10);
    return pred();
  }

  static int& Counter() {
    static int n = 0;
    return n;
  }

  Sequence seq;
  SeqAdmin admin{seq};
  SeqDialogs dialogs{seq};
  SeqLogin login{seq};
  SeqReports reports{seq};
  SeqWebOpener web{seq};
  SeqDisplay* display = nullptr;
  std::function<void()> onDisplayCreate;  // run inside the scene window's Create
  PromptWatcher prompts{seq};
  int64_t clockMs = 1000000;
  std::vector<std::string> processNames;
  bool processListOk = true;
  CTipsQuery tips;
  TipsFlags tipsFlags;
  std::atomic<int> networkReady{1};
  SERVERSPEEDINFO speedInfo{};
  std::unique_ptr<CMainWnd> wnd;

 private:
  std::filesystem::path m_dir;
  IOrvLiveAdmin* m_prevAdmin = nullptr;
};

}  // namespace mainwndtest
