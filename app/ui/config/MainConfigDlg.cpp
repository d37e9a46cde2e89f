#include "app/ui/config/MainConfigDlg.h"

#include "app/core/AppSettings.h"
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "base/log/AppLog.h"

namespace {
constexpr const char* kCreateName = "CMainConfigDlg::Create";
}

CMainConfigDlg::CMainConfigDlg(IMainWndHost* pHost) : m_pHost(pHost) {}

CMainConfigDlg::~CMainConfigDlg() {
  UnlistenAll();
  m_hotkey.Destroy();
  m_device.StopPreview();
  if (m_pWnd && m_pWnd->Widget()) m_pWnd->Close(m_nResult);
  if (m_hWnd && UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
}

int CMainConfigDlg::Create() {
  if (!m_pHost) return -1;
  UtilYx::CreateWinFromXtml(u"platformxtml:config.xml|MainConfigDlg", &m_pWnd, m_pHost->MainYxWin());
  if (!m_pWnd) {
    KrAssert(u"m_pWnd", u"MainConfigDlg", __LINE__);
    return -1;
  }
  m_hWnd = m_pWnd->GetHWND();
  ORV_LOG(LOG_TRACE, "%s, init start", kCreateName);

  // 1. Elements and bindings.
  UtilYx::GetChildElement(m_pWnd.Get(), u"ConfigClient", &m_pClient);
  const WCHAR* tabs[4] = {u"video", u"save", u"hotkey", u"device"};
  void (CMainConfigDlg::*handlers[4])(IYxElement*, YxEventArgs&) = {
      &CMainConfigDlg::OnVideoTab, &CMainConfigDlg::OnSaveTab, &CMainConfigDlg::OnHotKeyTab,
      &CMainConfigDlg::OnDeviceTab};
  for (int i = 0; i < 4; ++i)
    if (UtilYx::GetChildElement(m_pWnd.Get(), tabs[i], &m_pTab[i]))
      Listen(m_pTab[i].Get(), YxEvent::Click, handlers[i], u"MainConfigDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"ok", &m_pOk))
    Listen(m_pOk.Get(), YxEvent::Click, &CMainConfigDlg::OnOk, u"MainConfigDlg", __LINE__);
  if (UtilYx::GetChildElement(m_pWnd.Get(), u"default", &m_pDefault))
    Listen(m_pDefault.Get(), YxEvent::Click, &CMainConfigDlg::OnDefault, u"MainConfigDlg", __LINE__);

  // 2. The five pages, each with the host's current values.
  const CAppSettings& settings = m_pHost->Settings();
  m_base.SetDlgWnd(m_hWnd);
  m_base.SetOwner(this);
  m_custom.SetDlgWnd(m_hWnd);
  m_custom.SetOwner(this);
  m_save.SetDlgWnd(m_hWnd, m_pWnd.Get());
  if (m_pClient) {
    m_base.Create(m_pClient.Get(), settings);
    m_custom.Create(m_pClient.Get(), m_pHost);
    m_save.Create(m_pClient.Get(), settings);
    m_hotkey.Create(m_pClient.Get(), m_pHost, m_pWnd.Get());
    m_device.Create(m_pClient.Get(), m_pHost);
  } else {
    KrAssert(u"m_pConfigClient", u"MainConfigDlg", __LINE__);
  }

  // 3. The saved tab (a value outside the four opens the video tab) and video type.
  m_nCurTab = settings.m_nConfigTab;
  if (m_nCurTab < kTabSave || m_nCurTab > kTabDevice) m_nCurTab = kTabVideo;
  m_nVideoCfgType = settings.m_nVideoCfgType;
  ShowPage();
  ORV_LOG(LOG_TRACE, "%s, init end", kCreateName);

  UiShared::RunAsOpenDlg(m_pWnd.Get(), m_hWnd);
  // However it ended: the hotkeys are on again and the camera preview is over.
  m_hotkey.Destroy();
  m_device.StopPreview();
  return m_nResult;
}

void CMainConfigDlg::SetVideoCfgType(int nType) {
  if (nType != 1 && nType != 2) return;
  m_nVideoCfgType = nType;
  m_base.ShowWindow(nType == 1);
  m_custom.ShowWindow(nType == 2);
}

void CMainConfigDlg::ShowPage() {
  for (auto& tab : m_pTab)
    if (tab) {
      tab->SetCheck(FALSE);
      tab->SetTextColor(kTabColor);
    }
  int selected = 0;
  switch (m_nCurTab) {
    case kTabSave:
      m_save.ShowWindow(TRUE);
      m_base.ShowWindow(FALSE);
      m_custom.ShowWindow(FALSE);
      m_hotkey.Show(FALSE);
      m_device.ShowWindow(FALSE);
      selected = 1;
      break;
    case kTabVideo:
      m_base.ShowWindow(m_nVideoCfgType == 1);
      m_custom.ShowWindow(m_nVideoCfgType != 1);
      m_save.ShowWindow(FALSE);
      m_hotkey.Show(FALSE);
      m_device.ShowWindow(FALSE);
      selected = 0;
      break;
    case kTabHotKey:
      m_hotkey.Show(TRUE);
      m_base.ShowWindow(FALSE);
      m_custom.ShowWindow(FALSE);
      m_save.ShowWindow(FALSE);
      m_device.ShowWindow(FALSE);
      selected = 2;
      break;
    case kTabDevice:
      m_base.ShowWindow(FALSE);
      m_custom.ShowWindow(FALSE);
      m_save.ShowWindow(FALSE);
      m_hotkey.Show(FALSE);
      m_device.ShowWindow(TRUE);
      selected = 3;
      break;
    default:
      return;
  }
  if (m_pTab[selected]) {
    m_pTab[selected]->SetCheck(TRUE);
    m_pTab[selected]->SetTextColor(kTabSelectedColor);
  }
}

void CMainConfigDlg::SelectTab(int nTab) {
  m_nCurTab = nTab;
  ShowPage();
}

void CMainConfigDlg::OnVideoTab(IYxElement*, YxEventArgs&) { SelectTab(kTabVideo); }
void CMainConfigDlg::OnSaveTab(IYxElement*, YxEventArgs&) { SelectTab(kTabSave); }
void CMainConfigDlg::OnHotKeyTab(IYxElement*, YxEventArgs&) { SelectTab(kTabHotKey); }
void CMainConfigDlg::OnDeviceTab(IYxElement*, YxEventArgs&) { SelectTab(kTabDevice); }

void CMainConfigDlg::OnOk(IYxElement*, YxEventArgs&) {
  // 1. Keys free of conflicts (the page has prompted when not).
  if (!m_hotkey.CheckHotKeyConflict()) return;
  // 2. Every page into the host's settings.
  CAppSettings& s = m_pHost->Settings();
  m_base.SetCurrentParameter(s);
  m_custom.SetCurrentParameter(s.Global().VideoSetting);
  m_save.SetCurrentParameter(s.Global(), s);
  m_hotkey.SetCurrentParameter(s.Global(), s);
  m_device.SetCurrentParameter(s.Global());
  // 3.-5. Options stored, the engine told.
  s.m_nVideoCfgType = m_nVideoCfgType;
  s.m_nConfigTab = m_nCurTab;
  s.SaveConfigParameter();
  if (m_nVideoCfgType == 1)
    s.ApplyBaseVideoSetting(m_pHost->Admin(), m_pHost->Mode());
  else
    m_pHost->Admin()->UpdateGlobalSetting(&s.Global());
  // 6. Preview off; 7. a new capture mode re-adds the game layer.
  m_device.StopPreview();
  if (m_custom.CaptureModeChanged() && m_pHost->HasGameLayer()) {
    m_custom.ClearCaptureModeChanged();
    m_pHost->UpdateGameSourceInfo();
  }
  // 8.
  End(kResultOk);
}

void CMainConfigDlg::OnDefault(IYxElement*, YxEventArgs&) {
  int answer = 0;
  {
    CCommonPromptDlg prompt;
    prompt.DoModal(m_pWnd.Get(), 1);
    prompt.SetTitle(u"提示");
    prompt.SetInfo(u"是否将所有设置项恢复为默认值？");
    prompt.RunModal();
    answer = prompt.GetResult();
  }
  if (answer != CCommonPromptDlg::kResultOk) return;
  CAppSettings& s = m_pHost->Settings();
  s.RestoreDefaults(m_pHost->Admin());
  s.SaveConfigParameter();
  m_pHost->Admin()->UpdateGlobalSetting(&s.Global());
  m_device.StopPreview();
  End(kResultDefault);
}

void CMainConfigDlg::End(int nResult) {
  m_nResult = nResult;
  if (UiShared::GetOpenDlg() == m_hWnd) UiShared::SetOpenDlg(0);
  if (m_pWnd) m_pWnd->Close(nResult);
}
