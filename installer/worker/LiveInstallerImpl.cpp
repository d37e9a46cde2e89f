#include "installer/worker/LiveInstallerImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "installer/common/InstallFiles.h"
#include "installer/common/InstallLog.h"
#include "installer/common/Signature.h"
#include "installer/p2p/P2PModule.h"
#include "installer/program/JexInstallerModule.h"
#include "platform/crypto/signature.h"
#include "platform/net/http/http.h"
#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

namespace jex {

namespace {

constexpr size_t kMaxUrlLength = 259;
constexpr size_t kPathBufferSize = 260;
constexpr size_t kMaxStateText = 1000;

std::atomic<int> g_nextWindow{0x1000};

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = strlen(prefix);
  return s.size() >= n && platform::IEquals(s.substr(0, n), prefix);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// " /S /owner X" as an argument vector after argv[0].
std::vector<std::string> SplitParams(const std::string& params) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < params.size()) {
    while (i < params.size() && (params[i] == ' ' || params[i] == '\t')) ++i;
    size_t j = i;
    while (j < params.size() && params[j] != ' ' && params[j] != '\t') ++j;
    if (j > i) out.push_back(params.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

bool IsDownloadUrl(const std::string& url) {
  if (url.size() > kMaxUrlLength) return false;
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  const char* rest = nullptr;
  if (StartsWithNoCase(url, "http://")) rest = url.c_str() + 7;
  else if (StartsWithNoCase(url, "https://")) rest = url.c_str() + 8;
  return rest && *rest && *rest != '/';
}

InstallerUrls LoadInstallerUrls(const std::string& servicesIni) {
  InstallerUrls u;
  u.settingsUrl = platform::ProfileString(servicesIni, "Installer", "SettingsUrl");
  u.setupUrl = platform::ProfileString(servicesIni, "Installer", "SetupUrl");
  if (!IsDownloadUrl(u.settingsUrl)) u.settingsUrl = kDefaultSettingsUrl;
  if (!IsDownloadUrl(u.setupUrl)) u.setupUrl = kDefaultSetupUrl;
  return u;
}

std::string ChooseSetupUrl(const std::string& settingsFile, const std::string& product, const std::string& defaultUrl) {
  for (const std::string& section : {product, std::string("DefaultInstallParam")}) {
    const std::string url = platform::ProfileString(settingsFile, section, "url");
    if (url.empty()) continue;
    if (IsDownloadUrl(url)) return url;
    InstallLog("Setup url of [%s] refused: not http/https!", section.c_str());
  }
  return defaultUrl;
}

int DownloadFile(const std::string& url, const std::string& file, DWORD bufferSize, IBindStatusCallback* sink,
                 uint64_t maxBytes, const std::atomic<bool>* abort) {
  (void)bufferSize;  // a second attempt goes to the same private path
  InstallLog("DownlaodFile: szUrl(\"%s\"), szFileName(\"%s\")", url.c_str(), file.c_str());
  if (url.empty()) {
    InstallLog("DownlaodFile INVALID_URL");
    return -1;
  }
  if (file.empty()) {
    InstallLog("DownlaodFile INVALID_FILENAME");
    return -2;
  }
  unlink(file.c_str());
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    InstallLog("DownlaodFile FILE_ALLREADY_EXIST");
    return -5;
  }
  platform::http::DownloadOptions o;
  o.maxBytes = maxBytes;
  o.abortFlag = abort;
  int lastPercent = -1;
  if (sink) {
    sink->OnStartBinding();
    // One progress call per percent: the sink posts each one to the main thread.
    o.progressOfTotal = [sink, &lastPercent](uint64_t written, int64_t total) {
      if (total <= 0) return true;
      const int percent = static_cast<int>(written * 100 / static_cast<uint64_t>(total));
      if (percent == lastPercent) return true;
      lastPercent = percent;
      const ULONG max = static_cast<ULONG>(std::min<uint64_t>(static_cast<uint64_t>(total), UINT32_MAX));
      const ULONG done = static_cast<ULONG>(std::min<uint64_t>(written, max));
      return sink->OnProgress(done, max, 5, "") != E_ABORT;
    };
  }
  const platform::http::DownloadResult r = platform::http::DownloadToFile(url, fd, o);
  close(fd);
  if (sink) sink->OnStopBinding(r.ok() ? S_OK : (r.status == platform::http::Status::Aborted ? E_ABORT : E_FAIL),
                                r.error.c_str());
  if (!r.ok()) {
    unlink(file.c_str());
    InstallLog("DownlaodFile DOWNLOAD_FILE_FAILED");
    return -4;
  }
  if (FileExists(file)) {
    InstallLog("DownlaodFile S_OK");
    return 1;
  }
  InstallLog("DownlaodFile FILE_NOT_EXIST");
  return -6;
}

CLiveInstallerImpl::CLiveInstallerImpl(MainThreadPoster post, InstallerUrls urls)
    : m_post(std::move(post)), m_urls(std::move(urls)), m_shared(std::make_shared<Shared>()),
      m_p2p(std::make_unique<CP2PDownloadFile>()) {}

CLiveInstallerImpl::~CLiveInstallerImpl() { UnInit(); }

int CLiveInstallerImpl::DownloadSetup(const std::u16string& product, const std::u16string& setupParams, int,
                                      VARENUM callbackType, IDispatch* callback) {
  InstallLog("DownloadSetup");
  StopWorker();
  if (!m_p2p) m_p2p = std::make_unique<CP2PDownloadFile>();
  m_shared->callback.Release();
  m_shared = std::make_shared<Shared>();
  m_hWnd = 0;
  if (callbackType == VT_DISPATCH && callback) {
    m_shared->callback = callback;
    m_hWnd = g_nextWindow.fetch_add(2);
  }
  m_abort = false;
  m_abortEvent.Reset();
  m_leftSetup = 0;
  m_workerDone.Reset();
  NotifyState(0, u"");
  try {
    m_thread = std::thread(&CLiveInstallerImpl::DownloadSetupProc, this, product, setupParams);
  } catch (const std::system_error&) {
    NotifyState(-1, u"");
    InstallLog("[%d]_beginthreadex faild", m_hWnd.load());
  }
  return 0;
}

int CLiveInstallerImpl::NotifyState(LONG nState, const char16_t* lpszResult) {
  const int hwnd = m_hWnd.load();
  InstallLog("[%d]NotifyState: nState(%d), lpszResult(\"%s\")", hwnd, nState,
             lpszResult ? platform::Utf16ToUtf8(lpszResult).c_str() : "");
  if (!lpszResult || hwnd == 0 || !m_post) return 0;
  std::u16string text(lpszResult);
  if (text.size() > kMaxStateText) text.resize(kMaxStateText);
  std::shared_ptr<Shared> shared = m_shared;
  m_post([shared, nState, text] {
    if (shared->callback) InvokeDownloadCallBack(shared->callback.Get(), nState, text);
  });
  return 1;
}

void CLiveInstallerImpl::Abort() {
  m_abort = true;
  m_abortEvent.Set();
  if (m_p2p) m_p2p->Stop();
}

void CLiveInstallerImpl::StopWorker() {
  if (!m_thread.joinable()) return;
  const int hwnd = m_hWnd.load();
  if (!m_workerDone.IsSet()) InstallLog("[%d]CInstallHelper::UnInit DL thread is running!", hwnd);
  Abort();
  // Every step of the worker sees the abort within a fraction of a second.
  if (m_workerDone.Wait(3000) != WAIT_OBJECT_0) InstallLog("[%d]Failed to wait for the end of the DL thread!", hwnd);
  m_thread.join();
}

void CLiveInstallerImpl::UnInit() {
  StopWorker();
  if (m_p2p) {
    m_p2p->Release();
    m_p2p.reset();
  }
  const int hwnd = m_hWnd.exchange(0);
  if (hwnd) InstallLog("[%d]CInstallHelper::UnInit DestroyWindow", hwnd);
  m_shared->callback.Release();
}

HRESULT CLiveInstallerImpl::OnStartBinding() {
  InstallLog("[%d]OnStartBinding: m_state = DL_PROGRESS", m_hWnd.load());
  return E_NOTIMPL;
}

HRESULT CLiveInstallerImpl::OnProgress(ULONG ulProgress, ULONG ulProgressMax, ULONG ulStatusCode,
                                       const char* szStatusText) {
  const int hwnd = m_hWnd.load();
  InstallLog("[%d]OnProgress ulProgress(%d), ulProgressMax(%d), ulStatusCode(%d), szStatusText(\"%s\")", hwnd,
             static_cast<int>(ulProgress), static_cast<int>(ulProgressMax), static_cast<int>(ulStatusCode),
             szStatusText ? szStatusText : "");
  if (m_abortEvent.IsSet()) {
    InstallLog("[%d]CInstallHelper::OnProgress :: IsUserAbort = true!", hwnd);
    return E_ABORT;
  }
  if (ulProgressMax != 0) {
    const uint64_t percent = uint64_t{ulProgress} * 100 / ulProgressMax;
    NotifyState(1, platform::Utf8ToUtf16(std::to_string(percent)).c_str());
  }
  return 0;
}

HRESULT CLiveInstallerImpl::OnStopBinding(HRESULT hresult, const char* szError) {
  InstallLog("[%d]OnStopBinding: hresult(0x%8x), szError(\"%s\")", m_hWnd.load(), static_cast<unsigned>(hresult),
             szError ? szError : "");
  return E_NOTIMPL;
}

void CLiveInstallerImpl::OnFileSize(DWORD) {}

void CLiveInstallerImpl::OnP2PProgress(DWORD dwProgress, DWORD dwFileBytes, const std::u16string& statusText) {
  InstallLog("[%d]OnP2PProgress dwProgress(%d), dwFileBytes(%d), szStatusText(\"%s\")", m_hWnd.load(),
             static_cast<int>(dwProgress), static_cast<int>(dwFileBytes), platform::Utf16ToUtf8(statusText).c_str());
  NotifyState(1, platform::Utf8ToUtf16(std::to_string(dwProgress)).c_str());
}

void CLiveInstallerImpl::OnComplete(int, const std::string&) {}

bool CLiveInstallerImpl::P2PDownload(const std::string& product, const std::string& url,
                                     const std::string& setupPath, const std::string& cacheFolder) {
  const std::string p2pFolder = cacheFolder + "P2P/";
  const std::string p2pCache = cacheFolder + "P2PCache/";
  if (!platform::EnsurePrivateDir(p2pCache)) {
    InstallLog("p2pDownload cache folder %s cannot be used!", p2pCache.c_str());
    return false;
  }
  if (!m_p2p || m_p2p->Init(this, p2pFolder + kP2PModuleName, p2pCache, kP2PAppType, &InstallLog) != 1) {
    InstallLog("p2pDownload Init failed & Clear P2P Module!");
    DeleteFilesByExtension(p2pFolder, "*");
    return false;
  }
  InstallLog("P2P DownlaodFile: szUrl(\"%s\"), szFileName(\"%s\")", url.c_str(), setupPath.c_str());
  if (m_abort) return false;
  if (m_p2p->DownLoadFile(url, setupPath, kP2PTaskParam) != S_OK) return false;
  // An abort that came just before the task started: Abort's Stop found nothing to stop.
  if (m_abort) m_p2p->Stop();
  m_p2p->Wait();
  if (m_abort || !FileExists(setupPath)) return false;
  // The signature travels beside the file.
  DownloadFile(url + ".sig", setupPath + ".sig", 0, nullptr, platform::crypto::kMaxSignatureSize, &m_abort);
  platform::crypto::VerifiedFile verified;  // one read of the file for both checks
  if (!CSignature().VerifyFile(setupPath, &verified)) return false;
  SaveP2PConfig(p2pFolder, product, url);
  return true;
}

int CLiveInstallerImpl::LaunchSetup(const std::string& path, const std::u16string& params) {
  platform::crypto::VerifiedFile verified;
  CSignature signature;
  if (!signature.VerifyFile(path, &verified)) {
    InstallLog("Illegal Setup File![%s]", path.c_str());
    return 0;
  }
  std::vector<std::string> args = {path};
  for (std::string& a : SplitParams(platform::Utf16ToUtf8(params))) args.push_back(std::move(a));
  // Downloads are made 0600: the checked file itself becomes executable for this user.
  int error = 0;
  const pid_t pid = fchmod(verified.fd(), 0700) == 0 ? verified.Spawn(args, &error) : -1;
  if (pid < 0) {
    if (!error) error = errno;
    InstallLog("Launch Setup failed!{%d}", error);
    return 0;
  }
  verified.Close();
  InstallLog("Launch Setup successed!");
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return 0;
    if (m_abortEvent.Wait(100) == WAIT_OBJECT_0) {
      InstallLog("User Cancle the Web Page!");
      m_leftSetup = pid;
      return 0;
    }
  }
  // Exit codes as the setup gave them (modulo 256); a signal counts as 128 + its number.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 0) {
    InstallLog("Setup successed!");
    return 1;
  }
  InstallLog("Setup exit with %d!", code);
  return 0;
}

void CLiveInstallerImpl::DownloadSetupProc(std::u16string productW, std::u16string params) {
  const int hwnd = m_hWnd.load();
  InstallLog("[%d]DownloadSetupProc entry", hwnd);
  const std::string product = platform::Utf16ToUtf8(productW);
  std::string settingsPath, setupPath;
  std::string cache;
  char buffer[kPathBufferSize];

  [&] {
    if (!GetInstallCacheFolder(&cache) || cache.empty()) {
      NotifyState(-3, u"0");
      return;
    }
    // Leftovers of an earlier run: setups, their signatures, partial downloads. A cache folder
    // that cannot be cleaned safely (a link or another user's folder in its place) ends the run.
    if (!platform::EnsurePrivateDir(cache) || !DeleteFilesByExtension(cache, "exe") ||
        !DeleteFilesByExtension(cache, "tdl") || !DeleteFilesByExtension(cache, "sig")) {
      InstallLog("[%d]Cache folder %s cannot be used!", hwnd, cache.c_str());
      NotifyState(-3, u"0");
      return;
    }
    NotifyState(1, u"0");
    // The product names the setup file: plain names only.
    if (!IsValidProductName(productW)) {
      InstallLog("[%d]Illegal product name!", hwnd);
      NotifyState(-3, u"0");
      return;
    }

    // The settings file.
    if (MakeRandomFileName(buffer, sizeof buffer, cache, "mivlive_download_url", "ini")) settingsPath = buffer;
    if (settingsPath.empty() ||
        DownloadFile(m_urls.settingsUrl, settingsPath, 0, nullptr, kMaxSettingsSize, &m_abort) != 1) {
      InstallLog("Downlaod ConfigFile failed!");
      NotifyState(-3, u"0");
      return;
    }
    const std::string url = ChooseSetupUrl(settingsPath, product, m_urls.setupUrl);
    const BOOL p2pUsable = UpdataP2PModule(settingsPath, product, cache);
    unlink(settingsPath.c_str());
    settingsPath.clear();

    if (MakeRandomFileName(buffer, sizeof buffer, cache, product + "Setup", "exe")) setupPath = buffer;
    if (setupPath.empty()) {
      NotifyState(-3, u"0");
      return;
    }
    bool done = false;
    if (p2pUsable) {
      InstallLog("Downlaod packege with P2P!");
      done = P2PDownload(product, url, setupPath, cache);
    }
    if (!done) {
      if (m_abortEvent.IsSet()) {
        InstallLog("P2P Download User Abort!");
        NotifyState(-3, u"0");
        return;
      }
      InstallLog("Downlaod packege with Http!");
      int got = DownloadFile(url, setupPath, 0, this, kMaxSetupSize, &m_abort);
      if (got != 1 && !m_abortEvent.IsSet()) got = DownloadFile(url, setupPath, kPathBufferSize, this, kMaxSetupSize, &m_abort);
      if (got != 1) {
        NotifyState(-3, u"0");
        return;
      }
      // The signature travels beside the file; without it the check below refuses the setup.
      DownloadFile(url + ".sig", setupPath + ".sig", 0, nullptr, platform::crypto::kMaxSignatureSize, &m_abort);
    }
    NotifyState(2, u"");
    if (LaunchSetup(setupPath, params) == 1) NotifyState(3, u"");
    else NotifyState(-2, platform::Utf8ToUtf16(url).c_str());
  }();

  // The end of every pass: nothing of it stays in the cache folder.
  if (!settingsPath.empty()) unlink(settingsPath.c_str());
  if (!setupPath.empty()) {
    if (PathExists(setupPath) && !DeleteFileWithRetry(setupPath, kDeleteRetryMs))
      InstallLog("DeleteFile failed!{%d}", errno);
    unlink((setupPath + ".sig").c_str());
  }
  if (hwnd && m_post) {
    std::shared_ptr<Shared> shared = m_shared;
    m_post([shared, hwnd] {
      InstallLog("[%d]MainWndProc WM_RELEASECALLBACK", hwnd);
      shared->callback.Release();
    });
  }
  InstallLog("[%d]DownloadSetupProc end", hwnd);
  m_workerDone.Set();
}

}  // namespace jex
