// The seam between the installer's tray logic and the desktop: a notification-area icon with
// a tool tip, balloons, a pop-up menu, timers of its hidden window and the quit message.
// Everything is called on the main thread.
#pragma once
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace jex {

constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_LBUTTONUP = 0x0202;

// Icon resources of the program.
constexpr int IDI_DEFAULT_ICON = 202;
constexpr int IDI_FALLBACK_ICON = 5;

// An icon resource, or (resource 0) an icon file.
struct TrayIconImage {
  int resource = IDI_FALLBACK_ICON;
  std::string file;
  bool operator==(const TrayIconImage&) const = default;
};

struct TrayMenuItem {
  UINT id;
  std::u16string text;
};

// What the desktop reports back.
class ITrayIconSink {
 public:
  // A mouse message on the icon (WM_RBUTTONUP, ...).
  virtual void OnTrayNotify(UINT mouseMessage) = 0;
  // A menu command.
  virtual void OnTrayCommand(UINT id) = 0;
  // A timer of the hidden window.
  virtual void OnTrayTimer(UINT id) = 0;

 protected:
  ~ITrayIconSink() = default;
};

class ITrayIcon {
 public:
  virtual ~ITrayIcon() = default;
  virtual void SetSink(ITrayIconSink* sink) = 0;
  // Whether the file gives an icon at the default icon size.
  virtual bool CanLoadIconFile(const std::string& path) = 0;
  // Shell_NotifyIcon add / modify (icon and tip) / delete; texts arrive already cut.
  virtual bool AddIcon(const TrayIconImage& icon, const std::u16string& tip) = 0;
  virtual bool ModifyIcon(const TrayIconImage& icon, const std::u16string& tip) = 0;
  virtual void DeleteIcon() = 0;
  // An information balloon.
  virtual bool ShowBalloon(const std::u16string& title, const std::u16string& text, UINT timeoutMs) = 0;
  // Shows a pop-up menu at the cursor; DestroyMenu ends the one shown before.
  virtual void ShowMenu(const std::vector<TrayMenuItem>& items) = 0;
  virtual void DestroyMenu() = 0;
  // Timers of the hidden window: setting an id again restarts it.
  virtual void SetTimer(UINT id, UINT elapseMs) = 0;
  virtual void KillTimer(UINT id) = 0;
  // Posts the quit message: the main loop ends with this code.
  virtual void PostQuit(int exitCode) = 0;
};

}  // namespace jex
