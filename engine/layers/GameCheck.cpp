// Placeholder until the game search lands: the layer captures only what SetGameTarget names.
#include "engine/layers/GameManager.h"

#include <chrono>
#include <thread>

#include "platform/win/process.h"

int CGameManager::CheckGameRunningAndShowWindow(int* pbReady, int* pbFound) {
  *pbReady = 0;
  *pbFound = 0;
  return 0;
}

int CGameManager::LanuchGame() { return 0; }

BOOL CGameManager::CheckGameMainWindow(DWORD, int, int) { return FALSE; }

BOOL CGameManager::CheckWindowByClassName(DWORD, const char*, int, int) { return FALSE; }

BOOL CGameManager::IsProcessExited(DWORD dwProcessId) {
  return platform::IsProcessRunning(static_cast<pid_t>(dwProcessId)) ? FALSE : TRUE;
}

BOOL CGameManager::FindProcessByName(const std::string&) { return FALSE; }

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

void CGameManager::CallStatusCallback(int) {}

void CGameManager::CheckGameThread() {
  while (!m_bCheckStop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  StopCaptureGame();
}
