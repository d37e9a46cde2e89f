#include "installer/p2p/MessageHandler.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimerEvent>
#include <map>

namespace Helpers::GUI {

class MessageHandler::Impl : public QObject {
 public:
  void Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto it = m_handlers.find(msg);
    if (it != m_handlers.end()) it->second(msg, wParam, lParam);
  }
  void Start(uintptr_t id, UINT ms) {
    Stop(id);
    const int q = startTimer(static_cast<int>(ms));
    if (q != 0) m_timers[id] = q;
  }
  void Stop(uintptr_t id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return;
    killTimer(it->second);
    m_timers.erase(it);
  }

  std::map<UINT, Handler> m_handlers;

 protected:
  void timerEvent(QTimerEvent* e) override {
    for (const auto& [id, q] : m_timers) {
      if (q == e->timerId()) {
        Dispatch(kWmTimer, id, 0);
        return;
      }
    }
  }

 private:
  std::map<uintptr_t, int> m_timers;
};

MessageHandler::MessageHandler() : m_impl(new Impl) {}

MessageHandler::~MessageHandler() {
  if (IsOwnThread()) {
    delete m_impl;
  } else {
    m_impl->deleteLater();
  }
}

void MessageHandler::RegisterMessageHandler(UINT msg, Handler handler) { m_impl->m_handlers[msg] = std::move(handler); }

bool MessageHandler::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  Impl* impl = m_impl;
  return QMetaObject::invokeMethod(
      impl, [impl, msg, wParam, lParam] { impl->Dispatch(msg, wParam, lParam); }, Qt::QueuedConnection);
}

bool MessageHandler::SetTimer(uintptr_t id, UINT elapseMs) {
  if (!HasEventLoop()) return false;
  if (IsOwnThread()) {
    m_impl->Start(id, elapseMs);
    return true;
  }
  Impl* impl = m_impl;
  return QMetaObject::invokeMethod(impl, [impl, id, elapseMs] { impl->Start(id, elapseMs); }, Qt::QueuedConnection);
}

void MessageHandler::KillTimer(uintptr_t id) {
  if (IsOwnThread()) {
    m_impl->Stop(id);
    return;
  }
  Impl* impl = m_impl;
  QMetaObject::invokeMethod(impl, [impl, id] { impl->Stop(id); }, Qt::QueuedConnection);
}

bool MessageHandler::IsOwnThread() const { return QThread::currentThread() == m_impl->thread(); }

bool MessageHandler::HasEventLoop() const { return QAbstractEventDispatcher::instance(m_impl->thread()) != nullptr; }

}  // namespace Helpers::GUI
