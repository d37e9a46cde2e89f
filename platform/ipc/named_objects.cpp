#include "platform/ipc/named_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win/sync.h"

namespace platform::ipc {

namespace {

constexpr int kGuardWaitMs = 5000;
constexpr size_t kMaxSafeName = 180;

void SleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Safe object name, shortened with a hash when too long for a POSIX name.
std::string ShortSafeName(const std::string& name) {
  std::string safe = platform::SafeObjectName(name);
  if (safe.size() <= kMaxSafeName) return safe;
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : safe) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return safe.substr(0, kMaxSafeName - 17) + "-" + hex;
}

// An open descriptor names a private object: ours, regular, no access for others.
bool IsPrivateFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenPrivateFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (!IsPrivateFile(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Maps `size` bytes of shared memory object `fd`.
void* MapShared(int fd, size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// A fresh shared memory object of `size` bytes (a stale one of a gone holder is removed first).
int CreateFreshShm(const std::string& shmName, size_t size) {
  shm_unlink(shmName.c_str());
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!IsPrivateFile(fd) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    shm_unlink(shmName.c_str());
    return -1;
  }
  return fd;
}

// The existing object of a live holder; its size is returned in `size`.
int OpenExistingShm(const std::string& shmName, size_t* size) {
  int fd = shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  struct stat st;
  if (!IsPrivateFile(fd) || fstat(fd, &st) != 0) {
    close(fd);
    return -1;
  }
  *size = static_cast<size_t>(st.st_size);
  return fd;
}

}  // namespace

const char* const kShmDir = "/dev/shm/";

std::string UserObjectName(const std::string& name) {
  return "/orv-" + std::to_string(geteuid()) + "-" + ShortSafeName(name);
}

// ---- Presence ----

bool RemoveIfUnheld(const std::string& name, ObjectKind kind) {
  Presence presence;
  if (!presence.Enter(name)) return false;
  bool removed = false;
  if (presence.Alone()) {
    const std::string posix = UserObjectName(name);
    removed = (kind == ObjectKind::kSemaphore ? sem_unlink(posix.c_str()) : shm_unlink(posix.c_str())) == 0;
  }
  presence.Abort();  // alone: the presence files go too
  return removed;
}


std::string PresenceFileBase(const std::string& name) {
  // Beside the objects themselves: the same mount and the same per-user prefix as the
  // names, so that every process that sees an object also sees who holds it, whatever its
  // environment. "." after the user id keeps these apart from the objects' own names.
  return std::string(kShmDir) + "orv-" + std::to_string(geteuid()) + ".p-" + ShortSafeName(name);
}

bool Presence::Enter(const std::string& name) {
  Leave();
  std::string base = PresenceFileBase(name);
  m_guardPath = base + ".guard";
  m_refPath = base + ".ref";
  if (!LockGuard()) return false;
  m_refFd = OpenPrivateFile(m_refPath);
  if (m_refFd < 0) {
    UnlockGuard();
    return false;
  }
  // Nobody else holds a shared lock: we are the first holder.
  m_alone = flock(m_refFd, LOCK_EX | LOCK_NB) == 0;
  return true;
}

bool Presence::Commit() {
  if (m_guardFd < 0 || m_refFd < 0) return false;
  // Under the guard nobody else asks for the presence lock, so the switch is safe.
  if (flock(m_refFd, LOCK_SH | LOCK_NB) != 0) {
    Abort();
    return false;
  }
  m_joined = true;
  UnlockGuard();
  return true;
}

void Presence::Abort() {
  if (m_refFd >= 0) {
    if (m_alone) {
      // We were the only one: leave no files behind.
      unlink(m_refPath.c_str());
      unlink(m_guardPath.c_str());
    }
    close(m_refFd);
    m_refFd = -1;
  }
  UnlockGuard();
  m_alone = false;
}

void Presence::Leave(const std::function<void()>& removeObject) {
  if (m_refFd < 0) {
    UnlockGuard();
    return;
  }
  if (m_guardFd < 0 && !LockGuard()) {
    // Without the guard we cannot tell who is last; just stop holding.
    close(m_refFd);
    m_refFd = -1;
    m_joined = false;
    return;
  }
  if (flock(m_refFd, LOCK_EX | LOCK_NB) == 0) {
    if (removeObject) removeObject();
    unlink(m_refPath.c_str());
    unlink(m_guardPath.c_str());
  }
  close(m_refFd);
  m_refFd = -1;
  m_joined = false;
  m_alone = false;
  UnlockGuard();
}

bool Presence::LockGuard() {
  for (int waited = 0;;) {
    int fd = OpenPrivateFile(m_guardPath);
    if (fd < 0) return false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The last holder removes the file under the lock: retry on a removed one.
      struct stat held, now;
      if (fstat(fd, &held) == 0 && lstat(m_guardPath.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
          held.st_dev == now.st_dev) {
        m_guardFd = fd;
        return true;
      }
      close(fd);
      continue;
    }
    close(fd);
    if (errno != EWOULDBLOCK || waited >= kGuardWaitMs) return false;
    SleepMs(1);
    ++waited;
  }
}

void Presence::UnlockGuard() {
  if (m_guardFd >= 0) {
    close(m_guardFd);
    m_guardFd = -1;
  }
}

// ---- SharedMapping ----

SharedMapping::Result SharedMapping::Open(const std::string& name, uint32_t size, bool failIfExists) {
  Close();
  if (size == 0) return kFailed;
  if (!m_presence.Enter(name)) return kFailed;
  m_shmName = UserObjectName(name);
  const bool create = m_presence.Alone();
  int fd;
  if (create) {
    fd = CreateFreshShm(m_shmName, size);
  } else {
    if (failIfExists) {
      m_presence.Abort();
      return kExists;
    }
    size_t have = 0;
    fd = OpenExistingShm(m_shmName, &have);
    if (fd >= 0 && have < size) {
      close(fd);
      m_presence.Abort();
      return kTooSmall;
    }
  }
  void* view = fd >= 0 ? MapShared(fd, size) : nullptr;
  if (!view || !m_presence.Commit()) {
    if (view) munmap(view, size);
    if (fd >= 0) close(fd);
    if (create) shm_unlink(m_shmName.c_str());
    m_presence.Abort();
    return kFailed;
  }
  m_fd = fd;  // kept for the size checks of ObjectSize
  m_view = view;
  m_size = size;
  return create ? kCreated : kOpened;
}

uint64_t SharedMapping::ObjectSize() const {
  struct stat st;
  if (m_fd < 0 || fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void SharedMapping::Close() {
  if (m_view) {
    munmap(m_view, m_size);
    m_view = nullptr;
    m_size = 0;
  }
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (m_presence.Held()) m_presence.Leave([this] { shm_unlink(m_shmName.c_str()); });
}

// ---- NamedMutex ----

struct NamedMutex::Block {
  uint32_t magic;
  pthread_mutex_t mutex;
};

namespace {
constexpr uint32_t kMutexMagic = 0x4F52564Du;
}

bool NamedMutex::Open(const std::string& name) {
  Close();
  if (!m_presence.Enter(name)) return false;
  m_shmName = UserObjectName(name);
  const bool create = m_presence.Alone();
  size_t have = sizeof(Block);
  int fd = create ? CreateFreshShm(m_shmName, sizeof(Block)) : OpenExistingShm(m_shmName, &have);
  Block* block = nullptr;
  if (fd >= 0 && have >= sizeof(Block)) block = static_cast<Block*>(MapShared(fd, sizeof(Block)));
  if (fd >= 0) close(fd);
  bool ok = block != nullptr;
  if (ok && create) {
    pthread_mutexattr_t attr;
    ok = pthread_mutexattr_init(&attr) == 0;
    if (ok) {
      ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
           pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
           pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
           pthread_mutex_init(&block->mutex, &attr) == 0;
      pthread_mutexattr_destroy(&attr);
    }
    if (ok) __atomic_store_n(&block->magic, kMutexMagic, __ATOMIC_RELEASE);
  } else if (ok) {
    ok = __atomic_load_n(&block->magic, __ATOMIC_ACQUIRE) == kMutexMagic;
  }
  if (!ok || !m_presence.Commit()) {
    if (block) munmap(block, sizeof(Block));
    if (create) shm_unlink(m_shmName.c_str());
    m_presence.Abort();
    return false;
  }
  m_block = block;
  return true;
}

void NamedMutex::Close() {
  if (m_block) {
    munmap(m_block, sizeof(Block));
    m_block = nullptr;
  }
  if (m_presence.Held()) m_presence.Leave([this] { shm_unlink(m_shmName.c_str()); });
}

NamedMutex::LockResult NamedMutex::Lock() {
  if (!m_block) return kLockFailed;
  int rc = pthread_mutex_lock(&m_block->mutex);
  if (rc == 0) return kAcquired;
  if (rc == EOWNERDEAD) {
    // The holder ended inside its lock: we hold it now and make it usable again.
    pthread_mutex_consistent(&m_block->mutex);
    return kAbandoned;
  }
  return kLockFailed;
}

namespace {
// The clock's time timeoutMs from now.
timespec DeadlineAfter(clockid_t clock, uint32_t timeoutMs) {
  timespec t{};
  clock_gettime(clock, &t);
  t.tv_sec += timeoutMs / 1000;
  t.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}
}  // namespace

NamedMutex::LockResult NamedMutex::LockFor(uint32_t timeoutMs) {
  if (!m_block) return kLockFailed;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime knows the timed lock only on the real-time clock.
  const timespec deadline = DeadlineAfter(CLOCK_REALTIME, timeoutMs);
  int rc = pthread_mutex_timedlock(&m_block->mutex, &deadline);
#else
  const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs);
  int rc = pthread_mutex_clocklock(&m_block->mutex, CLOCK_MONOTONIC, &deadline);
#endif
  if (rc == 0) return kAcquired;
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(&m_block->mutex);
    return kAbandoned;
  }
  return rc == ETIMEDOUT ? kTimedOut : kLockFailed;
}

bool NamedMutex::Unlock() { return m_block && pthread_mutex_unlock(&m_block->mutex) == 0; }

// ---- NamedSemaphore ----

bool NamedSemaphore::Open(const std::string& name, unsigned initial) {
  Close();
  if (initial > SEM_VALUE_MAX || !m_presence.Enter(name)) return false;
  m_semName = UserObjectName(name);
  sem_t* sem;
  if (m_presence.Alone()) {
    sem_unlink(m_semName.c_str());
    sem = sem_open(m_semName.c_str(), O_CREAT | O_EXCL, 0600, initial);
  } else {
    sem = sem_open(m_semName.c_str(), 0);
  }
  if (sem == SEM_FAILED) sem = nullptr;
  if (!sem || !m_presence.Commit()) {
    if (sem) {
      sem_close(sem);
      if (m_presence.Alone()) sem_unlink(m_semName.c_str());
    }
    m_presence.Abort();
    return false;
  }
  m_sem = sem;
  return true;
}

void NamedSemaphore::Close() {
  if (m_sem) {
    sem_close(m_sem);
    m_sem = nullptr;
  }
  if (m_presence.Held()) m_presence.Leave([this] { sem_unlink(m_semName.c_str()); });
}

bool NamedSemaphore::Post() { return m_sem && sem_post(m_sem) == 0; }

bool NamedSemaphore::Wait(uint32_t timeoutMs) {
  if (!m_sem) return false;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int NamedSemaphore::Value() const {
  int v = -1;
  if (m_sem) sem_getvalue(m_sem, &v);
  return v;
}

}  // namespace platform::ipc
