#include "outside/yx/geometry.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <mutex>

#include "outside/yx/yx_internal.h"

namespace yx {
namespace {

std::mutex g_outMu;

void Emit(std::FILE* out, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_outMu);
  std::fputs(line.c_str(), out);
  std::fputc('\n', out);
  std::fflush(out);
}

QRect DeviceRect(QWidget* w) {
  QPoint g = w->mapToGlobal(QPoint(0, 0));
  return QRect(ToDevice(w, g.x()), ToDevice(w, g.y()), ToDevice(w, w->width()), ToDevice(w, w->height()));
}

std::string RectText(const QRect& r) {
  return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
         std::to_string(r.height());
}

std::string NameOf(QWidget* w) {
  std::string n = w->objectName().toStdString();
  for (char& c : n)
    if (c == ' ' || c == '\n' || c == '\t') c = '_';
  return n;
}

bool Listed(QWidget* w) {
  const QString n = w->objectName();
  return !n.isEmpty() && !n.startsWith(QLatin1String("qt_"));
}

// A layout window embedded in another (a framework window turned into a child widget).
bool IsEmbeddedWindow(QWidget* w) {
  return !w->isWindow() && w->property(kLayoutRootProperty).toBool() && KindOf(w) == Kind::Win;
}

void PrintWindow(std::FILE* out, QWidget* win, unsigned long xid) {
  if (!Listed(win)) return;
  const std::string name = NameOf(win);
  Emit(out, "window " + name + " " + std::to_string(xid) + " " + RectText(DeviceRect(win)));
  // Depth first, in child order; embedded windows are printed on their own.
  std::vector<QWidget*> embedded;
  std::vector<QWidget*> stack;
  for (QObject* o : win->children())
    if (auto* c = qobject_cast<QWidget*>(o)) stack.insert(stack.begin(), c);
  while (!stack.empty()) {
    QWidget* w = stack.back();
    stack.pop_back();
    if (w->isWindow() || !w->isVisibleTo(win) || !w->isVisible()) continue;
    if (IsEmbeddedWindow(w)) {
      embedded.push_back(w);
      continue;
    }
    if (Listed(w)) Emit(out, "element " + name + " " + NameOf(w) + " " + RectText(DeviceRect(w)));
    const QObjectList& kids = w->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (auto* c = qobject_cast<QWidget*>(*it)) stack.push_back(c);
  }
  for (QWidget* e : embedded) PrintWindow(out, e, xid);
}

class Watcher : public QObject {
 public:
  explicit Watcher(std::FILE* out) : QObject(qApp), m_out(out) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { Print(); });
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    const QEvent::Type t = ev->type();
    if (t == QEvent::MouseButtonRelease) {
      m_timer.start();  // after the click's handlers (and any window they show) have run
    } else if ((t == QEvent::Show || t == QEvent::Hide || t == QEvent::Move) && obj->isWidgetType()) {
      auto* w = static_cast<QWidget*>(obj);
      // A window manager may place a shown window later: its move is printed too.
      if (w->property(kLayoutRootProperty).toBool() && (t != QEvent::Move || w->isWindow())) m_timer.start();
    }
    return false;
  }

 private:
  // A shown window the server has not exposed yet may still be placed: printed once it is
  // (within a bound, so that a window that never maps still gets its line).
  void Print() {
    if (!AllExposed() && ++m_waits < kMaxWaits) {
      m_timer.start();
      return;
    }
    m_waits = 0;
    PrintUiGeometry(m_out);
  }
  static bool AllExposed() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->isMinimized() && Listed(w) && w->windowHandle() && !w->windowHandle()->isExposed())
        return false;
    return true;
  }

  static constexpr int kMaxWaits = 60;  // 3 s
  std::FILE* m_out;
  QTimer m_timer;
  int m_waits = 0;
};

}  // namespace

void PrintUiGeometry(std::FILE* out) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !Listed(w)) continue;
    PrintWindow(out, w, static_cast<unsigned long>(w->winId()));
  }
}

void WatchUiGeometry(std::FILE* out) {
  static Watcher* watcher = nullptr;
  if (!watcher && qApp) watcher = new Watcher(out);
}

void PrintUiLine(const std::string& line, std::FILE* out) { Emit(out, line); }

}  // namespace yx
