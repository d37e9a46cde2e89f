// The main window's timers and threads over the recording fakes: the game watch minimises once
// per game start, the elapsed time by mode, the network bars by the picture each frame holds
// with the real network tip, the tips popup (real tips service and window) and the threads
// that stop before the engine goes.
#include <QImage>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/core/AppSettings.h"
#include "app/core/MainWndStatus.h"
#include "app/core/tests/LogTail.h"
#include "app/ui/guide/TipsWnd.h"
#include "app/ui/main/tests/MainWndTestKit.h"
#include "platform/win/profile.h"
#include "testbed/common/TempDir.h"
#include "testbed/platformserver/PlatformServer.h"

namespace mainwndtest {
namespace {

// The fake windows, except the network tip and the tips window, which are the real ones.
class RealTipDialogs : public SeqDialogs {
 public:
  using SeqDialogs::SeqDialogs;
  std::unique_ptr<IMainWndTip> CreateNetworkTip() override { return real->CreateNetworkTip(); }
  ITipsPresenter* TipsPresenter() override { return real->TipsPresenter(); }
  std::unique_ptr<IMainWndDialogs> real;
};

class MainTimersTest : public MainWndTest {
 protected:
  void TearDown() override {
    wnd.reset();
    realDialogs.real.reset();
    MainWndTest::TearDown();
  }

  // Create's steps 1-20 with the services of `services` (when loaded) and, when asked, the
  // real network tip and tips window.
  CMainWnd& BuildWith(bool realTips, IOrvLiveAdmin* engine = nullptr) {
    MainWndDeps d = Deps();
    if (!services.Path().empty()) d.services = &services;
    if (engine) d.admin = engine;
    if (realTips) d.dialogs = &realDialogs;
    wnd = std::make_unique<CMainWnd>(d);
    if (realTips) realDialogs.real = CreateMainWndDialogs(*wnd);
    wnd->BuildWindow();
    return *wnd;
  }
  // A live broadcast that has run for `seconds` (threads stopped: the test sets the status).
  void LiveFor(int seconds) {
    wnd->StopBackgroundThreads();
    wnd->m_nMode = CMainWnd::MODE_LIVE;
    wnd->m_nState = CMainWnd::STATE_RUNNING;
    wnd->m_bShowNetwork = TRUE;
    wnd->m_nStartTickMs = clockMs - seconds * 1000LL;
  }
  // One letter per bar by the picture it holds: B bad, N normal, G good, D default, - none.
  std::string Bars() {
    static const std::pair<char, const char*> kinds[] = {{'B', kNetworkBadImage},
                                                         {'N', kNetworkNormalImage},
                                                         {'G', kNetworkGoodImage},
                                                         {'D', kNetworkDefaultImage}};
    std::string out;
    for (int i = 1; i <= 10; ++i) {
      ComPtr<IYxFrame> frame = Element<IYxFrame>((u"netwok_frame" + platform::Utf8ToUtf16(std::to_string(i))).c_str());
      ComPtr<IYxImage> held = frame ? ComPtr<IYxImage>::Attach(frame->GetImage()) : ComPtr<IYxImage>();
      char letter = '-';
      for (const auto& [c, path] : kinds) {
        ComPtr<IYxImage> ref;
        Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, ref.ReleaseAndGetVoid());
        if (held && ref && SUCCEEDED(ref->LoadFromPath(platform::Utf8ToUtf16(path))) && held->QtImage() &&
            *static_cast<const QImage*>(held->QtImage()) == *static_cast<const QImage*>(ref->QtImage()))
          letter = c;
      }
      out += letter;
    }
    return out;
  }

  // The window's picture as <ORV_UI_SHOTS>/<name>.png when that folder is set.
  void Shot(const std::string& name) {
    const char* dir = std::getenv("ORV_UI_SHOTS");
    if (!dir || !*dir || !wnd->MainYxWin()) return;
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    uitest::Grab(wnd->MainYxWin()->Widget())
        .save(QString::fromStdString(std::string(dir) + "/" + name + (scale ? std::string("@") + scale : "") + ".png"));
  }

  CServicesSettings services;
  RealTipDialogs realDialogs{seq};
};

// [Games] Watch decides; the window minimises once per game start (scene positions saved and
// sources paused before the children hide); a list that cannot be read is no game.
TEST_F(MainTimersTest, GameStartMinimisesOnce) {
  testbed::TempDir dir;
  dir.write("Services.ini", "[Games]\nWatch=MyGame;Other\n");
  ASSERT_TRUE(services.Load(dir.file("Services.ini")));
  BuildWith(false);
  ASSERT_EQ(wnd->m_gameWatch, (std::vector<std::string>{"MyGame", "Other"}));
  EXPECT_EQ(KrTimer::GetInterval(wnd->TimerSink(), MAINWND_TIMER_GAME_WATCH), 500u);
  EXPECT_EQ(KrTimer::GetInterval(wnd->TimerSink(), MAINWND_TIMER_NETWORK), 3000u);

  struct Step {
    std::vector<std::string> running;
    bool listed;
    bool minimise;
  };
  const Step steps[] = {
      {{"bash", "GdiGame", "orv_d3d9_demo"}, true, false},  // not on this list
      {{"bash", "mygame_x64"}, true, true},
      {{"mygame_x64"}, true, false},
      {{"mygame_x64", "OtherGame"}, true, false},  // a second game meanwhile
      {{"OtherGame"}, true, false},
      {{"bash"}, true, false},
      {{"MYGAME"}, true, true},
      {{"MYGAME"}, false, false},  // unreadable: no game
      {{"MYGAME"}, true, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    LogTail log;
    processNames = steps[i].running;
    processListOk = steps[i].listed;
    const size_t mark = seq.size();
    wnd->OnTimer(MAINWND_TIMER_GAME_WATCH);
    const std::vector<std::string> step = seq.From(mark);
    if (steps[i].minimise) {
      ASSERT_GE(IndexOf(step, "display.ShowAllChildren(0)"), 0);
      EXPECT_LT(IndexOf(step, "display.SaveChildPositions"), IndexOf(step, "admin.PauseAllSource"));
      EXPECT_LT(IndexOf(step, "admin.PauseAllSource"), IndexOf(step, "display.ShowAllChildren(0)"));
      EXPECT_GE(IndexOf(step, "networkTip.Show(0)"), 0);
    } else {
      EXPECT_EQ(IndexOf(step, "admin.PauseAllSource"), -1);
    }
    EXPECT_EQ(log.Tail().find("CMainWnd::OnTimer, game process start") != std::string::npos, steps[i].minimise);
    EXPECT_EQ(log.Tail().find("CMainWnd::GetGameProcessExist: CreateToolhelp32Snapshot failed!") != std::string::npos,
              !steps[i].listed);
  }
}

TEST_F(MainTimersTest, ElapsedTimeGoesToTheLabelOfTheMode) {
  BuildWith(false);
  const std::string before = Text(u"livetime");
  wnd->m_nStartTickMs = clockMs;
  clockMs += 3725 * 1000 + 999;
  wnd->OnTimer(MAINWND_TIMER_ELAPSED);
  EXPECT_EQ(Text(u"recordtime"), "01:02:05");
  EXPECT_EQ(Text(u"livetime"), before);

  wnd->m_nMode = CMainWnd::MODE_LIVE;
  wnd->m_nStartTickMs = clockMs;
  clockMs += 59 * 1000;
  wnd->OnTimer(MAINWND_TIMER_ELAPSED);
  EXPECT_EQ(Text(u"livetime"), "00:00:59");
  EXPECT_EQ(Text(u"recordtime"), "01:02:05");
  EXPECT_EQ(wnd->m_nElapsedSeconds.load(), 59);
}

// The bars by the picture each frame holds, and the real network tip: hidden during the first
// 15 s, shown at a grade of 4 or less (report 800 at 0, every tick), never while minimised.
TEST_F(MainTimersTest, NetworkBarsAndTipByGradeAndTime) {
  login.permission = 1;
  BuildWith(true);
  wnd->OnLoginSuccess(u"nick", 7);
  wnd->SwitchToLiveMode();
  ASSERT_EQ(wnd->Mode(), CMainWnd::MODE_LIVE);
  // The room chat's placement (timer 105 too) is not this test's: without a room it reports 800.
  wnd->m_settings.m_bEnableChatWnd = FALSE;
  ASSERT_TRUE(wnd->m_pNetworkTipsWnd);
  IMainWndTip& tip = *wnd->m_pNetworkTipsWnd;
  struct Step {
    int grade;
    int seconds;
    const char* bars;
    BOOL tipShown;
    int reports800;
  };
  const Step steps[] = {
      {6, 20, "NNNNNNDDDD", FALSE, 0}, {3, 8, "BBBDDDDDDD", FALSE, 0},  {3, 20, "BBBDDDDDDD", TRUE, 0},
      {9, 21, "GGGGGGGGGD", FALSE, 0}, {0, 16, "DDDDDDDDDD", TRUE, 1},  {0, 19, "DDDDDDDDDD", TRUE, 2},
      {-1, 22, "DDDDDDDDDD", TRUE, 2}, {11, 25, "DDDDDDDDDD", TRUE, 2}, {10, 28, "GGGGGGGGGG", FALSE, 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.grade) + " at " + std::to_string(s.seconds) + " s");
    LiveFor(s.seconds);
    wnd->m_nUploadStatus = s.grade;
    wnd->OnTimer(MAINWND_TIMER_NETWORK);
    EXPECT_EQ(Bars(), s.bars);
    EXPECT_EQ(tip.IsShown(), s.tipShown);
    size_t n = 0;
    for (const auto& r : reports.Sent())
      if (r.first == 800) {
        ++n;
        EXPECT_EQ(r.second, "Network exception, nValue == 0.");
      }
    EXPECT_EQ(n, static_cast<size_t>(s.reports800));
    if (s.grade == 6) Shot("main_network_bars_6");
  }

  // Minimised: the tip goes and a bad grade does not bring it back until the restore.
  wnd->OnMiniBtnClick();
  EXPECT_FALSE(tip.IsShown());
  LiveFor(40);
  wnd->m_nUploadStatus = 2;
  wnd->OnTimer(MAINWND_TIMER_NETWORK);
  EXPECT_EQ(Bars(), "BBDDDDDDDD");
  EXPECT_FALSE(tip.IsShown());
  display->minimised = FALSE;
  wnd->OnTimer(MAINWND_TIMER_NETWORK);
  EXPECT_TRUE(tip.IsShown());

  // Only while a live broadcast runs, and the bars only while the network is shown.
  for (auto [mode, state, show] : {std::tuple{CMainWnd::MODE_RECORD, CMainWnd::STATE_RUNNING, TRUE},
                                   std::tuple{CMainWnd::MODE_LIVE, CMainWnd::STATE_IDLE, TRUE},
                                   std::tuple{CMainWnd::MODE_LIVE, CMainWnd::STATE_RUNNING, FALSE}}) {
    wnd->m_nMode = mode;
    wnd->m_nState = state;
    wnd->m_bShowNetwork = show;
    wnd->m_nUploadStatus = 8;
    wnd->OnTimer(MAINWND_TIMER_NETWORK);
    EXPECT_EQ(Bars(), "BBDDDDDDDD");
  }
}

// A second start: the timer waits for the tips thread, then the real tips window shows the
// service's tip, TipsIndex is written, 601 sent and the timer stops; a failed query only stops it.
TEST_F(MainTimersTest, TipsTimerShowsTheServicesTipOnceReady) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  platform::ProfileWriteInt(Dir() + "userinfo.ini", "Info", "TipsIndex", 4);
  tips.SetDomain(server.host("tips"));
  tips.SetBkDomain(server.host("tips_bk"));
  BuildWith(true);
  ASSERT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  EXPECT_EQ(KrTimer::GetInterval(wnd->TimerSink(), MAINWND_TIMER_TIPS), 500u);

  wnd->OnTimer(MAINWND_TIMER_TIPS);  // the tips thread has not finished
  EXPECT_TRUE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  EXPECT_EQ(GetOpenTipsWnd(), nullptr);

  tipsFlags.result = tips.QueryTips();
  ASSERT_EQ(tipsFlags.result.load(), 0);
  tipsFlags.ready = 1;
  wnd->OnTimer(MAINWND_TIMER_TIPS);
  EXPECT_FALSE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  CTipsWnd* shown = GetOpenTipsWnd();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Tip().tipId, 5);
  ASSERT_TRUE(shown->GetWnd());
  EXPECT_TRUE(shown->GetWnd()->IsVisible());
  int index = 0;
  ReadTipsIndex(&index);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(reports.Sent(), (std::vector<std::pair<int, std::string>>{{300, ""}, {601, "tips id:5"}}));
}

TEST_F(MainTimersTest, TipsTimerStopsWithoutATip) {
  BuildWith(false);
  tipsFlags.result = -1;
  tipsFlags.ready = 1;
  wnd->OnTimer(MAINWND_TIMER_TIPS);
  EXPECT_FALSE(KrTimer::IsArmed(wnd->TimerSink(), MAINWND_TIMER_TIPS));
  EXPECT_TRUE(Matching(seq, "tips.").empty());
  EXPECT_TRUE(Matching(seq, "report.601").empty());
}

// The engine's answers reach the window through the upload-status thread; snapshots only during
// a normal live broadcast, uploaded to the platform's snapshot port.
TEST_F(MainTimersTest, ThreadsFeedTheStatusAndUploadSnapshots) {
  testbed::PlatformServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(services.Load(server.servicesIni()));
  admin.uploadStatus = 7;
  BuildWith(false);
  wnd->WebApi().SetUser(testbed::PlatformServer::kUid, 12345);
  wnd->WebApi().SetFileDir(Dir());
  std::filesystem::create_directories(Dir() + "Temp");
  std::ofstream(Dir() + "Temp/temp", std::ios::binary) << std::string(3000, 'p');

  auto waitFor = [](const std::function<bool()>& pred) {
    for (int i = 0; i < 1000 && !pred(); ++i) uitest::Pump(20);
    return pred();
  };
  EXPECT_TRUE(waitFor([&] { return wnd->m_nUploadStatus.load() == -1; }));
  wnd->m_nMode = CMainWnd::MODE_LIVE;
  wnd->m_nState = CMainWnd::STATE_RUNNING;
  wnd->m_nLiveReleaseType = 0;  // a test broadcast: status, no snapshot
  EXPECT_TRUE(waitFor([&] { return wnd->m_nUploadStatus.load() == 7; }));
  EXPECT_TRUE(server.Requests("/UploadImageService/Add/").empty());
  wnd->m_nLiveReleaseType = 1;
  EXPECT_TRUE(waitFor([&] { return !server.Requests("/UploadImageService/Add/").empty(); }));
  wnd->StopBackgroundThreads();
  EXPECT_GE(admin.Count("GenerateSnatshot"), 1u);
  EXPECT_FALSE(wnd->m_pUploadThread);
  EXPECT_FALSE(wnd->m_pSnapshotThread);
}

// An engine whose calls take long enough that one is in flight whenever the window closes, and
// that notes calls that come or end after it was freed.
class BusyAdmin : public SeqAdmin {
 public:
  using SeqAdmin::SeqAdmin;
  int GetCurUploadStatus(DWORD* p) override {
    Enter();
    return CRecordingAdmin::GetCurUploadStatus(p);
  }
  int GenerateSnatshot() override {
    Enter();
    return CRecordingAdmin::GenerateSnatshot();
  }
  std::atomic<bool> freed{false};
  std::atomic<int> afterFree{0};

 private:
  void Enter() {
    if (freed) ++afterFree;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    if (freed) ++afterFree;
  }
};

// The close while both threads sit in the engine: once the window has closed no call reaches
// the engine (freed right after, as the program does).
TEST_F(MainTimersTest, NoEngineCallAfterTheWindowClosed) {
  BusyAdmin busy{seq};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    busy.freed = false;
    BuildWith(false, &busy);
    wnd->m_nUploadStatusPeriodMs = 0;
    wnd->m_nSnapshotPeriodMs = 0;
    wnd->StopBackgroundThreads();
    wnd->m_nMode = CMainWnd::MODE_LIVE;
    wnd->m_nState = CMainWnd::STATE_RUNNING;
    wnd->m_nLiveReleaseType = 1;
    wnd->StartBackgroundThreads();
    const size_t before = busy.Count("GenerateSnatshot");
    for (int i = 0; i < 500 && busy.Count("GenerateSnatshot") < before + 2; ++i) uitest::Pump(10);
    ASSERT_GE(busy.Count("GenerateSnatshot"), before + 2);
    wnd->m_nLiveReleaseType = 0;  // closes as a test broadcast: no end to announce
    wnd->Quit(0);
    for (int i = 0; i < 2000 && wnd->MainYxWin(); ++i) uitest::Pump(1);
    ASSERT_FALSE(wnd->MainYxWin());
    busy.freed = true;
    const size_t calls = busy.Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(busy.afterFree.load(), 0);
    EXPECT_EQ(busy.Calls().size(), calls);
    wnd.reset();
  }
}

}  // namespace
}  // namespace mainwndtest
