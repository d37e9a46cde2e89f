// The tray seam on Qt: QSystemTrayIcon for the icon, tip and balloons, QMenu for the pop-up
// menu, QTimer for the hidden window's timers. Works when no notification area exists (the
// icon is then not shown; timers and the quit still work). Main thread only.
#pragma once
#include <QPointer>
#include <QSystemTrayIcon>
#include <map>
#include <memory>

#include "installer/program/TrayIcon.h"

class QMenu;
class QTimer;

namespace jex {

class QtTrayIcon : public ITrayIcon {
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;

  void SetSink(ITrayIconSink* sink) override { m_sink = sink; }
  bool CanLoadIconFile(const std::string& path) override;
  bool AddIcon(const TrayIconImage& icon, const std::u16string& tip) override;
  bool ModifyIcon(const TrayIconImage& icon, const std::u16string& tip) override;
  void DeleteIcon() override;
  bool ShowBalloon(const std::u16string& title, const std::u16string& text, UINT timeoutMs) override;
  void ShowMenu(const std::vector<TrayMenuItem>& items) override;
  void DestroyMenu() override;
  void SetTimer(UINT id, UINT elapseMs) override;
  void KillTimer(UINT id) override;
  void PostQuit(int exitCode) override;

  // For tests: the Qt objects behind the seam.
  QSystemTrayIcon& Icon() { return m_icon; }
  QMenu* Menu() const;

 private:
  QIcon LoadIcon(const TrayIconImage& image);

  QSystemTrayIcon m_icon;
  TrayIconImage m_shown;
  bool m_hasIcon = false;
  QPointer<QMenu> m_menu;
  std::map<UINT, std::unique_ptr<QTimer>> m_timers;
  ITrayIconSink* m_sink = nullptr;
};

// Posts a call to the Qt main thread.
std::function<void(std::function<void()>)> QtMainThreadPoster();

}  // namespace jex
