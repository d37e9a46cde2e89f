// The main window's timers (game watch, popups, elapsed time, network bars, tips) and its two
// background threads (upload status, snapshots).
#include <memory>

#include "app/core/GameWatch.h"
#include "app/core/MainWndStatus.h"
#include "app/core/MainWndThreads.h"
#include "app/ui/main/MainWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {

// The ten bars and the network tip of the main window.
class CNetworkStatusView : public INetworkStatusView {
 public:
  explicit CNetworkStatusView(CMainWnd& wnd) : m_wnd(wnd) {}
  void SetNetworkBarImage(int bar, const char* image) override {
    IYxFrame* frame = m_wnd.m_pNetworkFrame[bar - 1].Get();
    if (!frame || !image) return;
    ComPtr<IYxImage> picture;
    if (FAILED(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, picture.ReleaseAndGetVoid())) || !picture ||
        FAILED(picture->LoadFromPath(platform::Utf8ToUtf16(image)))) {
      g_AppLog.Write(LOG_ERROR, "%s, picture %s not loaded", "CMainWnd::ShowNetworkStatus", image);
      return;
    }
    frame->SetImage(picture.Get());
  }
  bool HasNetworkTip() const override { return m_wnd.m_pNetworkTipsWnd != nullptr; }
  void ShowNetworkTip(BOOL bShow) override { m_wnd.m_pNetworkTipsWnd->Show(bShow); }

 private:
  CMainWnd& m_wnd;
};

}  // namespace

void CMainWnd::OnTimer(UINT id) {
  switch (id) {
    case MAINWND_TIMER_GAME_WATCH: {
      const BOOL running = GetGameProcessExist();
      if (running && !m_bGameProcessSeen) {
        g_AppLog.Write(LOG_TRACE, "%s, game process start", "CMainWnd::OnTimer");
        OnMiniBtnClick();
      }
      m_bGameProcessSeen = running;
      break;
    }
    case MAINWND_TIMER_MIC_POPUP:
      OnMicrophoneMouseLeave();
      break;
    case MAINWND_TIMER_VOL_POPUP:
      OnVolumeMouseLeave();
      break;
    case MAINWND_TIMER_ELAPSED:
      m_nElapsedSeconds = ElapsedSeconds(m_nStartTickMs, NowMs());
      UpdateTimeLabel();
      break;
    case MAINWND_TIMER_NETWORK:
      if (m_nMode != MODE_LIVE || m_nState != STATE_RUNNING) break;
      if (m_bShowNetwork) ShowNetworkStatus(m_nUploadStatus.load());
      if (m_settings.m_bEnableChatWnd) PlaceRoomChat();
      break;
    case MAINWND_TIMER_TIPS:
      if (m_pTipsQuery && m_pTipsFlags && ShowTipsIfReady(*m_pTipsQuery, *m_pTipsFlags, *m_pDialogs->TipsPresenter()))
        KrTimer::EraseTimerCallback(TimerSink(), MAINWND_TIMER_TIPS);
      break;
    default:
      break;
  }
}

BOOL CMainWnd::GetGameProcessExist() {
  int found = 0;
  if (m_deps.processes) {
    std::vector<std::string> names;
    found = m_deps.processes(&names) ? FindWatchedGame(names, m_gameWatch) : -1;
  } else {
    found = ScanForWatchedGame(m_gameWatch);
  }
  if (found < 0) {
    g_AppLog.Write(LOG_ERROR, "%s: CreateToolhelp32Snapshot failed!", "CMainWnd::GetGameProcessExist");
    return FALSE;
  }
  return found ? TRUE : FALSE;
}

void CMainWnd::LoadGameWatchList() { m_gameWatch = Services().GameWatchList(); }

void CMainWnd::UpdateTimeLabel() {
  const std::u16string text = platform::Utf8ToUtf16(FormatElapsedTime(m_nElapsedSeconds.load()));
  IYxLabel* label = m_nMode == MODE_RECORD ? m_pRecordTime.Get() : m_pLiveTime.Get();
  if (label) label->SetText(text);
}

void CMainWnd::ShowNetworkStatus(int nValue) {
  CNetworkStatusView view(*this);
  const bool liveRunning = m_nMode == MODE_LIVE && m_nState == STATE_RUNNING;
  ::ShowNetworkStatus(nValue, ElapsedSeconds(m_nStartTickMs, NowMs()), liveRunning, view);
}

void CMainWnd::OnMicrophoneMouseLeave() {
  if (m_pMicrophoneSetDlg) m_pMicrophoneSetDlg->OnMouseLeave();
}

void CMainWnd::OnVolumeMouseLeave() {
  if (m_pVolumeSetDlg) m_pVolumeSetDlg->OnMouseLeave();
}

void CMainWnd::StartBackgroundThreads() {
  if (m_pUploadThread || m_pSnapshotThread) return;
  m_pUploadThread = std::make_unique<CAppThread>("UploadStatus", [this](CStopSignal& stop) { UploadStatusThreadProc(stop); });
  m_pSnapshotThread = std::make_unique<CAppThread>("Snapshot", [this](CStopSignal& stop) { SnapshotThreadProc(stop); });
}

void CMainWnd::StopBackgroundThreads() { StopAndJoinThreads({&m_pUploadThread, &m_pSnapshotThread}); }

namespace {

// What the two loops read and write of the main window (its atomics, the engine, the web API).
MainWndThreadsConfig ThreadsConfig(CMainWnd& wnd, IOrvLiveAdmin* admin, DWORD uploadMs, DWORD snapshotMs) {
  MainWndThreadsConfig c;
  c.admin = admin;
  c.liveRunning = [&wnd] { return wnd.m_nMode == CMainWnd::MODE_LIVE && wnd.m_nState == CMainWnd::STATE_RUNNING; };
  c.normalLiveRunning = [&wnd] {
    return wnd.m_nMode == CMainWnd::MODE_LIVE && wnd.m_nState == CMainWnd::STATE_RUNNING &&
           wnd.m_nLiveReleaseType == 1;
  };
  c.storeUploadStatus = [&wnd](int value) { wnd.m_nUploadStatus = value; };
  c.postSnapshot = [&wnd] { return wnd.WebApi().PostImageSnatToTeb(); };
  c.uploadStatusPeriodMs = uploadMs;
  c.snapshotPeriodMs = snapshotMs;
  return c;
}

}  // namespace

void CMainWnd::UploadStatusThreadProc(CStopSignal& stop) {
  RunUploadStatusLoop(ThreadsConfig(*this, Admin(), m_nUploadStatusPeriodMs, m_nSnapshotPeriodMs), stop);
}

void CMainWnd::SnapshotThreadProc(CStopSignal& stop) {
  RunSnapshotLoop(ThreadsConfig(*this, Admin(), m_nUploadStatusPeriodMs, m_nSnapshotPeriodMs), stop);
}
