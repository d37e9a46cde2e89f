#include "app/ui/scene/AddGameDlg.h"

#include <cstring>

#include "app/core/AppSettings.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "app/ui/scene/DisplayWnd.h"
#include "base/log/AppLog.h"
#include "platform/win/text.h"

CAddGameDlg::~CAddGameDlg() {
  for (IYxElement* e : std::initializer_list<IYxElement*>{m_pOk, m_pCancel, m_pGameName, m_pSelectInfo})
    if (e) e->Release();
  if (m_pWnd) {
    m_pWnd->Close(0);
    m_pWnd->Release();
  }
}

int CAddGameDlg::Create() {
  UtilYx::CreateWinFromXtml(u"platformxtml:Insert.xml|AddGame", &m_pWnd, m_host.MainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"AddGameDlg", 28);
    return -1;
  }
  m_hWnd = m_pWnd->GetHWND();
  Fill();
  UiShared::RunAsOpenDlg(m_pWnd, m_hWnd);
  return m_nResult;
}

void CAddGameDlg::Fill() {
  if (UtilYx::GetChildElement(m_pWnd, u"ok", &m_pOk))
    m_pOk->Subscribe(YxEvent::Click, [this](IYxElement*, YxEventArgs&) { OnBtnOkClick(); });
  if (UtilYx::GetChildElement(m_pWnd, u"cancel", &m_pCancel))
    m_pCancel->Subscribe(YxEvent::Click, [this](IYxElement*, YxEventArgs&) { OnBtnCancelClick(); });
  UtilYx::GetChildElement(m_pWnd, u"gamename", &m_pGameName);
  UtilYx::GetChildElement(m_pWnd, u"selectinfo", &m_pSelectInfo);
  if (m_pGameName) m_pGameName->SetListHeight(200);
  if (m_pSelectInfo)
    m_pSelectInfo->SetText(m_host.Mode() == 2 ? u"请选择你想直播的游戏：" : u"请选择你想录制的游戏：");
  CKrStringW saved;
  ReadGameName(saved);
  if (!m_pGameName) return;
  const GAMELIST& list = m_host.GameList();
  int selected = -1;
  for (int i = 0; i < list.nCount && i < kMaxGameListEntries; ++i) {
    std::u16string name = platform::Utf8ToUtf16(platform::FixedWStr(list.GameInfo[i].szGameName));
    if (m_pGameName->AddString(name) < 0) {
      KrAssert(u"FALSE", u"AddGameDlg", 69);
      break;
    }
    if (selected < 0 && saved.GetLength() > 0 && saved.CompareNoCase(name.c_str()) == 0) selected = i;
  }
  if (selected < 0 && m_pGameName->GetCount() > 0) selected = 0;
  if (selected >= 0) m_pGameName->SetCurSel(selected);
}

void CAddGameDlg::OnBtnOkClick() {
  const int index = m_pGameName ? m_pGameName->GetCurSel() : -1;
  if (index < 0) return;  // nothing chosen: nothing changes
  const std::u16string name = m_pGameName->GetItemText(index);
  m_host.SetGameIndex(index);
  WriteGameName(CKrStringW(name));
  IDisplayWnd* scene = m_host.DisplayWnd();
  const std::string name8 = platform::Utf16ToUtf8(name);
  if (scene && !scene->IsSameGame(name.c_str())) {
    if (CDisplayChildWnd* child = m_host.CreateChildWnd(880, 495)) {
      GAMESOURCEINFO info{};
      const size_t n = platform::Utf16CutLength(name, 29);
      std::memcpy(info.szGameName, name.data(), n * sizeof(WCHAR));
      const int ret = child->SetGameInfo(info);
      if (ret != 0) {
        g_AppLog.Write(LOG_TRACE, "%s:Add Game Wnd[name=%s] failed! ret=%d.", "CAddGameDlg::OnBtnOkClick", name8.c_str(), ret);
        delete child;
      } else {
        m_host.AddChildWnd(child);
        g_AppLog.Write(LOG_TRACE, "%s:Add Game Wnd[name=%s] succeed! ", "CAddGameDlg::OnBtnOkClick", name8.c_str());
      }
    }
  }
  m_nResult = 1;
  UiShared::SetOpenDlg(0);
  m_pWnd->Close(1);
}

void CAddGameDlg::OnBtnCancelClick() {
  m_nResult = 2;
  UiShared::SetOpenDlg(0);
  m_pWnd->Close(2);
}
