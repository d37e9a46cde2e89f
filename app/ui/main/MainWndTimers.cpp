// The main window's timers (game watch, popups, elapsed time, network bars, tips) and its two
// background threads (upload status, snapshots).
#include "app/ui/main/MainWnd.h"
#include "base/log/AppLog.h"

void CMainWnd::OnTimer(UINT id) { g_AppLog.Write(LOG_TRACE, "%s(%u): not built yet", "CMainWnd::OnTimer", id); }

BOOL CMainWnd::GetGameProcessExist() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::GetGameProcessExist");
  return FALSE;
}

void CMainWnd::UpdateTimeLabel() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::UpdateTimeLabel"); }

void CMainWnd::ShowNetworkStatus(int) { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::ShowNetworkStatus"); }

void CMainWnd::OnMicrophoneMouseLeave() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnMicrophoneMouseLeave");
}

void CMainWnd::OnVolumeMouseLeave() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnVolumeMouseLeave"); }

void CMainWnd::StartBackgroundThreads() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::StartBackgroundThreads");
}

void CMainWnd::StopBackgroundThreads() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::StopBackgroundThreads");
}

void CMainWnd::UploadStatusThreadProc(CStopSignal&) {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::UploadStatusThreadProc");
}

void CMainWnd::SnapshotThreadProc(CStopSignal&) {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::SnapshotThreadProc");
}

void CMainWnd::LoadGameWatchList() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::LoadGameWatchList"); }
