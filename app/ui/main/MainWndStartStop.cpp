// Starting and stopping a recording or a broadcast, the room chat, the hotkeys and the two menus.
#include "app/ui/main/MainWnd.h"
#include "base/log/AppLog.h"

void CMainWnd::OnRecordStartBtnClick() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnRecordStartBtnClick");
}

int CMainWnd::StartLiveRecord() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::StartLiveRecord");
  return -1;
}

BOOL CMainWnd::CheckEncoderFiles() {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::CheckEncoderFiles");
  return FALSE;
}

void CMainWnd::ReadTestRoom() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::ReadTestRoom"); }

void CMainWnd::PlaceRoomChat() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::PlaceRoomChat"); }

void CMainWnd::OpenRoomChatWnd() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OpenRoomChatWnd"); }

LRESULT CMainWnd::OnHotKey(WPARAM) {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnHotKey");
  return 0;
}

void CMainWnd::OnMainMenuBtnClick() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnMainMenuBtnClick"); }

void CMainWnd::OnLiveMenuBtnClick() { g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnLiveMenuBtnClick"); }

void CMainWnd::OnSysMenuCommand(IYxElement*, YxEventArgs&) {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnSysMenuCommand");
}

void CMainWnd::OnLiveMenuCommand(IYxElement*, YxEventArgs&) {
  g_AppLog.Write(LOG_TRACE, "%s: not built yet", "CMainWnd::OnLiveMenuCommand");
}
