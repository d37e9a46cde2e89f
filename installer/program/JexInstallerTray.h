// The installer's notification-area icon: tool tip with the current state, balloons, a one-item
// menu that ends the program, and the exit timer.
#pragma once
#include <memory>
#include <string>

#include "installer/program/TrayIcon.h"

namespace jex {

// Limits of the notification record, in UTF-16 units without the terminator.
constexpr size_t kTipMax = 127;
constexpr size_t kBalloonTitleMax = 63;
constexpr size_t kBalloonTextMax = 255;
constexpr UINT kBalloonTimeoutMs = 3000;
constexpr UINT ID_MENU_CLOSE = 11250;
constexpr const char16_t* kMenuCloseText = u"关闭  ";
constexpr UINT kExitTimerId = 2;

// text cut to at most max UTF-16 units, never in the middle of a surrogate pair.
std::u16string CutText(const std::u16string& text, size_t max);

class CJexInstallerTray : private ITrayIconSink {
 public:
  explicit CJexInstallerTray(std::shared_ptr<ITrayIcon> tray);
  ~CJexInstallerTray();
  CJexInstallerTray(const CJexInstallerTray&) = delete;
  CJexInstallerTray& operator=(const CJexInstallerTray&) = delete;

  // Chooses the icon and adds it with the prefix as tip.
  bool Create(const std::u16string& tipPrefix, const std::u16string& iconName);
  bool IsCreated() const { return m_created; }
  void Destroy();
  void ShowBalloon(const std::u16string& title, const std::u16string& text);
  // Tip = prefix + ":" + text.
  void SetTipText(const std::u16string& text);
  void SetTimer(UINT id, UINT elapseMs);
  const TrayIconImage& Icon() const { return m_icon; }

 private:
  void OnTrayNotify(UINT mouseMessage) override;
  void OnTrayCommand(UINT id) override;
  void OnTrayTimer(UINT id) override;

  std::shared_ptr<ITrayIcon> m_tray;
  TrayIconImage m_icon;
  std::u16string m_prefix;
  std::u16string m_tip;
  bool m_created = false;
};

}  // namespace jex
