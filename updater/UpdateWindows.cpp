#include "updater/UpdateWindows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "app/core/UsageReport.h"
#include "app/core/WebOpener.h"
#include "base/log/AppLog.h"
#include "installer/common/Signature.h"
#include "outside/report/NefReport.h"
#include "platform/net/http/http.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

using platform::crypto::VerifiedFile;

// ---------------------------------------------------------------- progress

void CDownloadProgress::Reset() {
  m_pos = 0;
  m_percent = 0;
}

void CDownloadProgress::OnProgress(uint64_t current, uint64_t maximum) {
  if (maximum == 0) return;
  if (maximum > 100000) {
    current /= 1000;
    maximum /= 1000;
  }
  if (current > maximum) current = maximum;
  const int pos = static_cast<int>(current * kProgressMax / maximum);
  if (pos > m_pos.load()) m_pos = pos;
  const int percent = pos * 100 / kProgressMax;
  if (percent > m_percent.load()) m_percent = percent;
}

// ---------------------------------------------------------------- download thread

CUpdateDownload::CUpdateDownload(CUpdateApp& app, const char* owner, int attempts, const char* reportText)
    : m_app(app), m_owner(owner), m_attempts(attempts), m_reportText(reportText) {}

CUpdateDownload::~CUpdateDownload() {
  Stop();
  Join();
}

void CUpdateDownload::Start() {
  if (m_started.exchange(true)) return;
  m_thread = std::thread(&CUpdateDownload::ThreadProc, this);
}

void CUpdateDownload::Pause() { m_paused = true; }

void CUpdateDownload::Resume() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_paused = false;
  }
  m_wake.notify_all();
}

void CUpdateDownload::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
}

void CUpdateDownload::Join() {
  if (m_thread.joinable()) m_thread.join();
}

bool CUpdateDownload::Sleep(int ms) {
  std::unique_lock<std::mutex> lock(m_lock);
  return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

bool CUpdateDownload::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [this] { return m_stop.load() || !m_paused.load(); });
  return !m_stop.load();
}

void CUpdateDownload::ThreadProc() {
  const std::string name = CUpdateApp::PackageFileName(m_app.m_szPackageUri);
  m_app.m_szInstallerPath = name.empty() ? std::string() : m_app.UpdateFolder() + name;
  g_AppLog.Write(LOG_TRACE, "%s:  file: %s, %s!", m_owner, m_app.m_szPackageUri.c_str(),
                 m_app.m_szInstallerPath.c_str());
  VerifiedFile installer;
  bool ok = false;
  if (name.empty()) {
    g_AppLog.Write(LOG_ERROR, "%s:  package address refused: %s", m_owner, m_app.m_szPackageUri.c_str());
  } else {
    for (int attempt = 0; attempt < m_attempts && !m_stop; ++attempt) {
      m_progress.Reset();
      if (Attempt(&installer)) {
        ok = true;
        break;
      }
      if (attempt + 1 < m_attempts && !Sleep(200)) break;
    }
  }
  if (m_stop && !ok) {
    // The user left the updater: no report, nothing run.
    m_finished = true;
    return;
  }
  if (ok) {
    g_AppLog.Write(LOG_TRACE, "%s:  Download file succeed!", m_owner);
    SendReport(REPORT_UPDATE_DONE, m_reportText);
    NefReportFlush();
    m_succeeded = m_app.RunUpdate(installer) > 0;
  } else {
    SendReport(REPORT_UPDATE_FAILED, m_reportText);
    NefReportFlush();
  }
  m_finished = true;
}

bool CUpdateDownload::Attempt(VerifiedFile* installer) {
  const std::string& path = m_app.m_szInstallerPath;
  const std::string& uri = m_app.m_szPackageUri;
  // The package goes into the update folder as opened now: a link put in its place is refused.
  const std::string name = path.substr(path.rfind('/') + 1);
  const int dir = platform::OpenPrivateDir(m_app.UpdateFolder(), false);
  const int fd = dir < 0 ? -1 : openat(dir, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    g_AppLog.Write(LOG_ERROR, "%s:  Download file failed! (%s cannot be written: %d)", m_owner, path.c_str(), errno);
    if (fd >= 0) close(fd);
    if (dir >= 0) close(dir);
    return false;
  }
  platform::http::DownloadOptions options;
  options.stallTimeoutMs = m_app.m_settings.stallTimeoutMs;
  options.maxBytes = m_app.m_settings.maxPackageBytes;
  options.abortFlag = &m_stop;
  options.progressOfTotal = [this](uint64_t written, int64_t total) {
    if (!WaitWhilePaused()) return false;
    if (total > 0) m_progress.OnProgress(written, static_cast<uint64_t>(total));
    return true;
  };
  const platform::http::DownloadResult r = platform::http::DownloadToFile(uri, fd, options);
  close(fd);
  // A failed attempt leaves nothing behind: no partial package, no signature beside it.
  const std::string sigPath = path + ".sig";
  auto failed = [&] {
    unlink(path.c_str());
    unlink(sigPath.c_str());
    return false;
  };
  if (!r.ok()) {
    close(dir);
    g_AppLog.Write(LOG_ERROR, "%s:  Download file failed!", m_owner);
    g_AppLog.Write(LOG_ERROR, "%s:  %s after %llu bytes (size %lld): %s", m_owner,
                   platform::http::StatusName(r.status), static_cast<unsigned long long>(r.bytes),
                   static_cast<long long>(r.totalSize), r.error.c_str());
    return failed();
  }
  // The signature travels beside the package.
  platform::http::Options sigOptions;
  sigOptions.maxBody = platform::crypto::kMaxSignatureSize;
  sigOptions.abortFlag = &m_stop;
  sigOptions.timeoutMs = m_app.m_settings.requestTimeoutMs;
  const platform::http::Response sig = platform::http::Get(uri + ".sig", sigOptions);
  const bool sigWritten = sig.ok() && sig.httpCode == 200 && platform::WriteFileAtomicAt(dir, name + ".sig", sig.body, 0600);
  if (!sigWritten) unlinkat(dir, (name + ".sig").c_str(), 0);
  close(dir);
  if (!sigWritten) {
    g_AppLog.Write(LOG_WARNING, "%s:  no signature for %s (%s, %ld)", m_owner, uri.c_str(),
                   platform::http::StatusName(sig.status), sig.httpCode);
  }
  if (m_app.CheckMd5Result(path) != 0) {
    g_AppLog.Write(LOG_ERROR, "%s:  MD5 check failed!", m_owner);
    return failed();
  }
  CSignature signature(m_app.m_settings.publisher);
  if (!signature.VerifyFile(path, installer)) {
    g_AppLog.Write(LOG_ERROR, "%s:  Signature check failed!", m_owner);
    return failed();
  }
  return true;
}

// ---------------------------------------------------------------- windows

void CUpdateWndBase::ShowProgress() {
  const int pos = m_download.Progress().Position();
  const int percent = m_download.Progress().Percent();
  if (pos != m_shownPos) {
    if (m_shownPos < 0) m_view.SetProgressRange("progress", 0, kProgressMax);
    m_view.SetProgressPos("progress", pos);
    m_shownPos = pos;
  }
  if (percent != m_shownPercent) {
    m_view.SetText("percent", platform::Utf8ToUtf16(std::to_string(percent) + "%"));
    m_shownPercent = percent;
  }
}

void CUpdateWndBase::OpenCheckInfo() {
  const std::string url = "http://" + m_app.m_szInfoHost + kCheckInfoPath;
  OpenWebPage(platform::Utf8ToUtf16(url).c_str());
}

CAutoUpdateWnd::CAutoUpdateWnd(CUpdateApp& app, IUpdateView& view)
    : CUpdateWndBase(app, view, "CAutoUpdateWnd::UpdateThreadProc", 3, "UpdateType:Auto") {}

int CAutoUpdateWnd::DoModal() {
  const int result = m_view.RunModal(kAutoUpdateWndLayout, this);
  m_download.Join();
  return result;
}

void CAutoUpdateWnd::OnInit() {
  m_view.SetTimer(101, 200);
  if (m_app.m_nUpdateTypeAnswer == UPDATE_TYPE_FORCED) {
    for (const char* e : {"cancel", "update", "updateTip"}) m_view.SetVisible(e, false);
    StartDownload();
  } else {
    for (const char* e : {"UpdatingTip", "percent", "progress", "checkinfo"}) m_view.SetVisible(e, false);
  }
}

void CAutoUpdateWnd::StartDownload() {
  for (const char* e : {"UpdatingTip", "percent", "progress", "checkinfo"}) m_view.SetVisible(e, true);
  for (const char* e : {"updateTip", "update", "cancel"}) m_view.SetVisible(e, false);
  m_download.Start();
}

void CAutoUpdateWnd::OnClick(const std::string& element) {
  if (element == "update") {
    StartDownload();
  } else if (element == "cancel") {
    if (!m_download.Started()) m_view.EndModal(0);
  } else if (element == "checkinfo") {
    OpenCheckInfo();
  }
}

void CAutoUpdateWnd::OnTimer(int id) {
  if (id != 101) return;
  ShowProgress();
  if (m_download.Finished()) {
    m_view.KillTimer(101);
    m_view.EndModal(m_download.Succeeded() ? 1 : 0);
  }
}

CMainWnd::CMainWnd(CUpdateApp& app, IUpdateView& view)
    : CUpdateWndBase(app, view, "CMainWnd::UpdateThreadProc", 1, "UpdateType:Manual") {}

int CMainWnd::DoModal() {
  const int result = m_view.RunModal(kUpdateMainWndLayout, this);
  // A download the user left is stopped, never left hanging.
  m_download.Stop();
  m_download.Join();
  return result;
}

void CMainWnd::OnInit() {
  m_view.SetTimer(100, 200);
  m_view.SetTimer(102, 200);
  if (m_app.m_nRet == 0) {
    const bool offer = m_app.m_nUpdateTypeAnswer >= 0;
    m_view.SetVisible("no_version", !offer);
    m_view.SetVisible("close", !offer);
    for (const char* e : {"update_version", "update", "cancel", "progress"}) m_view.SetVisible(e, offer);
    if (offer) {
      m_view.SetText("versionNo", platform::Utf8ToUtf16(m_app.m_szVersion));
      m_view.SetText("versionDesc", m_app.m_szReleaseNotes);
    }
  }
  m_view.SetText("percent", u"0%");
  m_shownPercent = 0;
}

void CMainWnd::OnClick(const std::string& element) {
  if (element == "update") {
    if (m_download.Started()) return;
    m_view.SetPressed("update", true);
    m_download.Start();
  } else if (element == "close") {
    m_view.EndModal(0);
  } else if (element == "cancel") {
    Cancel();
  }
}

void CMainWnd::Cancel() {
  if (!m_download.Running()) {
    m_view.EndModal(0);
    return;
  }
  m_download.Pause();
  if (m_view.Prompt(kPromptTitle, kExitUpdateText, kPromptModeAsk) == kPromptCancel) {
    m_download.Resume();
    return;
  }
  m_download.Stop();
  m_view.EndModal(0);
}

void CMainWnd::OnTimer(int id) {
  if (id == 100) {
    ShowProgress();
  } else if (id == 102) {
    if (!m_download.Finished()) return;
    m_view.KillTimer(102);
    if (m_download.Succeeded())
      m_view.EndModal(1);
    else
      m_view.Prompt(kPromptTitle, kUpdateErrorText, kPromptModeSure);
  }
}
