#include "app/core/MainWndThreads.h"

#include "app/core/HttpRequest.h"
#include "engine/IOrvLiveAdmin.h"

void UploadStatusThreadProc(const MainWndThreadsConfig& config, CStopSignal& stop) {
  while (!stop.StopRequested()) {
    int status = -1;
    if (config.liveRunning && config.liveRunning()) {
      DWORD value = 0;
      if (config.admin) config.admin->GetCurUploadStatus(&value);
      status = static_cast<int>(value);
    }
    if (config.storeUploadStatus) config.storeUploadStatus(status);
    if (stop.WaitFor(config.uploadStatusPeriodMs)) break;
  }
}

void SnapshotThreadProc(const MainWndThreadsConfig& config, CStopSignal& stop) {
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

bool CMainWndThreads::Start(MainWndThreadsConfig config) {
  if (m_upload) return false;
  m_config = std::make_shared<const MainWndThreadsConfig>(std::move(config));
  auto cfg = m_config;
  m_upload = std::make_unique<CAppThread>("UploadStatus", [cfg](CStopSignal& stop) { UploadStatusThreadProc(*cfg, stop); });
  m_snapshot = std::make_unique<CAppThread>("Snapshot", [cfg](CStopSignal& stop) { SnapshotThreadProc(*cfg, stop); });
  return true;
}

void CMainWndThreads::Stop() {
  if (!m_upload) return;
  m_upload->Stop();
  m_snapshot->Stop();
  m_upload->Join();
  m_snapshot->Join();
  m_upload.reset();
  m_snapshot.reset();
  m_config.reset();
}
