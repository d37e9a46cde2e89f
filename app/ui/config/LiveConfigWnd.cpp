#include "app/ui/config/LiveConfigWnd.h"

#include <algorithm>

#include "app/core/AppSettings.h"
#include "app/ui/MainWndHost.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

namespace {
constexpr size_t kTitleMaxAnsiBytes = 511;
}

CLiveConfigWnd::CLiveConfigWnd(IMainWndHost* host) : m_pHost(host) {}

CLiveConfigWnd::~CLiveConfigWnd() {
  UnlistenAll();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(m_nResult);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

int CLiveConfigWnd::TitleAnsiByteCount(const std::u16string& title) {
  // Character by character: one that code page 936 lacks becomes one '?'.
  size_t bytes = 0;
  for (size_t i = 0; i < title.size() && bytes < kTitleMaxAnsiBytes;) {
    const bool pair = title[i] >= 0xD800 && title[i] < 0xDC00 && i + 1 < title.size() && title[i + 1] >= 0xDC00 &&
                      title[i + 1] < 0xE000;
    const size_t units = pair ? 2 : 1;
    const std::string utf8 = platform::Utf16ToUtf8(title.substr(i, units));
    const std::string gbk = platform::Utf8ToGbk(utf8);
    bytes += gbk.empty() || (utf8 != "?" && gbk.find('?') != std::string::npos) ? 1 : gbk.size();
    i += units;
  }
  return static_cast<int>(std::min(bytes, kTitleMaxAnsiBytes));
}

void CLiveConfigWnd::Create(int nMode) {
  IYxWin* parent = m_pHost ? m_pHost->MainYxWin() : UiShared::GetMainYxWin();
  if (m_pHost) m_games = m_pHost->TebGameList();
  UtilYx::CreateWinFromXtml(u"platformxtml:config.xml|LiveConfig", &m_pWnd, parent);
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"LiveConfigWnd", 24);
    return;
  }
  m_hWnd = m_pWnd->GetHWND();
  BindElements();
  Fill(nMode);
  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
}

void CLiveConfigWnd::BindElements() {
  IYxWin* w = m_pWnd.Get();
  UtilYx::GetChildElement(w, u"ok", &m_pOk);
  UtilYx::GetChildElement(w, u"cancel", &m_pCancel);
  UtilYx::GetChildElement(w, u"testlive", &m_pTestLive);
  UtilYx::GetChildElement(w, u"normallive", &m_pNormalLive);
  UtilYx::GetChildElement(w, u"liveType", &m_pLiveType);
  UtilYx::GetChildElement(w, u"livetitlestatic", &m_pTitleStatic);
  UtilYx::GetChildElement(w, u"livetitleedit", &m_pTitleEdit);
  UtilYx::GetChildElement(w, u"edit", &m_pEditFrame);
  UtilYx::GetChildElement(w, u"livegamestatic", &m_pGameStatic);
  UtilYx::GetChildElement(w, u"livegamecombo", &m_pGameCombo);
  UtilYx::GetChildElement(w, u"ErrorInfo", &m_pErrorInfo);
  if (m_pOk) Listen(m_pOk.Get(), YxEvent::Click, &CLiveConfigWnd::OnBtnOkClick, u"LiveConfigWnd", __LINE__);
  if (m_pCancel) Listen(m_pCancel.Get(), YxEvent::Click, &CLiveConfigWnd::OnBtnCancelClick, u"LiveConfigWnd", __LINE__);
  if (m_pLiveType)
    Listen(m_pLiveType.Get(), YxEvent::RadioSelect, &CLiveConfigWnd::OnLiveTypeChange, u"LiveConfigWnd", __LINE__);
}

void CLiveConfigWnd::Fill(int nMode) {
  unsigned type = static_cast<unsigned>(m_nLiveType);
  ReadLiveType(&type);
  m_nLiveType = type == 1 ? 1 : 0;
  if (m_pNormalLive) m_pNormalLive->SetCheck(m_nLiveType == 1);
  if (m_pTestLive) m_pTestLive->SetCheck(m_nLiveType != 1);
  ShowTitleAndGame(m_nLiveType == 1);

  const BOOL startMode = nMode != kModeTitle;
  if (m_pTestLive) m_pTestLive->Show(startMode);
  if (m_pNormalLive) m_pNormalLive->Show(startMode);
  if (m_pGameCombo) m_pGameCombo->Enable(startMode);
  // The alternative look of ok: "修改" instead of "开始直播".
  if (m_pOk) m_pOk->SetStyleName(startMode ? u"" : u"LiveConfigOkAlt");
  if (m_pOk && !startMode) m_pOk->SetText(u"确定修改");

  CKrStringW title;
  ReadLiveTitleName(title);
  if (m_pTitleEdit) {
    m_pTitleEdit->SetLimitText(static_cast<int>(kTitleMaxUnits));
    m_pTitleEdit->SetText(title.str().substr(0, platform::Utf16CutLength(title.str(), kTitleMaxUnits)));
  }

  if (m_pGameCombo) {
    m_pGameCombo->SetListHeight(200);
    CKrStringW saved;
    ReadTebGameName(saved);
    int select = -1;
    for (const TEBGAMEINFO& g : m_games) {
      int index = m_pGameCombo->AddString(g.GameName.str());
      if (select < 0 && !saved.IsEmpty() && g.GameName.CompareNoCase(saved) == 0) select = index;
    }
    if (select < 0 && m_pGameCombo->GetCount() > 0) select = 0;
    if (select >= 0) m_pGameCombo->SetCurSel(select);
  }
  if (m_pErrorInfo) m_pErrorInfo->SetText(u"");
}

void CLiveConfigWnd::ShowTitleAndGame(BOOL show) {
  if (m_pTitleStatic) m_pTitleStatic->Show(show);
  if (m_pTitleEdit) m_pTitleEdit->Show(show);
  if (m_pEditFrame) m_pEditFrame->Show(show);
  if (m_pGameStatic) m_pGameStatic->Show(show);
  if (m_pGameCombo) m_pGameCombo->Show(show);
}

void CLiveConfigWnd::OnLiveTypeChange(IYxElement*, YxEventArgs&) {
  m_nLiveType = m_pTestLive && m_pTestLive->GetCheck() ? 0 : 1;
  ShowTitleAndGame(m_nLiveType == 1);
}

void CLiveConfigWnd::ShowError(const WCHAR* text) {
  if (!m_pErrorInfo) return;
  m_pErrorInfo->SetText(text);
  m_pErrorInfo->Show(TRUE);
}

void CLiveConfigWnd::SetSelectGameId(const std::u16string& gameName) {
  m_nGameId = 0;
  for (const TEBGAMEINFO& g : m_games)
    if (g.GameName.CompareNoCase(gameName.c_str()) == 0) {
      m_nGameId = g.GameId;
      g_AppLog.Write(LOG_TRACE, "%s, current select game id:%d, game name:%s", "CLiveConfigWnd::SetSelectGameId",
                     m_nGameId, g.GameName.ToUtf8().c_str());
      return;
    }
}

void CLiveConfigWnd::OnBtnOkClick(IYxElement*, YxEventArgs&) {
  if (m_nLiveType == 1) {
    std::u16string text = m_pTitleEdit ? m_pTitleEdit->GetText() : std::u16string();
    text.resize(platform::Utf16CutLength(text, kTitleMaxUnits));
    if (text.empty()) {
      ShowError(u"错误：请输入直播标题！");
      return;
    }
    int bytes = TitleAnsiByteCount(text);
    g_AppLog.Write(LOG_TRACE, "%s, live title byte cnt:%d", "CLiveConfigWnd::OnBtnOkClick", bytes);
    if (bytes < kTitleMinBytes) {
      ShowError(u"错误：直播标题不得短于5个汉字！");
      return;
    }
    std::u16string game = m_pGameCombo ? m_pGameCombo->GetText() : std::u16string();
    if (game.empty()) {
      ShowError(u"错误：请选择直播游戏！");
      return;
    }
    m_strTitle = CKrStringW(text);
    SetSelectGameId(game);
    WriteLiveTitleName(m_strTitle);
    WriteTebGameName(CKrStringW(game));
  }
  WriteLiveType(static_cast<unsigned>(m_nLiveType));
  End(1);
}

void CLiveConfigWnd::OnBtnCancelClick(IYxElement*, YxEventArgs&) { End(0); }

void CLiveConfigWnd::End(int result) {
  m_nResult = result;
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(result);
}
