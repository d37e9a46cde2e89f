// What runs the program's life: the main window's loop, or a headless loop without windows.
#pragma once

struct IAppShell {
  // Runs until Quit; the exit code.
  virtual int Run() = 0;
  // Ends Run with the code (from the UI thread).
  virtual void Quit(int code) = 0;

 protected:
  ~IAppShell() = default;
};

// The event loop of the QCoreApplication, without any window.
class CHeadlessShell : public IAppShell {
 public:
  int Run() override;
  void Quit(int code) override;
};

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later: call first
// thing in main. Processes started through platform/win get the default mask back.
void BlockCloseSignals();
// Delivers SIGTERM and SIGINT as shell->Quit(0) on the UI thread (the program's normal close
// path). Needs BlockCloseSignals first and a QCoreApplication; false when it cannot be set up.
bool InstallCloseSignals(IAppShell* shell);
