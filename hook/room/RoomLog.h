// Where the room requests report: a policy the caller supplies. The game side writes only
// debug texts; the main program also writes its failures to its program log.
#pragma once
#include <functional>
#include <string>

class CAppLog;

namespace room {

class IRoomLog {
 public:
  virtual ~IRoomLog() = default;
  // A debug text, as written (most end with "\n").
  virtual void Debug(const char* text) = 0;
  // The handle or address could not be opened; text is the failure's debug text.
  virtual void OpenFailed(const char* function, const char* text) = 0;
  // One attempt got an answer that could not be used.
  virtual void BadAnswer(const char* function) = 0;
  virtual void NegativeFromNext(const char* function, long long from, long long next) = 0;
  // One message was queued.
  virtual void MsgReceived() = 0;
};

using DebugSink = std::function<void(const std::string&)>;

// Debug texts only, every one of them, to the sink (none: dropped).
class CDebugRoomLog : public IRoomLog {
 public:
  explicit CDebugRoomLog(DebugSink sink = nullptr) : m_sink(std::move(sink)) {}
  void Debug(const char* text) override;
  void OpenFailed(const char* function, const char* text) override;
  void BadAnswer(const char* function) override {}
  void NegativeFromNext(const char* function, long long from, long long next) override;
  void MsgReceived() override;

 private:
  DebugSink m_sink;
};

// The main program's form: failures also go to the program log at the error level, and the
// per-message debug text is left out.
class CProgramRoomLog : public CDebugRoomLog {
 public:
  CProgramRoomLog(CAppLog& log, DebugSink sink = nullptr) : CDebugRoomLog(std::move(sink)), m_log(log) {}
  void OpenFailed(const char* function, const char* text) override;
  void BadAnswer(const char* function) override;
  void NegativeFromNext(const char* function, long long from, long long next) override;
  void MsgReceived() override {}

 private:
  CAppLog& m_log;
};

}  // namespace room
