// The main window's two background loops: the upload-status poller (every 3 s) and the
// snapshot uploader (every 60 s during a normal live broadcast). Each runs on a CAppThread,
// waits only through its stop signal and looks at it before every engine call, so once the
// threads are stopped and joined neither calls the engine again and it may be freed.
#pragma once
#include <functional>
#include <initializer_list>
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

// The loops; each returns once stop is requested.
void RunUploadStatusLoop(const MainWndThreadsConfig& config, CStopSignal& stop);
void RunSnapshotLoop(const MainWndThreadsConfig& config, CStopSignal& stop);

// Asks every thread given to stop first (an upload in flight is aborted), then joins and
// frees them. Null entries are skipped.
void StopAndJoinThreads(std::initializer_list<std::unique_ptr<CAppThread>*> threads);
