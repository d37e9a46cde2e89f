// Alternate signal stacks for the crash handler. pthread_create is interposed for the whole
// program (the executable's definition comes first for every library, std::thread and Qt
// included): each new thread starts through a trampoline that gives it an alternate stack, kept
// until the thread ends, and records its stack bounds for telling a stack overflow.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "app/core/CrashReport.h"

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;

__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stackLow = 0;
__attribute__((tls_model("initial-exec"))) thread_local uintptr_t t_stackHigh = 0;

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFn RealCreate() {
  static CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
  return real;
}

void RecordStackBounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
    t_stackLow = reinterpret_cast<uintptr_t>(addr);
    t_stackHigh = t_stackLow + size;
  }
  pthread_attr_destroy(&attr);
}

// An alternate stack below a guard page; installed only when the thread has none yet (a sanitizer
// may have given it one), removed at the end only when it is still the thread's.
class AltStack {
 public:
  AltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mem = mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                     -1, 0);
    if (mem == MAP_FAILED) return;
    mprotect(mem, page, PROT_NONE);
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(mem) + page;
    ss.ss_size = kAltStackBytes;
    if (sigaltstack(&ss, nullptr) != 0) {
      munmap(mem, kAltStackBytes + page);
      return;
    }
    m_mem = mem;
    m_bytes = kAltStackBytes + page;
    m_sp = ss.ss_sp;
  }
  ~AltStack() {
    if (!m_mem) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_sp || (current.ss_flags & SS_ONSTACK)) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0) munmap(m_mem, m_bytes);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;
  // Keeps the stack for the rest of the thread's life (the arming thread).
  void Keep() { m_mem = nullptr; }

 private:
  void* m_mem = nullptr;
  size_t m_bytes = 0;
  void* m_sp = nullptr;
};

struct ThreadStart {
  void* (*fn)(void*);
  void* arg;
};

void* CrashThreadTrampoline(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  RecordStackBounds();
  AltStack stack;  // a local: removed also when the thread ends by pthread_exit or cancellation
  return start.fn(start.arg);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                                                     void* (*fn)(void*), void* arg) {
  CreateFn real = RealCreate();
  if (!real) return EAGAIN;
  auto* start = new (std::nothrow) ThreadStart{fn, arg};
  if (!start) return real(thread, attr, fn, arg);
  int rc = real(thread, attr, &CrashThreadTrampoline, start);
  if (rc != 0) delete start;
  return rc;
}

void ArmThreadCrashStack() {
  if (!t_stackLow) RecordStackBounds();
  AltStack stack;
  stack.Keep();
}

void CrashThreadStackBounds(uintptr_t* low, uintptr_t* high) {
  *low = t_stackLow;
  *high = t_stackHigh;
}
