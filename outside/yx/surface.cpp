#include "outside/yx/surface.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QThread>
#include <memory>

#include "outside/yx/yx_internal.h"

namespace yx {

namespace {

RECT DeviceRect(const QWidget* w, const QRect& r) {
  return RECT{ToDevice(w, r.left()), ToDevice(w, r.top()), ToDevice(w, r.left() + r.width()),
              ToDevice(w, r.top() + r.height())};
}

// Runs fn on the UI thread: queued from other threads (in order per sender), directly on it.
template <class Fn>
bool PostToUi(Fn fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

template <class Fn>
LRESULT SendToUi(Fn fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return 0;
  if (QThread::currentThread() == app->thread()) return fn();
  LRESULT r = 0;
  QMetaObject::invokeMethod(app, [&] { r = fn(); }, Qt::BlockingQueuedConnection);
  return r;
}

LRESULT RaiseMessage(QWidget* w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w) return 0;
  YxEventArgs a;
  a.id = YxEvent::RootMessage;
  a.msg = msg;
  a.wParam = wParam;
  a.lParam = lParam;
  if (EventHub* hub = EventHub::Of(w, false)) hub->Raise(a);
  return a.result;
}

}  // namespace

SurfaceBinding* SurfaceBinding::Of(QWidget* w) {
  if (!w) return nullptr;
  for (QObject* o : w->children())
    if (auto* b = dynamic_cast<SurfaceBinding*>(o)) return b;
  return new SurfaceBinding(w);
}

HWND SurfaceBinding::HandleOf(QWidget* w) {
  SurfaceBinding* b = Of(w);
  return b ? b->Handle() : 0;
}

SurfaceBinding::SurfaceBinding(QWidget* w) : QObject(w), m_widget(w), m_sink(std::make_shared<SinkState>()) {
  m_sink->binding = this;
  auto self = std::make_shared<QPointer<SurfaceBinding>>(this);
  platform::SurfaceInfo info;
  info.className = w->metaObject()->className();
  info.title = w->isWindow() ? w->windowTitle().toStdString() : std::string();
  // The presenting thread reaches the binding only under the sink lock; the binding clears
  // it there before it goes.
  info.frameSink = [sink = m_sink](const platform::ImageView& img) {
    std::lock_guard<std::mutex> lock(sink->mu);
    if (sink->binding) sink->binding->TakeFrame(img);
  };
  info.messageHandler = [self](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    return SendToUi([self, msg, wp, lp]() -> LRESULT {
      return *self ? RaiseMessage((*self)->m_widget, msg, wp, lp) : 0;
    });
  };
  info.postHandler = [self](UINT msg, WPARAM wp, LPARAM lp) -> BOOL {
    return PostToUi([self, msg, wp, lp] {
             if (*self) RaiseMessage((*self)->m_widget, msg, wp, lp);
           })
               ? TRUE
               : FALSE;
  };
  m_hwnd = platform::RegisterSurface(info);
  WatchAncestors();
  Refresh();
}

SurfaceBinding::~SurfaceBinding() {
  if (m_hwnd) platform::UnregisterSurface(m_hwnd);
  std::lock_guard<std::mutex> lock(m_sink->mu);
  m_sink->binding = nullptr;
}

uint64_t SurfaceBinding::FramesTaken() const {
  std::lock_guard<std::mutex> lock(m_frameMu);
  return m_taken;
}

uint64_t SurfaceBinding::FramesDropped() const {
  std::lock_guard<std::mutex> lock(m_frameMu);
  return m_dropped;
}

void SurfaceBinding::WatchAncestors() {
  for (auto& p : m_watched)
    if (p) p->removeEventFilter(this);
  m_watched.clear();
  for (QWidget* w = m_widget; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    m_watched.emplace_back(w);
  }
}

void SurfaceBinding::Refresh() {
  QWidget* w = m_widget;
  if (!w || !m_hwnd) return;
  QRect outer = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  QRect client = QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  bool iconic = w->window()->isMinimized();
  platform::UpdateSurface(m_hwnd, DeviceRect(w, outer), DeviceRect(w, client), w->isVisible() && !iconic, iconic);
}

bool SurfaceBinding::eventFilter(QObject* obj, QEvent* ev) {
  switch (ev->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ScreenChangeInternal:
      Refresh();
      break;
    case QEvent::ParentChange:
      WatchAncestors();
      Refresh();
      break;
    case QEvent::Paint:
      if (obj == m_widget && !m_shown.isNull()) {
        QPainter p(m_widget);
        p.drawImage(m_widget->rect(), m_shown);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

void SurfaceBinding::TakeFrame(const platform::ImageView& img) {
  if (!img.bits || img.width <= 0 || img.height <= 0 || (img.bitCount != 24 && img.bitCount != 32)) return;
  QImage::Format fmt = img.bitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32;
  std::lock_guard<std::mutex> lock(m_frameMu);
  if (m_pending.width() != img.width || m_pending.height() != img.height || m_pending.format() != fmt)
    m_pending = QImage(img.width, img.height, fmt);
  size_t rowBytes = static_cast<size_t>(img.width) * (img.bitCount / 8);
  for (int y = 0; y < img.height; ++y) memcpy(m_pending.scanLine(y), img.Row(y), rowBytes);
  ++m_taken;
  if (m_queued) {
    ++m_dropped;  // the waiting frame was replaced
    return;
  }
  m_queued = true;
  QPointer<SurfaceBinding> self(this);
  PostToUi([self] {
    if (self) self->ShowPending();
  });
}

void SurfaceBinding::ShowPending() {
  {
    std::lock_guard<std::mutex> lock(m_frameMu);
    std::swap(m_pending, m_shown);
    m_queued = false;
  }
  if (m_widget) m_widget->update();
}

// ---- host window ----------------------------------------------------------------------------

HostWindow::HostWindow(const std::string& className, QObject* parent) : QObject(parent) {
  auto self = std::make_shared<QPointer<HostWindow>>(this);
  platform::SurfaceInfo info;
  info.className = className;
  info.visible = false;
  info.messageHandler = [self](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    return SendToUi([self, msg, wp, lp]() -> LRESULT { return *self ? (*self)->Deliver(msg, wp, lp) : 0; });
  };
  info.postHandler = [self](UINT msg, WPARAM wp, LPARAM lp) -> BOOL {
    return PostToUi([self, msg, wp, lp] {
             if (*self) (*self)->Deliver(msg, wp, lp);
           })
               ? TRUE
               : FALSE;
  };
  m_hwnd = platform::RegisterSurface(info);
}

HostWindow::~HostWindow() {
  if (m_hwnd) platform::UnregisterSurface(m_hwnd);
}

LRESULT HostWindow::Deliver(UINT msg, WPARAM wParam, LPARAM lParam) {
  return m_handler ? m_handler(msg, wParam, lParam) : 0;
}

}  // namespace yx
