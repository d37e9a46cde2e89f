// Layout attribute "dragMove" (bool) on a window embedded as a child widget: a left drag moves
// it, a drag that starts within 6 px of an edge or corner resizes it (at least 16x9), and it comes
// to the front of its siblings when pressed. Moves and resizes raise 941 through the event hub.
#include <QMouseEvent>
#include <QPointer>

#include "outside/yx/yx_internal.h"

namespace yx {
namespace {

constexpr int kEdge = 6;
constexpr int kMinW = 16;
constexpr int kMinH = 9;

class DragMove : public QObject {
 public:
  explicit DragMove(QWidget* w) : QObject(w), m_w(w) {
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj != m_w || m_w->isWindow()) return false;
    switch (ev->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() != Qt::LeftButton) return false;
        m_edges = EdgesAt(me->position().toPoint());
        m_pressGlobal = me->globalPosition().toPoint();
        m_start = m_w->geometry();
        m_dragging = true;
        m_w->raise();
        return false;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(ev);
        if (!m_dragging || !(me->buttons() & Qt::LeftButton)) {
          UpdateCursor(EdgesAt(me->position().toPoint()));
          return false;
        }
        QPoint d = me->globalPosition().toPoint() - m_pressGlobal;
        QRect r = m_start;
        if (!m_edges) {
          r.moveTo(m_start.topLeft() + d);
        } else {
          if (m_edges & Qt::LeftEdge) r.setLeft(std::min(m_start.left() + d.x(), m_start.right() + 1 - kMinW));
          if (m_edges & Qt::RightEdge) r.setRight(std::max(m_start.right() + d.x(), m_start.left() + kMinW - 1));
          if (m_edges & Qt::TopEdge) r.setTop(std::min(m_start.top() + d.y(), m_start.bottom() + 1 - kMinH));
          if (m_edges & Qt::BottomEdge) r.setBottom(std::max(m_start.bottom() + d.y(), m_start.top() + kMinH - 1));
        }
        if (r != m_w->geometry()) m_w->setGeometry(r);
        return false;
      }
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) m_dragging = false;
        return false;
      case QEvent::Leave:
        if (!m_dragging) m_w->unsetCursor();
        return false;
      default:
        return false;
    }
  }

 private:
  Qt::Edges EdgesAt(QPoint p) const {
    Qt::Edges e;
    if (p.x() < kEdge) e |= Qt::LeftEdge;
    if (p.x() >= m_w->width() - kEdge) e |= Qt::RightEdge;
    if (p.y() < kEdge) e |= Qt::TopEdge;
    if (p.y() >= m_w->height() - kEdge) e |= Qt::BottomEdge;
    return e;
  }
  void UpdateCursor(Qt::Edges e) {
    const bool h = e & (Qt::LeftEdge | Qt::RightEdge), v = e & (Qt::TopEdge | Qt::BottomEdge);
    if (h && v)
      m_w->setCursor(((e & Qt::LeftEdge) != 0) == ((e & Qt::TopEdge) != 0) ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    else if (h)
      m_w->setCursor(Qt::SizeHorCursor);
    else if (v)
      m_w->setCursor(Qt::SizeVerCursor);
    else
      m_w->setCursor(Qt::SizeAllCursor);
  }

  QPointer<QWidget> m_w;
  Qt::Edges m_edges;
  QPoint m_pressGlobal;
  QRect m_start;
  bool m_dragging = false;
};

}  // namespace

void EnableDragMove(QWidget* w) {
  if (!w || w->property("_yxDragMove").toBool()) return;
  w->setProperty("_yxDragMove", true);
  new DragMove(w);
}

}  // namespace yx
