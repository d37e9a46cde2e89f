// The room message thread of the overlay, as the render thread uses it: starting and stopping
// never wait for the fetch thread. A detached thread of its own runs the fetch thread and,
// holding its own reference on the library, ends it and lets the reference go last.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hook/Overlay.h"
#include "hook/room/ChatMsgThread.h"

namespace glint {

class CChatRunner final : public IChatQueue {
 public:
  // Starts the fetch for the room and hosts in config; it also ends by itself when the hook
  // library is uninstalled (the install generation moves on or the hook is gone).
  // nullptr when the thread cannot start.
  static std::shared_ptr<CChatRunner> Start(const room::ChatThreadConfig& config);
  ~CChatRunner() override;

  // Signals the thread to stop; returns at once.
  void Stop();
  // True after Stop, and when the fetch thread could not start.
  bool Stopping() const { return m_stop.load(); }

  int Pop(ROOM_MSG_INFO* out) override { return m_fetch.PopRoomMsg(out); }
  unsigned Count() override { return m_fetch.GetMsgCount(); }
  int32_t OnlineCount() const { return m_fetch.OnlineCount(); }

 private:
  explicit CChatRunner(const room::ChatThreadConfig& config);
  static void* ThreadMain(void* arg);
  void Run();
  bool StillInstalled() const;

  room::ChatThreadConfig m_config;
  room::CDebugRoomLog m_log;  // the fetch's texts go to the library's debug output
  room::CChatMsgThread m_fetch;
  uint32_t m_generation = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::condition_variable m_wake;
};

}  // namespace glint
