#include "installer/p2p/P2PDownloadFile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <algorithm>
#include <cstring>

#include "installer/common/Signature.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// A folder of this user that nobody else can write to.
bool IsPrivateFolderOf(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos) return false;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// The status text of the progress report: "downloading the file".
const std::u16string kDownloadingText = u"\u6b63\u5728\u4e0b\u8f7d\u6587\u4ef6";

}  // namespace

CP2PDownloadFile::CP2PDownloadFile() {
  memset(&m_config, 0, sizeof m_config);
  m_config.wSize = sizeof(P2P_CORE_CONFIG);
  m_pMsgHandler = std::make_unique<Helpers::GUI::MessageHandler>();
  m_pMsgHandler->RegisterMessageHandler(Helpers::GUI::kWmTimer, [this](UINT, WPARAM id, LPARAM) -> LRESULT {
    if (id == kTimerId) OnTimer();
    return 0;
  });
}

CP2PDownloadFile::~CP2PDownloadFile() {
  Release();
  m_pMsgHandler.reset();
}

int CP2PDownloadFile::Init(P2PDowladFileCallback* callback, const std::string& modulePath,
                           const std::string& cacheFolder, int appType, P2PLogFunc log) {
  std::lock_guard<std::recursive_mutex> l(m_lock);
  if (m_bInited) return 1;
  m_pLog = log;
  // Only a signed module of the private folder, loaded from the descriptor that was checked.
  void* module = nullptr;
  if (IsPrivateFolderOf(modulePath)) {
    platform::crypto::VerifiedFile checked;
    CSignature signature;
    if (signature.VerifyFile(modulePath, &checked)) module = checked.Load();
  }
  auto create = module ? reinterpret_cast<PFN_GetP2PDownloadWithAppTypeByNew>(
                             dlsym(module, kGetP2PDownloadWithAppTypeByNew))
                       : nullptr;
  auto destroy = module ? reinterpret_cast<PFN_DeleteP2PCore>(dlsym(module, kDeleteP2PCore)) : nullptr;
  IP2PDownloadCore* core = (create && destroy) ? create(appType) : nullptr;
  if (!core) {
    if (module) dlclose(module);
    if (m_pLog) m_pLog("[error]CP2PDownloadFile::Init Failed! ModPath: %s\r\n", modulePath.c_str());
    return 0;
  }
  m_hModule = module;
  m_pfnDelete = destroy;
  m_pCore = core;

  memset(&m_config, 0, sizeof m_config);
  m_config.wAppType = kAppType;
  m_config.wSize = sizeof(P2P_CORE_CONFIG);
  int ret = -1;
  // A folder that does not fit its field is refused, never cut.
  if (cacheFolder.size() < sizeof m_config.szCacheDir && cacheFolder.find('\0') == std::string::npos) {
    memcpy(m_config.szCacheDir, cacheFolder.data(), cacheFolder.size());
    ret = m_pCore->Init(&m_config);
  }
  if (ret != 0) {
    UnloadCore();
    Log("[error]CP2PDownloadFile CP2PDownload Init Failed! nRet = %d\r\n", ret);
    return 0;
  }
  m_pCallback = callback;
  m_bInited = true;
  return 1;
}

void CP2PDownloadFile::UnloadCore() {
  if (m_pCore && m_pfnDelete) m_pfnDelete(m_pCore);
  m_pCore = nullptr;
  m_pfnDelete = nullptr;
  if (m_hModule) dlclose(m_hModule);
  m_hModule = nullptr;
}

HRESULT CP2PDownloadFile::DownLoadFile(const std::string& url, const std::string& file, int param) {
  std::lock_guard<std::recursive_mutex> l(m_lock);
  if (!m_bInited || !m_pCore || !m_pMsgHandler) return E_FAIL;
  if (m_hEvent && !m_bFinished) return E_FAIL;
  m_strUrl = url;
  m_strFile = file;
  m_dwTotalSize = 0;
  m_nResult = 0;
  m_hEvent = std::make_shared<platform::Event>(true, false);
  m_bFinished = false;
  m_dwLastBytes = 0;
  m_lastProgress = Clock::now();
  m_lastTickMs = NowMs();
  if (m_pCore->StartTask(m_strUrl.c_str(), m_strFile.c_str(), param) >= 0) {
    if (m_nTimerId == 0 && m_pMsgHandler->SetTimer(kTimerId, kTimerMs)) m_nTimerId = kTimerId;
    return S_OK;
  }
  m_hEvent.reset();
  m_bFinished = true;
  return E_FAIL;
}

void CP2PDownloadFile::OnTimer() {
  DWORD newSize = 0;
  bool progress = false;
  DWORD percent = 0;
  DWORD bytes = 0;
  int end = 1;  // 1: the task goes on
  P2PDowladFileCallback* callback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_pCore || m_bFinished) return;
    m_lastTickMs = NowMs();
    P2P_TASK_STATUS status;
    memset(&status, 0, sizeof status);
    m_pCore->QueryTask(m_strUrl.c_str(), &status);
    if (status.dwError == 1) end = -1;
    if (m_dwTotalSize == 0 && status.dwTotalSize != 0) {
      m_dwTotalSize = status.dwTotalSize;
      newSize = m_dwTotalSize;
    }
    callback = m_pCallback;
    bytes = status.dwDownloaded;
    if (callback && m_dwTotalSize != 0) {
      percent = static_cast<DWORD>(std::min<uint64_t>(100, uint64_t{bytes} * 100 / m_dwTotalSize));
      progress = true;
    }
    if (end == 1 && m_dwTotalSize != 0 && bytes == m_dwTotalSize) end = 0;
    const Clock::time_point now = Clock::now();
    if (bytes != m_dwLastBytes) {
      m_dwLastBytes = bytes;
      m_lastProgress = now;
    } else if (end == 1 && now - m_lastProgress >= std::chrono::milliseconds(m_dwStallTimeoutMs.load())) {
      // A stalled task is given up; the caller fetches the file another way.
      Log("CP2PDownloadFile task stalled for %lld ms!\r\n",
          static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProgress).count()));
      m_pCore->StopTask(m_strUrl.c_str());
      end = -1;
    }
  }
  if (newSize && callback) callback->OnFileSize(newSize);
  if (progress) callback->OnP2PProgress(percent, bytes, kDownloadingText);
  if (end != 1) Finish(end);
}

void CP2PDownloadFile::Finish(int result) {
  P2PDowladFileCallback* callback = nullptr;
  std::string file;
  {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_bFinished) return;
    m_bFinished = true;
    m_nResult = result;
    if (m_nTimerId != 0 && m_pMsgHandler) m_pMsgHandler->KillTimer(m_nTimerId);
    m_nTimerId = 0;
    if (m_hEvent) m_hEvent->Set();
    if (m_pWaitLoop) {
      QEventLoop* loop = m_pWaitLoop;
      QMetaObject::invokeMethod(loop, [loop] { loop->quit(); }, Qt::QueuedConnection);
    }
    callback = m_pCallback;
    file = m_strFile;
  }
  if (callback) callback->OnComplete(result, file);
}

void CP2PDownloadFile::Wait() {
  std::shared_ptr<platform::Event> event;
  bool own = false;
  {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    event = m_hEvent;
    own = m_pMsgHandler && m_pMsgHandler->IsOwnThread() && m_pMsgHandler->HasEventLoop();
  }
  if (!event) return;
  if (own) {
    // The timer runs on this thread: serve its events until the task ends or the program quits.
    QEventLoop loop;
    {
      std::lock_guard<std::recursive_mutex> l(m_lock);
      m_pWaitLoop = &loop;
    }
    if (!event->IsSet()) loop.exec();
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_pWaitLoop = nullptr;
  } else {
    // The timer must keep ticking on its thread; when it falls silent the task is given up.
    while (event->Wait(250) != WAIT_OBJECT_0) {
      const int64_t silent = NowMs() - m_lastTickMs.load();
      if (silent > static_cast<int64_t>(m_dwStallTimeoutMs.load()) + 5000) {
        Log("CP2PDownloadFile::Wait no progress report for %lld ms, task given up!\r\n", static_cast<long long>(silent));
        {
          std::lock_guard<std::recursive_mutex> l(m_lock);
          if (m_pCore && !m_bFinished) m_pCore->StopTask(m_strUrl.c_str());
        }
        Finish(-1);
        break;
      }
    }
  }
  const int result = Result();
  if (result != 0 && event->IsSet()) Log("CP2PDownloadFile DownLoadFile failed with %d!", result);
}

void CP2PDownloadFile::Stop() {
  {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_hEvent || m_bFinished) return;
    if (m_pCore) m_pCore->StopTask(m_strUrl.c_str());
  }
  Finish(-2);
}

void CP2PDownloadFile::Release() {
  Stop();
  std::lock_guard<std::recursive_mutex> l(m_lock);
  if (m_bInited) {
    if (m_pCore) m_pCore->Uninit();
    UnloadCore();
    m_bInited = false;
  }
  if (m_nTimerId != 0 && m_pMsgHandler) m_pMsgHandler->KillTimer(m_nTimerId);
  m_nTimerId = 0;
  m_hEvent.reset();
  m_pMsgHandler.reset();
}

int CP2PDownloadFile::Result() const {
  std::lock_guard<std::recursive_mutex> l(m_lock);
  return m_nResult;
}

DWORD CP2PDownloadFile::TotalSize() const {
  std::lock_guard<std::recursive_mutex> l(m_lock);
  return m_dwTotalSize;
}
