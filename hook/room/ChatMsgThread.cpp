#include "hook/room/ChatMsgThread.h"

#include <chrono>

#include "hook/room/RoomParse.h"
#include "platform/win/text.h"
#include "platform/win/time.h"

namespace room {

CChatMsgThread::CChatMsgThread(IRoomLog* log) : m_log(log ? log : &m_silent) {}

CChatMsgThread::~CChatMsgThread() { Stop(); }

bool CChatMsgThread::Start(const ChatThreadConfig& config) {
  if (m_thread.joinable()) return false;
  m_stop = false;
  try {
    m_thread = std::thread(&CChatMsgThread::Run, this, config);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void CChatMsgThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_wakeLock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool CChatMsgThread::Pause() {
  std::unique_lock<std::mutex> lock(m_wakeLock);
  return !m_wake.wait_for(lock, std::chrono::milliseconds(kPassMs), [this] { return m_stop.load(); });
}

std::shared_ptr<CChatMsgProcess> CChatMsgThread::Current() {
  std::lock_guard<std::mutex> lock(m_objLock);
  return m_process;
}

int CChatMsgThread::PopRoomMsg(ROOM_MSG_INFO* pOut) {
  auto p = Current();
  return p ? p->PopRoomMsg(pOut) : -1;
}

unsigned CChatMsgThread::GetMsgCount() {
  auto p = Current();
  return p ? p->GetMsgCount() : 0;
}

void CChatMsgThread::ClearMsgs() {
  if (auto p = Current()) p->ClearMsgs();
}

void CChatMsgThread::Run(ChatThreadConfig config) {
  m_log->Debug("Enter GetChatMsgThread\r\n");
  std::u16string from = u"0", next = u"0";
  int msgInterval = 0, onlineInterval = 0;
  m_log->Debug("g_szRoomID:");
  m_log->Debug(platform::Utf16ToUtf8(config.roomId).c_str());

  config.service.stopFlag = &m_stop;
  auto process = std::make_shared<CChatMsgProcess>(config.service, m_log);
  {
    std::lock_guard<std::mutex> lock(m_objLock);
    m_process = process;
  }
  process->InitDynamicGiftNameMap();

  ULONGLONG lastMsg = platform::GetTickCount64(), lastOnline = lastMsg;
  while (!m_stop) {
    ULONGLONG now = platform::GetTickCount64();
    if (static_cast<long long>((now - lastMsg) / 1000) >= msgInterval &&
        process->RequestRoomMsg(config.roomId, from, next) == 0) {
      msgInterval = PollIntervalFromNext(next);
      lastMsg = platform::GetTickCount64();
    }
    now = platform::GetTickCount64();
    if (!m_stop && static_cast<long long>((now - lastOnline) / 1000) >= onlineInterval) {
      int count = 0;
      if (process->RequestRoomOnlineCount(config.roomId, &count) == 0) {
        m_onlineCount = count;
        lastOnline = platform::GetTickCount64();
        onlineInterval = kOnlineIntervalSec;
      }
    }
    if (!Pause()) break;
  }

  {
    std::lock_guard<std::mutex> lock(m_objLock);
    m_process.reset();
  }
  m_log->Debug("Exit GetChatMsgThread\r\n");
}

}  // namespace room
