// The room requests (online count, messages, gift table), the gift table with its file
// RoomGift.cfg, and the message queue under its lock. One object per fetch thread; the
// fetch thread is the only writer, readers pop under the queue lock.
#pragma once
#include <atomic>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "hook/room/RoomLog.h"
#include "hook/room/RoomRecords.h"
#include "platform/win/sync.h"

namespace room {

struct RoomServiceConfig {
  // Hosts ("name" or "name:port") of the room-status, room-message and gift-item services.
  std::string onlineHost;
  std::string msgHost;
  std::string itemHost;
  // Full path of the gift table file; empty: "RoomGift.cfg" beside the executable.
  std::string giftFile;
  long connectTimeoutMs = 5000;
  long timeoutMs = 15000;
  // When set, a request in flight ends (as a failed open) once it becomes true.
  const std::atomic<bool>* stopFlag = nullptr;
};

class CChatMsgProcess {
 public:
  explicit CChatMsgProcess(RoomServiceConfig config, IRoomLog* log = nullptr);
  ~CChatMsgProcess();
  CChatMsgProcess(const CChatMsgProcess&) = delete;
  CChatMsgProcess& operator=(const CChatMsgProcess&) = delete;

  // Fills the gift table; its result does not matter to the caller. Always 0.
  int Init();

  // 0 success, -1 no usable answer in four attempts, -2 the address could not be opened
  // or the transfer failed (not retried).
  int RequestRoomOnlineCount(std::u16string_view roomId, int* pnCount);
  // On success from and next are replaced by the answer's values.
  int RequestRoomMsg(std::u16string_view roomId, std::u16string& from, std::u16string& next);
  // 0 when the table is filled already or from the service; else the result of loading the file.
  int InitDynamicGiftNameMap();
  int SaveGiftNameMap();
  int LoadGiftNameMap();

  // Copies the oldest message out and removes it: 0, or -1 for a null pointer or an empty queue.
  int PopRoomMsg(ROOM_MSG_INFO* pOut);
  unsigned GetMsgCount();
  void ClearMsgs();

  const std::vector<GIFT_ITEM_INFO>& GiftTable() const { return m_gifts; }
  const std::string& GiftFile() const { return m_config.giftFile; }

 private:
  // One attempt: 0 with the answer text, -1 an answer too large to use, -2 open or transfer failure.
  int Fetch(const std::string& url, const char* function, std::string* answer);

  RoomServiceConfig m_config;
  CDebugRoomLog m_silent;
  IRoomLog* m_log;
  std::vector<GIFT_ITEM_INFO> m_gifts;
  std::deque<ROOM_MSG_INFO> m_queue;
  platform::CriticalSection m_queueLock;
};

}  // namespace room
