// Locks that clang's thread-safety analysis (-Wthread-safety) understands, and the
// annotations that tie data and functions to them. Other compilers see plain locks.
#pragma once
#include <mutex>

#if defined(__clang__)
#define ORV_TSA(x) __attribute__((x))
#else
#define ORV_TSA(x)
#endif

#define ORV_CAPABILITY(name) ORV_TSA(capability(name))
#define ORV_SCOPED_CAPABILITY ORV_TSA(scoped_lockable)
#define ORV_GUARDED_BY(lock) ORV_TSA(guarded_by(lock))
#define ORV_PT_GUARDED_BY(lock) ORV_TSA(pt_guarded_by(lock))
#define ORV_REQUIRES(...) ORV_TSA(requires_capability(__VA_ARGS__))
#define ORV_ACQUIRE(...) ORV_TSA(acquire_capability(__VA_ARGS__))
#define ORV_RELEASE(...) ORV_TSA(release_capability(__VA_ARGS__))
#define ORV_TRY_ACQUIRE(...) ORV_TSA(try_acquire_capability(__VA_ARGS__))
#define ORV_EXCLUDES(...) ORV_TSA(locks_excluded(__VA_ARGS__))
#define ORV_RETURN_CAPABILITY(x) ORV_TSA(lock_returned(x))
#define ORV_NO_THREAD_SAFETY_ANALYSIS ORV_TSA(no_thread_safety_analysis)

namespace platform {

// A standard mutex the analysis knows as a lock.
template <typename StdMutex>
class ORV_CAPABILITY("mutex") AnnotatedMutex {
 public:
  void lock() ORV_ACQUIRE() { m_mutex.lock(); }
  void unlock() ORV_RELEASE() { m_mutex.unlock(); }
  bool try_lock() ORV_TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

 private:
  StdMutex m_mutex;
};

using Mutex = AnnotatedMutex<std::mutex>;
// The analysis does not follow re-entry: a function that already holds it calls the
// ORV_REQUIRES variant, not the locking one.
using RecursiveMutex = AnnotatedMutex<std::recursive_mutex>;

// Holds a lock for its scope.
template <typename Lock>
class ORV_SCOPED_CAPABILITY Locked {
 public:
  explicit Locked(Lock& lock) ORV_ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
  ~Locked() ORV_RELEASE() { m_lock.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Lock& m_lock;
};

}  // namespace platform
