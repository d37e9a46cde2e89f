// Starting and stopping from the main window, the hotkeys and the two menus, over the recording
// fakes of the main-window kit (offscreen).
#include <filesystem>
#include <fstream>

#include "app/ui/main/StartStopRules.h"
#include "app/ui/main/tests/MainWndTestKit.h"
#include "platform/win/profile.h"
#include "testbed/platformserver/PlatformServer.h"

namespace mainwndtest {
namespace {

namespace fs = std::filesystem;

// A program folder with every file a start checks, and the codec settings file.
class StartStopTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    m_files = Dir() + "prog/";
    fs::create_directories(m_files + "Res");
    for (const char* f : mainwnd::kEncoderFiles) std::ofstream(m_files + f) << "";
    mainwnd::SetStartFilesFolder(m_files);
  }
  void TearDown() override {
    mainwnd::SetStartFilesFolder("");
    mainwnd::GetCursorProbe() = m_probe;
    MainWndTest::TearDown();
  }
  void SetTestRoom(int testRoom, const std::string& room) {
    std::ofstream(m_files + "MivLiveCodec.ini") << "[ROOT]\nTestRoom=" << testRoom << "\nRoomID=" << room << "\n";
  }
  std::vector<int> ReportCodes() {
    std::vector<int> out;
    for (const auto& [code, text] : reports.Sent()) out.push_back(code);
    return out;
  }
  std::string ReportText(int code) {
    for (const auto& [c, text] : reports.Sent())
      if (c == code) return text;
    return "<none>";
  }
  bool Running() { return wnd->GetState() == CMainWnd::STATE_RUNNING; }
  // The window built; what its creation did is forgotten.
  void BuildFresh() {
    Build();
    seq.clear();
    reports.sent.clear();
  }
  ComPtr<IYxButton> StartButton() { return Element<IYxButton>(u"recordstart"); }
  // Live mode as the user gets there: logged in with the live permission, the live tab.
  void Live() {
    login.permission = 1;
    if (!wnd->IsLoggedIn()) wnd->OnLoginSuccess(u"orvtest", 123456789);
    wnd->SwitchToLiveMode();
    ASSERT_EQ(wnd->Mode(), CMainWnd::MODE_LIVE);
    ASSERT_EQ(Text(u"recordstart"), "开始直播");
    seq.clear();
    reports.sent.clear();
  }
  void LiveDialog(int result, int type, const char16_t* title = u"标题", int game = 7) {
    dialogs.liveConfig.nResult = result;
    dialogs.liveConfig.nLiveType = type;
    dialogs.liveConfig.strTitle = CKrStringW(std::u16string(title));
    dialogs.liveConfig.nGameId = game;
  }
  // The one prompt seen since `from`, as "title|text".
  std::string PromptSince(size_t from) {
    if (prompts.seen.size() != from + 1) return "<" + std::to_string(prompts.seen.size() - from) + " prompts>";
    return prompts.seen.back().title + "|" + prompts.seen.back().text;
  }

  std::string m_files;
  mainwnd::CursorProbe m_probe = mainwnd::GetCursorProbe();
};

TEST_F(StartStopTest, RecordingStartsAndStopsWithReportsInOrder) {
  BuildFresh();
  speedInfo.dwSpeed = 512;
  platform::WStrCopy(speedInfo.szServerIP, sizeof speedInfo.szServerIP / sizeof(WCHAR), u"10.1.2.3");
  Click(u"recordstart");
  ASSERT_TRUE(Running());
  EXPECT_EQ(Text(u"recordstart"), "停止录制");
  EXPECT_TRUE(StartButton()->GetCheck());
  EXPECT_EQ(admin.lastRecord.LiveRecordInfo.LiveRecordType, 1);
  EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 410}));
  EXPECT_EQ(ReportText(201), "uploadServerIP:10.1.2.3, AvgUploadSpeed:512KB/s");
  EXPECT_NE(ReportText(202).find("LIVERECORDINFO[LiveRecordType:1, LiveReleaseType:"), std::string::npos);
  EXPECT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_ELAPSED));
  EXPECT_LT(IndexOf(seq, "admin.InitLiveRecord"), IndexOf(seq, "admin.Start"));

  wnd->m_nElapsedSeconds = 37;
  Click(u"recordstart");
  EXPECT_FALSE(Running());
  EXPECT_EQ(Text(u"recordstart"), "开始录制");
  EXPECT_FALSE(StartButton()->GetCheck());
  EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 410, 411, 500}));
  EXPECT_EQ(ReportText(500), "RecordTime:37");
  EXPECT_EQ(wnd->m_nElapsedSeconds.load(), 0);
  EXPECT_FALSE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_ELAPSED));
  EXPECT_EQ(CountOf(seq, "admin.Stop"), 1u);
  EXPECT_TRUE(prompts.seen.empty());
}

TEST_F(StartStopTest, EngineRefusalShowsItsTextAndStaysIdle) {
  const struct {
    int code;
    std::string text;
  } cases[] = {
      {-4, "未检测到已选择的视频设备，请检查设备连接是否正常或重新设置。"},
      {-5, "未检测到已选择的音频设备，请检查设备连接是否正常或重新设置。"},
      {-6, "错误：扬声器被禁音！请检查音频输出（播放）设备已选择打开."},
      {-11, "错误：网络异常！"},
      {-16, "错误：直播标题为空！"},
      {-17, "错误：视频保存路径不存在！"},
      {-18, "错误：截图保存路径不存在！"},
      {-19, "错误：热键设置冲突！"},
      {-38, "错误：所选音频设备暂不兼容，请在设置中更改音频设备！"},
      {-40, "错误：音频输出（播放）设备格式不支持，请关闭多声道环绕音效输出"},
      {-22, "错误：参数错误，错误码：-22！"},
      {3, "错误：参数错误，错误码：3！"},
  };
  BuildFresh();
  for (const auto& c : cases) {
    admin.initResult = c.code;
    const size_t from = prompts.seen.size();
    Click(u"recordstart");
    EXPECT_EQ(PromptSince(from), "错误|" + c.text) << c.code;
    EXPECT_FALSE(Running()) << c.code;
    EXPECT_EQ(Text(u"recordstart"), "开始录制");
  }
  EXPECT_TRUE(ReportCodes().empty());
  EXPECT_EQ(CountOf(seq, "admin.Start"), 0u);
}

TEST_F(StartStopTest, EachMissingFileRefusesAfterTheEngineAccepted) {
  BuildFresh();
  for (const char* f : mainwnd::kEncoderFiles) {
    fs::rename(m_files + f, m_files + "aside");
    const size_t from = prompts.seen.size();
    const size_t inits = CountOf(seq, "admin.InitLiveRecord");
    Click(u"recordstart");
    EXPECT_EQ(CountOf(seq, "admin.InitLiveRecord"), inits + 1) << f;
    EXPECT_EQ(PromptSince(from), "错误|错误：文件缺失，请重新下载安装Quilsta.") << f;
    EXPECT_FALSE(Running()) << f;
    fs::rename(m_files + "aside", m_files + f);
  }
  EXPECT_TRUE(ReportCodes().empty());
  EXPECT_EQ(CountOf(seq, "admin.Start"), 0u);
}

// The engine's Start refusing (no scene): the window stays idle and says so.
TEST_F(StartStopTest, FailingEngineStartShowsItsCodeAndStaysIdle) {
  BuildFresh();
  admin.startResult = -2;
  Click(u"recordstart");
  EXPECT_EQ(PromptSince(0), "错误|错误：参数错误，错误码：-2！");
  EXPECT_FALSE(Running());
  EXPECT_EQ(Text(u"recordstart"), "开始录制");
  EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201}));
  EXPECT_FALSE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_ELAPSED));
  EXPECT_EQ(Text(u"recordtime"), "00:00:00");
}

TEST_F(StartStopTest, LiveStartNeedsTheNetworkAndAConfirmedDialog) {
  BuildFresh();
  Live();
  networkReady = 0;
  Click(u"recordstart");
  EXPECT_EQ(PromptSince(0), "错误|正在初始化网络，请稍后再试。");
  EXPECT_EQ(CountOf(seq, "dialogs.RunLiveConfig(0)"), 0u);
  networkReady = 1;
  LiveDialog(0, 1);
  Click(u"recordstart");
  EXPECT_EQ(CountOf(seq, "dialogs.RunLiveConfig(0)"), 1u);
  EXPECT_EQ(CountOf(seq, "admin.InitLiveRecord"), 0u);
  EXPECT_FALSE(Running());
  EXPECT_EQ(prompts.seen.size(), 1u);
  EXPECT_TRUE(ReportCodes().empty());
}

// A test broadcast: the dialog's choices reach the engine; no platform request; the room of
// the codec settings file (none when TestRoom is 0); 125 s later the stop reports them.
TEST_F(StartStopTest, TestBroadcastWithAndWithoutTestRoom) {
  const struct {
    int testRoom;
    bool chat;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    seq.clear();
    reports.sent.clear();
    SetTestRoom(c.testRoom, "990077");
    BuildFresh();
    Live();
    Element<IYxCheckBox>(u"syncRecordVideo")->SetCheck(TRUE);
    LiveDialog(1, 0, u"周末测试", 42);
    Click(u"recordstart");
    ASSERT_TRUE(Running()) << c.testRoom;
    EXPECT_EQ(admin.lastRecord.LiveRecordInfo.LiveRecordType, 2);
    EXPECT_EQ(admin.lastRecord.LiveRecordInfo.LiveReleaseType, 0);
    EXPECT_EQ(std::u16string(admin.lastRecord.LiveRecordInfo.LiveTitle), u"周末测试");
    EXPECT_EQ(Text(u"recordstart"), "停止直播");
    EXPECT_FALSE(Element(u"syncRecordVideo")->IsEnabled());
    EXPECT_TRUE(Element(u"home")->IsVisible());
    EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 412}));
    EXPECT_EQ(CountOf(seq, "chat.Create(990077)"), c.chat ? 1u : 0u);
    EXPECT_EQ(CountOf(seq, "admin.EnableChat(1)"), 0u);
    EXPECT_EQ(Matching(seq, "report.800").size(), 0u);

    wnd->m_nElapsedSeconds = 125;
    Click(u"recordstart");
    EXPECT_FALSE(Running());
    EXPECT_EQ(Text(u"recordstart"), "开始直播");
    EXPECT_EQ(ReportText(501), "LiveTime:125");
    EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 412, 413, 501}));
    EXPECT_TRUE(Element(u"syncRecordVideo")->IsEnabled());
    EXPECT_FALSE(Element(u"home")->IsVisible());
    EXPECT_EQ(CountOf(seq, "chat.Destroy"), c.chat ? 1u : 0u);
    EXPECT_EQ(Text(u"livetime"), "00:00:00");
    wnd.reset();
  }
}

// Hotkeys: the decision over the window's real state; layer keys act at the cursor only when
// the window under it is the main window.
TEST_F(StartStopTest, HotKeysActByModeStateAndWindowUnderTheCursor) {
  BuildFresh();
  HWND under = 0;
  mainwnd::GetCursorProbe() = {[](POINT* pt) {
                                 *pt = POINT{300, 200};
                                 return TRUE;
                               },
                               [&under](POINT) { return under; }};
  const HWND mainXid = static_cast<HWND>(wnd->MainYxWin()->Widget()->window()->winId());
  const struct {
    WPARAM index;
    bool overMain;
    BOOL arrows;
    BOOL enabled;
    const char* call;  // nullptr: nothing
  } cases[] = {
      {3, false, 0, 1, "admin.ChangeGameStatusDisplay"},
      {3, false, 0, 0, nullptr},
      {4, true, 0, 0, "display.RemoveChildAtPoint"},
      {4, false, 0, 1, nullptr},
      {5, true, 1, 1, "display.MoveChildAtPoint(5)"},
      {8, true, 1, 1, "display.MoveChildAtPoint(8)"},
      {6, true, 0, 1, nullptr},
      {7, false, 1, 1, nullptr},
      {9, true, 1, 1, nullptr},
      {2, true, 1, 1, nullptr},
  };
  for (const auto& c : cases) {
    seq.clear();
    under = c.overMain ? mainXid : HWND(0x7700001);
    wnd->m_settings.m_nUseArror = c.arrows;
    wnd->SetHotKeysEnabled(c.enabled);
    EXPECT_EQ(wnd->OnHotKey(c.index), 0);
    const std::vector<std::string> acts = Matching(seq, "admin.Change");
    std::vector<std::string> got = Matching(seq, "display.");
    got.insert(got.end(), acts.begin(), acts.end());
    const std::vector<std::string> want = c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
    EXPECT_EQ(got, want) << c.index;
  }
  // Start/stop keys: recording mode and enabled only.
  wnd->SetHotKeysEnabled(FALSE);
  wnd->OnHotKey(0);
  EXPECT_FALSE(Running());
  wnd->SetHotKeysEnabled(TRUE);
  wnd->OnHotKey(1);
  EXPECT_TRUE(Running());
  wnd->OnHotKey(0);
  EXPECT_FALSE(Running());
  Live();
  wnd->OnHotKey(0);
  EXPECT_EQ(CountOf(seq, "dialogs.RunLiveConfig(0)"), 0u);
  EXPECT_FALSE(Running());
}

TEST_F(StartStopTest, TitleChangeOnlyDuringANormalBroadcast) {
  BuildFresh();
  YxEventArgs a;
  a.id = YxEvent::MenuCommand;
  a.data.SetString("name", u"修改直播标题");
  // While recording.
  Click(u"recordstart");
  ASSERT_TRUE(Running());
  WriteLiveType(1);
  wnd->OnLiveMenuCommand(nullptr, a);
  EXPECT_EQ(PromptSince(0), "提示|请在正式直播开启后进行修改.");
  Click(u"recordstart");
  // During a running test broadcast.
  Live();
  LiveDialog(1, 0);
  WriteLiveType(0);
  Click(u"recordstart");
  ASSERT_TRUE(Running());
  wnd->OnLiveMenuCommand(nullptr, a);
  EXPECT_EQ(PromptSince(1), "提示|请在正式直播开启后进行修改.");
  EXPECT_EQ(CountOf(seq, "dialogs.RunLiveConfig(1)"), 0u);
}

TEST_F(StartStopTest, ChatOnInARoomlessTestBroadcastOpensNothing) {
  SetTestRoom(1, "");
  BuildFresh();
  Live();
  wnd->m_settings.m_bEnableChatWnd = FALSE;
  LiveDialog(1, 0);
  Click(u"recordstart");
  ASSERT_TRUE(Running());
  seq.clear();
  YxEventArgs a;
  a.id = YxEvent::MenuCommand;
  a.data.SetString("name", u"直播互动面板");
  wnd->OnLiveMenuCommand(nullptr, a);
  EXPECT_TRUE(wnd->m_settings.m_bEnableChatWnd);
  EXPECT_EQ(Matching(seq, "chat."), std::vector<std::string>{});
  EXPECT_EQ(Matching(seq, "admin.EnableChat"), std::vector<std::string>{"admin.EnableChat(0)"});
  EXPECT_EQ(platform::ProfileInt(Dir() + "OrvLive.cfg", "Root", "EnableChatWnd", -1), 1);
}

// A normal broadcast against the platform emulator: each refusal stops the engine again, shows
// its text and leaves the window idle; a start after the refusal repeats the whole flow and,
// accepted, opens the room's chat; the stop announces the end.
TEST_F(StartStopTest, NormalBroadcastRefusalsAndRetryAgainstThePlatform) {
  testbed::PlatformServer server;
  CServicesSettings services;
  ASSERT_NO_FATAL_FAILURE(BuildAgainstEmulator(server, services));
  reports.sent.clear();
  wnd->OnLoginSuccess(u"orvtest", testbed::PlatformServer::kUid);
  Live();
  LiveDialog(1, 1, u"正式直播", 102);

  // the platform's flag for the account, the web API port's mode -> the prompt
  const struct {
    const char* flag;
    const char* port;
    std::string text;
  } cases[] = {
      {"-1", "up", "错误|您尚未开通直播房间，无法开启正式直播！"},
      {"0", "down", "错误|同步房间信息失败，请检查您的网络是否正常！"},
      {"7", "up", "错误|同步房间信息失败！"},
  };
  for (const auto& c : cases) {
    Json::Value acc;
    acc["uid"] = testbed::PlatformServer::kUid;
    acc["flags"]["status"] = c.flag;
    ASSERT_TRUE(server.SetAccount(acc));
    ASSERT_TRUE(server.SetPortMode("webapi", c.port));
    seq.clear();
    reports.sent.clear();
    const size_t from = prompts.seen.size();
    Click(u"recordstart");
    EXPECT_EQ(PromptSince(from), c.text) << c.flag << " " << c.port;
    EXPECT_FALSE(Running());
    EXPECT_EQ(Matching(seq, "admin.St"), (std::vector<std::string>{"admin.Start", "admin.Stop"}));
    EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201}));
    EXPECT_EQ(Text(u"recordstart"), "开始直播");
  }
  ASSERT_TRUE(server.SetPortMode("webapi", "up"));

  // Accepted now: the same flow again, then running with the room's chat.
  Json::Value acc;
  acc["uid"] = testbed::PlatformServer::kUid;
  acc["flags"]["status"] = "0";
  server.SetAccount(acc);
  seq.clear();
  reports.sent.clear();
  Click(u"recordstart");
  ASSERT_TRUE(Running());
  EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 412}));
  EXPECT_EQ(CountOf(seq, "chat.Create(880001)"), 1u);
  EXPECT_EQ(CountOf(seq, "admin.EnableChat(0)"), 1u);
  const auto starts = server.Requests("/API/MivPlaySynchronization/Index");
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back()["params"]["BroardCastIsLiving"].asString(), "true");
  EXPECT_EQ(starts.back()["params"]["GameId"].asString(), "102");
  EXPECT_TRUE(server.State()["living"][std::to_string(testbed::PlatformServer::kUid)].asBool());

  Click(u"recordstart");
  EXPECT_FALSE(Running());
  EXPECT_FALSE(server.State()["living"][std::to_string(testbed::PlatformServer::kUid)].asBool());
  EXPECT_EQ(CountOf(seq, "chat.Destroy"), 1u);
}

// The announcement waits 2 s on a slow platform: the window's event loop keeps running (a
// 50-ms heartbeat goes on ticking) and a second click meanwhile does nothing.
TEST_F(StartStopTest, SlowAnnouncementKeepsTheWindowResponsive) {
  testbed::PlatformServer server;
  CServicesSettings services;
  ASSERT_NO_FATAL_FAILURE(BuildAgainstEmulator(server, services));
  Live();
  LiveDialog(1, 1);
  ASSERT_TRUE(server.SetPortMode("webapi", "slow", 1.0));

  int ticks = 0;
  QTimer heartbeat;
  heartbeat.setInterval(50);
  QObject::connect(&heartbeat, &QTimer::timeout, [&ticks] { ++ticks; });
  heartbeat.start();
  QTimer::singleShot(500, [this] { Click(u"recordstart"); });
  Click(u"recordstart");
  heartbeat.stop();
  ASSERT_TRUE(Running());
  // Two announcements of 1 s each: about 40 ticks on an idle machine.
  EXPECT_GE(ticks, 10);
  EXPECT_EQ(CountOf(seq, "dialogs.RunLiveConfig(0)"), 1u);
  EXPECT_EQ(CountOf(seq, "admin.InitLiveRecord"), 1u);
  EXPECT_EQ(ReportCodes(), (std::vector<int>{200, 202, 201, 412}));
}

}  // namespace
}  // namespace mainwndtest
