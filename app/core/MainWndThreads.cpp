#include "app/core/MainWndThreads.h"

#include "app/core/HttpRequest.h"
#include "engine/IOrvLiveAdmin.h"

void RunUploadStatusLoop(const MainWndThreadsConfig& config, CStopSignal& stop) {
  while (!stop.StopRequested()) {
    int status = -1;
    if (config.liveRunning && config.liveRunning()) {
      DWORD value = 0;  // a failed call leaves what the engine wrote
      if (config.admin) config.admin->GetCurUploadStatus(&value);
      status = static_cast<int>(value);
    }
    if (config.storeUploadStatus) config.storeUploadStatus(status);
    if (stop.WaitFor(config.uploadStatusPeriodMs)) break;
  }
}

void RunSnapshotLoop(const MainWndThreadsConfig& config, CStopSignal& stop) {
  // The upload in flight ends as soon as a stop is asked.
  SetHttpRequestAbortFlag(stop.AbortFlag());
  while (!stop.StopRequested()) {
    if (config.normalLiveRunning && config.normalLiveRunning()) {
      if (config.admin) config.admin->GenerateSnatshot();
      if (!stop.StopRequested() && config.postSnapshot) config.postSnapshot();
    }
    if (stop.WaitFor(config.snapshotPeriodMs)) break;
  }
  SetHttpRequestAbortFlag(nullptr);
}

void StopAndJoinThreads(std::initializer_list<std::unique_ptr<CAppThread>*> threads) {
  for (auto* t : threads)
    if (t && *t) (*t)->Stop();
  for (auto* t : threads)
    if (t && *t) {
      (*t)->Join();
      t->reset();
    }
}
