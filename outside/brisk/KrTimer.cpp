#include "outside/brisk/KrTimer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>
#include <utility>

namespace {

struct Entry {
  QTimer* timer = nullptr;
  IKrTimerCallback* sink = nullptr;
  UINT id = 0;
};

using Key = std::pair<IKrTimerCallback*, UINT>;
// Touched on the UI thread only.
std::map<Key, std::shared_ptr<Entry>>& Timers() {
  static std::map<Key, std::shared_ptr<Entry>> timers;
  return timers;
}

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Ends an entry that is already out of the table. The QTimer may be the one whose signal is
// being delivered right now, so it goes through deleteLater.
void Retire(const std::shared_ptr<Entry>& e) {
  if (e->timer) {
    e->timer->stop();
    e->timer->disconnect();
    e->timer->deleteLater();
    e->timer = nullptr;
  }
  if (e->sink) {
    e->sink->Release();
    e->sink = nullptr;
  }
}

void Fire(const std::weak_ptr<Entry>& weak) {
  std::shared_ptr<Entry> e = weak.lock();
  if (!e || !e->sink) return;
  IKrTimerCallback* sink = e->sink;
  sink->AddRef();  // the handler may erase this timer and drop the table's reference
  sink->OnTimer(e->id);
  sink->Release();
}

void Arm(UINT ms, IKrTimerCallback* sink, UINT id) {
  auto& timers = Timers();
  auto it = timers.find({sink, id});
  if (it != timers.end()) {
    it->second->timer->start(static_cast<int>(std::min<UINT>(ms, 0x7FFFFFFF)));
    return;
  }
  auto e = std::make_shared<Entry>();
  e->timer = new QTimer();
  e->sink = sink;
  e->id = id;
  sink->AddRef();
  std::weak_ptr<Entry> weak = e;
  QObject::connect(e->timer, &QTimer::timeout, e->timer, [weak] { Fire(weak); });
  timers.emplace(Key{sink, id}, e);
  e->timer->start(static_cast<int>(std::min<UINT>(ms, 0x7FFFFFFF)));
}

bool Erase(IKrTimerCallback* sink, UINT id) {
  auto& timers = Timers();
  auto it = timers.find({sink, id});
  if (it == timers.end()) return false;
  std::shared_ptr<Entry> e = it->second;
  timers.erase(it);
  Retire(e);
  return true;
}

}  // namespace

BOOL KrTimer::SetInterval(UINT milliseconds, IKrTimerCallback* sink, UINT id) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!sink || !app) return FALSE;
  if (OnUiThread()) {
    Arm(milliseconds, sink, id);
    return TRUE;
  }
  sink->AddRef();
  QMetaObject::invokeMethod(
      app,
      [milliseconds, sink, id] {
        Arm(milliseconds, sink, id);
        sink->Release();
      },
      Qt::QueuedConnection);
  return TRUE;
}

BOOL KrTimer::EraseTimerCallback(IKrTimerCallback* sink, UINT id) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!sink || !app) return FALSE;
  if (OnUiThread()) return Erase(sink, id) ? TRUE : FALSE;
  sink->AddRef();
  QMetaObject::invokeMethod(
      app,
      [sink, id] {
        Erase(sink, id);
        sink->Release();
      },
      Qt::QueuedConnection);
  return TRUE;
}

void KrTimer::EraseAll() {
  if (!OnUiThread()) return;
  auto timers = std::move(Timers());
  Timers().clear();
  for (auto& [key, e] : timers) Retire(e);
}

bool KrTimer::IsArmed(IKrTimerCallback* sink, UINT id) {
  return OnUiThread() && Timers().count({sink, id}) != 0;
}

UINT KrTimer::GetInterval(IKrTimerCallback* sink, UINT id) {
  if (!OnUiThread()) return 0;
  auto it = Timers().find({sink, id});
  return it != Timers().end() && it->second->timer ? static_cast<UINT>(it->second->timer->interval()) : 0;
}
