// Named objects shared by the processes of one user: a memory mapping, a mutex and a
// semaphore, each living as long as some process holds it (as the Windows ones do).
#pragma once
#include <semaphore.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform::ipc {

// POSIX name of a shared object of the calling user: "/orv-<uid>-<name>" with the name
// made safe ("Global\\" dropped, separators replaced, long names shortened with a hash).
std::string UserObjectName(const std::string& name);
// The folder of the POSIX shared memory objects.
extern const char* const kShmDir;
// Path stem of the holder bookkeeping of object `name` (".guard" and ".ref" are added):
// kept with the objects under the same per-user prefix, never in a folder that follows
// the environment.
std::string PresenceFileBase(const std::string& name);

// Removes object `name` (a mapping or mutex: shared memory; or a semaphore) when no process
// holds it any more: its last holder ended without closing it (killed). True when one was removed.
enum class ObjectKind { kSharedMemory, kSemaphore };
bool RemoveIfUnheld(const std::string& name, ObjectKind kind);

// Tracks the holders of one named object across processes. Every holder keeps a shared
// flock on a presence file; creation and the last close run under an exclusive guard
// file, so the first holder finds no other and starts the object afresh, and the last
// one removes it. Files live beside the objects (PresenceFileBase).
class Presence {
 public:
  Presence() = default;
  ~Presence() { Leave(); }
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;

  // Takes the guard of `name` (bounded wait). Between Enter and Commit/Abort, Alone()
  // tells whether any other process holds the object.
  bool Enter(const std::string& name);
  bool Alone() const { return m_alone; }
  // Joins as a holder and releases the guard.
  bool Commit();
  // Releases the guard without joining.
  void Abort();
  // Gives up holding. Runs `removeObject` (under the guard) when this was the last
  // holder, then removes the presence files.
  void Leave(const std::function<void()>& removeObject = {});
  bool Held() const { return m_joined; }

 private:
  bool LockGuard();
  void UnlockGuard();

  std::string m_guardPath;
  std::string m_refPath;
  int m_guardFd = -1;
  int m_refFd = -1;
  bool m_alone = false;
  bool m_joined = false;
};

// A named memory mapping of a fixed size; mode 0600, owner checked.
class SharedMapping {
 public:
  enum Result { kCreated = 0, kOpened = 1, kExists = -1, kTooSmall = -2, kFailed = -3 };

  SharedMapping() = default;
  ~SharedMapping() { Close(); }
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  // Creates the mapping (zero-filled) or opens the existing one. An existing mapping
  // fails with kExists when failIfExists is set, and with kTooSmall when it holds fewer
  // than `size` bytes (nothing is mapped then).
  Result Open(const std::string& name, uint32_t size, bool failIfExists);
  void Close();
  void* View() const { return m_view; }
  uint32_t Size() const { return m_size; }
  // The object's real size now (another process of the user may have shrunk it, and
  // touching mapped bytes past its end raises SIGBUS); 0 when unknown.
  uint64_t ObjectSize() const;

 private:
  Presence m_presence;
  std::string m_shmName;
  int m_fd = -1;
  void* m_view = nullptr;
  uint32_t m_size = 0;
};

// A named mutex: robust, process-shared and recursive. A holder that ended without
// unlocking leaves it to the next locker, which then holds it.
class NamedMutex {
 public:
  enum LockResult { kAcquired = 0, kAbandoned = 1, kLockFailed = -1, kTimedOut = -2 };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool Open(const std::string& name);
  void Close();
  bool IsOpen() const { return m_block != nullptr; }
  // Waits without time limit.
  LockResult Lock();
  // Waits at most timeoutMs (monotonic clock); kTimedOut when another holder kept it.
  LockResult LockFor(uint32_t timeoutMs);
  bool Unlock();

 private:
  struct Block;
  Presence m_presence;
  std::string m_shmName;
  Block* m_block = nullptr;
};

// A named counting semaphore.
class NamedSemaphore {
 public:
  NamedSemaphore() = default;
  ~NamedSemaphore() { Close(); }
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // `initial` is used only when the semaphore is created. The largest count is SEM_VALUE_MAX.
  bool Open(const std::string& name, unsigned initial);
  void Close();
  bool IsOpen() const { return m_sem != nullptr; }
  bool Post();
  // true when a count was taken within timeoutMs.
  bool Wait(uint32_t timeoutMs);
  int Value() const;

 private:
  Presence m_presence;
  std::string m_semName;
  sem_t* m_sem = nullptr;
};

}  // namespace platform::ipc
