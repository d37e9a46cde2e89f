#include "installer/program/JexInstallerTray.h"

#include "platform/win/text.h"

namespace jex {

std::u16string CutText(const std::u16string& text, size_t max) {
  return text.substr(0, platform::Utf16CutLength(text, max));
}

CJexInstallerTray::CJexInstallerTray(std::shared_ptr<ITrayIcon> tray) : m_tray(std::move(tray)) {
  m_tray->SetSink(this);
}

CJexInstallerTray::~CJexInstallerTray() {
  Destroy();
  m_tray->SetSink(nullptr);
}

bool CJexInstallerTray::Create(const std::u16string& tipPrefix, const std::u16string& iconName) {
  if (m_created) return true;
  m_prefix = tipPrefix;
  if (iconName.empty()) {
    m_icon = TrayIconImage{IDI_FALLBACK_ICON, {}};
  } else if (platform::IEquals(platform::Utf16ToUtf8(iconName), "Default")) {
    m_icon = TrayIconImage{IDI_DEFAULT_ICON, {}};
  } else {
    std::string path = platform::Utf16ToUtf8(iconName);
    m_icon = m_tray->CanLoadIconFile(path) ? TrayIconImage{0, path} : TrayIconImage{IDI_DEFAULT_ICON, {}};
  }
  m_tip = CutText(m_prefix, kTipMax);
  // The hidden window lives even when no notification area takes the icon: timers and the
  // menu command still end the program.
  m_tray->AddIcon(m_icon, m_tip);
  m_created = true;
  return true;
}

void CJexInstallerTray::Destroy() {
  if (!m_created) return;
  m_tray->DestroyMenu();
  m_tray->KillTimer(kExitTimerId);
  m_tray->DeleteIcon();
  m_created = false;
}

void CJexInstallerTray::ShowBalloon(const std::u16string& title, const std::u16string& text) {
  if (!m_created) return;
  m_tray->ShowBalloon(CutText(title, kBalloonTitleMax), CutText(text, kBalloonTextMax), kBalloonTimeoutMs);
}

void CJexInstallerTray::SetTipText(const std::u16string& text) {
  if (!m_created) return;
  m_tip = CutText(m_prefix + u":" + text, kTipMax);
  m_tray->ModifyIcon(m_icon, m_tip);
}

void CJexInstallerTray::SetTimer(UINT id, UINT elapseMs) {
  if (m_created) m_tray->SetTimer(id, elapseMs);
}

void CJexInstallerTray::OnTrayNotify(UINT mouseMessage) {
  if (mouseMessage != WM_RBUTTONUP) return;
  m_tray->DestroyMenu();
  m_tray->ShowMenu({TrayMenuItem{ID_MENU_CLOSE, kMenuCloseText}});
}

void CJexInstallerTray::OnTrayCommand(UINT id) {
  if (id == ID_MENU_CLOSE) m_tray->PostQuit(0);
}

void CJexInstallerTray::OnTrayTimer(UINT id) {
  if (id != kExitTimerId) return;
  m_tray->KillTimer(kExitTimerId);
  m_tray->PostQuit(0);
}

}  // namespace jex
