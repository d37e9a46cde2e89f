// A named block of shared memory with its "_Lock" mutex and "_Semaphore" semaphore: the
// one way in which the system's processes share data. Whoever comes first creates the
// named objects, the others open them; a block every holder has closed is gone.
#pragma once
#include <string>

#include "platform/ipc/named_objects.h"
#include "platform/win/types.h"

class CSharedMemory {
 public:
  // bUseMutex 1, bFailIfExists 0.
  CSharedMemory(const char* pszName, DWORD dwSize);
  CSharedMemory(const char* pszName, DWORD dwSize, BOOL bUseMutex, BOOL bFailIfExists);
  ~CSharedMemory();
  CSharedMemory(const CSharedMemory&) = delete;
  CSharedMemory& operator=(const CSharedMemory&) = delete;

  // Creates or opens the block and returns its view, or null. A second call returns the
  // same view. Fails when the name is empty, when the block exists and bFailIfExists is
  // set, or when an existing block is smaller than the size asked for; a failed object
  // holds nothing.
  void* Create();
  // Waits for the lock mutex; TRUE when the caller holds it (also when the previous
  // holder ended without unlocking), FALSE when the wait failed. TRUE at once without a mutex.
  BOOL Lock();
  // As Lock, but gives up after dwTimeoutMs: FALSE then, and the caller does not hold it.
  BOOL Lock(DWORD dwTimeoutMs);
  void Unlock();
  // Unmaps the view and closes the mutex and semaphore; safe to call twice.
  void Close();

  // Removes the block named pszName with its lock and semaphore when no process holds them any
  // more (their last holder was killed). TRUE when the block was removed.
  static BOOL RemoveIfUnheld(const char* pszName);

  void* GetBuffer() const { return m_pView; }
  DWORD GetSize() const { return m_dwSize; }
  // Bytes the block really has now; a reader checks it before copying out of a block that
  // another process could have shrunk. 0 without a view.
  uint64_t GetCurrentSize() const { return m_pView ? m_hMapping.ObjectSize() : 0; }
  const std::string& GetName() const { return m_szName; }
  const std::string& GetLockName() const { return m_szLockName; }
  const std::string& GetSemaphoreName() const { return m_szSemaphoreName; }
  BOOL UseMutex() const { return m_bUseMutex; }
  BOOL FailIfExists() const { return m_bFailIfExists; }

  // Length of the buffer each name is formatted into.
  static constexpr size_t kNameBuffer = 8192;
  // Largest count of the semaphore.
  static constexpr LONG kSemaphoreMax = 2147483647;

 private:
  std::string m_szName;
  DWORD m_dwSize = 0;
  BOOL m_bUseMutex = TRUE;
  BOOL m_bFailIfExists = FALSE;
  std::string m_szLockName;
  std::string m_szSemaphoreName;
  platform::ipc::SharedMapping m_hMapping;
  void* m_pView = nullptr;
  platform::ipc::NamedMutex m_hMutex;
  platform::ipc::NamedSemaphore m_hSemaphore;
};
