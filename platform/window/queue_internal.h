// Internal: per-thread queues and the window table shared by the window layer's files.
#pragma once
#include <X11/Xlib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/window.h"

namespace platform::detail {

struct LoadedHook {
  HHOOK id = 0;
  void* handle = nullptr;
  HOOKPROC proc = nullptr;
};

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::mutex mu;  // guards result, done, sender
  std::condition_variable cv;
  // The sending thread's queue, woken at completion; cleared by a sender that gave up.
  std::shared_ptr<struct ThreadQueue> sender;
  // Marks the message done with `r` and wakes the sender.
  void Complete(LRESULT r);
};

struct Timer {
  HWND hwnd;
  uintptr_t id;
  UINT elapse;
  TIMERPROC proc;
  uint64_t dueNs;
};

struct ThreadQueue {
  DWORD tid = 0;
  Display* dpy = nullptr;  // used by the owning thread only
  int wakeFd = -1;
  std::mutex mu;  // guards the fields below
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  // Owning thread only:
  int depth = 0;
  int inHook = 0;
  uint32_t hookGeneration = 0xFFFFFFFFu;
  std::vector<LoadedHook> hooks;          // newest first
  std::vector<void*> pendingUnload;
  std::vector<HHOOK> failedHooks;
  void Wake();
};

// The calling thread's queue, created on first use (nullptr without a display).
ThreadQueue* CurrentQueue();

// Hook table (hook.cpp).
bool RegisterQueueThread();
void UnregisterQueueThread();
void UpdateHooks(ThreadQueue* q);
void ReleaseUnloadedHooks(ThreadQueue* q);
LRESULT CallHooks(ThreadQueue* q, MSG* msg, UINT removeFlags);

}  // namespace platform::detail
