// CMainWnd: the main window of OrvLive and the hub of its user interface. It builds the window
// from "OrvLiveApp.xml|MainWnd", owns the settings, the login controller, the web API, the
// scene window and the popups, switches between recording and live mode, and closes through
// one path (close box, `close`, SIGTERM/SIGINT).
//
// Files: MainWnd.cpp (creation, bindings, settings, modes, login, handlers, minimise/restore,
// close), MainWndTimers.cpp (timers 100-112, the game watch, the bars, the two threads),
// MainWndStartStop.cpp (start/stop, room chat, hotkeys, menus), MainWndDialogs.cpp (the real
// windows behind IMainWndDialogs). UI thread only, except the members marked for the threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppSettings.h"
#include "app/core/AppShell.h"
#include "app/core/AppThread.h"
#include "app/core/LoginApp.h"
#include "app/core/NetworkConfig.h"
#include "app/core/TebWebApi.h"
#include "app/core/TipsQuery.h"
#include "app/ui/MainWndHost.h"
#include "app/ui/common/TimerSink.h"
#include "app/ui/main/MainWndDialogs.h"
#include "app/ui/scene/DisplayWnd.h"
#include "outside/brisk/KrTimer.h"
#include "outside/yx/listener.h"
#include "outside/yx/surface.h"
#include "outside/yx/yx.h"

class QEventLoop;
class QObject;

// WM_COPYDATA of the sign-on component (the others: WM_LOGIN_SUCCESS, WM_LOGOUT_SUCCESS,
// WM_MAINWND_HOTKEY).
constexpr UINT WM_COPYDATA = 0x004A;

// Timer ids of the main window's timer sink.
enum : UINT {
  MAINWND_TIMER_GAME_WATCH = 100,  // 500 ms
  MAINWND_TIMER_MIC_POPUP = 101,   // 100 ms, the microphone popup's driver
  MAINWND_TIMER_VOL_POPUP = 102,   // 100 ms, the background-volume popup's driver
  MAINWND_TIMER_ELAPSED = 104,     // 1000 ms
  MAINWND_TIMER_NETWORK = 105,     // 3000 ms
  MAINWND_TIMER_TIPS = 112,        // 500 ms
};

// What the main window needs of the login controller (CLoginApp in the program; a fake in
// logic tests). Results of a login arrive as OnLoginSuccess / OnLogoutSuccess.
class IMainWndLogin {
 public:
  virtual ~IMainWndLogin() = default;
  // SetMainWnd and Init.
  virtual void Init(HWND hMainWnd) = 0;
  virtual void StartLogin() = 0;
  virtual void Logout() = 0;
  virtual void AutoLoginWithSavedPwd() = 0;
  virtual int GetLivePermission() = 0;
  virtual int GetAuthUnreachable() = 0;
  virtual int GetLevel() = 0;
  virtual int GetAutoLoginFlag() = 0;
  virtual LRESULT OnCopyData(HWND hWnd, const COPYDATASTRUCT* pData) = 0;
  // The live authorisation's hosts (the network-configuration thread sets them).
  virtual IAuthServerHosts* AuthHosts() = 0;
};

// Monotonic milliseconds (the elapsed-time clock).
using MainWndClock = std::function<int64_t()>;
// Executable names (basenames) of this user's processes; false when they cannot be listed.
using ProcessLister = std::function<bool(std::vector<std::string>* names)>;
// Opens a folder in the file manager; false when nothing was started.
using FolderOpener = std::function<bool(const std::string& path)>;

// Everything the main window takes from outside; an empty member takes the program's own.
struct MainWndDeps {
  IOrvLiveAdmin* admin = nullptr;        // g_pOrvLiveAdmin
  IMainWndDialogs* dialogs = nullptr;    // CreateMainWndDialogs
  IMainWndLogin* login = nullptr;        // the owned CLoginApp
  std::function<std::unique_ptr<IDisplayWnd>(IMainWndHost&)> makeDisplayWnd;  // CreateDisplayWnd
  const CServicesSettings* services = nullptr;  // CServicesSettings::Instance()
  MainWndClock clock;                    // steady clock
  ProcessLister processes;               // /proc of this user
  FolderOpener openFolder;               // xdg-open with the path as its one argument
  CTipsQuery* tips = nullptr;            // GetTipsQuery()
  TipsFlags* tipsFlags = nullptr;        // GetTipsFlags()
  std::atomic<int>* networkReady = nullptr;  // GetNetworkReadyFlag()
  SERVERSPEEDINFO* speedInfo = nullptr;  // GetServerSpeedInfo()
  // Periods of the two background threads (ms).
  DWORD uploadStatusPeriodMs = 3000;
  DWORD snapshotPeriodMs = 60000;
};

class CMainWnd : public IAppShell,
                 public ILoginListener,
                 public IMainWndHost,
                 public CYxEventListenerHelper<CMainWnd> {
 public:
  enum { MODE_RECORD = 1, MODE_LIVE = 2 };
  enum { STATE_IDLE = 1, STATE_RUNNING = 2 };

  explicit CMainWnd(MainWndDeps deps = {});
  ~CMainWnd() override;
  CMainWnd(const CMainWnd&) = delete;
  CMainWnd& operator=(const CMainWnd&) = delete;

  // ---- IAppShell ----
  // Create; the exit code (0).
  int RunMainWindow() override;
  // The close path of a signal: open dialogs end as cancelled, then the window closes
  // without asking. From the UI thread (the signal handler posts there).
  void Quit(int code) override;

  // ---- creation and run ----
  // Steps 1-21: builds, starts and runs the window modally; returns when it has closed.
  void Create();
  // Steps 1-20 (what Create does before the modal run). Tests build the window this way.
  void BuildWindow();
  // Step 21: the framework window's modal run.
  void RunModalLoop();
  void BindElements();
  void LoadSettings();

  // ---- host window ----
  // The message map of the host window: 3024, 3025, 2025, WM_COPYDATA.
  LRESULT ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);
  // Window events of m_pWnd: 915/1102 moved, 930 system command, 931/932 pause/resume.
  void OnWindowEvent(IYxElement* sender, YxEventArgs& args);

  // ---- ILoginListener (messages 3024, 3025) ----
  void OnLoginSuccess(const WCHAR* nick, DWORD account) override;
  void OnLogoutSuccess() override { OnLogout(); }
  void OnLogout();

  // ---- modes ----
  void SwitchToRecordMode();
  void SwitchToLiveMode();
  void UpdateModeButtons();
  void UpdateVideoSettingByDefn();
  void ApplyBaseVideoSetting();

  // ---- handlers (6.140) ----
  void OnTransferBtnClick();
  void OnLoginBtnClick();
  void OnLogoutBtnClick();
  void OnSetBtnClick();
  void OnMiniBtnClick();
  void OnCloseBtnClick();
  void OnAddGameBtnClick();
  void OnRecordScreenBtnClick();
  void OnInsertTextBtnClick();
  void OnInsertPictureBtnClick();
  void OnInsertVideoBtnClick();
  void OnInsertCameraBtnClick();
  void OnHomeBtnClick();
  void OnFolderBtnClick();
  void OnMicrophoneBtnClick();
  void OnVolumeBtnClick();
  void OnSysCommand(YxEventArgs& args);
  void OnWindowMoved();
  // 1 (stay) unless the user confirmed the exit question while running; 0 when idle.
  BOOL ConfirmExitWhileRunning();
  void DwmEnable(BOOL bEnable);

  // ---- start/stop, room chat, hotkeys, menus (MainWndStartStop.cpp) ----
  void OnRecordStartBtnClick();
  int StartLiveRecord();
  BOOL CheckEncoderFiles();
  void ReadTestRoom();
  void PlaceRoomChat();
  void OpenRoomChatWnd();
  LRESULT OnHotKey(WPARAM index);
  void OnMainMenuBtnClick();
  void OnLiveMenuBtnClick();
  void OnSysMenuCommand(IYxElement* sender, YxEventArgs& args);
  void OnLiveMenuCommand(IYxElement* sender, YxEventArgs& args);

  // ---- timers and threads (MainWndTimers.cpp) ----
  void OnTimer(UINT id);
  BOOL GetGameProcessExist();
  void UpdateTimeLabel();
  void ShowNetworkStatus(int nValue);
  void OnMicrophoneMouseLeave();
  void OnVolumeMouseLeave();
  // The upload-status poller and the snapshot uploader (started in Create, step 18).
  void StartBackgroundThreads();
  // Asks both to stop and joins them; no engine call of theirs follows. Idempotent.
  void StopBackgroundThreads();
  void UploadStatusThreadProc(CStopSignal& stop);
  void SnapshotThreadProc(CStopSignal& stop);
  // [Games] Watch of the services settings into m_gameWatch.
  void LoadGameWatchList();

  // ---- other operations ----
  CDisplayChildWnd* CreateChildWnd(int nWidth, int nHeight) override;
  void AddChildWnd(CDisplayChildWnd* pChild) override;
  void CloseInsertDialogs() override;
  void SetCurGameIndex(int nIndex) { m_nCurGameIndex = nIndex; }
  BOOL StartUpdateApp(BOOL bManual);
  BOOL StartLiveCheckApp();
  void SetAuthServerDomain(const std::string& host);
  void SetAuthServerBkDomain(const std::string& host);
  void SetAuthServerThirdIp(const std::string& host);

  // One-button prompt (title "提示" for refusals, "错误" for failures), modal.
  void ShowPrompt(const WCHAR* szTitle, const WCHAR* szText);
  // Two-button question; TRUE when confirmed.
  BOOL AskQuestion(const WCHAR* szTitle, const WCHAR* szText);
  // Runs work on a worker while a local loop keeps the window painting with its buttons
  // disabled; returns when work has returned (work's own time-outs bound the wait).
  void RunOffUiThread(const std::function<void()>& work);

  // ---- IMainWndHost ----
  IYxWin* MainYxWin() override { return m_pWnd.Get(); }
  HWND MsgWnd() override { return m_pHost ? m_pHost->Handle() : 0; }
  IOrvLiveAdmin* Admin() override;
  CAppSettings& Settings() override { return m_settings; }
  int Mode() override { return m_nMode.load(); }
  const GAMELIST& GameList() override { return *m_pGameList; }
  int GetGameIndex() override { return m_nCurGameIndex; }
  void SetGameIndex(int index) override { m_nCurGameIndex = index; }
  SIZE ScreenSize() override { return m_screen; }
  std::vector<HWND> OpenTips() override;
  IDisplayWnd* DisplayWnd() override { return m_pDisplayWnd.get(); }
  BOOL HasGameLayer() override;
  void UpdateGameSourceInfo() override;
  void SetOpenInsertDlg(IHostedDlg* pDlg) override { m_pInsertDlg = pDlg; }
  IHostedDlg* GetOpenInsertDlg() override { return m_pInsertDlg; }
  void SetHotKeysEnabled(BOOL bEnable) override { m_bHotKeysEnabled = bEnable; }
  BOOL GetHotKeysEnabled() override { return m_bHotKeysEnabled; }
  std::vector<TEBGAMEINFO> TebGameList() override;
  int SkinInUse() override { return m_nSkinInUse; }
  void SetSkinInUse(int index) override { m_nSkinInUse = index; }

  // ---- seams (tests and the other files reach the parts through these) ----
  IMainWndDialogs& Dialogs() { return *m_pDialogs; }
  IMainWndLogin& Login() { return *m_pLogin; }
  CLoginApp& LoginApp() { return m_LoginApp; }
  CTebWebApi& WebApi() { return *m_pWebApi; }
  const CServicesSettings& Services() const { return *m_pServices; }
  IKrTimerCallback* TimerSink();
  // What was injected (processes, openFolder, ...); empty members mean the program's own.
  const MainWndDeps& Deps() const { return m_deps; }
  int64_t NowMs() const { return m_clock(); }
  int GetState() const { return m_nState.load(); }
  BOOL IsLoggedIn() const { return m_bLogin; }
  DWORD Account() const { return m_dwAccount; }

 private:
  struct LoginAdapter;

  void OnRootMessage(IYxElement* sender, YxEventArgs& args);
  void OpenInsert(InsertKind kind, IYxButton* pButton, int nReport);
  BOOL LiveLevelRefuses(int nLevelA, int nLevelB);
  void ShowLevelPrompt(const WCHAR* szText);
  void CloseWindow(BOOL bFromSignal);
  // TRUE when the close has to wait (see MainWnd.cpp) and was remembered.
  BOOL DeferClose(BOOL bFromSignal);
  void EndModalWindows();
  // BuildWindow's steps; they stop at the next step once a close is asked for.
  void BuildSteps();
  void ReleaseWindow();
  // Timers 100, 104, 105 and 112 stopped (101/102 are the popups' own).
  void StopOwnTimers();
  // Chat, volume popups, network tip, guide tips: destroyed.
  void DestroyOwnedWindows();
  template <class I>
  void Bind(ComPtr<I>& slot, const char16_t* name);
  void BindClick(IYxElement* element, void (CMainWnd::*handler)());

 public:
  // ---- Data model (in the documented order; the threads read the atomics) ----
  std::unique_ptr<yx::HostWindow> m_pHost;  // the host window (messages only)

  // Elements of the layout.
  ComPtr<IYxButton> m_pRecordBtn, m_pLiveBtn, m_pTransferBtn, m_pLoginBtn, m_pLogoutBtn, m_pSetBtn;
  ComPtr<IYxButton> m_pMainMenuBtn, m_pLiveMenuBtn, m_pMiniBtn, m_pCloseBtn;
  ComPtr<IYxButton> m_pAddGameBtn, m_pRecordScreenBtn, m_pInsertTextBtn, m_pInsertPictureBtn;
  ComPtr<IYxButton> m_pInsertVideoBtn, m_pInsertCameraBtn;
  ComPtr<IYxButton> m_pMicrophoneBtn, m_pVolumeBtn, m_pRecordStartBtn, m_pNetworkBtn;
  ComPtr<IYxButton> m_pHomeBtn, m_pFolderBtn;
  ComPtr<IYxFrame> m_pToolBall, m_pVideoFrame, m_pRecordControl, m_pLiveControl;
  ComPtr<IYxLabel> m_pRecordTime, m_pLiveTime;
  ComPtr<IYxFrame> m_pNetworkFrame[10];  // "netwok_frame1".."netwok_frame10"
  ComPtr<IYxCheckBox> m_pSyncRecordVideo;

  std::unique_ptr<IDisplayWnd> m_pDisplayWnd;  // the scene layout window
  std::unique_ptr<COwnedTimerSink> m_pTimerSink;     // timers 100 to 112
  ComPtr<IYxWin> m_pWnd;                       // the framework window

  CLoginApp m_LoginApp;
  BOOL m_bLogin = FALSE;
  BOOL m_bAutoLogin = FALSE;
  std::atomic<int> m_nMode{MODE_RECORD};
  std::atomic<int> m_nState{STATE_IDLE};

  IHostedDlg* m_pInsertDlg = nullptr;  // the open insert dialog (at most one)
  std::unique_ptr<IVolumePopup> m_pMicrophoneSetDlg;
  std::unique_ptr<IVolumePopup> m_pVolumeSetDlg;
  std::unique_ptr<IMainWndTip> m_pNetworkTipsWnd;
  std::unique_ptr<IMainWndTip> m_pWndTipsGuideWnd, m_pRecordTipsGuideWnd, m_pLiveTipsGuideWnd;
  std::unique_ptr<IRoomChatWnd> m_pChatWnd;

  DWORD m_dwAccount = 0;
  // LIVERECORDSETTING and the [Parameter]/[Root] options (m_settings.m_LiveRecordSetting, ...).
  CAppSettings m_settings;
  // LiveRecordInfo.LiveReleaseType as the threads read it; written with it.
  std::atomic<int> m_nLiveReleaseType{0};

  int m_nCurGameIndex = -1;
  int m_nSkinInUse = -1;
  std::unique_ptr<GAMELIST> m_pGameList;
  std::atomic<int> m_nUploadStatus{-1};  // written by the upload-status poller
  BOOL m_bShowNetwork = FALSE;
  RECT m_rcWnd{0, 0, 0, 0};  // the framework window's rectangle when first shown
  BOOL m_bHotKeysEnabled = TRUE;
  std::atomic<int> m_bLiveInfoSynced{0};
  std::atomic<int>* m_pNetworkReady = nullptr;  // set by the network-configuration thread
  TipsFlags* m_pTipsFlags = nullptr;             // tips-ready and result, set by the tips thread
  CTipsQuery* m_pTipsQuery = nullptr;
  SERVERSPEEDINFO* m_pSpeedInfo = nullptr;
  int m_nTebGameId = -1;  // the platform game id of the current broadcast
  BOOL m_bGameProcessSeen = FALSE;
  // FirstStart.ini guide flags (1 until read).
  BOOL m_bUserGuide = TRUE, m_bWndGuide = TRUE, m_bRecordGuide = TRUE, m_bLiveGuide = TRUE;
  CKrStringW m_szUsrRoomID;

  // The elapsed-time clock: start tick (NowMs) and elapsed seconds.
  int64_t m_nStartTickMs = 0;
  std::atomic<int> m_nElapsedSeconds{0};
  // The built-in game executable list ([Games] Watch).
  std::vector<std::string> m_gameWatch;
  // The two background threads and their periods.
  std::unique_ptr<CAppThread> m_pUploadThread, m_pSnapshotThread;
  DWORD m_nUploadStatusPeriodMs = 3000;
  DWORD m_nSnapshotPeriodMs = 60000;
  SIZE m_screen{0, 0};

 private:
  MainWndDeps m_deps;
  MainWndClock m_clock;
  std::unique_ptr<IMainWndDialogs> m_pOwnDialogs;
  IMainWndDialogs* m_pDialogs = nullptr;
  std::unique_ptr<LoginAdapter> m_pOwnLogin;
  IMainWndLogin* m_pLogin = nullptr;
  const CServicesSettings* m_pServices = nullptr;
  std::unique_ptr<CTebWebApi> m_pWebApi;
  BOOL m_bClosing = FALSE;
  BOOL m_bClosed = FALSE;
  BOOL m_bBuilding = FALSE;         // inside BuildWindow
  BOOL m_bCloseDeferred = FALSE;    // a close waits for the top (DeferClose)
  BOOL m_bCloseFromSignal = TRUE;   // how the waiting close was asked for
  int m_nLoopLevel = 0;             // the event-loop level of the window's own run
  int m_nBusy = 0;  // RunOffUiThread calls in progress
  QEventLoop* m_pLoop = nullptr;  // the window's run (RunModalLoop)
  // Context of the window's own queued calls: those still pending end with the window.
  std::unique_ptr<QObject> m_pCalls;
  std::map<CDisplayChildWnd*, SIZE> m_childSizes;  // sizes asked for, until the layer is added
};
