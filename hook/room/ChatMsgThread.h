// The fetch thread: polls the room's messages as often as the service asks and its online
// count every 60 s, into a fresh CChatMsgProcess per run that readers pop from.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hook/room/ChatMsgProcess.h"

namespace room {

struct ChatThreadConfig {
  std::u16string roomId;
  RoomServiceConfig service;  // its stopFlag is set by the thread
};

class CChatMsgThread {
 public:
  static constexpr int kOnlineIntervalSec = 60;
  static constexpr int kPassMs = 200;

  explicit CChatMsgThread(IRoomLog* log = nullptr);
  ~CChatMsgThread();
  CChatMsgThread(const CChatMsgThread&) = delete;
  CChatMsgThread& operator=(const CChatMsgThread&) = delete;

  // Clears the stop flag and starts the thread; false when one runs already or it cannot start.
  bool Start(const ChatThreadConfig& config);
  // Sets the stop flag (which also ends a request in flight) and waits for the thread.
  void Stop();
  bool IsRunning() const { return m_thread.joinable(); }

  // The current run's queue; -1 when no run's queue exists or it is empty.
  int PopRoomMsg(ROOM_MSG_INFO* pOut);
  unsigned GetMsgCount();
  void ClearMsgs();
  // The last online count read (0 before the first success).
  int32_t OnlineCount() const { return m_onlineCount.load(); }

 private:
  void Run(ChatThreadConfig config);
  std::shared_ptr<CChatMsgProcess> Current();
  // Sleeps one pass; false when stopped.
  bool Pause();

  CDebugRoomLog m_silent;
  IRoomLog* m_log;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  std::mutex m_objLock;
  std::shared_ptr<CChatMsgProcess> m_process;
  std::atomic<int32_t> m_onlineCount{0};
};

}  // namespace room
