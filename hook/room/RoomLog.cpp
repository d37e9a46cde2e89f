#include "hook/room/RoomLog.h"

#include "base/log/AppLog.h"

namespace room {

void CDebugRoomLog::Debug(const char* text) {
  if (m_sink) m_sink(text);
}

void CDebugRoomLog::OpenFailed(const char* function, const char* text) { Debug(text); }

void CDebugRoomLog::NegativeFromNext(const char* function, long long from, long long next) {
  Debug("nFrom < 0 || nNext < 0");
}

void CDebugRoomLog::MsgReceived() { Debug("Receive one room msg.\n"); }

void CProgramRoomLog::OpenFailed(const char* function, const char* text) {
  m_log.Write(LOG_ERROR, "%s, %s.", function, text);
  CDebugRoomLog::OpenFailed(function, text);
}

void CProgramRoomLog::BadAnswer(const char* function) {
  m_log.Write(LOG_ERROR, "%s, The orv respone information is not correct.", function);
}

void CProgramRoomLog::NegativeFromNext(const char* function, long long from, long long next) {
  m_log.Write(LOG_ERROR, "%s nFrom(%lld) < 0 || nNext(%lld) < 0", function, from, next);
  CDebugRoomLog::NegativeFromNext(function, from, next);
}

}  // namespace room
