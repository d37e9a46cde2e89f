// Message hooks across processes: a per-user table (a private file mapped by every process of
// the user) lists the threads that run our message queue and the hooks aimed at them. A hooked
// thread loads the hook's library at its next message fetch and unloads it at its outermost
// fetch after the hook is removed.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/win/sync.h"
#include "platform/window/host.h"
#include "platform/window/queue_internal.h"

namespace platform {
namespace detail {

namespace {

constexpr uint32_t kMagic = 0x4F52484Bu;  // "ORHK"
constexpr int kMaxQueues = 512;
constexpr int kMaxHooks = 64;
constexpr int kPathMax = 1024;

struct QueueEntry {
  int32_t pid;
  uint32_t tid;
};

struct HookEntry {
  uint32_t id;  // 0 = free
  int32_t idHook;
  int32_t ownerPid;
  int32_t targetPid;
  uint32_t targetTid;
  uint32_t reserved;
  uint64_t procOffset;
  char path[kPathMax];
};

struct Table {
  uint32_t magic;
  std::atomic<uint32_t> generation;
  uint32_t nextId;
  uint32_t reserved;
  QueueEntry queues[kMaxQueues];
  HookEntry hooks[kMaxHooks];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct TableFile {
  int fd = -1;
  Table* table = nullptr;
};

std::mutex g_tableMu;
TableFile g_file;
thread_local std::string t_hookError;

// Maps the table, creating it in the user's private runtime folder.
Table* GetTable() {
  std::lock_guard<std::mutex> lock(g_tableMu);
  if (g_file.table) return g_file.table;
  std::string dir = GetUserRuntimeDir();
  if (dir.empty()) return nullptr;
  std::string path = dir + "orv-hooks";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077)) {
    close(fd);
    return nullptr;
  }
  flock(fd, LOCK_EX);
  if (static_cast<size_t>(st.st_size) < sizeof(Table) && ftruncate(fd, sizeof(Table)) != 0) {
    flock(fd, LOCK_UN);
    close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    flock(fd, LOCK_UN);
    close(fd);
    return nullptr;
  }
  auto* t = static_cast<Table*>(p);
  if (t->magic != kMagic) {
    std::memset(p, 0, sizeof(Table));
    t->magic = kMagic;
    t->nextId = 1;
  }
  flock(fd, LOCK_UN);
  g_file.fd = fd;
  g_file.table = t;
  return t;
}

struct TableLock {
  explicit TableLock(int how) { flock(g_file.fd, how); }
  ~TableLock() { flock(g_file.fd, LOCK_UN); }
};

bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool ThreadAlive(pid_t pid, uint32_t tid) {
  std::string p = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// A library fit to be loaded by a hook: a regular file owned by the user or root, reached
// without symbolic links at its last component; opened so that the checked file is loaded.
int OpenHookLibrary(const char* path, std::string* why) {
  if (!path || path[0] != '/') {
    *why = "module path is not absolute";
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot open module: ") + strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "module is not a regular file";
    close(fd);
    return -1;
  }
  if (st.st_uid != getuid() && st.st_uid != 0) {
    *why = "module is owned by another user";
    close(fd);
    return -1;
  }
  if (st.st_mode & S_IWOTH) {
    *why = "module is writable by everyone";
    close(fd);
    return -1;
  }
  return fd;
}

void* ModuleBase(void* handle) {
  link_map* lm = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return nullptr;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(lm->l_ld), &info)) return nullptr;
  return info.dli_fbase;
}

}  // namespace

bool RegisterQueueThread() {
  Table* t = GetTable();
  if (!t) return false;
  pid_t pid = getpid();
  uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
  TableLock lock(LOCK_EX);
  int freeSlot = -1;
  for (int i = 0; i < kMaxQueues; ++i) {
    QueueEntry& e = t->queues[i];
    if (e.pid == pid && e.tid == tid) return true;
    if (freeSlot < 0 && (e.pid == 0 || !ThreadAlive(e.pid, e.tid))) freeSlot = i;
  }
  if (freeSlot < 0) return false;
  t->queues[freeSlot] = QueueEntry{pid, tid};
  return true;
}

void UnregisterQueueThread() {
  if (!g_file.table) return;
  Table* t = g_file.table;
  pid_t pid = getpid();
  uint32_t tid = static_cast<uint32_t>(syscall(SYS_gettid));
  TableLock lock(LOCK_EX);
  for (auto& e : t->queues)
    if (e.pid == pid && e.tid == tid) e = QueueEntry{0, 0};
}

void UpdateHooks(ThreadQueue* q) {
  Table* t = g_file.table;
  if (!t) return;
  uint32_t gen = t->generation.load(std::memory_order_acquire);
  if (gen == q->hookGeneration) return;
  struct Want {
    HHOOK id;
    uint64_t offset;
    std::string path;
  };
  std::vector<Want> wanted;
  {
    TableLock lock(LOCK_SH);
    gen = t->generation.load(std::memory_order_acquire);
    pid_t pid = getpid();
    for (auto& h : t->hooks) {
      if (!h.id || h.targetPid != pid || h.targetTid != q->tid) continue;
      if (!ProcessAlive(h.ownerPid)) continue;  // a hook dies with the process that set it
      h.path[kPathMax - 1] = 0;
      wanted.push_back(Want{h.id, h.procOffset, h.path});
    }
  }
  q->hookGeneration = gen;
  // Removed hooks leave the chain now and are unloaded at the outermost fetch.
  for (auto it = q->hooks.begin(); it != q->hooks.end();) {
    bool keep = std::any_of(wanted.begin(), wanted.end(), [&](const Want& w) { return w.id == it->id; });
    if (keep) {
      ++it;
    } else {
      q->pendingUnload.push_back(it->handle);
      it = q->hooks.erase(it);
    }
  }
  for (const Want& w : wanted) {
    bool have = std::any_of(q->hooks.begin(), q->hooks.end(), [&](const LoadedHook& h) { return h.id == w.id; });
    bool failed = std::find(q->failedHooks.begin(), q->failedHooks.end(), w.id) != q->failedHooks.end();
    if (have || failed) continue;
    std::string why;
    int fd = OpenHookLibrary(w.path.c_str(), &why);
    void* handle = nullptr;
    if (fd >= 0) {
      std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
      handle = dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
      close(fd);
    }
    void* base = handle ? ModuleBase(handle) : nullptr;
    void* proc = base ? static_cast<char*>(base) + w.offset : nullptr;
    Dl_info info;
    if (!proc || !dladdr(proc, &info) || info.dli_fbase != base) {
      if (handle) dlclose(handle);
      q->failedHooks.push_back(w.id);
      continue;
    }
    LoadedHook lh{w.id, handle, reinterpret_cast<HOOKPROC>(proc)};
    // newest (highest id) first
    auto pos = std::find_if(q->hooks.begin(), q->hooks.end(), [&](const LoadedHook& h) { return h.id < w.id; });
    q->hooks.insert(pos, lh);
  }
}

void ReleaseUnloadedHooks(ThreadQueue* q) {
  if (q->inHook || q->pendingUnload.empty()) return;
  std::vector<void*> handles;
  handles.swap(q->pendingUnload);
  for (void* h : handles) dlclose(h);
}

namespace {

// The message handed to hook procedures, followed by the chain it runs through. Hook libraries
// carry their own copy of this layer, so CallNextHookEx finds the chain from the message
// pointer it is given rather than from state of one copy.
constexpr uint64_t kHookMsgMagic = 0x4F5256484F4F4B31ull;  // "ORVHOOK1"
struct HookMsg {
  MSG msg;
  uint64_t magic;
  const HookMsg* self;
  const LoadedHook* chain;
  size_t count;
  size_t current;  // index of the procedure running now
  const HostWindowLayer* host;  // this process's layer, for the hook libraries' copies
};

const HostWindowLayer kHostLayer = {
    sizeof(HostWindowLayer),
    &GetWindowLongPtr,
    &SetWindowLongPtr,
    &SetTimer,
    &KillTimer,
    &IsWindow,
    &IsIconic,
    &IsWindowVisible,
    &GetClientRect,
    &ClientToScreen,
    &GetParent,
    &GetWindowThreadProcessId,
    &GetTopLevelWindows,
    [] { return new WindowCapture(); },
    [](WindowCapture* c) { delete c; },
    [](WindowCapture* c, HWND hwnd, CaptureArea area, const RECT* rect) { return c ? c->Init(hwnd, area, rect) : FALSE; },
    [](WindowCapture* c, BYTE* dst, const CaptureCursor& cursor) { return c ? c->Capture(dst, cursor) : -1; },
    [](WindowCapture* c, int* width, int* height) -> BOOL {
      if (!c || !width || !height) return FALSE;
      *width = c->Width();
      *height = c->Height();
      return TRUE;
    },
};

}  // namespace

LRESULT CallHooks(ThreadQueue* q, MSG* msg, UINT removeFlags) {
  if (q->hooks.empty()) return 0;
  std::vector<LoadedHook> chain = q->hooks;  // stable while procedures run
  HookMsg hm{*msg, kHookMsgMagic, nullptr, chain.data(), chain.size(), 0, &kHostLayer};
  hm.self = &hm;
  ++q->inHook;
  LRESULT r = chain.front().proc(HC_ACTION, (removeFlags & PM_REMOVE) ? PM_REMOVE : PM_NOREMOVE,
                                 reinterpret_cast<LPARAM>(&hm.msg));
  --q->inHook;
  *msg = hm.msg;  // a hook may change the message
  return r;
}

}  // namespace detail

using namespace detail;

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HMODULE, DWORD threadId) {
  t_hookError.clear();
  if (idHook != WH_GETMESSAGE) {
    t_hookError = "only WH_GETMESSAGE hooks are supported";
    return 0;
  }
  if (!proc || !threadId) {
    t_hookError = "no procedure or no thread";
    return 0;
  }
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(proc), &info) || !info.dli_fname || !info.dli_fbase) {
    t_hookError = "the procedure lies in no module";
    return 0;
  }
  char real[PATH_MAX];
  if (!realpath(info.dli_fname, real)) {
    t_hookError = "module path cannot be resolved";
    return 0;
  }
  // The procedure must lie in a shared library that another process can load.
  void* self = dlopen(real, RTLD_NOW | RTLD_NOLOAD);
  if (!self) {
    t_hookError = "the procedure does not lie in a shared library";
    return 0;
  }
  bool sameModule = ModuleBase(self) == info.dli_fbase;
  dlclose(self);
  if (!sameModule) {
    t_hookError = "the procedure does not lie in a shared library";
    return 0;
  }
  std::string why;
  int fd = OpenHookLibrary(real, &why);
  if (fd < 0) {
    t_hookError = why;
    return 0;
  }
  close(fd);
  if (strlen(real) >= kPathMax) {
    t_hookError = "module path too long";
    return 0;
  }
  Table* t = GetTable();
  if (!t) {
    t_hookError = "no private runtime folder for the hook table";
    return 0;
  }
  TableLock lock(LOCK_EX);
  pid_t targetPid = 0;
  for (auto& e : t->queues)
    if (e.tid == threadId && e.pid && ThreadAlive(e.pid, e.tid)) targetPid = e.pid;
  if (!targetPid) {
    t_hookError = "thread " + std::to_string(threadId) + " does not run a message queue";
    return 0;
  }
  HookEntry* slot = nullptr;
  for (auto& h : t->hooks)
    if (!h.id || !ProcessAlive(h.ownerPid)) {
      slot = &h;
      break;
    }
  if (!slot) {
    t_hookError = "hook table full";
    return 0;
  }
  uint32_t id = t->nextId ? t->nextId : 1;
  t->nextId = id + 1 ? id + 1 : 1;
  std::memset(slot, 0, sizeof(*slot));
  slot->idHook = idHook;
  slot->ownerPid = getpid();
  slot->targetPid = targetPid;
  slot->targetTid = threadId;
  slot->procOffset = static_cast<uint64_t>(reinterpret_cast<char*>(proc) - static_cast<char*>(info.dli_fbase));
  std::memcpy(slot->path, real, strlen(real) + 1);
  slot->id = id;
  t->generation.fetch_add(1, std::memory_order_release);
  return id;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  Table* t = GetTable();
  if (!t || !hook) return FALSE;
  TableLock lock(LOCK_EX);
  for (auto& h : t->hooks) {
    if (h.id != hook) continue;
    if (h.ownerPid != getpid()) return FALSE;
    h.id = 0;
    t->generation.fetch_add(1, std::memory_order_release);
    return TRUE;
  }
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK, int code, WPARAM wParam, LPARAM lParam) {
  if (!lParam) return 0;
  auto* hm = reinterpret_cast<HookMsg*>(lParam);
  if (hm->magic != kHookMsgMagic || hm->self != hm) return 0;
  // The chain position is tracked per message (the hook handle is not needed, as on Windows).
  size_t next = hm->current + 1;
  if (next >= hm->count) return 0;
  size_t saved = hm->current;
  hm->current = next;
  LRESULT r = hm->chain[next].proc(code, wParam, lParam);
  hm->current = saved;
  return r;
}

std::string GetLastHookError() { return t_hookError; }

const HostWindowLayer* GetHostWindowLayer(LPARAM lParam) {
  if (!lParam) return nullptr;
  auto* hm = reinterpret_cast<const HookMsg*>(lParam);
  if (hm->magic != kHookMsgMagic || hm->self != hm || !hm->host) return nullptr;
  if (hm->host->size < sizeof(HostWindowLayer)) return nullptr;
  return hm->host;
}

}  // namespace platform
