// The P2P download driver: loads the signed libSwarmapi.so from the private P2P folder, runs one
// download task of its core and reports its progress. Made on the main thread, whose Qt event
// loop runs its one-second timer; the worker thread initialises it, starts the task and waits.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "installer/p2p/MessageHandler.h"
#include "outside/swarm/Swarmapi.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

class QEventLoop;

// What the driver reports; called on the driver's thread (OnComplete also on a waiting thread
// that gave the task up).
class P2PDowladFileCallback {
 public:
  virtual void OnFileSize(DWORD dwTotalSize) = 0;
  // percentage 0..100, bytes downloaded, status text
  virtual void OnP2PProgress(DWORD dwProgress, DWORD dwFileBytes, const std::u16string& statusText) = 0;
  // 0 done, -1 failed, -2 stopped
  virtual void OnComplete(int nResult, const std::string& file) = 0;

 protected:
  ~P2PDowladFileCallback() = default;
};

// printf-style log function (the install log).
using P2PLogFunc = void (*)(const char* format, ...);

class CP2PDownloadFile {
 public:
  static constexpr uintptr_t kTimerId = 256;
  static constexpr UINT kTimerMs = 1000;
  static constexpr WORD kAppType = 5;
  // No byte for this long ends a task as failed.
  static constexpr DWORD kDefaultStallTimeoutMs = 30000;

  CP2PDownloadFile();
  ~CP2PDownloadFile();
  CP2PDownloadFile(const CP2PDownloadFile&) = delete;
  CP2PDownloadFile& operator=(const CP2PDownloadFile&) = delete;

  // Loads the module (it must lie in a folder of this user that others cannot write, and carry
  // the maker's signature; it is loaded from the file that was checked) and starts its core
  // with the cache folder (at most 259 bytes). 1 initialised (also when it was already), 0 not.
  int Init(P2PDowladFileCallback* callback, const std::string& modulePath, const std::string& cacheFolder,
           int appType, P2PLogFunc log);
  // Starts a task: S_OK when it started, E_FAIL otherwise (also while a task runs).
  HRESULT DownLoadFile(const std::string& url, const std::string& file, int param);
  // Returns when the task has ended (at once when none was started). On the driver's thread it
  // runs the event loop meanwhile; a quit of the application ends it early. On another thread
  // it gives the task up when the driver's timer stops ticking.
  void Wait();
  // Ends a running task with -2.
  void Stop();
  // Unloads everything (a running task is stopped first).
  void Release();

  int Result() const;
  DWORD TotalSize() const;
  void SetStallTimeout(DWORD ms) { m_dwStallTimeoutMs = ms; }

 private:
  void OnTimer();
  // Ends the task with result, once.
  void Finish(int result);
  template <typename... Args>
  void Log(const char* format, Args... args) {
    if (m_pLog) m_pLog(format, args...);
  }
  void UnloadCore();

  P2PDowladFileCallback* m_pCallback = nullptr;
  std::unique_ptr<Helpers::GUI::MessageHandler> m_pMsgHandler;
  bool m_bInited = false;
  P2P_CORE_CONFIG m_config;
  IP2PDownloadCore* m_pCore = nullptr;
  uintptr_t m_nTimerId = 0;
  std::shared_ptr<platform::Event> m_hEvent;
  int m_nResult = 0;
  std::string m_strUrl;
  std::string m_strFile;
  DWORD m_dwTotalSize = 0;
  P2PLogFunc m_pLog = nullptr;

  void* m_hModule = nullptr;
  PFN_DeleteP2PCore m_pfnDelete = nullptr;
  mutable std::recursive_mutex m_lock;
  bool m_bFinished = true;
  QEventLoop* m_pWaitLoop = nullptr;
  std::atomic<DWORD> m_dwStallTimeoutMs{kDefaultStallTimeoutMs};
  DWORD m_dwLastBytes = 0;
  std::chrono::steady_clock::time_point m_lastProgress;
  std::atomic<int64_t> m_lastTickMs{0};
};
