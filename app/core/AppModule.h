// Start-up and shutdown of the main program: one instance per user, the handshake with the
// updater, the crash handler, the engine, the background threads, the hardware record, the main
// window's run and the way down.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppBlocks.h"
#include "app/core/AppShell.h"
#include "app/core/AppThread.h"
#include "engine/IOrvLiveAdmin.h"
#include "outside/brisk/KrString.h"

// Where the engine comes from: the exports of libOrvLiveAdmin.so in the program, a fake in tests.
struct IAppEngine {
  virtual IOrvLiveAdmin* GetOrvLiveAdmin() = 0;
  virtual int FreeOrvLiveAdmin() = 0;

 protected:
  ~IAppEngine() = default;
};

// ---- Process-wide state of the main program ----
// The engine, for the whole run (null before the start and after the engine was freed).
extern IOrvLiveAdmin* g_pOrvLiveAdmin;
// Filled once at start.
extern HARDWAREINFO g_HardwareInfo;
// FirstStart.ini [FirstStart] App as read at start: 1 on a first start.
extern std::atomic<int> g_nFirstStart;
// 1 when the hardware record names Windows 8 or 8.1 (never on this system).
extern std::atomic<int> g_bWin8;
// The live-status block's view, null when it could not be mapped (no broadcast is announced then).
LIVE_STATUS_INFO* GetLiveStatusView();

// Forwards to the engine's EnableChat; nothing without an engine.
void EnableChatOverlay(int bEnable);

// "CPU[Name:%s,ClockSpeed:%d Processor:%d,%d],MEMORY[totalSize:%d],OS[bit:%d,verion:%d],SCREEN[%dx%d]".
void FormatHardwareInfo(HARDWAREINFO info, CKrStringW& out);

// Whether the updater of a program folder (ending with '/'; empty: this program's) runs: a
// process of this user named "OrvLiveUp.exe" (the executable "OrvLiveUp") started from there.
BOOL GetUpdateAppExist(const std::string& folder = std::string());
// Ends the first such process and waits (bounded) until it is gone.
void KillUpdateAppProcess(const std::string& folder = std::string());
// Starts "OrvLiveUp" from the program folder, with "-manual" when bManual; not waited for
// (reaped when it ends).
BOOL StartUpdateApp(BOOL bManual);
// Starts "OrvLiveCheck" (the exit watchdog) from the program folder without arguments; likewise.
BOOL StartLiveCheckApp();

// What the updater handshake waits with; each member may be left empty for the real one.
struct UpdateWaitOps {
  std::function<void(DWORD)> sleep;          // Sleep
  std::function<BOOL()> updaterExists;       // GetUpdateAppExist
  std::function<bool()> closeRequested;      // a close signal is pending
};
// Creates the update-control block (failing when it exists: then no wait at all) and polls it
// every 100 ms, sleeping before each look, until the updater reports it has finished, no updater
// process is left, or the program is asked to close.
void CheckUpdateFinish(const UpdateWaitOps* ops = nullptr);

class CAppModule {
 public:
  static constexpr const char* kInstanceName = "OrvLive App Mutex";

  CAppModule(IAppShell& shell, IAppEngine& engine);
  ~CAppModule();
  CAppModule(const CAppModule&) = delete;
  CAppModule& operator=(const CAppModule&) = delete;

  // Seams that later parts of the program fill.
  void SetCrashReportInit(std::function<void()> init) { m_initCrashReport = std::move(init); }
  void SetNetworkTask(AppTask task) { m_networkTask = std::move(task); }
  void SetTipsTask(AppTask task) { m_tipsTask = std::move(task); }

  // The start-up sequence, the main window's run and the way down; the exit code
  // (0 after the main window closed, 1 when another instance runs or there is no engine).
  int Run(int nShowCmd);

 private:
  void StopBackgroundThreads();

  IAppShell& m_shell;
  IAppEngine& m_engine;
  std::function<void()> m_initCrashReport;
  AppTask m_networkTask;
  AppTask m_tipsTask;
  std::vector<std::unique_ptr<CAppThread>> m_threads;
};
