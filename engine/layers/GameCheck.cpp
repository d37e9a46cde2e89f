// The game layer's check thread: finds the game's process and main window, starts the capture,
// follows a launcher to its game, restarts the capture on a new frame format and stops it when
// the game exits.
#include <chrono>
#include <thread>
#include <vector>

#include "base/log/AppLog.h"
#include "engine/GameTable.h"
#include "engine/layers/GameManager.h"
#include "engine/layers/GameRules.h"
#include "hook/Glint32.h"
#include "outside/tamkey/Tamkey.h"
#include "platform/win/debug.h"
#include "platform/win/process.h"
#include "platform/win/text.h"
#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;

// Between two attempts of the window search, and how long it keeps trying.
constexpr auto kWindowSearchPause = 50ms;
constexpr auto kWindowSearchLimit = 10s;

// The walks pause after every entry so that a long process list does not take a core.
void PauseAfterEntry() { std::this_thread::sleep_for(1ms); }

// The game's executable that an image name runs, or null.
const std::string* MatchingExe(const std::string& image, const std::vector<std::string>& exes) {
  for (const std::string& e : exes)
    if (platform::ProcessNameMatches(image, e)) return &e;
  return nullptr;
}

// Visible top-level windows of the process without a parent, in z-order.
std::vector<HWND> ProcessWindows(DWORD dwProcessId) {
  std::vector<HWND> found;
  for (HWND hwnd : platform::GetTopLevelWindows()) {
    DWORD pid = 0;
    platform::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != dwProcessId || !platform::IsWindowVisible(hwnd) || platform::GetParent(hwnd) != 0) continue;
    found.push_back(hwnd);
  }
  return found;
}

HWND MainWindow(DWORD dwProcessId) {
  std::vector<HWND> windows = ProcessWindows(dwProcessId);
  return windows.empty() ? 0 : windows.front();
}

HWND ClassWindow(DWORD dwProcessId, const char* szClassName) {
  for (HWND hwnd : ProcessWindows(dwProcessId))
    if (platform::IEquals(platform::GetClassName(hwnd), szClassName)) return hwnd;
  return 0;
}

void RestoreIfMinimised(HWND hwnd) {
  if (hwnd && platform::IsIconic(hwnd)) platform::ShowWindow(hwnd, platform::SW_RESTORE);
}

}  // namespace

void CGameManager::SetGameProcess(pid_t pid, const std::string& szExeName) {
  platform::AutoLock lock(m_csProcess);
  m_dwGameProcessId = pid;
  m_szGameExeName = szExeName;
}

pid_t CGameManager::GameProcessId() {
  platform::AutoLock lock(m_csProcess);
  return m_dwGameProcessId;
}

std::string CGameManager::GameExeName() {
  platform::AutoLock lock(m_csProcess);
  return m_szGameExeName;
}

void CGameManager::CallStatusCallback(int nRunning) {
  PFNGAMESTATUSCALLBACK pfn = nullptr;
  {
    platform::AutoLock lock(m_csInfo);
    pfn = m_Info.pfnCallback;
  }
  // Called with no lock held: the receiver may call back into the engine.
  if (pfn) pfn(nRunning);
}

BOOL CGameManager::CheckGameMainWindow(DWORD dwProcessId, int nMinWidth, int nMinHeight) {
  const HWND hwnd = MainWindow(dwProcessId);
  if (!hwnd) return FALSE;
  RestoreIfMinimised(hwnd);
  RECT rc{};
  platform::GetClientRect(hwnd, &rc);
  ORV_LOG(LOG_DETAIL, "%s hGameWnd = 0x%x, rect = (%d, %d, %d, %d)", Name("CheckGameMainWindow").c_str(), hwnd,
          rc.left, rc.top, rc.right, rc.bottom);
  return rc.right - rc.left > nMinWidth && rc.bottom - rc.top > nMinHeight;
}

BOOL CGameManager::CheckWindowByClassName(DWORD dwProcessId, const char* szClassName, int nMinWidth,
                                          int nMinHeight) {
  if (!szClassName) return FALSE;
  for (HWND hwnd : ProcessWindows(dwProcessId)) {
    if (!platform::IEquals(platform::GetClassName(hwnd), szClassName)) continue;
    RestoreIfMinimised(hwnd);
    RECT rc{};
    platform::GetClientRect(hwnd, &rc);
    ORV_LOG(LOG_DETAIL, "%s hGameWnd = 0x%x, rect = (%d, %d, %d, %d)", Name("CheckWindowByClassName").c_str(), hwnd,
            rc.left, rc.top, rc.right, rc.bottom);
    if (rc.right - rc.left > nMinWidth && rc.bottom - rc.top > nMinHeight) return TRUE;
  }
  return FALSE;
}

BOOL CGameManager::CheckGameReadyRule(DWORD dwProcessId, const GAME_READY_RULE& rule) {
  switch (rule.kind) {
    case GameReadyKind::Default:
    case GameReadyKind::LargeMainWindow:
      return CheckGameMainWindow(dwProcessId, rule.nMinWidth, rule.nMinHeight);
    case GameReadyKind::MainWindowClass: {
      const HWND hwnd = MainWindow(dwProcessId);
      return hwnd && rule.szText && platform::IEquals(platform::GetClassName(hwnd), rule.szText);
    }
    case GameReadyKind::ClassWindow:
      return CheckWindowByClassName(dwProcessId, rule.szText, rule.nMinWidth, rule.nMinHeight);
    case GameReadyKind::WindowTitle: {
      const HWND hwnd = MainWindow(dwProcessId);
      return hwnd && rule.szText && platform::GetWindowText(hwnd).find(rule.szText) != std::string::npos;
    }
  }
  return FALSE;
}

int CGameManager::CheckGameRunningAndShowWindow(int* pbReady, int* pbFound) {
  const std::string name = Name("CheckGameRunningAndShowWindow");
  *pbReady = 0;
  *pbFound = 0;
  GAMESOURCEINFO info{};
  const GAMEINFO* game = GetInfo(&info) ? FindGameInfo(info.szGameName) : nullptr;
  if (!game) {
    // Nothing could match: the process list is not read.
    ORV_LOG(LOG_ERROR, "%s can not find the select game process list.", name.c_str());
    return 0;
  }
  std::vector<std::string> exes;
  for (int i = 0; i < game->nExeCount && i < kMaxGameExeNames; ++i)
    exes.push_back(platform::FixedWStr(game->szExeName[i]));
  // Only processes of the game's executables are walked: the names are read first.
  bool listed = false;
  const std::vector<platform::ProcessEntry> processes = platform::FindProcessesIf(
      [&exes](const std::string& image) { return MatchingExe(image, exes) != nullptr; }, SIZE_MAX, &listed);
  if (!listed) return 0;

  int nResult = 0;
  pid_t readyPid = 0;
  std::string readyExe;
  for (const platform::ProcessEntry& proc : processes) {
    // Every walked process runs one of the game's executables.
    const std::string& exe = *MatchingExe(proc.name, exes);
    ORV_LOG(LOG_DETAIL, "%s: %s process detect.", name.c_str(), proc.name.c_str());
    *pbFound = 1;
    const GAME_READY_RULE& rule = FindGameReadyRule(exe);
    const bool ready = CheckGameReadyRule(static_cast<DWORD>(proc.pid), rule);
    if (ready) {
      readyPid = proc.pid;
      readyExe = proc.name;
      *pbReady = 1;
      nResult = 1;
    }
    // A ready launcher gives way to its game later in the list; any other rule decides.
    if (rule.kind != GameReadyKind::Default || (ready && !IsGameLauncherExe(exe))) break;
    PauseAfterEntry();
  }
  // The id and the name of the ready process are kept together.
  if (nResult == 1) SetGameProcess(readyPid, readyExe);
  return nResult;
}

int CGameManager::LanuchGame() {
  const std::string name = Name("LanuchGame");
  m_hGameWnd = 0;
  const pid_t pid = GameProcessId();
  bool bRestoreMain = false;
  const char* szClass = FindGameWindowClass(GameExeName(), &bRestoreMain);
  const auto deadline = std::chrono::steady_clock::now() + kWindowSearchLimit;
  for (bool first = true; !m_bCheckStop; first = false) {
    if (!first) {
      // The search pauses between attempts, ends with the process and gives up in time.
      if (!platform::IsProcessRunning(pid) || std::chrono::steady_clock::now() >= deadline) {
        m_hGameWnd = 0;
        break;
      }
      std::this_thread::sleep_for(kWindowSearchPause);
    }
    const HWND hwnd = szClass ? ClassWindow(static_cast<DWORD>(pid), szClass) : MainWindow(static_cast<DWORD>(pid));
    m_hGameWnd = hwnd;
    RestoreIfMinimised(bRestoreMain ? MainWindow(static_cast<DWORD>(pid)) : hwnd);
    RECT rc{};
    if (hwnd) platform::GetClientRect(hwnd, &rc);
    ORV_LOG(LOG_DETAIL, "%s Find Window Loop GameProcessID = %d, m_hGameWnd = 0x%x, rect = {%d,%d,%d,%d}.",
            name.c_str(), static_cast<int>(pid), hwnd, rc.left, rc.top, rc.right, rc.bottom);
    if (hwnd && hwnd != platform::GetDesktopWindow() && rc.right - rc.left > 400 && rc.bottom - rc.top > 300) break;
  }
  SetGameProcessIDAndMainWnd(static_cast<DWORD>(pid), m_hGameWnd);
  return 0;
}

BOOL CGameManager::IsProcessExited(DWORD dwProcessId) {
  // Asks for the one process instead of walking the list.
  return platform::IsProcessRunning(static_cast<pid_t>(dwProcessId)) ? FALSE : TRUE;
}

BOOL CGameManager::FindProcessByName(const std::string& szExeName) {
  const auto found = platform::FindProcessesIf(
      [&szExeName](const std::string& image) { return platform::ProcessNameMatches(image, szExeName); });
  if (found.empty()) return FALSE;
  SetGameProcess(found.front().pid, found.front().name);
  return TRUE;
}

// One wake-up per pause; the stop ends it at once.
bool CGameManager::SleepUnlessStopped(std::chrono::milliseconds total) {
  std::unique_lock<std::mutex> lock(m_csCheckWake);
  return !m_cvCheckWake.wait_for(lock, total, [this] { return m_bCheckStop.load(); });
}

void CGameManager::CheckGameThread() {
  const std::string name = Name("CheckGameThread");
  platform::OutputDebugString((name + " Start.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Start.", name.c_str());
  GAMESOURCEINFO info{};
  GetInfo(&info);
  const std::u16string gameName(info.szGameName, platform::WStrLen(info.szGameName, 30));

  bool bSearch = true;
  bool bSuppressRunning = false;
  // Stops the capture after the game proper went away while it was followed.
  auto lostFollowedGame = [&] {
    StopCaptureGame();
    bSearch = true;
    bSuppressRunning = false;
  };

  while (!m_bCheckStop) {
    if (bSearch) {
      int nCounter = 0;
      int bReady = 0;
      while (!m_bCheckStop) {
        int bFound = 0;
        const int nRet = CheckGameRunningAndShowWindow(&bReady, &bFound);
        ORV_LOG(LOG_DETAIL, "%s CheckGameRunningAndShowWindow true ? %d.", name.c_str(), nRet);
        if (nRet == 1) break;
        if (nCounter != -1) {
          if (!bFound || nCounter > 20) {
            CallStatusCallback(0);
            ORV_LOG(LOG_TRACE, "%s GameExit Callback function call.", name.c_str());
            bSuppressRunning = false;
            nCounter = -1;
          } else {
            ++nCounter;
          }
        }
        SleepUnlessStopped(500ms);
      }
      if (m_bCheckStop) break;
      bSearch = false;
      LanuchGame();
      // The window search gave up (window gone or never large enough): search again.
      if (m_hGameWnd == 0) {
        bSearch = true;
        continue;
      }
      if (StartCapture() >= 0) {
        SetGameLiveStatus(0);
        if (!bSuppressRunning) {
          CallStatusCallback(1);
          ORV_LOG(LOG_TRACE, "%s Game running Callback function call.", name.c_str());
        }
      }
      bSuppressRunning = false;
    }
    if (m_bCheckStop) break;

    // A launcher whose game proper has started: the capture moves to the game.
    bool bRestartPass = false;
    const std::string curExe = GameExeName();
    const GAME_LAUNCHER_ENTRY* launchers = GetGameLauncherTable();
    for (int i = 0; i < kGameLauncherCount && !bRestartPass && !m_bCheckStop; ++i) {
      const GAME_LAUNCHER_ENTRY& e = launchers[i];
      if (gameName != e.szGameName || !platform::ProcessNameMatches(curExe, e.szLauncherExe)) continue;
      if (!FindProcessByName(e.szGameExe)) continue;
      ORV_LOG(LOG_TRACE, "%s Launcher %s is followed by its game %s, process ID(%d).", name.c_str(), curExe.c_str(),
              e.szGameExe, static_cast<int>(GameProcessId()));
      bRestartPass = true;
      bool bGone = false;
      for (int n = 0; n < 12 && !bGone; ++n) {
        if (!SleepUnlessStopped(1000ms)) break;
        const pid_t pid = GameProcessId();
        bGone = pid != 0 && IsProcessExited(static_cast<DWORD>(pid));
      }
      if (m_bCheckStop) break;
      if (bGone) {
        lostFollowedGame();
        break;
      }
      while (!m_bCheckStop) {
        const pid_t pid = GameProcessId();
        const GAME_READY_RULE& rule = e.ready.kind == GameReadyKind::ClassWindow ? e.ready : GAME_READY_RULE{GameReadyKind::Default, nullptr, 400, 300};
        if (CheckGameReadyRule(static_cast<DWORD>(pid), rule)) break;
        if (IsProcessExited(static_cast<DWORD>(pid))) {
          bGone = true;
          break;
        }
        SleepUnlessStopped(100ms);
      }
      if (m_bCheckStop) break;
      if (bGone) {
        lostFollowedGame();
        break;
      }
      StopCaptureGame();
      LanuchGame();
      StartCapture();
    }
    if (bRestartPass) continue;

    // Watching the running game.
    const std::string exe = GameExeName();
    const pid_t pid = GameProcessId();
    if (!exe.empty() && pid != 0 && IsProcessExited(static_cast<DWORD>(pid))) {
      ORV_LOG(LOG_TRACE, "%s, Game procrss exit! process name(%s), process ID(%d) .", name.c_str(), exe.c_str(),
              static_cast<int>(pid));
      for (int i = 0; i < kGameLauncherCount; ++i) {
        const GAME_LAUNCHER_ENTRY& e = launchers[i];
        // The launcher, still running, is captured again without a new running report.
        if (gameName == e.szGameName && platform::ProcessNameMatches(exe, e.szGameExe)) bSuppressRunning = true;
      }
      SetGameProcess(0, std::string());
      StopCaptureGame();
      bSearch = true;
      ResetD3DFullScreenMode(0);
      continue;
    }
    if (m_bCheckStop) break;
    if (m_bCaptureStarted) {
      bool bRestart = false;
      if (m_bHookMode) {
        GAME_BACKBUF_INFO d{};
        if (GetGameHookType() == m_nHookType &&
            GetGameBackBufInfo(&d.nBackBufWidth, &d.nBackBufHeight, &d.nSrcWidth, &d.nSrcHeight, &d.nBpp, &d.dwFormat) &&
            d.nBackBufWidth > 0 && d.nBackBufHeight > 0 && d.nSrcWidth > 0 && d.nSrcHeight > 0 &&
            CapturedDescriptionDiffers(d)) {
          ORV_LOG(LOG_TRACE,
                  "%s Game resolution or format has been change(Hook Capture Mode) dwFormat = %d, SrcWidth = %d, "
                  "SrcHeight = %d, BackBufWidth = %d, BackBufHeight = %d",
                  name.c_str(), d.dwFormat, d.nSrcWidth, d.nSrcHeight, d.nBackBufWidth, d.nBackBufHeight);
          bRestart = true;
        }
      } else {
        const HWND hwnd = m_hGameWnd;
        RECT rc{};
        if (platform::IsWindow(hwnd) && !platform::IsIconic(hwnd) && platform::GetClientRect(hwnd, &rc)) {
          const int w = (rc.right - rc.left) & ~3, h = (rc.bottom - rc.top) & ~1;
          if (w > 0 && h > 0 && (w != m_nSrcWidth || h != m_nSrcHeight)) {
            ORV_LOG(LOG_TRACE, "%s Game resolution has been change(WndCapture Mode). SrcWidth = %d, SrcHeight = %d.",
                    name.c_str(), w, h);
            bRestart = true;
          }
        }
      }
      if (bRestart) {
        m_bKeepHook = 1;
        StopCaptureGame();
        LanuchGame();
        StartCapture();
        m_bKeepHook = 0;
      }
    }
    SleepUnlessStopped(100ms);
  }
  StopCaptureGame();
  platform::OutputDebugString((name + " Exit.\n").c_str());
  ORV_LOG(LOG_TRACE, "%s Exit.", name.c_str());
}
