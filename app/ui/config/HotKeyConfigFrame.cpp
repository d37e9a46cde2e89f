// The hotkey page: start/stop and status keys, the arrow-key option.
#include "app/ui/common/CommonPromptDlg.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/config/ConfigPages.h"
#include "base/log/AppLog.h"
#include "platform/window/keys.h"

namespace {
// Keys the scene editor uses: the arrows and Delete, with any modifiers.
bool IsReservedKey(int value) {
  const UINT vk = platform::HotKeyCode(value);
  return (vk >= platform::VK_LEFT && vk <= platform::VK_DOWN) || vk == platform::VK_DELETE;
}
}  // namespace

CHotKeyConfigFrame::~CHotKeyConfigFrame() { Destroy(); }

BOOL CHotKeyConfigFrame::Create(IYxFrame* pParent, IMainWndHost* pHost, IYxWin* pDlg) {
  m_pHost = pHost;
  m_pDlg = pDlg;
  UtilYx::CreateFrameFromXtml(u"platformxtml:config.xml|HotKeyConfig", &m_pFrame, pParent);
  if (!m_pFrame) {
    KrAssert(u"m_pFrame", u"HotkeyConfigFrame", 21);
    return FALSE;
  }
  m_bCreated = true;
  IYxFrame* f = m_pFrame.Get();
  if (UtilYx::GetChildElement(f, u"start", &m_pStart))
    Listen(m_pStart.Get(), YxEvent::HotKeyChanged, &CHotKeyConfigFrame::OnStartChanged, u"HotkeyConfigFrame", __LINE__);
  if (UtilYx::GetChildElement(f, u"status", &m_pStatus))
    Listen(m_pStatus.Get(), YxEvent::HotKeyChanged, &CHotKeyConfigFrame::OnStatusChanged, u"HotkeyConfigFrame", __LINE__);
  // The screenshot key is never stored: its box stays empty and disabled.
  if (UtilYx::GetChildElement(f, u"screenshot", &m_pScreenshot)) {
    m_pScreenshot->SetHotKey(0, 0);
    m_pScreenshot->Enable(FALSE);
  }
  UtilYx::GetChildElement(f, u"checkUseArrow", &m_pUseArrow);
  if (m_pHost) {
    const CAppSettings& s = m_pHost->Settings();
    m_nSavedStart = s.Global().HotKeySetting.StartStopKey;
    m_nSavedStatus = s.Global().HotKeySetting.StatusKey;
    Put(m_pStart.Get(), m_nSavedStart);
    Put(m_pStatus.Get(), m_nSavedStatus);
    if (m_pUseArrow) m_pUseArrow->SetCheck(s.m_nUseArror != 0);
  }
  return TRUE;
}

void CHotKeyConfigFrame::Show(BOOL bShow) {
  if (m_pFrame) m_pFrame->Show(bShow);
  if (m_bCreated && m_pHost) m_pHost->SetHotKeysEnabled(bShow ? FALSE : TRUE);
}

void CHotKeyConfigFrame::Destroy() {
  if (!m_bCreated) return;
  m_bCreated = false;
  UnlistenAll();
  if (m_pHost) m_pHost->SetHotKeysEnabled(TRUE);
}

int CHotKeyConfigFrame::ValueOf(IYxHotKey* pBox) {
  UINT vk = 0, mods = 0;
  if (pBox) pBox->GetHotKey(&vk, &mods);
  return platform::MakeHotKey(vk, mods);
}

void CHotKeyConfigFrame::Put(IYxHotKey* pBox, int nValue) {
  if (pBox) pBox->SetHotKey(platform::HotKeyCode(nValue), platform::HotKeyModifiers(nValue));
}

void CHotKeyConfigFrame::ShowConflict() {
  CCommonPromptDlg prompt;
  prompt.DoModal(m_pDlg, CCommonPromptDlg::kModeSure);
  prompt.SetTitle(u"提示");
  prompt.SetInfo(u"设置的热键冲突！");
  prompt.RunModal();
}

void CHotKeyConfigFrame::OnKeyChanged(IYxHotKey* pChanged, int nSaved) {
  const int value = ValueOf(pChanged);
  if (IsReservedKey(value)) {
    Put(pChanged, nSaved);
    return;
  }
  const int start = ValueOf(m_pStart.Get());
  const int status = ValueOf(m_pStatus.Get());
  if (start != 0 && start == status) {
    Put(pChanged, nSaved);
    ShowConflict();
  }
}

void CHotKeyConfigFrame::OnStartChanged(IYxElement*, YxEventArgs&) { OnKeyChanged(m_pStart.Get(), m_nSavedStart); }
void CHotKeyConfigFrame::OnStatusChanged(IYxElement*, YxEventArgs&) { OnKeyChanged(m_pStatus.Get(), m_nSavedStatus); }

BOOL CHotKeyConfigFrame::CheckHotKeyConflict() {
  const int start = ValueOf(m_pStart.Get());
  if (start != 0 && start == ValueOf(m_pStatus.Get())) {
    ShowConflict();
    return FALSE;
  }
  return TRUE;
}

void CHotKeyConfigFrame::SetCurrentParameter(GLOBALSETTING& setting, CAppSettings& opts) {
  if (!CheckHotKeyConflict()) return;
  setting.HotKeySetting.StartStopKey = ValueOf(m_pStart.Get());
  setting.HotKeySetting.StatusKey = ValueOf(m_pStatus.Get());
  ORV_LOG(LOG_TRACE, "%s, startstopkey:0x%0X, statusKey:0x%0X", "CHotKeyConfigFrame::SetCurrentParameter",
          static_cast<unsigned>(setting.HotKeySetting.StartStopKey), static_cast<unsigned>(setting.HotKeySetting.StatusKey));
  if (m_pUseArrow) opts.m_nUseArror = m_pUseArrow->GetCheck() ? 1 : 0;
}
