// CLiveInstallerImpl: the download-and-install engine. A worker thread fetches the settings
// file, downloads the player's setup by P2P or HTTP, checks its signature, runs it and cleans
// up; every step is a state that reaches the caller's IDispatch on the main thread.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "installer/p2p/P2PDownloadFile.h"
#include "installer/program/InstallWorker.h"
#include "platform/win/sync.h"

namespace jex {

// Where the settings file and the default setup come from.
struct InstallerUrls {
  std::string settingsUrl;
  std::string setupUrl;
};
inline constexpr const char* kDefaultSettingsUrl =
    "http://dl.teb.example/client_web/mivlive_download/mivlive_download_url.ini";
inline constexpr const char* kDefaultSetupUrl = "http://dl.teb.example/mivtv/mivlivesetup.exe";
// [Installer] SettingsUrl and SetupUrl of a Services.ini; the defaults above for what it lacks
// or gives as anything but http/https.
InstallerUrls LoadInstallerUrls(const std::string& servicesIni);

// True for an http:// or https:// address of at most 259 characters without control characters.
bool IsDownloadUrl(const std::string& url);

// The setup URL of the settings file: [product] url, else [DefaultInstallParam] url, else
// defaultUrl. Only http/https addresses count; the file is not signed.
std::string ChooseSetupUrl(const std::string& settingsFile, const std::string& product, const std::string& defaultUrl);

// The progress sink of an HTTP download (the part of a bind-status callback the download uses).
class IBindStatusCallback {
 public:
  virtual HRESULT OnStartBinding() = 0;
  // ulStatusCode 5 = downloading data.
  virtual HRESULT OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, const char* szStatusText) = 0;
  virtual HRESULT OnStopBinding(HRESULT hresult, const char* szError) = 0;

 protected:
  ~IBindStatusCallback() = default;
};

// Largest setup and settings file taken.
inline constexpr uint64_t kMaxSetupSize = 1ull << 30;
inline constexpr uint64_t kMaxSettingsSize = 1ull << 20;

// Downloads url into file (replaced; created new, mode 0600, no link followed). bufferSize
// non-zero is the second attempt, to the same path. maxBytes caps the file. A sink sees the
// progress and can end the download with E_ABORT; abort ends it too.
// 1 done; -1 no URL; -2 no file name; -4 download failed; -5 the file could not be replaced;
// -6 no file afterwards.
int DownloadFile(const std::string& url, const std::string& file, DWORD bufferSize, IBindStatusCallback* sink,
                 uint64_t maxBytes = kMaxSetupSize, const std::atomic<bool>* abort = nullptr);

class CLiveInstallerImpl : public IInstallWorker, public IBindStatusCallback, public P2PDowladFileCallback {
 public:
  static constexpr DWORD kDeleteRetryMs = 2000;
  static constexpr int kP2PTaskParam = 10;
  static constexpr WORD kP2PAppType = 5;

  // Made on the main thread: post runs calls there, and the P2P driver's timer lives there.
  CLiveInstallerImpl(MainThreadPoster post, InstallerUrls urls);
  ~CLiveInstallerImpl() override;
  CLiveInstallerImpl(const CLiveInstallerImpl&) = delete;
  CLiveInstallerImpl& operator=(const CLiveInstallerImpl&) = delete;

  int DownloadSetup(const std::u16string& product, const std::u16string& setupParams, int wait,
                    VARENUM callbackType, IDispatch* callback) override;
  void UnInit() override;
  // Sets the abort event and stops a P2P task: the worker ends with -3 while downloading and
  // -2 while the setup runs (the setup is left running).
  void Abort();
  // 1 when the state was posted to the main thread.
  int NotifyState(LONG nState, const char16_t* lpszResult);

  // IBindStatusCallback
  HRESULT OnStartBinding() override;
  HRESULT OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode, const char* szStatusText) override;
  HRESULT OnStopBinding(HRESULT hresult, const char* szError) override;

  // P2PDowladFileCallback
  void OnFileSize(DWORD dwTotalSize) override;
  void OnP2PProgress(DWORD dwProgress, DWORD dwFileBytes, const std::u16string& statusText) override;
  void OnComplete(int nResult, const std::string& file) override;

  // The process of a setup left running by an abort (0 when none).
  pid_t LeftSetup() const { return m_leftSetup.load(); }

 private:
  // The caller's callback, touched on the main thread only; outlives the engine while posted
  // calls still hold it.
  struct Shared {
    ComPtr<IDispatch> callback;
  };

  void DownloadSetupProc(std::u16string product, std::u16string params);
  // True when the P2P download produced a signed setup at setupPath.
  bool P2PDownload(const std::string& product, const std::string& url, const std::string& setupPath,
                   const std::string& cacheFolder);
  // 1 when the setup ran and ended with exit code 0.
  int LaunchSetup(const std::string& path, const std::u16string& params);
  void StopWorker();

  MainThreadPoster m_post;
  InstallerUrls m_urls;
  std::shared_ptr<Shared> m_shared;
  // The "window": non-zero while states are delivered to a callback.
  std::atomic<int> m_hWnd{0};
  platform::Event m_abortEvent{true, false};
  platform::Event m_workerDone{true, false};
  std::atomic<bool> m_abort{false};
  std::thread m_thread;
  std::unique_ptr<CP2PDownloadFile> m_p2p;
  std::atomic<pid_t> m_leftSetup{0};
};

}  // namespace jex
