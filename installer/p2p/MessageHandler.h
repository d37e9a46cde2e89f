// A hidden message target on the thread that made it: messages and timers of that thread's
// event loop (Qt's) go to the handlers registered per message.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/win/types.h"

namespace Helpers::GUI {

inline constexpr UINT kWmTimer = 0x0113;  // WM_TIMER: wParam = timer id

class MessageHandler {
 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

  // Lives on the calling thread, which must run a Qt event loop for anything to arrive.
  MessageHandler();
  // On another thread than its own it is deleted by its own loop later.
  ~MessageHandler();
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  // On the handler's thread, before messages arrive.
  void RegisterMessageHandler(UINT msg, Handler handler);
  // From any thread: the handlers of msg run on the handler's thread.
  bool PostMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // From any thread: WM_TIMER with id every elapseMs (replaces a timer of the same id).
  bool SetTimer(uintptr_t id, UINT elapseMs);
  void KillTimer(uintptr_t id);
  // Whether the caller runs on the handler's thread.
  bool IsOwnThread() const;
  // The thread's event loop is there (timers can run).
  bool HasEventLoop() const;

 private:
  class Impl;
  Impl* m_impl;
};

}  // namespace Helpers::GUI
