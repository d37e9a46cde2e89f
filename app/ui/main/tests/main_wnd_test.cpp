// The main window's creation, modes, login display, handlers and close over recording fakes.
#include "app/ui/main/tests/MainWndTestKit.h"

#include <QEventLoop>
#include <algorithm>

#include "app/ui/common/JexYxSliderBar.h"

namespace mainwndtest {
namespace {

// Create's steps in their order, as the fakes saw them.
TEST_F(MainWndTest, CreateRunsItsStepsInOrder) {
  tipsFlags.ready = 1;
  Build();
  const std::vector<std::string> order = {
      "report.300",          "login.Init",          "admin.GetGameList",        "admin.GetDefaultVideoSetting",
      "admin.UpdateGlobalSetting", "display.Create", "dialogs.CreateVolumePopup(mic)", "dialogs.CreateVolumePopup(bg)",
      "dialogs.CreateNetworkTip"};
  int last = -1;
  for (const auto& step : order) {
    const int at = IndexOf(seq, step);
    ASSERT_GE(at, 0) << step;
    EXPECT_GT(at, last) << step;
    last = at;
  }
  EXPECT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_GAME_WATCH));
  EXPECT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_NETWORK));
  EXPECT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  ASSERT_TRUE(wnd->MainYxWin());
  EXPECT_EQ(wnd->MainYxWin()->GetTitle(), u"Quilsta");
  ASSERT_TRUE(display->area);
  EXPECT_EQ(display->area->Widget(), Element(u"video")->Widget());
}

// The first start: the tips timer is never armed although a tip waits; the start is recorded.
TEST_F(MainWndTest, FirstStartArmsNoTipsTimerAndLeavesItsTraces) {
  WriteFirstStartApp(1);
  tipsFlags.ready = 1;
  tipsFlags.result = 0;
  Build();
  EXPECT_FALSE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  int app = 1;
  ReadFirstStartApp(&app);
  EXPECT_EQ(app, 0);
  CKrStringW account, guid;
  GetUserInfo(account, guid);
  const std::string g = platform::Utf16ToUtf8(guid.str());
  ASSERT_EQ(g.size(), 38u) << g;
  EXPECT_EQ(g.front(), '{');
  EXPECT_EQ(g.back(), '}');
  EXPECT_TRUE(std::filesystem::is_directory(Dir() + "Video"));
  EXPECT_TRUE(std::filesystem::is_directory(Dir() + "Picture"));
}

// A stored live mode without a login: the login runs inside creation; its outcome decides.
TEST_F(MainWndTest, StoredLiveModeLogsInDuringCreate) {
  struct Case {
    bool granted;
    int mode;
    const char* prompt;
  } cases[] = {{true, CMainWnd::MODE_LIVE, nullptr}, {false, CMainWnd::MODE_RECORD, "LiveAuthDlg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.granted);
    seq.clear();
    prompts.seen.clear();
    wnd.reset();
    CAppSettings stored;
    stored.SaveServiceType(2);
    login.permission = 0;
    login.onStartLogin = [this, &c] {
      if (!c.granted) return;
      login.permission = 1;
      wnd->OnLoginSuccess(u"nick", 42);
    };
    Build();
    EXPECT_GT(IndexOf(seq, "login.StartLogin"), IndexOf(seq, "display.Create"));
    EXPECT_EQ(wnd->Mode(), c.mode);
    if (c.prompt) {
      ASSERT_EQ(prompts.seen.size(), 1u);
      EXPECT_EQ(prompts.seen[0].window, c.prompt);
    } else {
      EXPECT_TRUE(prompts.seen.empty());
    }
  }
}

// Switching modes: every combination that matters, with what the user sees afterwards.
TEST_F(MainWndTest, ModeSwitchingTable) {
  struct Case {
    const char* name;
    int from;           // mode before
    int state;          // state before
    bool loggedIn;
    bool loginGrants;   // a login started by the switch succeeds with permission
    int permission, unreachable, level;
    int to;             // 1 record, 2 live: the switch asked for
    const char* prompt; // the prompt's text (nullptr: none)
    int mode;           // mode after
    int report;         // 414/415 or 0
    bool removesLayers;
  } cases[] = {
      {"live granted", 1, 1, true, false, 1, 0, 1, 2, nullptr, 2, 415, false},
      {"live granted level 5", 1, 1, true, false, 1, 0, 5, 2, nullptr, 2, 415, true},
      {"live no permission", 1, 1, true, false, 0, 0, 1, 2, "", 1, 0, false},
      {"live unreachable", 1, 1, true, false, 0, 1, 1, 2, "直播权限验证失败，请注销后重新登录或重启Quilsta再试。", 1, 0, false},
      {"live while recording", 1, 2, true, false, 1, 0, 1, 2, "录制正在进行中，切换模式前请先结束录制。", 1, 0, false},
      {"live after login", 1, 1, false, true, 0, 0, 2, 2, nullptr, 2, 415, false},
      {"live login closed", 1, 1, false, false, 0, 0, 2, 2, "", 1, 0, false},
      {"record from live", 2, 1, true, false, 1, 0, 1, 1, nullptr, 1, 414, false},
      {"record while broadcasting", 2, 2, true, false, 1, 0, 1, 1, "直播正在进行中，切换模式前请先结束直播。", 2, 0, false},
      {"record in record", 1, 1, true, false, 1, 0, 1, 1, nullptr, 1, 0, false},
      {"live in live", 2, 1, true, false, 1, 0, 1, 2, nullptr, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wnd.reset();
    seq.clear();
    prompts.seen.clear();
    login.permission = 1;
    login.unreachable = 0;
    login.level = 1;
    login.onStartLogin = nullptr;
    CAppSettings stored;
    stored.SaveServiceType(1);
    Build();
    if (c.loggedIn) wnd->OnLoginSuccess(u"nick", 7);
    if (c.from == 2) wnd->SwitchToLiveMode();
    ASSERT_EQ(wnd->Mode(), c.from);
    login.permission = c.permission;
    login.unreachable = c.unreachable;
    login.level = c.level;
    if (c.loginGrants)
      login.onStartLogin = [this] {
        login.permission = 1;
        wnd->OnLoginSuccess(u"nick", 7);
      };
    wnd->m_nState = c.state;
    seq.clear();
    Click(c.to == 2 ? u"live" : u"record");

    EXPECT_EQ(wnd->Mode(), c.mode);
    if (!c.prompt) {
      EXPECT_TRUE(prompts.seen.empty());
    } else {
      ASSERT_EQ(prompts.seen.size(), 1u);
      if (*c.prompt) {
        EXPECT_EQ(prompts.seen[0].window, "ExitPrompt");
        EXPECT_EQ(prompts.seen[0].title, "提示");
        EXPECT_EQ(prompts.seen[0].text, c.prompt);
      } else {
        EXPECT_EQ(prompts.seen[0].window, "LiveAuthDlg");
      }
    }
    const bool live = c.mode == 2;
    EXPECT_EQ(Element(u"recordcontrol")->IsVisible(), !live);
    EXPECT_EQ(Element(u"livecontrol")->IsVisible(), live);
    EXPECT_EQ(Element<IYxButton>(u"record")->GetCheck(), !live);
    EXPECT_EQ(Element<IYxButton>(u"live")->GetCheck(), live);
    EXPECT_FALSE(Element<IYxButton>(u"transfer")->GetCheck());
    EXPECT_EQ(Text(u"recordstart"), live ? "开始直播" : "开始录制");
    EXPECT_EQ(CountOf(seq, "report.414"), c.report == 414 ? 1u : 0u);
    EXPECT_EQ(CountOf(seq, "report.415"), c.report == 415 ? 1u : 0u);
    EXPECT_EQ(CountOf(seq, "display.RemoveRegionAndVideoChildren"), c.removesLayers ? 1u : 0u);
    EXPECT_EQ(CountOf(seq, "login.StartLogin"), c.loggedIn || c.state == 2 || c.from == c.to ? 0u : 1u);
    CAppSettings stored2;
    stored2.ReadServiceType();
    if (c.report) EXPECT_EQ(stored2.m_nServiceType, c.mode);
  }
}

// Refusals and questions: the real prompt with its title and text; what a choice does.
TEST_F(MainWndTest, RefusalsAndQuestions) {
  struct Case {
    const char* name;
    int mode, state;
    const char16_t* button;
    const char* answer;
    const char* title;
    const char* text;
    const char* after;     // must be in the sequence afterwards ("" none)
    const char* notAfter;  // must not be
  } cases[] = {
      {"logout while broadcasting", 2, 2, u"logout", "", "提示", "直播尚在进行中，注销前请先结束直播。", "", "login.Logout"},
      {"logout cancelled", 2, 1, u"logout", "cancel", "注销", "是否退出当前帐号？", "", "login.Logout"},
      {"logout confirmed in live mode", 2, 1, u"logout", "ok", "注销", "是否退出当前帐号？", "report.414", ""},
      {"logout while recording", 1, 2, u"logout", "ok", "注销", "是否退出当前帐号？", "login.Logout", "admin.Stop"},
      {"settings while running", 1, 2, u"set", "", "提示", "直播或录制正在进行中，设置功能暂时无法使用。", "",
       "dialogs.RunMainConfig"},
      {"close while running, cancelled", 1, 2, u"close", "cancel", "退出", "直播或录制尚在进行中，是否现在退出Quilsta？", "",
       "display.Release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wnd.reset();
    prompts.seen.clear();
    login.permission = 1;
    login.level = 1;
    CAppSettings().SaveServiceType(1);
    Build();
    wnd->OnLoginSuccess(u"nick", 7);
    if (c.mode == 2) wnd->SwitchToLiveMode();
    wnd->m_nState = c.state;
    login.onLogout = [this] { wnd->OnLogout(); };
    seq.clear();
    prompts.Answer(c.answer);
    Click(c.button);
    uitest::Pump(20);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.seen[0].title, c.title);
    EXPECT_EQ(prompts.seen[0].text, c.text);
    if (*c.after) EXPECT_GE(IndexOf(seq, c.after), 0) << c.after;
    if (*c.notAfter) EXPECT_LT(IndexOf(seq, c.notAfter), 0) << c.notAfter;
    EXPECT_TRUE(wnd->MainYxWin());
  }
  // A confirmed logout in live mode falls back to recording mode; the logout shows.
  EXPECT_EQ(wnd->Mode(), CMainWnd::MODE_RECORD);
}

// Level prompts in live mode with permission; other levels and modes open the window.
TEST_F(MainWndTest, LevelPrompts) {
  struct Case {
    const char16_t* button;
    int mode, level;
    const char* text;    // the level prompt's text, nullptr: the window opens
    const char* opened;  // the call that opens the window
  } cases[] = {
      {u"RecordScreen", 2, 1, "您需要升级到【黄金】才能解锁该功能哦", nullptr},
      {u"RecordScreen", 2, 5, "您需要升级到【黄金】才能解锁该功能哦", nullptr},
      {u"RecordScreen", 2, 3, nullptr, "dialogs.RunDeskPictureShot"},
      {u"RecordScreen", 1, 1, nullptr, "dialogs.RunDeskPictureShot"},
      {u"InsertVideo", 2, 5, "您需要升级到【宝石】才能解锁该功能哦", nullptr},
      {u"InsertVideo", 2, 1, nullptr, "dialogs.OpenInsertDlg(Video)"},
      {u"InsertVideo", 1, 5, nullptr, "dialogs.OpenInsertDlg(Video)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.button) + " mode " + std::to_string(c.mode) + " level " + std::to_string(c.level));
    wnd.reset();
    prompts.seen.clear();
    login.permission = 1;
    login.level = c.level;
    CAppSettings().SaveServiceType(1);
    Build();
    wnd->OnLoginSuccess(u"nick", 7);
    if (c.mode == 2) wnd->SwitchToLiveMode();
    seq.clear();
    Click(c.button);
    uitest::Pump(20);
    if (c.text) {
      ASSERT_EQ(prompts.seen.size(), 1u);
      EXPECT_EQ(prompts.seen[0].window, "LiveAuthLevelDlg");
      EXPECT_EQ(prompts.seen[0].text, c.text);
      EXPECT_TRUE(Matching(seq, "dialogs.").empty());
    } else {
      EXPECT_TRUE(prompts.seen.empty());
      EXPECT_GE(IndexOf(seq, c.opened), 0);
    }
    const int report = std::u16string(c.button) == u"RecordScreen" ? 401 : 404;
    EXPECT_EQ(CountOf(seq, "report." + std::to_string(report)), 1u);
  }
}

// The nickname is shown as written; the logout button ends where the settings button begins.
TEST_F(MainWndTest, LoginDisplay) {
  login.autoLogin = 1;
  Build();
  wnd->OnLoginSuccess(u"<b>x</b>", 123456);
  EXPECT_EQ(Text(u"logout"), "<b>x</b>，注销");
  EXPECT_FALSE(Element(u"login")->IsVisible());
  EXPECT_TRUE(Element(u"logout")->IsVisible());
  RECT out{}, set{};
  Element(u"logout")->GetRect(&out);
  Element(u"set")->GetRect(&set);
  EXPECT_EQ(out.right, set.left);
  EXPECT_EQ(out.top, set.top);
  CKrStringW account, guid;
  GetUserInfo(account, guid);
  EXPECT_EQ(account.str(), u"123456");
  CAppSettings stored;
  stored.ReadAutoLogin();
  EXPECT_TRUE(stored.m_bAutoLogin);

  // A picture of both modes for a developer looking at the window (ORV_UI_SHOTS).
  if (const char* dir = std::getenv("ORV_UI_SHOTS")) {
    uitest::Grab(wnd->MainYxWin()->Widget()).save(QString::fromUtf8(dir) + "/main_record_offscreen.png");
    login.permission = 1;
    wnd->SwitchToLiveMode();
    wnd->m_pHomeBtn->Show(TRUE);
    uitest::Grab(wnd->MainYxWin()->Widget()).save(QString::fromUtf8(dir) + "/main_live_offscreen.png");
  }

  wnd->OnLogout();
  EXPECT_TRUE(Element(u"login")->IsVisible());
  EXPECT_FALSE(Element(u"logout")->IsVisible());
  EXPECT_FALSE(wnd->IsLoggedIn());
  stored.ReadAutoLogin();
  EXPECT_FALSE(stored.m_bAutoLogin);
}

// transfer opens the upload page, then reports 416.
TEST_F(MainWndTest, TransferOpensTheUploadPage) {
  Build();
  Click(u"transfer");
  const int open = IndexOf(seq, "web.Open(http://www.teb.example/boke/upload.html)");
  ASSERT_GE(open, 0);
  EXPECT_GT(IndexOf(seq, "report.416"), open);
}

// A layer window of the preview's size shows no guide; another size shows it once.
TEST_F(MainWndTest, LayerGuideOnce) {
  WriteFirstStartFlag("WndTipsGuide", 1);
  Build();
  struct Step {
    int w, h;
    size_t guides;
    int flag;
  } steps[] = {{880, 495, 0, 1}, {881, 495, 1, 0}, {881, 495, 1, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    wnd->AddChildWnd(wnd->CreateChildWnd(s.w, s.h));
    EXPECT_EQ(CountOf(seq, "dialogs.ShowGuideTip(wndGuide)"), s.guides);
    EXPECT_EQ(ReadFirstStartFlag("WndTipsGuide", 1), s.flag);
  }
  // A null layer does nothing.
  const size_t before = seq.size();
  wnd->AddChildWnd(nullptr);
  EXPECT_EQ(seq.size(), before);
}

// folder opens existing folders only.
TEST_F(MainWndTest, FolderOpensExistingFoldersOnly) {
  Build();
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {{Dir() + "missing/", false}, {Dir(), true}, {Dir() + "userinfo.ini", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::WStrCopy(wnd->Settings().Global().SaveSetting.VideoSavePath,
                       std::size(wnd->Settings().Global().SaveSetting.VideoSavePath), platform::Utf8ToUtf16(c.path));
    seq.clear();
    Click(u"folder");
    EXPECT_EQ(CountOf(seq, "folder.Open(" + c.path + ")"), c.opens ? 1u : 0u);
  }
}

// Minimise: the scene saves and hides its layers, the engine pauses, the network tip hides,
// the window minimises. Restore: the scene shows its layers before it restores their places.
TEST_F(MainWndTest, MinimiseAndRestoreOrder) {
  Build();
  dialogs.networkTip->shown = TRUE;
  seq.clear();
  Click(u"mini");
  const std::vector<std::string> mini = {"display.SaveChildPositions", "admin.PauseAllSource",
                                         "display.ShowAllChildren(0)", "networkTip.Show(0)"};
  EXPECT_EQ(Matching(seq, ""), mini);
  EXPECT_TRUE(PumpUntil([this] { return wnd->MainYxWin()->Widget()->isMinimized(); }));

  seq.clear();
  YxEventArgs restore;
  restore.id = YxEvent::SysCommand;
  restore.wParam = SC_RESTORE;
  wnd->OnSysCommand(restore);
  const std::vector<std::string> order = {"display.ShowAllChildren(1)", "display.RestoreChildPositions",
                                          "display.ClearRestoreTimer", "display.MoveChildWindow",
                                          "display.RefreshFloatWnds"};
  EXPECT_EQ(Matching(seq, "display."), order);
  EXPECT_FALSE(wnd->MainYxWin()->Widget()->isMinimized());
}

// Window events of the main window only; a move leaves a minimised scene alone.
TEST_F(MainWndTest, WindowEvents) {
  Build();
  struct Case {
    UINT id;
    BOOL sceneMinimised;
    std::vector<std::string> calls;
  } cases[] = {
      {YxEvent::Minimised, FALSE, {"admin.PauseAllSource"}},
      {YxEvent::Restored, FALSE, {"admin.ResumeAllSource"}},
      {YxEvent::WindowMoved, FALSE, {"display.MoveChildWindow", "display.RefreshFloatWnds", "networkTip.Reposition"}},
      {YxEvent::WindowResized, FALSE, {"display.MoveChildWindow", "display.RefreshFloatWnds", "networkTip.Reposition"}},
      {YxEvent::WindowMoved, TRUE, {"networkTip.Reposition"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    display->minimised = c.sceneMinimised;
    seq.clear();
    YxEventArgs a;
    a.id = c.id;
    wnd->OnWindowEvent(wnd->MainYxWin(), a);
    EXPECT_EQ(seq.Items(), c.calls);
    // Another window's events are not the main window's.
    seq.clear();
    wnd->OnWindowEvent(Element(u"video").Get(), a);
    EXPECT_TRUE(seq.empty());
  }
}

// The host window's messages: login results, the sign-on component's data, nothing else.
TEST_F(MainWndTest, HostWindowMessages) {
  Build();
  ASSERT_NE(wnd->MsgWnd(), 0u);
  const std::u16string nick = u"主播";
  ASSERT_EQ(platform::SendMessage(wnd->MsgWnd(), WM_LOGIN_SUCCESS, reinterpret_cast<WPARAM>(nick.c_str()), 99), 0);
  EXPECT_TRUE(wnd->IsLoggedIn());
  EXPECT_EQ(wnd->Account(), 99u);
  EXPECT_EQ(Text(u"logout"), "主播，注销");
  COPYDATASTRUCT data{CMD_COPYDATA_NOTIFY_LOGIN_RESULT, 0, nullptr};
  EXPECT_EQ(platform::SendMessage(wnd->MsgWnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  EXPECT_EQ(CountOf(seq, "login.OnCopyData"), 1u);
  ASSERT_TRUE(platform::PostMessage(wnd->MsgWnd(), WM_LOGOUT_SUCCESS, 0, 0));
  EXPECT_TRUE(PumpUntil([this] { return !wnd->IsLoggedIn(); }));
  BOOL handled = TRUE;
  EXPECT_EQ(wnd->ProcessWindowMessage(0x0400, 1, 2, &handled), 0);
  EXPECT_FALSE(handled);
}

// The one close path: a running recording or broadcast is stopped before the scene goes; the
// close box and `close` ask first, a signal does not (and ends an open prompt as cancelled).
TEST_F(MainWndTest, ClosePaths) {
  struct Case {
    const char* name;
    int mode, state;
    const char* how;     // "close", "box", "signal", "signal over prompt"
    const char* answer;  // the exit question's answer ("" none asked)
    bool closes;
    bool stops;
  } cases[] = {
      {"close idle", 1, 1, "close", "", true, false},
      {"close box idle", 1, 1, "box", "", true, false},
      {"close recording confirmed", 1, 2, "close", "ok", true, true},
      {"close recording cancelled", 1, 2, "close", "cancel", false, false},
      {"close box broadcasting confirmed", 2, 2, "box", "ok", true, true},
      {"close box broadcasting cancelled", 2, 2, "box", "cancel", false, false},
      {"signal idle", 1, 1, "signal", "", true, false},
      {"signal recording", 1, 2, "signal", "", true, true},
      {"signal over a prompt", 1, 1, "signal over prompt", "hold", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wnd.reset();
    prompts.seen.clear();
    login.permission = 1;
    CAppSettings().SaveServiceType(c.mode);
    Build();
    wnd->OnLoginSuccess(u"nick", 7);
    ASSERT_EQ(wnd->Mode(), c.mode);
    wnd->m_nState = c.state;
    QPointer<QWidget> window = wnd->MainYxWin()->Widget();
    seq.clear();
    if (*c.answer) prompts.Answer(c.answer);
    const std::string how = c.how;
    if (how == "close") {
      Click(u"close");
    } else if (how == "box") {
      window->close();
    } else if (how == "signal") {
      wnd->Quit(0);
    } else {
      uitest::Later([this] {
        PumpUntil([this] { return !prompts.seen.empty(); });
        wnd->Quit(0);
      });
      wnd->m_nState = CMainWnd::STATE_RUNNING;
      Click(u"set");  // the refusal prompt stays open until the signal ends it
      wnd->m_nState = c.state;
    }
    PumpUntil([&] { return !window || !window->isVisible(); }, c.closes ? 5000 : 300);
    EXPECT_EQ(!window || !window->isVisible(), c.closes);
    EXPECT_EQ(wnd->MainYxWin() == nullptr, c.closes);
    const bool asked = *c.answer && std::string(c.answer) != "hold";
    EXPECT_EQ(prompts.seen.size(), asked || how == "signal over prompt" ? 1u : 0u);
    if (asked) {
      EXPECT_EQ(prompts.seen[0].title, "退出");
      EXPECT_EQ(prompts.seen[0].text, "直播或录制尚在进行中，是否现在退出Quilsta？");
    }
    const int stop = IndexOf(seq, "admin.Stop");
    const int release = IndexOf(seq, "display.Release");
    EXPECT_EQ(stop >= 0, c.stops);
    EXPECT_EQ(release >= 0, c.closes);
    if (c.stops) EXPECT_LT(stop, release);
    EXPECT_EQ(CountOf(seq, "report.411") + CountOf(seq, "report.500"), 0u);
    // Nothing of the engine after the close (a window left open keeps its upload-status poller).
    const size_t after = seq.size();
    uitest::Pump(50);
    if (c.closes) EXPECT_EQ(Matching(seq.From(after), "admin."), std::vector<std::string>{});
  }
}

// The real windows behind the seam: popups and the network tip made hidden, a guide tip listed
// among the open tips, one insert dialog at a time, everything gone with the window.
TEST_F(MainWndTest, RealWindowsBehindTheSeam) {
  RegisterSliderBar();
  WriteFirstStartFlag("WndTipsGuide", 1);
  MainWndDeps deps = Deps();
  deps.dialogs = nullptr;
  wnd = std::make_unique<CMainWnd>(deps);
  wnd->BuildWindow();
  ASSERT_TRUE(wnd->m_pNetworkTipsWnd);
  EXPECT_TRUE(wnd->m_pNetworkTipsWnd->IsOpen());
  EXPECT_FALSE(wnd->m_pNetworkTipsWnd->IsShown());
  ASSERT_TRUE(wnd->m_pMicrophoneSetDlg);
  ASSERT_TRUE(wnd->m_pVolumeSetDlg);
  EXPECT_FALSE(wnd->m_pMicrophoneSetDlg->IsShown());

  Click(u"microphone");
  EXPECT_TRUE(wnd->m_pMicrophoneSetDlg->IsShown());
  EXPECT_EQ(CountOf(seq, "report.407"), 1u);

  wnd->AddChildWnd(wnd->CreateChildWnd(881, 495));
  ASSERT_TRUE(wnd->m_pWndTipsGuideWnd);
  EXPECT_TRUE(wnd->m_pWndTipsGuideWnd->IsShown());
  const std::vector<HWND> tips = wnd->OpenTips();
  EXPECT_NE(std::find(tips.begin(), tips.end(), wnd->m_pWndTipsGuideWnd->Handle()), tips.end());

  Click(u"InsertText");
  IHostedDlg* text = wnd->GetOpenInsertDlg();
  ASSERT_TRUE(text);
  ASSERT_TRUE(uitest::FindWindow("InsertText", 2000));
  EXPECT_FALSE(Element<IYxButton>(u"InsertText")->GetCheck());
  Click(u"InsertPicture");
  EXPECT_TRUE(wnd->GetOpenInsertDlg());
  EXPECT_NE(wnd->GetOpenInsertDlg(), text);
  EXPECT_TRUE(uitest::FindWindow("InsertPicture", 2000));

  wnd->Quit(0);
  EXPECT_TRUE(PumpUntil([this] { return wnd->MainYxWin() == nullptr; }));
  EXPECT_FALSE(wnd->GetOpenInsertDlg());
  EXPECT_FALSE(wnd->m_pNetworkTipsWnd);
  EXPECT_TRUE(wnd->OpenTips().empty());
}

// A close signal while a login runs at creation: the dialog ends, no prompt follows, the window
// closes.
TEST_F(MainWndTest, CloseSignalDuringTheLoginAtCreation) {
  CAppSettings().SaveServiceType(2);
  login.onStartLogin = [this] { wnd->Quit(0); };
  Build();
  EXPECT_TRUE(prompts.seen.empty());
  wnd->RunModalLoop();
  EXPECT_EQ(wnd->MainYxWin(), nullptr);
  EXPECT_EQ(wnd->Mode(), CMainWnd::MODE_RECORD);
}

// A close asked for while the scene window is being created, whose Create processes events: the
// close waits until the building is over (the scene window is not released under its own
// Create), the building stops there, and the window's run closes at once.
TEST_F(MainWndTest, CloseDuringTheSceneWindowsCreationWaitsForIt) {
  for (const std::string how : {"signal", "close button", "close box"}) {
    SCOPED_TRACE(how);
    wnd.reset();
    seq.clear();
    onDisplayCreate = [this, how] {
      if (how == "signal")
        wnd->Quit(0);
      else if (how == "close button")
        Click(u"close");
      else
        wnd->MainYxWin()->Widget()->close();
      QApplication::processEvents();
      seq.push_back("display.CreateDone");
    };
    Build();
    const int done = IndexOf(seq, "display.CreateDone");
    ASSERT_GE(done, 0);
    const int release = IndexOf(seq, "display.Release");
    EXPECT_TRUE(release < 0 || release > done) << "released inside its Create";
    // Nothing of the building after the scene window.
    EXPECT_EQ(CountOf(seq, "dialogs.CreateVolumePopup(mic)"), 0u);
    wnd->RunModalLoop();
    EXPECT_GT(IndexOf(seq, "display.Release"), done);
    EXPECT_EQ(wnd->MainYxWin(), nullptr);
  }
  onDisplayCreate = nullptr;
}

// A close signal while a nested run of the window's loop (a wait of a handler) is on the stack:
// the close waits until that run has ended, then closes the window.
TEST_F(MainWndTest, CloseSignalInsideANestedRunWaitsForIt) {
  Build();
  QTimer::singleShot(0, [this] {
    seq.push_back("nested.begin");
    QEventLoop nested;
    QTimer::singleShot(10, [this] { wnd->Quit(0); });
    QTimer::singleShot(200, &nested, &QEventLoop::quit);
    nested.exec();
    seq.push_back("nested.end");
  });
  wnd->RunModalLoop();
  const int end = IndexOf(seq, "nested.end");
  ASSERT_GE(end, 0);
  EXPECT_GT(IndexOf(seq, "display.Release"), end);
  EXPECT_EQ(wnd->MainYxWin(), nullptr);
}

// What the stored settings change at creation: muted looks, the preview thread, the automatic
// login with the saved credential.
TEST_F(MainWndTest, StoredSettingsAtCreation) {
  struct Case {
    const char* bg;
    const char* mic;
    int autoLogin, preview;
    bool bgMuted, micMuted;
  } cases[] = {
      {"0", "1", 0, 1, true, false},     {"0.5", "0.000000", 1, 0, false, true},
      {"abc", "-2", 0, 1, true, true},   {"", "1.5", 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bg) + "/" + c.mic);
    wnd.reset();
    seq.clear();
    std::string cfg = "[Root]\nAutoLogin=" + std::to_string(c.autoLogin) + "\nEnablePreview=" + std::to_string(c.preview) + "\n";
    if (*c.bg) cfg += std::string("BGVolume=") + c.bg + "\n";
    cfg += std::string("MicVolume=") + c.mic + "\n";
    std::FILE* f = std::fopen((Dir() + "OrvLive.cfg").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(cfg.c_str(), f);
    std::fclose(f);
    Build();
    EXPECT_EQ(Element<IYxButton>(u"volume")->GetCheck(), c.bgMuted);
    EXPECT_EQ(Element<IYxButton>(u"microphone")->GetCheck(), c.micMuted);
    EXPECT_EQ(CountOf(seq, "admin.EnableRenderThread(0)"), c.preview ? 0u : 1u);
    const int autoLogin = IndexOf(seq, "login.AutoLoginWithSavedPwd");
    EXPECT_EQ(autoLogin >= 0, c.autoLogin != 0);
    // The automatic login starts during the settings' load, before they reach the engine.
    if (autoLogin >= 0) EXPECT_LT(autoLogin, IndexOf(seq, "admin.UpdateGlobalSetting"));
  }
}

// home: nothing while idle; a test broadcast opens the live-management page of the stream; a
// normal one asks the platform for the room page first and falls back on that page.
TEST_F(MainWndTest, HomeOpensTheRoomOrTheStreamPage) {
  std::FILE* f = std::fopen((Dir() + "Services.ini").c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("[WebApi]\nHost=127.0.0.1:1\n[Web]\nLiveManageHost=live.example:8080\n", f);
  std::fclose(f);
  CServicesSettings services;
  ASSERT_TRUE(services.Load(Dir() + "Services.ini"));
  MainWndDeps deps = Deps();
  deps.services = &services;
  wnd = std::make_unique<CMainWnd>(deps);
  wnd->BuildWindow();
  wnd->Settings().m_LiveRecordSetting.UserInfo.StreamID = 4321;
  const std::string page = "http://live.example:8080/newlive/zhibo.html?progid=4321";
  struct Case {
    int state, release;
    size_t opened;
  } cases[] = {{CMainWnd::STATE_IDLE, 1, 0}, {CMainWnd::STATE_RUNNING, 0, 1}, {CMainWnd::STATE_RUNNING, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.release));
    web.urls.clear();
    wnd->m_nState = c.state;
    wnd->m_nLiveReleaseType = c.release;
    Click(u"home");
    ASSERT_EQ(web.urls.size(), c.opened);
    if (c.opened) EXPECT_EQ(web.urls[0], page);
    // The window takes input again after the wait.
    EXPECT_TRUE(wnd->MainYxWin()->Widget()->isEnabled());
  }
}

// A layout that cannot be built is reported; the program goes on and its buttons' work does
// nothing harmful without the window.
TEST_F(MainWndTest, MissingLayoutIsReported) {
  Util::Yx::SetDefaultResPath(platform::Utf8ToUtf16(Dir()));
  Build();
  bool reported = false;
  for (const auto& l : uitest::ReportLines()) reported = reported || l.rfind("KrAssert: m_pWnd, file MainWnd, line ", 0) == 0;
  EXPECT_TRUE(reported);
  EXPECT_EQ(wnd->MainYxWin(), nullptr);
  wnd->OnLoginSuccess(u"n", 1);
  wnd->SwitchToLiveMode();
  wnd->OnMiniBtnClick();
  wnd->OnWindowMoved();
  wnd->RunModalLoop();
  EXPECT_GE(IndexOf(seq, "display.Release"), 0);
}

}  // namespace
}  // namespace mainwndtest
