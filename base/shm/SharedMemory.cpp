#include "base/shm/SharedMemory.h"

#include <climits>
#include <cstdio>

static_assert(CSharedMemory::kSemaphoreMax <= SEM_VALUE_MAX, "semaphore maximum not available");

namespace {

// Formats `name` with `format` into a fixed buffer, as the names are kept.
std::string FormatName(const char* format, const char* name) {
  char buffer[CSharedMemory::kNameBuffer];
  snprintf(buffer, sizeof buffer, format, name);
  return std::string(buffer);
}

}  // namespace

CSharedMemory::CSharedMemory(const char* pszName, DWORD dwSize) : CSharedMemory(pszName, dwSize, TRUE, FALSE) {}

CSharedMemory::CSharedMemory(const char* pszName, DWORD dwSize, BOOL bUseMutex, BOOL bFailIfExists)
    : m_dwSize(dwSize), m_bUseMutex(bUseMutex), m_bFailIfExists(bFailIfExists) {
  if (!pszName) return;
  m_szName = FormatName("%s", pszName);
  if (m_bUseMutex) m_szLockName = FormatName("%s_Lock", pszName);
  m_szSemaphoreName = FormatName("%s_Semaphore", pszName);
}

CSharedMemory::~CSharedMemory() { Close(); }

BOOL CSharedMemory::RemoveIfUnheld(const char* pszName) {
  namespace ipc = platform::ipc;
  if (!pszName || !*pszName) return FALSE;
  ipc::RemoveIfUnheld(FormatName("%s_Lock", pszName), ipc::ObjectKind::kSharedMemory);
  ipc::RemoveIfUnheld(FormatName("%s_Semaphore", pszName), ipc::ObjectKind::kSemaphore);
  return ipc::RemoveIfUnheld(FormatName("%s", pszName), ipc::ObjectKind::kSharedMemory) ? TRUE : FALSE;
}

void* CSharedMemory::Create() {
  if (m_szName.empty()) return nullptr;
  if (m_pView) return m_pView;
  bool ok = m_hMapping.Open(m_szName, m_dwSize, m_bFailIfExists) >= 0;
  if (ok && m_bUseMutex) ok = m_hMutex.Open(m_szLockName);
  if (ok) ok = m_hSemaphore.Open(m_szSemaphoreName, 0);
  if (!ok) {
    Close();
    return nullptr;
  }
  m_pView = m_hMapping.View();
  return m_pView;
}

BOOL CSharedMemory::Lock() {
  if (!m_bUseMutex) return TRUE;
  return m_hMutex.Lock() != platform::ipc::NamedMutex::kLockFailed ? TRUE : FALSE;
}

BOOL CSharedMemory::Lock(DWORD dwTimeoutMs) {
  if (!m_bUseMutex) return TRUE;
  const auto r = m_hMutex.LockFor(dwTimeoutMs);
  return r == platform::ipc::NamedMutex::kAcquired || r == platform::ipc::NamedMutex::kAbandoned ? TRUE : FALSE;
}

void CSharedMemory::Unlock() {
  if (m_bUseMutex) m_hMutex.Unlock();
}

void CSharedMemory::Close() {
  m_pView = nullptr;
  m_hMapping.Close();
  m_hMutex.Close();
  m_hSemaphore.Close();
}
