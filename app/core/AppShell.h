// What runs the program's life: the main window, or a headless loop without windows.
#pragma once
#include "app/core/AppSettings.h"

struct IAppShell {
  // Builds and runs the main window; returns when it has closed (the exit code of its loop).
  virtual int RunMainWindow() = 0;
  // Asks the running main window to close with the code; from any thread.
  virtual void Quit(int code) = 0;

 protected:
  ~IAppShell() = default;
};

// The main window's start without a window: the media folders, the exit watchdog, the settings
// loaded and pushed to the engine (g_pOrvLiveAdmin), the first-start flag cleared; then the
// event loop of the QCoreApplication until Quit.
class CHeadlessShell : public IAppShell {
 public:
  int RunMainWindow() override;
  void Quit(int code) override;

  const CAppSettings& Settings() const { return m_settings; }

 private:
  CAppSettings m_settings;
};

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later: call first
// thing in main. Processes started through platform/win get the default mask back.
void BlockCloseSignals();
// Delivers SIGTERM and SIGINT as shell->Quit(0) on the UI thread (the program's normal close
// path). Needs BlockCloseSignals first and a QCoreApplication; false when it cannot be set up.
bool InstallCloseSignals(IAppShell* shell);
// Whether a SIGTERM or SIGINT waits for delivery (blocked and not yet taken).
bool CloseSignalPending();
