// The updater's two windows (automatic and manual) and their download thread, on IUpdateView.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/crypto/signature.h"
#include "updater/UpdateApp.h"
#include "updater/UpdateView.h"

constexpr int kProgressMax = 200;
constexpr const char16_t* kPromptTitle = u"提示";
constexpr const char16_t* kExitUpdateText = u"正在为您更新Quilsta，是否现在退出更新程序？";
constexpr const char16_t* kUpdateErrorText = u"更新遇到错误，请稍后重试。";
constexpr const char* kCheckInfoPath = "/cp/a20140424orv/update.shtml";

// Progress as the windows show it: a position of 0..200 and a percent, both only growing
// until Reset. Written by the download thread, read by the windows' timers.
class CDownloadProgress {
 public:
  void Reset();
  // current and maximum in bytes; a maximum of 0 changes nothing.
  void OnProgress(uint64_t current, uint64_t maximum);
  int Position() const { return m_pos.load(); }
  int Percent() const { return m_percent.load(); }

 private:
  std::atomic<int> m_pos{0};
  std::atomic<int> m_percent{0};
};

// The download thread: up to `attempts` downloads of the package into "Update/", each checked
// by MD5 and signature, 200 ms apart; then report 700 and the installer, or report 701.
class CUpdateDownload {
 public:
  // owner names the window in log lines ("CAutoUpdateWnd::UpdateThreadProc").
  CUpdateDownload(CUpdateApp& app, const char* owner, int attempts, const char* reportText);
  ~CUpdateDownload();
  CUpdateDownload(const CUpdateDownload&) = delete;
  CUpdateDownload& operator=(const CUpdateDownload&) = delete;

  void Start();
  bool Started() const { return m_started.load(); }
  bool Finished() const { return m_finished.load(); }
  bool Running() const { return Started() && !Finished(); }
  bool Succeeded() const { return m_succeeded.load(); }
  // A paused download takes no more data until Resume; Stop ends it (also a paused one).
  void Pause();
  void Resume();
  void Stop();
  void Join();
  const CDownloadProgress& Progress() const { return m_progress; }

 private:
  void ThreadProc();
  bool Attempt(platform::crypto::VerifiedFile* installer);
  bool Sleep(int ms);
  bool WaitWhilePaused();

  CUpdateApp& m_app;
  const char* m_owner;
  int m_attempts;
  std::string m_reportText;
  CDownloadProgress m_progress;
  std::thread m_thread;
  std::atomic<bool> m_started{false}, m_finished{false}, m_succeeded{false};
  std::atomic<bool> m_stop{false}, m_paused{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
};

// Shared by both windows: progress bar and percent label from the download's progress.
class CUpdateWndBase : public IUpdateWindowHandler {
 protected:
  CUpdateWndBase(CUpdateApp& app, IUpdateView& view, const char* owner, int attempts, const char* reportText)
      : m_app(app), m_view(view), m_download(app, owner, attempts, reportText) {}
  ~CUpdateWndBase() = default;
  void ShowProgress();
  void OpenCheckInfo();

  CUpdateApp& m_app;
  IUpdateView& m_view;
  CUpdateDownload m_download;
  int m_shownPos = -1;
  int m_shownPercent = -1;
};

// The automatic window: an offer with update/cancel, or a forced update that starts at once.
class CAutoUpdateWnd : public CUpdateWndBase {
 public:
  CAutoUpdateWnd(CUpdateApp& app, IUpdateView& view);
  int DoModal();
  const CUpdateDownload& Download() const { return m_download; }

  void OnInit() override;
  void OnClick(const std::string& element) override;
  void OnTimer(int id) override;
  void OnSysClose() override {}  // ignored

 private:
  void StartDownload();
};

// The manual window: "no new version" or the offer with its version and release notes.
class CMainWnd : public CUpdateWndBase {
 public:
  CMainWnd(CUpdateApp& app, IUpdateView& view);
  int DoModal();
  const CUpdateDownload& Download() const { return m_download; }

  void OnInit() override;
  void OnClick(const std::string& element) override;
  void OnTimer(int id) override;
  void OnSysClose() override { Cancel(); }

 private:
  void Cancel();
};
