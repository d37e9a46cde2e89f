#include "app/ui/main/MainWnd.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/core/AppHelpers.h"
#include "app/core/AppModule.h"
#include "app/core/MachineId.h"
#include "app/core/ServiceQuery.h"
#include "app/core/UsageReport.h"
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/LiveAuthPromptDlg.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "base/socket/SocketHelpers.h"
#include "outside/brisk/KrAssert.h"
#include "platform/win/text.h"

namespace {

constexpr const char16_t* kMainLayout = u"platformxtml:OrvLiveApp.xml|MainWnd";
constexpr const char16_t* kTitleRefuse = u"提示";
constexpr const char16_t* kTitleLogout = u"注销";
constexpr const char16_t* kTitleExit = u"退出";
constexpr int kPreviewWidth = 880;
constexpr int kPreviewHeight = 495;

std::string Utf8(const std::u16string& s) { return platform::Utf16ToUtf8(s); }

}  // namespace


// The owned login controller behind IMainWndLogin.
struct CMainWnd::LoginAdapter : IMainWndLogin {
  explicit LoginAdapter(CLoginApp& app) : app(app), hosts(app) {}
  void Init(HWND hMainWnd) override {
    app.SetMainWnd(hMainWnd);
    app.Init();
  }
  void StartLogin() override { app.StartLogin(); }
  void Logout() override { app.Logout(); }
  void AutoLoginWithSavedPwd() override { app.AutoLoginWithSavedPwd(); }
  int GetLivePermission() override { return app.GetLivePermission(); }
  int GetAuthUnreachable() override { return app.GetAuthUnreachable(); }
  int GetLevel() override { return app.GetLevel(); }
  int GetAutoLoginFlag() override { return app.GetAutoLoginFlag(); }
  LRESULT OnCopyData(HWND hWnd, const COPYDATASTRUCT* pData) override { return app.OnCopyData(hWnd, pData); }
  IAuthServerHosts* AuthHosts() override { return &hosts; }
  CLoginApp& app;
  CLoginAuthHosts hosts;
};

CMainWnd::CMainWnd(MainWndDeps deps) : m_deps(std::move(deps)), m_pCalls(std::make_unique<QObject>()) {
  m_clock = m_deps.clock ? m_deps.clock : [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  };
  m_pServices = m_deps.services ? m_deps.services : &CServicesSettings::Instance();
  m_pWebApi = std::make_unique<CTebWebApi>(*m_pServices);
  m_pGameList = std::make_unique<GAMELIST>();
  std::memset(m_pGameList.get(), 0, sizeof(GAMELIST));
  m_pTimerSink = std::make_unique<COwnedTimerSink>([this](UINT id) { OnTimer(id); });
  m_pNetworkReady = m_deps.networkReady ? m_deps.networkReady : &GetNetworkReadyFlag();
  m_pTipsFlags = m_deps.tipsFlags ? m_deps.tipsFlags : &GetTipsFlags();
  m_pTipsQuery = m_deps.tips ? m_deps.tips : &GetTipsQuery();
  m_pSpeedInfo = m_deps.speedInfo ? m_deps.speedInfo : &GetServerSpeedInfo();
  m_nUploadStatusPeriodMs = m_deps.uploadStatusPeriodMs;
  m_nSnapshotPeriodMs = m_deps.snapshotPeriodMs;

  if (m_deps.login) {
    m_pLogin = m_deps.login;
  } else {
    m_pOwnLogin = std::make_unique<LoginAdapter>(m_LoginApp);
    m_pLogin = m_pOwnLogin.get();
  }
  m_LoginApp.SetListener(this);
  m_LoginApp.SetLiveRecordSetting(&m_settings.m_LiveRecordSetting);
  if (m_deps.dialogs) {
    m_pDialogs = m_deps.dialogs;
  } else {
    m_pOwnDialogs = CreateMainWndDialogs(*this);
    m_pDialogs = m_pOwnDialogs.get();
  }
  m_LoginApp.SetView(m_pDialogs->LoginView());
}

CMainWnd::~CMainWnd() {
  StopBackgroundThreads();
  StopOwnTimers();
  DestroyOwnedWindows();
  ReleaseWindow();
  m_LoginApp.SetListener(nullptr);
  m_LoginApp.SetView(nullptr);
}

IKrTimerCallback* CMainWnd::TimerSink() { return m_pTimerSink.get(); }

void CMainWnd::StopOwnTimers() {
  KrTimer::EraseTimerCallback(m_pTimerSink.get(), MAINWND_TIMER_GAME_WATCH);
  KrTimer::EraseTimerCallback(m_pTimerSink.get(), MAINWND_TIMER_ELAPSED);
  KrTimer::EraseTimerCallback(m_pTimerSink.get(), MAINWND_TIMER_NETWORK);
  KrTimer::EraseTimerCallback(m_pTimerSink.get(), MAINWND_TIMER_TIPS);
}

void CMainWnd::DestroyOwnedWindows() {
  m_pChatWnd.reset();
  m_pMicrophoneSetDlg.reset();
  m_pVolumeSetDlg.reset();
  m_pNetworkTipsWnd.reset();
  m_pWndTipsGuideWnd.reset();
  m_pRecordTipsGuideWnd.reset();
  m_pLiveTipsGuideWnd.reset();
}

IOrvLiveAdmin* CMainWnd::Admin() { return m_deps.admin ? m_deps.admin : g_pOrvLiveAdmin; }

// ---- run ----

int CMainWnd::RunMainWindow() {
  Create();
  return 0;
}

void CMainWnd::Quit(int) {
  g_AppLog.Write(LOG_TRACE, "%s, close requested.", "CMainWnd::Quit");
  // From now on no new prompt or dialog opens.
  m_bClosing = TRUE;
  if (!m_pWnd) return;
  EndModalWindows();
  // The modal runs unwind first; the window closes from the main loop.
  QTimer::singleShot(0, m_pCalls.get(), [this] { CloseWindow(TRUE); });
}

// Every modal window open over the main window ends as closed without a choice (cancelled),
// innermost first; a hidden window leaves the modal stack at once.
void CMainWnd::EndModalWindows() {
  for (int guard = 0; guard < 64; ++guard) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) break;
    ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(w));
    ComPtr<IYxWin> win;
    if (e) e.As(IID_IYxWin, &win);
    if (win)
      win->Close(0);
    else
      w->hide();
  }
}

void CMainWnd::Create() {
  BuildWindow();
  RunModalLoop();
}

void CMainWnd::BuildWindow() {
  // A close asked for meanwhile waits (CloseWindow) and ends the building at the next step.
  m_bBuilding = TRUE;
  BuildSteps();
  m_bBuilding = FALSE;
}

void CMainWnd::BuildSteps() {
  // The live-status block exists once the single instance is held.
  m_pWebApi->SetLiveStatusView(GetLiveStatusView());
  // 1. The primary screen in device pixels.
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect g = s->geometry();
    const double r = s->devicePixelRatio();
    m_screen = SIZE{static_cast<LONG>(g.width() * r), static_cast<LONG>(g.height() * r)};
  }
  // 2. What every usage report carries.
  char ip[20] = {0};
  GetLocalIp(ip);
  SetReportLocalIp(ip);
  BYTE id[16];
  GetMachineGuid(id);
  const std::string guid = MachineGuidText(id);
  SetReportMachineId(guid);
  CKrStringW version, build;
  GetAppVersion(version, build);
  std::string versionText = Utf8(version.str()) + "." + Utf8(build.str());
  if (versionText.size() > 31) versionText.resize(31);
  SetReportVersion(versionText);
  g_AppLog.Write(LOG_TRACE, "%s, version info:%s.", "CMainWnd::Create", versionText.c_str());
  // 3. The machine id and the media folders.
  CAppSettings::SaveMachineGuid(CKrStringW(platform::Utf8ToUtf16(guid)));
  CreateMediaDirectories();
  // 4, 5.
  SendUsageReport(REPORT_APP_STARTED, std::string());
  StartLiveCheckApp();
  // 6. The host window: messages only.
  m_pHost = std::make_unique<yx::HostWindow>("OrvLiveMainHost");
  m_pHost->SetHandler([this](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    BOOL handled = FALSE;
    return ProcessWindowMessage(msg, wParam, lParam, &handled);
  });
  // 7. The framework window.
  UtilYx::CreateWinFromXtml(kMainLayout, &m_pWnd, nullptr);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"MainWnd", __LINE__);
  } else {
    UiShared::SetMainYxWin(m_pWnd.Get());
    UiShared::SetOpenDlg(0);
    BindElements();
    m_pWnd->Run(0);
  }
  // 8. The first-run guide.
  m_bUserGuide = CAppSettings::GetUserGuideNeedShowFromFile();
  g_AppLog.Write(LOG_TRACE, "%s, need show user guide = %d", "CMainWnd::GetUserGuideNeedShowFromFile", m_bUserGuide);
  if (m_bUserGuide == 1) {
    m_bUserGuide = 0;
    CAppSettings::SetUserGuideNeedShowToFile(0);
    m_pDialogs->RunUserGuide();
  }
  if (m_bClosing) return;
  // 9. Login.
  m_pLogin->Init(MsgWnd());
  // 10. The game table.
  if (IOrvLiveAdmin* admin = Admin()) admin->GetGameList(m_pGameList.get());
  // 11. Settings.
  LoadSettings();
  if (m_bClosing) return;
  // 12. The scene window.
  m_pDisplayWnd = m_deps.makeDisplayWnd ? m_deps.makeDisplayWnd(*this) : CreateDisplayWnd(*this);
  if (m_pDisplayWnd) m_pDisplayWnd->Create(m_pVideoFrame.Get());
  if (m_pDisplayWnd) m_pDisplayWnd->SetSkinButtonHandler([this] { m_pDialogs->RunSkinSelect(); });
  if (m_bClosing) return;
  // 13. The stored mode.
  if (m_settings.m_nServiceType == MODE_LIVE) {
    m_nMode = MODE_RECORD;
    SwitchToLiveMode();
  } else {
    SwitchToRecordMode();
  }
  if (m_bClosing) return;
  // 14.
  if (m_settings.m_nAreoDisable) DwmEnable(FALSE);
  // 15. Game watch and network icon.
  LoadGameWatchList();
  KrTimer::SetInterval(500, m_pTimerSink.get(), MAINWND_TIMER_GAME_WATCH);
  KrTimer::SetInterval(3000, m_pTimerSink.get(), MAINWND_TIMER_NETWORK);
  // 16.
  UpdateModeButtons();
  // 17. The popups, hidden.
  m_pMicrophoneSetDlg = m_pDialogs->CreateVolumePopup(TRUE, m_pMicrophoneBtn.Get());
  m_pVolumeSetDlg = m_pDialogs->CreateVolumePopup(FALSE, m_pVolumeBtn.Get());
  m_pNetworkTipsWnd = m_pDialogs->CreateNetworkTip();
  // 18.
  StartBackgroundThreads();
  // 19. The tips popup, except on the first start.
  int firstStart = 1;
  ReadFirstStartApp(&firstStart);
  if (firstStart != 1) KrTimer::SetInterval(500, m_pTimerSink.get(), MAINWND_TIMER_TIPS);
  // 20.
  WriteFirstStartApp(0);
  if (m_pWnd) m_pWnd->GetRect(&m_rcWnd);
}

void CMainWnd::RunModalLoop() {
  // A close asked for before or while the window was built is done here, without a run.
  if (m_pWnd && !m_bClosing) {
    // The window's own loop, without making it modal: the windows without an owner (tips,
    // chat) take input beside it.
    QEventLoop loop;
    m_pLoop = &loop;
    m_nLoopLevel = QThread::currentThread()->loopLevel() + 1;
    loop.exec();
    m_pLoop = nullptr;
  }
  // However the window ended, nothing of it outlives the run.
  if (!m_bClosed) CloseWindow(m_bCloseFromSignal);
}

template <class I>
void CMainWnd::Bind(ComPtr<I>& slot, const char16_t* name) {
  slot = nullptr;
  I* p = nullptr;
  if (UtilYx::GetChildElement(m_pWnd.Get(), name, &p)) slot = ComPtr<I>::Attach(p);
}

void CMainWnd::BindClick(IYxElement* element, void (CMainWnd::*handler)()) {
  if (!element) {
    KrAssert(u"FALSE", u"MainWnd", __LINE__);
    return;
  }
  const UINT cookie = element->Subscribe(YxEvent::Click, [this, handler](IYxElement*, YxEventArgs&) { (this->*handler)(); });
  if (!cookie) KrAssert(u"FALSE", u"MainWnd", __LINE__);
}

void CMainWnd::BindElements() {
  if (!m_pWnd) return;
  for (int i = 0; i < 10; ++i) {
    const std::u16string name = u"netwok_frame" + platform::Utf8ToUtf16(std::to_string(i + 1));
    Bind(m_pNetworkFrame[i], name.c_str());
  }
  Bind(m_pRecordBtn, u"record");
  Bind(m_pLiveBtn, u"live");
  Bind(m_pTransferBtn, u"transfer");
  Bind(m_pLoginBtn, u"login");
  Bind(m_pLogoutBtn, u"logout");
  Bind(m_pSetBtn, u"set");
  Bind(m_pMainMenuBtn, u"mainmenu");
  Bind(m_pLiveMenuBtn, u"LiveMenu");
  Bind(m_pMiniBtn, u"mini");
  Bind(m_pCloseBtn, u"close");
  Bind(m_pAddGameBtn, u"AddGame");
  Bind(m_pRecordScreenBtn, u"RecordScreen");
  Bind(m_pInsertTextBtn, u"InsertText");
  Bind(m_pInsertPictureBtn, u"InsertPicture");
  Bind(m_pInsertVideoBtn, u"InsertVideo");
  Bind(m_pInsertCameraBtn, u"InsertCamera");
  Bind(m_pMicrophoneBtn, u"microphone");
  Bind(m_pVolumeBtn, u"volume");
  Bind(m_pRecordStartBtn, u"recordstart");
  Bind(m_pNetworkBtn, u"network");
  Bind(m_pToolBall, u"ToolBall");
  Bind(m_pVideoFrame, u"video");
  Bind(m_pRecordControl, u"recordcontrol");
  Bind(m_pLiveControl, u"livecontrol");
  Bind(m_pRecordTime, u"recordtime");
  Bind(m_pLiveTime, u"livetime");
  Bind(m_pSyncRecordVideo, u"syncRecordVideo");
  Bind(m_pHomeBtn, u"home");
  Bind(m_pFolderBtn, u"folder");

  Listen(m_pWnd.Get(), YxEvent::RootMessage, &CMainWnd::OnRootMessage, u"MainWnd", __LINE__);
  BindClick(m_pRecordBtn.Get(), &CMainWnd::SwitchToRecordMode);
  BindClick(m_pLiveBtn.Get(), &CMainWnd::SwitchToLiveMode);
  BindClick(m_pTransferBtn.Get(), &CMainWnd::OnTransferBtnClick);
  BindClick(m_pLoginBtn.Get(), &CMainWnd::OnLoginBtnClick);
  BindClick(m_pLogoutBtn.Get(), &CMainWnd::OnLogoutBtnClick);
  BindClick(m_pSetBtn.Get(), &CMainWnd::OnSetBtnClick);
  BindClick(m_pMainMenuBtn.Get(), &CMainWnd::OnMainMenuBtnClick);
  BindClick(m_pLiveMenuBtn.Get(), &CMainWnd::OnLiveMenuBtnClick);
  BindClick(m_pMiniBtn.Get(), &CMainWnd::OnMiniBtnClick);
  BindClick(m_pCloseBtn.Get(), &CMainWnd::OnCloseBtnClick);
  BindClick(m_pAddGameBtn.Get(), &CMainWnd::OnAddGameBtnClick);
  BindClick(m_pRecordScreenBtn.Get(), &CMainWnd::OnRecordScreenBtnClick);
  BindClick(m_pInsertTextBtn.Get(), &CMainWnd::OnInsertTextBtnClick);
  BindClick(m_pInsertPictureBtn.Get(), &CMainWnd::OnInsertPictureBtnClick);
  BindClick(m_pInsertVideoBtn.Get(), &CMainWnd::OnInsertVideoBtnClick);
  BindClick(m_pInsertCameraBtn.Get(), &CMainWnd::OnInsertCameraBtnClick);
  BindClick(m_pRecordStartBtn.Get(), &CMainWnd::OnRecordStartBtnClick);
  BindClick(m_pHomeBtn.Get(), &CMainWnd::OnHomeBtnClick);
  BindClick(m_pFolderBtn.Get(), &CMainWnd::OnFolderBtnClick);
  BindClick(m_pMicrophoneBtn.Get(), &CMainWnd::OnMicrophoneBtnClick);
  if (m_pMicrophoneBtn)
    m_pMicrophoneBtn->Subscribe(YxEvent::MouseLeave, [this](IYxElement*, YxEventArgs&) { OnMicrophoneMouseLeave(); });
  BindClick(m_pVolumeBtn.Get(), &CMainWnd::OnVolumeBtnClick);
  if (m_pVolumeBtn)
    m_pVolumeBtn->Subscribe(YxEvent::MouseLeave, [this](IYxElement*, YxEventArgs&) { OnVolumeMouseLeave(); });

  for (UINT ev : {YxEvent::WindowMoved, YxEvent::WindowResized, YxEvent::SysCommand, YxEvent::Minimised,
                  YxEvent::Restored})
    Listen(m_pWnd.Get(), ev, &CMainWnd::OnWindowEvent, u"MainWnd", __LINE__);
  UpdateTimeLabel();
}

void CMainWnd::OnRootMessage(IYxElement*, YxEventArgs& args) {
  if (args.msg != WM_DESTROY) return;
  m_pWnd = nullptr;
  if (m_pLoop) m_pLoop->quit();
}

void CMainWnd::LoadSettings() {
  m_settings.LoadSettings(Admin(), [this] { m_pLogin->AutoLoginWithSavedPwd(); });
  m_bAutoLogin = m_settings.m_bAutoLogin;
  if (m_pVolumeBtn) m_pVolumeBtn->SetCheck(m_settings.Volume().BgAudioVolume == 0.0);
  if (m_pMicrophoneBtn) m_pMicrophoneBtn->SetCheck(m_settings.Volume().MicorphoneVolume == 0.0);
}

// ---- host window ----

LRESULT CMainWnd::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled) {
  *pbHandled = TRUE;
  switch (msg) {
    case WM_LOGIN_SUCCESS: {
      const WCHAR* nick = reinterpret_cast<const WCHAR*>(wParam);
      OnLoginSuccess(nick ? nick : u"", static_cast<DWORD>(lParam));
      return 0;
    }
    case WM_LOGOUT_SUCCESS:
      OnLogout();
      return 0;
    case WM_MAINWND_HOTKEY:
      return OnHotKey(wParam);
    case WM_COPYDATA:
      m_pLogin->OnCopyData(static_cast<HWND>(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return 1;
    default:
      *pbHandled = FALSE;
      return 0;
  }
}

void CMainWnd::OnWindowEvent(IYxElement* sender, YxEventArgs& args) {
  // Element objects are made per call: the window is told apart by its widget.
  if (!m_pWnd || !sender || !sender->Widget() || sender->Widget() != m_pWnd->Widget()) return;
  switch (args.id) {
    case YxEvent::WindowMoved:
    case YxEvent::WindowResized:
      OnWindowMoved();
      break;
    case YxEvent::SysCommand:
      OnSysCommand(args);
      break;
    case YxEvent::Minimised:
      if (IOrvLiveAdmin* admin = Admin()) admin->PauseAllSource();
      break;
    case YxEvent::Restored:
      if (IOrvLiveAdmin* admin = Admin()) admin->ResumeAllSource();
      break;
    default:
      break;
  }
}

// ---- login ----

void CMainWnd::OnLoginSuccess(const WCHAR* nick, DWORD account) {
  if (m_pLogoutBtn) {
    m_pLogoutBtn->SetText(std::u16string(nick ? nick : u"") + u"，注销");
    POINT setPos{0, 0}, pos{0, 0};
    LONG cx = 0, cy = 0;
    if (m_pSetBtn && m_pSetBtn->GetPos(&setPos) && m_pLogoutBtn->GetPos(&pos) && m_pLogoutBtn->GetSize(&cx, &cy))
      m_pLogoutBtn->SetPos(setPos.x - cx, pos.y);
  }
  if (m_pLoginBtn) m_pLoginBtn->Show(FALSE);
  if (m_pLogoutBtn) m_pLogoutBtn->Show(TRUE);
  m_bLogin = TRUE;
  m_bAutoLogin = m_pLogin->GetAutoLoginFlag() ? TRUE : FALSE;
  m_dwAccount = account;
  SetReportAccount(account);
  m_settings.m_bAutoLogin = m_bAutoLogin;
  m_settings.SaveAutoLogin();
  CAppSettings::SaveUserAccount(account);
  m_pWebApi->SetUser(account, m_settings.m_LiveRecordSetting.UserInfo.StreamID);
}

void CMainWnd::OnLogout() {
  if (m_pLoginBtn) m_pLoginBtn->Show(TRUE);
  if (m_pLogoutBtn) m_pLogoutBtn->Show(FALSE);
  m_bLogin = FALSE;
  m_bAutoLogin = FALSE;
  m_dwAccount = 0;
  SetReportAccount(0);
  m_settings.m_bAutoLogin = FALSE;
  m_settings.SaveAutoLogin();
}

// ---- modes ----

void CMainWnd::SwitchToRecordMode() {
  if (m_nMode == MODE_RECORD) return;
  if (m_nMode == MODE_LIVE && m_nState == STATE_RUNNING) {
    ShowPrompt(kTitleRefuse, u"直播正在进行中，切换模式前请先结束直播。");
    return;
  }
  if (m_pRecordControl) m_pRecordControl->Show(TRUE);
  if (m_pLiveControl) m_pLiveControl->Show(FALSE);
  m_nMode = MODE_RECORD;
  UpdateModeButtons();
  m_settings.SaveServiceType(MODE_RECORD);
  SendUsageReport(REPORT_RECORD_TAB, std::string());
}

void CMainWnd::SwitchToLiveMode() {
  if (m_nMode == MODE_LIVE) return;
  if (m_nMode == MODE_RECORD && m_nState == STATE_RUNNING) {
    ShowPrompt(kTitleRefuse, u"录制正在进行中，切换模式前请先结束录制。");
    return;
  }
  if (!m_bLogin) OnLoginBtnClick();
  if (m_pLogin->GetLivePermission() > 0) {
    if (m_pLogin->GetLevel() == 5 && m_pDisplayWnd) m_pDisplayWnd->RemoveRegionAndVideoChildren();
    if (m_pRecordControl) m_pRecordControl->Show(FALSE);
    if (m_pLiveControl) m_pLiveControl->Show(TRUE);
    m_nMode = MODE_LIVE;
    UpdateModeButtons();
    m_settings.SaveServiceType(MODE_LIVE);
    SendUsageReport(REPORT_LIVE_TAB, std::string());
  } else if (!m_pLogin->GetAuthUnreachable()) {
    if (m_bClosing) return;
    CLiveAuthPromptDlg dlg;
    dlg.Create(m_pWnd.Get());
  } else {
    ShowPrompt(kTitleRefuse, u"直播权限验证失败，请注销后重新登录或重启Quilsta再试。");
  }
}

void CMainWnd::UpdateModeButtons() {
  if (m_pRecordStartBtn) m_pRecordStartBtn->SetCheck(FALSE);
  const BOOL live = m_nMode == MODE_LIVE;
  if (m_pRecordBtn) m_pRecordBtn->SetCheck(!live);
  if (m_pLiveBtn) m_pLiveBtn->SetCheck(live);
  if (m_pTransferBtn) m_pTransferBtn->SetCheck(FALSE);
  if (m_pRecordStartBtn) m_pRecordStartBtn->SetText(live ? u"开始直播" : u"开始录制");
}

void CMainWnd::UpdateVideoSettingByDefn() { m_settings.UpdateVideoSettingByDefn(m_nMode); }

void CMainWnd::ApplyBaseVideoSetting() { m_settings.ApplyBaseVideoSetting(Admin(), m_nMode); }

// ---- handlers ----

void CMainWnd::OnTransferBtnClick() {
  const std::string url = "http://" + m_pServices->Host("Web", "VideoSiteHost").HostAsWritten() + "/boke/upload.html";
  OpenWebPage(platform::Utf8ToUtf16(url).c_str());
  SendUsageReport(REPORT_TRANSFER, std::string());
}

void CMainWnd::OnLoginBtnClick() {
  if (m_bLogin) return;
  SendUsageReport(REPORT_LOGIN_BUTTON, std::string());
  m_pLogin->StartLogin();
}

void CMainWnd::OnLogoutBtnClick() {
  if (m_nMode == MODE_LIVE && m_nState == STATE_RUNNING) {
    ShowPrompt(kTitleRefuse, u"直播尚在进行中，注销前请先结束直播。");
    return;
  }
  if (!AskQuestion(kTitleLogout, u"是否退出当前帐号？")) return;
  m_pLogin->Logout();
  if (m_nMode == MODE_LIVE) SwitchToRecordMode();
}

void CMainWnd::OnSetBtnClick() {
  if (m_nState == STATE_RUNNING) {
    ShowPrompt(kTitleRefuse, u"直播或录制正在进行中，设置功能暂时无法使用。");
    return;
  }
  m_pDialogs->RunMainConfig();
}

void CMainWnd::OnAddGameBtnClick() {
  SendUsageReport(REPORT_ADD_GAME, std::string());
  // Checked while its dialog runs, as the insert buttons (a click toggles a checkable button).
  if (m_pAddGameBtn) m_pAddGameBtn->SetCheck(TRUE);
  m_pDialogs->RunAddGame();
  if (m_pAddGameBtn) m_pAddGameBtn->SetCheck(FALSE);
}

// In live mode with permission, a user level in the list refuses the feature.
BOOL CMainWnd::LiveLevelRefuses(int nLevelA, int nLevelB) {
  if (m_nMode != MODE_LIVE || m_pLogin->GetLivePermission() <= 0) return FALSE;
  const int level = m_pLogin->GetLevel();
  return level == nLevelA || level == nLevelB;
}

void CMainWnd::ShowLevelPrompt(const WCHAR* szText) {
  if (m_bClosing) return;
  CLiveAuthLevelPromptDlg dlg;
  dlg.SetInfo(szText);
  dlg.Create(m_pWnd.Get());
}

void CMainWnd::OnRecordScreenBtnClick() {
  SendUsageReport(REPORT_DESKTOP_REGION, std::string());
  if (m_pRecordScreenBtn) m_pRecordScreenBtn->SetCheck(TRUE);
  if (LiveLevelRefuses(1, 5))
    ShowLevelPrompt(u"您需要升级到【黄金】才能解锁该功能哦");
  else
    m_pDialogs->RunDeskPictureShot();
  if (m_pRecordScreenBtn) m_pRecordScreenBtn->SetCheck(FALSE);
}

void CMainWnd::OpenInsert(InsertKind kind, IYxButton* pButton, int nReport) {
  SendUsageReport(nReport, std::string());
  CloseInsertDialogs();
  if (pButton) pButton->SetCheck(TRUE);
  RECT r{0, 0, 0, 0};
  if (m_pToolBall) m_pToolBall->GetRect(&r);
  m_pDialogs->OpenInsertDlg(kind, r.left, r.top);
  if (pButton) pButton->SetCheck(FALSE);
}

void CMainWnd::OnInsertTextBtnClick() { OpenInsert(InsertKind::Text, m_pInsertTextBtn.Get(), REPORT_INSERT_TEXT); }
void CMainWnd::OnInsertPictureBtnClick() {
  OpenInsert(InsertKind::Picture, m_pInsertPictureBtn.Get(), REPORT_INSERT_PICTURE);
}
void CMainWnd::OnInsertCameraBtnClick() {
  OpenInsert(InsertKind::Camera, m_pInsertCameraBtn.Get(), REPORT_INSERT_CAMERA);
}

void CMainWnd::OnInsertVideoBtnClick() {
  if (LiveLevelRefuses(5, 5)) {
    SendUsageReport(REPORT_INSERT_VIDEO, std::string());
    ShowLevelPrompt(u"您需要升级到【宝石】才能解锁该功能哦");
    return;
  }
  OpenInsert(InsertKind::Video, m_pInsertVideoBtn.Get(), REPORT_INSERT_VIDEO);
}

void CMainWnd::OnHomeBtnClick() {
  if (m_nState != STATE_RUNNING) return;
  if (m_nLiveReleaseType == 1) {
    CKrStringW url;
    int got = 0;
    RunOffUiThread([this, &url, &got] { got = m_pWebApi->GetTebRoomUrlByMiv(url); });
    if (got && !url.str().empty()) {
      OpenWebPage(url.str().c_str());
      return;
    }
  }
  const std::string page = "http://" + m_pServices->Host("Web", "LiveManageHost").HostAsWritten() +
                           "/newlive/zhibo.html?progid=" +
                           std::to_string(m_settings.m_LiveRecordSetting.UserInfo.StreamID);
  OpenWebPage(platform::Utf8ToUtf16(page).c_str());
}

void CMainWnd::OnFolderBtnClick() {
  const std::string path = platform::FixedWStr(m_settings.Global().SaveSetting.VideoSavePath);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    g_AppLog.Write(LOG_ERROR, "%s, no folder %s", "CMainWnd::OnFolderBtnClick", path.c_str());
    return;
  }
  if (m_deps.openFolder) {
    m_deps.openFolder(path);
    return;
  }
  OpenWithDesktop("CMainWnd::OnFolderBtnClick", "folder", path);
}

void CMainWnd::OnMicrophoneBtnClick() {
  if (m_pMicrophoneSetDlg) m_pMicrophoneSetDlg->Open();
}

void CMainWnd::OnVolumeBtnClick() {
  if (m_pVolumeSetDlg) m_pVolumeSetDlg->Open();
}

// ---- layers ----

CDisplayChildWnd* CMainWnd::CreateChildWnd(int nWidth, int nHeight) {
  CDisplayChildWnd* child = m_pDisplayWnd ? m_pDisplayWnd->CreateChildWnd(nWidth, nHeight) : nullptr;
  if (child) m_childSizes[child] = SIZE{nWidth, nHeight};
  return child;
}

void CMainWnd::AddChildWnd(CDisplayChildWnd* pChild) {
  if (!pChild || !m_pDisplayWnd) return;
  SIZE size{0, 0};
  if (auto it = m_childSizes.find(pChild); it != m_childSizes.end()) {
    size = it->second;
    m_childSizes.erase(it);
  }
  m_pDisplayWnd->AddChild(pChild, TRUE);
  m_bWndGuide = CAppSettings::GetWndGuideNeedShowFromFile();
  g_AppLog.Write(LOG_TRACE, "%s, need show wnd tips guide = %d", "CMainWnd::GetWndGuideNeedShowFromFile", m_bWndGuide);
  if (m_bWndGuide == 1 && !(size.cx == kPreviewWidth && size.cy == kPreviewHeight)) {
    m_bWndGuide = 0;
    CAppSettings::SetWndGuideNeedShowToFile(0);
    m_pWndTipsGuideWnd = m_pDialogs->ShowGuideTip(GuideTipKind::Wnd);
  }
}

void CMainWnd::CloseInsertDialogs() {
  if (IHostedDlg* dlg = m_pInsertDlg) {
    m_pInsertDlg = nullptr;
    dlg->CloseDlg();
  }
}

BOOL CMainWnd::HasGameLayer() { return m_pDisplayWnd ? m_pDisplayWnd->HasGameLayer() : FALSE; }

void CMainWnd::UpdateGameSourceInfo() {
  if (m_pDisplayWnd) m_pDisplayWnd->UpdateGameSourceInfo();
}

std::vector<HWND> CMainWnd::OpenTips() {
  std::vector<HWND> tips;
  for (auto* tip : {m_pNetworkTipsWnd.get(), m_pWndTipsGuideWnd.get(), m_pRecordTipsGuideWnd.get(),
                    m_pLiveTipsGuideWnd.get()})
    if (tip && tip->IsOpen() && tip->Handle()) tips.push_back(tip->Handle());
  return tips;
}

std::vector<TEBGAMEINFO> CMainWnd::TebGameList() { return m_pWebApi->GetGameList(); }

// ---- minimise, restore, move, close ----

void CMainWnd::OnMiniBtnClick() {
  g_AppLog.Write(LOG_TRACE, "%s, Receive SC_MINI msg.", "CMainWnd::OnMiniBtnClick");
  if (m_pDisplayWnd) m_pDisplayWnd->SaveChildPositions();
  if (IOrvLiveAdmin* admin = Admin()) admin->PauseAllSource();
  if (m_pDisplayWnd) m_pDisplayWnd->ShowAllChildren(FALSE);
  if (m_pNetworkTipsWnd) m_pNetworkTipsWnd->Show(FALSE);
  if (m_pWnd) m_pWnd->Minimize();
}

void CMainWnd::OnSysCommand(YxEventArgs& args) {
  g_AppLog.Write(LOG_DETAIL, "OnSysCommand+++%d", static_cast<int>(args.wParam));
  switch (args.wParam) {
    case SC_MINIMIZE:
      // The window is minimised already when the framework tells; the rest of the work is ours.
      OnMiniBtnClick();
      break;
    case SC_CLOSE:
      args.handled = true;
      args.result = 0;
      if (ConfirmExitWhileRunning() == 1) return;
      QTimer::singleShot(0, m_pCalls.get(), [this] { CloseWindow(FALSE); });
      break;
    case SC_RESTORE:
      g_AppLog.Write(LOG_TRACE, "%s, Receive SC_RESTORE msg.", "CMainWnd::OnSysCommand");
      if (m_pWnd) {
        m_pWnd->Restore();
        m_pWnd->Show(TRUE);
      }
      if (m_pDisplayWnd) {
        m_pDisplayWnd->ShowAllChildren(TRUE);
        if (IYxElement* preview = m_pDisplayWnd->GetPreviewElement()) preview->Show(TRUE);
        m_pDisplayWnd->RestoreChildPositions();
        m_pDisplayWnd->ClearRestoreTimer();
        m_pDisplayWnd->MoveChildWindow();
        m_pDisplayWnd->RefreshFloatWnds();
      }
      break;
    default:
      break;
  }
}

void CMainWnd::OnWindowMoved() {
  if (m_pDisplayWnd && !m_pDisplayWnd->IsMinimised()) {
    m_pDisplayWnd->MoveChildWindow();
    m_pDisplayWnd->RefreshFloatWnds();
  }
  for (auto* tip : {m_pNetworkTipsWnd.get(), m_pWndTipsGuideWnd.get(), m_pRecordTipsGuideWnd.get(),
                    m_pLiveTipsGuideWnd.get()})
    if (tip && tip->IsOpen()) tip->Reposition();
}

BOOL CMainWnd::ConfirmExitWhileRunning() {
  if (m_nState != STATE_RUNNING) return FALSE;
  return AskQuestion(kTitleExit, u"直播或录制尚在进行中，是否现在退出Quilsta？") ? FALSE : TRUE;
}

void CMainWnd::OnCloseBtnClick() {
  if (ConfirmExitWhileRunning() == 1) return;
  CloseWindow(FALSE);
}

// The one close path: the threads stop, a running recording or broadcast is stopped (a
// broadcast's end announced), the scene saved and released, the window closed.
void CMainWnd::CloseWindow(BOOL bFromSignal) {
  if (m_bClosed || DeferClose(bFromSignal)) return;
  m_bClosed = TRUE;
  m_bClosing = TRUE;
  g_AppLog.Write(LOG_TRACE, "%s, closing (%s).", "CMainWnd::CloseWindow", bFromSignal ? "signal" : "user");
  StopBackgroundThreads();
  StopOwnTimers();
  if (m_nState == STATE_RUNNING) {
    const BOOL live = m_nMode == MODE_LIVE;
    m_nState = STATE_IDLE;
    if (IOrvLiveAdmin* admin = Admin()) admin->Stop();
    if (live && m_nLiveReleaseType == 1) {
      RunOffUiThread([this] { m_pWebApi->PostLiveInfoToTeb(FALSE, nullptr); });
    }
  }
  // Everything that lives on the window or reaches the engine goes while the engine is there.
  DestroyOwnedWindows();
  CloseInsertDialogs();
  if (m_pDisplayWnd) {
    m_pDisplayWnd->Release();
    m_pDisplayWnd.reset();
  }
  m_pHost.reset();
  ReleaseWindow();
  if (m_pLoop) m_pLoop->quit();
}

// While the window is being built, or inside a nested run (a modal dialog, a wait) of the
// window's loop, what the close destroys may have a method on the stack below: the close is
// remembered and done once back at the top (after BuildWindow, or from the window's own loop).
BOOL CMainWnd::DeferClose(BOOL bFromSignal) {
  const bool nested = m_pLoop && QThread::currentThread()->loopLevel() > m_nLoopLevel;
  if (!m_bBuilding && !nested) return FALSE;
  m_bClosing = TRUE;
  m_bCloseFromSignal = bFromSignal;
  if (m_bCloseDeferred) return TRUE;
  m_bCloseDeferred = TRUE;
  g_AppLog.Write(LOG_TRACE, "%s, close deferred (%s).", "CMainWnd::CloseWindow",
                 m_bBuilding ? "building" : "nested run");
  if (nested)
    QTimer::singleShot(20, m_pCalls.get(), [this] {
      m_bCloseDeferred = FALSE;
      EndModalWindows();
      CloseWindow(m_bCloseFromSignal);
    });
  return TRUE;
}

void CMainWnd::ReleaseWindow() {
  if (!m_pWnd) return;
  ComPtr<IYxWin> wnd = m_pWnd;
  UnlistenAll();
  if (UiShared::IsMainYxWin(wnd.Get())) UiShared::SetMainYxWin(nullptr);
  m_pWnd = nullptr;
  wnd->Close(0);
}

void CMainWnd::DwmEnable(BOOL) {
  // Composition switches are accepted and do nothing here.
  g_AppLog.Write(LOG_TRACE, "%s, desktop composition left as it is.", "CMainWnd::DwmEnable");
}

// ---- programs ----

BOOL CMainWnd::StartUpdateApp(BOOL bManual) { return ::StartUpdateApp(bManual); }

BOOL CMainWnd::StartLiveCheckApp() { return ::StartLiveCheckApp(); }

void CMainWnd::SetAuthServerDomain(const std::string& host) { m_pLogin->AuthHosts()->SetAuthServerDomain(host); }
void CMainWnd::SetAuthServerBkDomain(const std::string& host) { m_pLogin->AuthHosts()->SetAuthServerBkDomain(host); }
void CMainWnd::SetAuthServerThirdIp(const std::string& host) { m_pLogin->AuthHosts()->SetAuthServerThirdIp(host); }

// ---- prompts and waits ----

void CMainWnd::ShowPrompt(const WCHAR* szTitle, const WCHAR* szText) {
  if (m_bClosing) return;
  CCommonPromptDlg dlg;
  dlg.DoModal(m_pWnd.Get(), CCommonPromptDlg::kModeSure);
  dlg.SetTitle(szTitle);
  dlg.SetInfo(szText);
  dlg.RunModal();
}

BOOL CMainWnd::AskQuestion(const WCHAR* szTitle, const WCHAR* szText) {
  if (m_bClosing) return FALSE;
  CCommonPromptDlg dlg;
  dlg.DoModal(m_pWnd.Get(), 0);
  dlg.SetTitle(szTitle);
  dlg.SetInfo(szText);
  dlg.RunModal();
  return dlg.GetResult() == CCommonPromptDlg::kResultOk;
}

void CMainWnd::RunOffUiThread(const std::function<void()>& work) {
  QWidget* w = m_pWnd ? m_pWnd->Widget() : nullptr;
  const bool wasEnabled = w && w->isEnabled();
  if (w) w->setEnabled(false);
  ++m_nBusy;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    work();
    done = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // Painting goes on; input to the window waits (it is disabled).
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  --m_nBusy;
  if (w && wasEnabled && m_pWnd) w->setEnabled(true);
}
