// Starting and stopping a recording or a broadcast, the room chat, the hotkeys and the two menus.
#include <QApplication>
#include <algorithm>
#include <QWidget>

#include "app/core/AppModule.h"
#include "app/core/ServiceQuery.h"
#include "app/core/UsageReport.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/main/MainMenus.h"
#include "app/ui/main/MainWnd.h"
#include "app/ui/main/StartStopRules.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

constexpr size_t kTitleChars = 511;
constexpr size_t kRoomIdChars = 63;

std::string Narrow(const CKrStringW& text) { return platform::Utf16ToUtf8(text.str()); }

void SetTitleField(WCHAR (&field)[512], const std::u16string& title) {
  const size_t n = platform::Utf16CutLength(title, kTitleChars);
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(title.begin(), title.begin() + static_cast<std::ptrdiff_t>(n), field);
}

std::u16string TitleOf(const LIVERECORDINFO& info) {
  return std::u16string(info.LiveTitle, platform::WStrLen(info.LiveTitle, kTitleChars + 1));
}

}  // namespace

// ---- the start/stop toggle ----------------------------------------------------------------------

void CMainWnd::OnRecordStartBtnClick() {
  // A start or stop of the window's own is under way (its platform calls run on a worker).
  if (m_nBusy > 0) return;
  LIVERECORDINFO& info = m_settings.m_LiveRecordSetting.LiveRecordInfo;
  const bool live = m_nMode.load() == MODE_LIVE;
  const bool running = m_nState.load() == STATE_RUNNING;

  if (!live && !running) {
    info.LiveRecordType = 1;
    ApplyBaseVideoSetting();
    if (StartLiveRecord() != 0) return;
    m_nState = STATE_RUNNING;
    if (m_pRecordStartBtn) {
      m_pRecordStartBtn->SetText(std::u16string(mainwnd::kStopRecordText));
      m_pRecordStartBtn->SetCheck(TRUE);
    }
    SendUsageReport(REPORT_RECORD_START, {});
    m_nElapsedSeconds = 0;
    m_nStartTickMs = NowMs();
    KrTimer::SetInterval(1000, TimerSink(), MAINWND_TIMER_ELAPSED);
    return;
  }

  if (!live && running) {
    m_nState = STATE_IDLE;
    if (m_pRecordStartBtn) {
      m_pRecordStartBtn->SetText(std::u16string(mainwnd::kStartRecordText));
      m_pRecordStartBtn->SetCheck(FALSE);
    }
    SendUsageReport(REPORT_RECORD_STOP, {});
    SendUsageReport(REPORT_RECORD_TIME, FormatRecordTimeReport(m_nElapsedSeconds.load()));
    m_nElapsedSeconds = 0;
    KrTimer::EraseTimerCallback(TimerSink(), MAINWND_TIMER_ELAPSED);
    UpdateTimeLabel();
    Admin()->Stop();
    const int show = CAppSettings::GetRecordGuideNeedShowFromFile();
    g_AppLog.Write(LOG_TRACE, "%s, need show record tips guide = %d", "CMainWnd::GetRecordGuideNeedShowFromFile", show);
    if (show == 1) {
      CAppSettings::SetRecordGuideNeedShowToFile(0);
      m_bRecordGuide = FALSE;
      m_pRecordTipsGuideWnd = Dialogs().ShowGuideTip(GuideTipKind::Record);
    }
    return;
  }

  if (live && !running) {
    if (!m_pNetworkReady || m_pNetworkReady->load() == 0) {
      ShowPrompt(mainwnd::kErrorTitle.data(), mainwnd::kNetworkNotReadyText.data());
      return;
    }
    LIVE_CONFIG_RESULT dlg;
    Dialogs().RunLiveConfig(0, &dlg);
    if (dlg.nResult != 1) return;
    info.LiveRecordType = m_pSyncRecordVideo && m_pSyncRecordVideo->GetCheck() ? 2 : 0;
    ApplyBaseVideoSetting();
    info.LiveReleaseType = dlg.nLiveType;
    m_nLiveReleaseType = dlg.nLiveType;
    SetTitleField(info.LiveTitle, dlg.strTitle.str());
    m_nTebGameId = dlg.nGameId;
    if (StartLiveRecord() != 0) return;

    if (info.LiveReleaseType == 1) {
      g_AppLog.Write(LOG_TRACE, "%s, start normal live.", "CMainWnd::OnRecordStartBtnClick");
      CTebWebApi& api = WebApi();
      api.SetUser(m_dwAccount, m_settings.m_LiveRecordSetting.UserInfo.StreamID);
      api.SetLiveTitle(CKrStringW(TitleOf(info)));
      api.SetGameId(m_nTebGameId);
      int code = 0;
      int ok = 0;
      // The announcement waits on the network: the window keeps painting meanwhile.
      RunOffUiThread([&] {
        api.PostLiveInfoToTeb(FALSE, nullptr);
        ok = api.PostLiveInfoToTeb(TRUE, &code);
      });
      if (!ok) {
        Admin()->Stop();
        ShowPrompt(mainwnd::kErrorTitle.data(), std::u16string(mainwnd::LiveSyncErrorText(code)).c_str());
        return;
      }
      m_szUsrRoomID = api.GetUsrRoomID();
      if (m_settings.m_bEnableChatWnd) PlaceRoomChat();
    } else {
      ReadTestRoom();
    }

    m_nState = STATE_RUNNING;
    if (m_pRecordStartBtn) {
      m_pRecordStartBtn->SetText(std::u16string(mainwnd::kStopLiveText));
      m_pRecordStartBtn->SetCheck(TRUE);
    }
    SendUsageReport(REPORT_LIVE_START, {});
    m_nElapsedSeconds = 0;
    m_nStartTickMs = NowMs();
    KrTimer::SetInterval(1000, TimerSink(), MAINWND_TIMER_ELAPSED);
    m_bShowNetwork = TRUE;
    if (m_pSyncRecordVideo) m_pSyncRecordVideo->Enable(FALSE);
    if (m_pHomeBtn) m_pHomeBtn->Show(TRUE);
    const int show = CAppSettings::GetLiveGuideNeedShowFromFile();
    g_AppLog.Write(LOG_TRACE, "%s, need show live tips guide = %d", "CMainWnd::GetLiveGuideNeedShowFromFile", show);
    if (show == 1) {
      CAppSettings::SetLiveGuideNeedShowToFile(0);
      m_bLiveGuide = FALSE;
      m_pLiveTipsGuideWnd = Dialogs().ShowGuideTip(GuideTipKind::Live);
    }
    return;
  }

  // Live mode, running: stop the broadcast.
  m_nState = STATE_IDLE;
  if (m_pRecordStartBtn) {
    m_pRecordStartBtn->SetText(std::u16string(mainwnd::kStartLiveText));
    m_pRecordStartBtn->SetCheck(FALSE);
  }
  SendUsageReport(REPORT_LIVE_STOP, {});
  SendUsageReport(REPORT_LIVE_TIME, FormatLiveTimeReport(m_nElapsedSeconds.load()));
  m_nElapsedSeconds = 0;
  KrTimer::EraseTimerCallback(TimerSink(), MAINWND_TIMER_ELAPSED);
  UpdateTimeLabel();
  m_nUploadStatus = -1;
  ShowNetworkStatus(0);
  m_bShowNetwork = FALSE;
  if (m_pNetworkTipsWnd) m_pNetworkTipsWnd->Show(FALSE);
  m_pLiveTipsGuideWnd.reset();
  Admin()->Stop();
  if (m_pSyncRecordVideo) m_pSyncRecordVideo->Enable(TRUE);
  if (m_pHomeBtn) m_pHomeBtn->Show(FALSE);
  if (info.LiveReleaseType == 1) {
    CTebWebApi& api = WebApi();
    RunOffUiThread([&api] { api.PostLiveInfoToTeb(FALSE, nullptr); });
  }
  m_nTebGameId = -1;
  m_pChatWnd.reset();
  Admin()->EnableChat(FALSE);
  m_szUsrRoomID = CKrStringW();
}

int CMainWnd::StartLiveRecord() {
  int r = Admin()->InitLiveRecord(&m_settings.m_LiveRecordSetting);
  std::u16string text;
  if (r != 0) {
    text = mainwnd::StartErrorText(r);
  } else if (!CheckEncoderFiles()) {
    text = mainwnd::kMissingFilesText;
    r = -1;
  }
  if (!text.empty()) {
    g_AppLog.Write(LOG_ERROR, "%s, start refused: %d", "CMainWnd::StartLiveRecord", r);
    ShowPrompt(mainwnd::kErrorTitle.data(), text.c_str());
    return r;
  }
  CKrStringW hardware;
  FormatHardwareInfo(g_HardwareInfo, hardware);
  SendUsageReport(REPORT_START_HARDWARE, Narrow(hardware));
  SendUsageReport(REPORT_START_SETTINGS, FormatSettingsReport(m_settings.m_LiveRecordSetting));
  SERVERSPEEDINFO none{};
  SendUsageReport(REPORT_START_UPLOAD_SERVER, FormatUploadServerReport(m_pSpeedInfo ? *m_pSpeedInfo : none));
  // A start the engine refuses leaves the window idle with the engine's code.
  r = Admin()->Start();
  if (r != 0) {
    g_AppLog.Write(LOG_ERROR, "%s, Start failed: %d", "CMainWnd::StartLiveRecord", r);
    ShowPrompt(mainwnd::kErrorTitle.data(), mainwnd::StartErrorText(r).c_str());
    return r;
  }
  return 0;
}

BOOL CMainWnd::CheckEncoderFiles() {
  std::string missing;
  const BOOL ok = mainwnd::CheckEncoderFiles(mainwnd::StartFilesFolder(), &missing);
  if (!ok) g_AppLog.Write(LOG_ERROR, "%s, missing file: %s", "CMainWnd::CheckEncoderFiles", missing.c_str());
  return ok;
}

// ---- room chat -----------------------------------------------------------------------------------

void CMainWnd::ReadTestRoom() {
  const std::string ini = mainwnd::StartFilesFolder() + "MivLiveCodec.ini";
  if (platform::ProfileInt(ini, "ROOT", "TestRoom", 0) == 0) return;
  std::u16string room = platform::Utf8ToUtf16(platform::ProfileString(ini, "ROOT", "RoomID", ""));
  room.resize(platform::Utf16CutLength(room, kRoomIdChars));
  m_szUsrRoomID = CKrStringW(room);
  if (m_settings.m_bEnableChatWnd) PlaceRoomChat();
}

void CMainWnd::PlaceRoomChat() {
  IOrvLiveAdmin* admin = Admin();
  if (admin->IsD3DFullScreen()) {
    m_pChatWnd.reset();
    if (!m_szUsrRoomID.str().empty()) {
      const std::u16string room = m_szUsrRoomID.str();
      admin->SetRoomID(room.c_str());
      admin->EnableChat(TRUE);
    }
    return;
  }
  admin->EnableChat(FALSE);
  if (!m_pChatWnd) OpenRoomChatWnd();
}

void CMainWnd::OpenRoomChatWnd() {
  if (m_szUsrRoomID.str().empty()) {
    g_AppLog.Write(LOG_TRACE, "%s, m_szUsrRoomID is not initialized", "CMainWnd::OpenRoomChatWnd");
    SendUsageReport(REPORT_EXCEPTION, kReportRoomChatFail);
    return;
  }
  m_pChatWnd.reset();
  m_pChatWnd = Dialogs().CreateChatWnd(m_szUsrRoomID.str());
}

// ---- hotkeys ---------------------------------------------------------------------------------------

LRESULT CMainWnd::OnHotKey(WPARAM index) {
  g_AppLog.Write(LOG_TRACE, "%s, receive HotKey message:%d.", "CMainWnd::OnHotKey", static_cast<int>(index));
  mainwnd::CursorProbe& probe = mainwnd::GetCursorProbe();
  POINT cursor{0, 0};
  const bool layerKey = index >= 4 && index <= 8;
  const bool haveCursor = layerKey && probe.cursorPos && probe.cursorPos(&cursor);

  mainwnd::HotKeyState s;
  s.mode = m_nMode.load();
  s.enabled = m_bHotKeysEnabled;
  s.useArror = m_settings.m_nUseArror != 0;
  s.chatExists = m_pChatWnd != nullptr;
  s.dialogOpen = UiShared::GetOpenDlg() != 0 || QApplication::activeModalWidget() != nullptr;
  s.startBusy = m_nBusy > 0;
  if (haveCursor && probe.topLevelAt) {
    // Ours when the window under the cursor is the main window or the layer found there.
    const HWND under = probe.topLevelAt(cursor);
    auto xidOf = [](QWidget* w) { return w ? static_cast<HWND>(w->window()->winId()) : HWND(0); };
    BOOL own = under != 0 && m_pWnd && under == xidOf(m_pWnd->Widget());
    if (!own && under != 0 && m_pDisplayWnd) {
      CDisplayChildWnd* layer = m_pDisplayWnd->FindChildAtPoint(cursor);
      own = layer && layer->GetWin() && under == xidOf(layer->GetWin()->Widget());
    }
    s.cursorOverOwnWindow = own;
  }

  switch (mainwnd::DecideHotKey(index, s)) {
    case mainwnd::HotKeyAction::StartStop:
      OnRecordStartBtnClick();
      break;
    case mainwnd::HotKeyAction::GameStatus:
      Admin()->ChangeGameStatusDisplay();
      break;
    case mainwnd::HotKeyAction::RemoveLayer:
      if (m_pDisplayWnd) m_pDisplayWnd->RemoveChildAtPoint(cursor);
      break;
    case mainwnd::HotKeyAction::MoveLayer:
      if (m_pDisplayWnd) m_pDisplayWnd->MoveChildAtPoint(cursor, static_cast<int>(index));
      break;
    case mainwnd::HotKeyAction::ChatLock:
      m_pChatWnd->ToggleLock();
      break;
    case mainwnd::HotKeyAction::None:
      break;
  }
  return 0;
}

// ---- menus ---------------------------------------------------------------------------------------

void CMainWnd::OnMainMenuBtnClick() {
  RECT rc{0, 0, 0, 0};
  if (m_pMainMenuBtn) m_pMainMenuBtn->GetRect(&rc);
  ComPtr<IYxMenu> menu = mainwnd::BuildMenu(mainwnd::MenuKind::System, FALSE, FALSE);
  if (!menu) return;
  menu->Subscribe(YxEvent::MenuCommand, [this](IYxElement* sender, YxEventArgs& a) { OnSysMenuCommand(sender, a); });
  menu->Popup(mainwnd::MenuPopupPoint(mainwnd::MenuKind::System, rc, qApp->devicePixelRatio()));
}

void CMainWnd::OnLiveMenuBtnClick() {
  RECT rc{0, 0, 0, 0};
  if (m_pLiveMenuBtn) m_pLiveMenuBtn->GetRect(&rc);
  ComPtr<IYxMenu> menu =
      mainwnd::BuildMenu(mainwnd::MenuKind::LiveSetting, m_settings.m_bEnablePreview, m_settings.m_bEnableChatWnd);
  if (!menu) return;
  menu->Subscribe(YxEvent::MenuCommand, [this](IYxElement* sender, YxEventArgs& a) { OnLiveMenuCommand(sender, a); });
  menu->Popup(mainwnd::MenuPopupPoint(mainwnd::MenuKind::LiveSetting, rc, qApp->devicePixelRatio()));
}

void CMainWnd::OnSysMenuCommand(IYxElement*, YxEventArgs& args) {
  const std::string forum = "http://" + Services().Host("Web", "ForumHost").HostAsWritten();
  switch (mainwnd::MenuCommandIndex(mainwnd::MenuKind::System, args)) {
    case 0:
      UiShared::OpenWebPage(platform::Utf8ToUtf16(forum + "/forum-7-1.html"));
      break;
    case 1:
      StartUpdateApp(TRUE);
      break;
    case 2:
      UiShared::OpenWebPage(platform::Utf8ToUtf16(forum + "/thread-1201-1-1.html"));
      break;
    case 3:
      Dialogs().RunAbout();
      break;
    default:
      break;
  }
}

void CMainWnd::OnLiveMenuCommand(IYxElement*, YxEventArgs& args) {
  switch (mainwnd::MenuCommandIndex(mainwnd::MenuKind::LiveSetting, args)) {
    case 0:
      m_settings.m_bEnablePreview = m_settings.m_bEnablePreview ? FALSE : TRUE;
      m_settings.SaveEnablePreview();
      Admin()->EnableRenderThread(m_settings.m_bEnablePreview);
      break;
    case 1:
      m_settings.m_bEnableChatWnd = m_settings.m_bEnableChatWnd ? FALSE : TRUE;
      m_settings.SaveEnableChatWnd();
      if (m_szUsrRoomID.str().empty() || !m_settings.m_bEnableChatWnd) {
        m_pChatWnd.reset();
        Admin()->EnableChat(FALSE);
      } else {
        PlaceRoomChat();
      }
      break;
    case 2: {
      unsigned liveType = 0;
      ReadLiveType(&liveType);
      // Only a running normal broadcast has a title on the platform (a recording has none).
      if (m_nState.load() != STATE_RUNNING || m_nMode.load() != MODE_LIVE || liveType != 1) {
        ShowPrompt(mainwnd::kHintTitle.data(), mainwnd::kTitleChangeNotLiveText.data());
        break;
      }
      LIVE_CONFIG_RESULT dlg;
      Dialogs().RunLiveConfig(1, &dlg);
      if (dlg.nResult != 1) break;
      LIVERECORDINFO& info = m_settings.m_LiveRecordSetting.LiveRecordInfo;
      SetTitleField(info.LiveTitle, dlg.strTitle.str());
      CTebWebApi& api = WebApi();
      api.SetLiveTitle(CKrStringW(TitleOf(info)));
      int code = 0;
      int ok = 0;
      RunOffUiThread([&] { ok = api.PostLiveTitleToTeb(&code); });
      if (!ok) ShowPrompt(mainwnd::kErrorTitle.data(), std::u16string(mainwnd::TitleSyncErrorText(code)).c_str());
      break;
    }
    default:
      break;
  }
}
