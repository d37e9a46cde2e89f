#include "app/core/AppModule.h"

#include <cstring>
#include <filesystem>

#include "app/core/AppSettings.h"
#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "platform/win/debug.h"
#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

IOrvLiveAdmin* g_pOrvLiveAdmin = nullptr;
HARDWAREINFO g_HardwareInfo{};
std::atomic<int> g_nFirstStart{1};
std::atomic<int> g_bWin8{0};

namespace {

constexpr const char* kRunName = "CAppModule::Run";
constexpr const char* kUpdaterName = "OrvLiveUp.exe";
constexpr DWORD kUpdatePollMs = 100;
constexpr DWORD kKillWaitMs = 5000;

std::atomic<LIVE_STATUS_INFO*> g_pLiveStatus{nullptr};

// Nobody waits for these programs: each is reaped when it ends.
BOOL StartApp(const char* logName, const std::string& name, const std::vector<std::string>& args) {
  std::string error;
  const pid_t pid = platform::StartDetachedProcess(
      platform::GetProgramFolder() + name, args,
      [logName, name](int code) { ORV_LOG(LOG_TRACE, "%s, %s ended, exit status %d", logName, name.c_str(), code); },
      &error);
  if (pid <= 0) {
    ORV_LOG(LOG_WARNING, "%s, %s", logName, error.c_str());
    return FALSE;
  }
  return TRUE;
}

// The live-status block, created or opened, zero-filled, no broadcast to announce.
class CLiveStatusBlock {
 public:
  LIVE_STATUS_INFO* Create() {
    m_pMem.reset(new (std::nothrow) CSharedMemory(kLiveStatusBlockName, sizeof(LIVE_STATUS_INFO)));
    if (!m_pMem) {
      platform::OutputDebugString("Create shared memory object (TEB Status Info) failed.\n");
      return nullptr;
    }
    auto* view = static_cast<LIVE_STATUS_INFO*>(m_pMem->Create());
    if (!view) {
      platform::OutputDebugString("Create shared memory(TEB Status Info) failed.\n");
      m_pMem.reset();
      return nullptr;
    }
    std::memset(view, 0, sizeof *view);
    view->nStatus = kLiveStatusNone;
    return view;
  }
  void Close() { m_pMem.reset(); }

 private:
  std::unique_ptr<CSharedMemory> m_pMem;
};

CLiveStatusBlock g_LiveStatusBlock;

}  // namespace

LIVE_STATUS_INFO* GetLiveStatusView() { return g_pLiveStatus.load(); }

void EnableChatOverlay(int bEnable) {
  if (g_pOrvLiveAdmin) g_pOrvLiveAdmin->EnableChat(bEnable);
}

void FormatHardwareInfo(HARDWAREINFO info, CKrStringW& out) {
  // The engine's text may fill its field without a terminator.
  std::u16string cpu(info.szCPUName, platform::WStrLen(info.szCPUName, std::size(info.szCPUName)));
  out.Format(u"CPU[Name:%s,ClockSpeed:%d Processor:%d,%d],MEMORY[totalSize:%d],OS[bit:%d,verion:%d],SCREEN[%dx%d]",
             cpu.c_str(), static_cast<int>(info.dwMaxClockSpeed), static_cast<int>(info.dwNumberOfCores),
             static_cast<int>(info.dwNumberOfLogicalProcessors), static_cast<int>(info.dwMemorySize),
             static_cast<int>(info.dwAddressWidth), static_cast<int>(info.dwOSVersion),
             static_cast<int>(info.dwScreenWidth), static_cast<int>(info.dwScreenHeight));
}

namespace {

// The first updater started from the folder (empty: ours). An updater of another copy of the
// program is not ours to end or to wait for.
pid_t FindUpdater(const std::string& folder) {
  std::error_code ec;
  std::string want = folder.empty() ? platform::GetProgramFolder()
                                    : std::filesystem::weakly_canonical(folder, ec).string();
  if (want.empty()) return 0;
  if (want.back() != '/') want += '/';
  for (pid_t pid : platform::FindProcessesByName(kUpdaterName)) {
    const std::string exe = platform::ProcessExecutablePath(pid);
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos && exe.compare(0, slash + 1, want) == 0 && slash + 1 == want.size()) return pid;
  }
  return 0;
}

}  // namespace

BOOL GetUpdateAppExist(const std::string& folder) { return FindUpdater(folder) != 0 ? TRUE : FALSE; }

void KillUpdateAppProcess(const std::string& folder) {
  const pid_t pid = FindUpdater(folder);
  if (pid == 0) return;
  if (platform::TerminateProcess(pid)) platform::WaitForProcessExit(pid, kKillWaitMs);
}

BOOL StartUpdateApp(BOOL bManual) {
  std::vector<std::string> args;
  if (bManual) args.push_back("-manual");
  return StartApp("CMainWnd::StartUpdateApp", "OrvLiveUp", args);
}

BOOL StartLiveCheckApp() { return StartApp("CMainWnd::StartLiveCheckApp", "OrvLiveCheck", {}); }

void CheckUpdateFinish(const UpdateWaitOps* ops) {
  static const char* kName = "CheckUpdateFinish";
  auto sleep = [&](DWORD ms) { ops && ops->sleep ? ops->sleep(ms) : platform::Sleep(ms); };
  auto updaterExists = [&] { return ops && ops->updaterExists ? ops->updaterExists() : GetUpdateAppExist(); };
  auto closeRequested = [&] { return ops && ops->closeRequested ? ops->closeRequested() : CloseSignalPending(); };

  CSharedMemory block(kUpdateCtrlBlockName, sizeof(UPDATE_CTRL_INFO), TRUE, TRUE);
  auto* info = static_cast<UPDATE_CTRL_INFO*>(block.Create());
  if (!info) return;
  // Written by the updater without the lock.
  std::atomic_ref<int32_t> finished(info->bUpdateFinish);
  for (;;) {
    sleep(kUpdatePollMs);
    if (finished.load() != 0) {
      ORV_LOG(LOG_TRACE, "%s, UpdateFinish.", kName);
      break;
    }
    if (!updaterExists()) {
      ORV_LOG(LOG_TRACE, "%s, Update App not exist.", kName);
      break;
    }
    if (closeRequested()) {
      ORV_LOG(LOG_TRACE, "%s, close requested.", kName);
      break;
    }
  }
  block.Close();
}

// ---- CAppModule ----

CAppModule::CAppModule(IAppShell& shell, IAppEngine& engine) : m_shell(shell), m_engine(engine) {}

CAppModule::~CAppModule() {
  StopBackgroundThreads();
  g_pLiveStatus = nullptr;
  g_LiveStatusBlock.Close();
}

void CAppModule::StopBackgroundThreads() {
  if (m_threads.empty()) return;
  for (auto& t : m_threads) t->Stop();
  for (auto& t : m_threads) t->Join();
  m_threads.clear();
  ORV_LOG(LOG_TRACE, "%s: background threads stopped.", kRunName);
}

int CAppModule::Run(int /*nShowCmd*/) {
  platform::NamedInstanceLock instance;
  bool exists = false;
  if (!instance.Acquire(kInstanceName, &exists)) {
    if (exists) return 1;
    ORV_LOG(LOG_ERROR, "%s: single-instance lock not available.", kRunName);
  }
  // Only the instance that runs may reset the live status: a second start must not wipe the
  // stop address of a broadcast that runs.
  g_pLiveStatus = g_LiveStatusBlock.Create();

  KillUpdateAppProcess();
  StartUpdateApp(FALSE);
  ORV_LOG(LOG_TRACE, "%s: start check update!", kRunName);
  CheckUpdateFinish();
  ORV_LOG(LOG_TRACE, "%s: end check update!", kRunName);

  if (m_initCrashReport) m_initCrashReport();

  g_pOrvLiveAdmin = m_engine.GetOrvLiveAdmin();
  if (!g_pOrvLiveAdmin) {
    ORV_LOG(LOG_ERROR, "%s: COrvLiveInterface::init() failed!", kRunName);
    return 1;
  }

  if (m_networkTask) m_threads.push_back(std::make_unique<CAppThread>("QueryNetworkThreadProc", m_networkTask));
  int firstStart = 1;
  ReadFirstStartApp(&firstStart);
  g_nFirstStart = firstStart;
  if (firstStart == 0 && m_tipsTask)
    m_threads.push_back(std::make_unique<CAppThread>("QueryTipsThreadProc", m_tipsTask));

  ORV_LOG(LOG_TRACE, "%s: Run GethardwareInfo.", kRunName);
  std::memset(&g_HardwareInfo, 0, sizeof g_HardwareInfo);
  int ret = g_pOrvLiveAdmin->GetHardwareInfo(&g_HardwareInfo);
  CKrStringW hardware;
  FormatHardwareInfo(g_HardwareInfo, hardware);
  ORV_LOG(LOG_TRACE, "%s:Hardware info %s.", kRunName, hardware.ToUtf8().c_str());
  if (g_HardwareInfo.dwOSVersion == OSVERSION_WIN8 || g_HardwareInfo.dwOSVersion == OSVERSION_WIN81) g_bWin8 = 1;
  ORV_LOG(LOG_TRACE, "%s: Run GetHardwareInfo, nRet=%d.", kRunName, ret);

  m_shell.RunMainWindow();

  ORV_LOG(LOG_TRACE, "%s: process end!", kRunName);
  // The threads use the engine: they end before it goes.
  StopBackgroundThreads();
  EnableChatOverlay(0);
  m_engine.FreeOrvLiveAdmin();
  g_pOrvLiveAdmin = nullptr;
  ORV_LOG(LOG_TRACE, "%s: FreeOrvLiveAdmin.", kRunName);
  return 0;
}
