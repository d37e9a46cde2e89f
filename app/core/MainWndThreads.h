// The main window's two background threads: the upload-status poller (every 3 s) and the
// snapshot uploader (every 60 s during a normal live broadcast). Both wait only through their
// stop signal and look at it before every engine call, so once Stop returns neither calls the
// engine again and the engine may be freed.
#pragma once
#include <functional>
#include <memory>

#include "app/core/AppThread.h"
#include "platform/win/types.h"

class IOrvLiveAdmin;

struct MainWndThreadsConfig {
  static constexpr DWORD kUploadStatusPeriodMs = 3000;
  static constexpr DWORD kSnapshotPeriodMs = 60000;

  IOrvLiveAdmin* admin = nullptr;
  // Live mode and running.
  std::function<bool()> liveRunning;
  // Live mode, running and a normal (not test) broadcast.
  std::function<bool()> normalLiveRunning;
  // Stores the upload status (-1 when no live broadcast runs).
  std::function<void(int)> storeUploadStatus;
  // Uploads the engine's snapshot file to the platform (the web API's snapshot post). Runs on
  // the snapshot thread, whose HTTP requests end when the thread is asked to stop.
  std::function<int()> postSnapshot;
  DWORD uploadStatusPeriodMs = kUploadStatusPeriodMs;
  DWORD snapshotPeriodMs = kSnapshotPeriodMs;
};

// The loops of the two threads; each returns once stop is requested.
void UploadStatusThreadProc(const MainWndThreadsConfig& config, CStopSignal& stop);
void SnapshotThreadProc(const MainWndThreadsConfig& config, CStopSignal& stop);

class CMainWndThreads {
 public:
  CMainWndThreads() = default;
  ~CMainWndThreads() { Stop(); }
  CMainWndThreads(const CMainWndThreads&) = delete;
  CMainWndThreads& operator=(const CMainWndThreads&) = delete;

  // Starts both threads; false when they run already.
  bool Start(MainWndThreadsConfig config);
  // Asks both to stop (an upload in flight is aborted), then joins both. After it returns
  // neither thread calls the engine.
  void Stop();
  bool Running() const { return m_upload != nullptr; }

 private:
  std::shared_ptr<const MainWndThreadsConfig> m_config;
  std::unique_ptr<CAppThread> m_upload;
  std::unique_ptr<CAppThread> m_snapshot;
};
