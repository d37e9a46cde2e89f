// Framed top-level windows of layouts: one size (the window manager offers no maximise), and a
// dialog over its owner (the window it was built under) is centred on it.
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "outside/yx/yx_internal.h"

namespace yx {

namespace {

// A window the window manager frames: not a tool, pop-up, frameless or unmanaged window, nor a
// layout window that the user resizes by its edges.
bool IsFramed(const QWidget* w) {
  if (!w || !w->isWindow()) return false;
  const Qt::WindowType type = w->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  if (w->windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  return !w->property("dragMove").toBool();
}

}  // namespace

QWidget* DialogOwner(const QWidget* w) {
  if (!IsFramed(w) || w->windowType() != Qt::Dialog || !w->parentWidget()) return nullptr;
  return w->parentWidget()->window();
}

bool OwnerPlaced(const QWidget* owner) {
  if (!owner || !owner->isVisible() || owner->isMinimized()) return true;
  const QWindow* h = owner->windowHandle();
  return h && h->isExposed();
}

void CentreOverOwner(QWidget* w) {
  QWidget* owner = DialogOwner(w);
  if (!owner) return;
  const QRect client = owner->geometry();
  const QRect frame = owner->frameGeometry();
  // Not shown yet, the dialog's frame is taken to be the owner's.
  const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                   frame.bottom() - client.bottom());
  QPoint at = client.center() - QPoint(w->width() / 2, w->height() / 2);
  if (QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    const QRect f = QRect(at, w->size()).marginsAdded(m);
    int dx = 0, dy = 0;
    if (f.right() > area.right()) dx = area.right() - f.right();
    if (f.left() + dx < area.left()) dx = area.left() - f.left();
    if (f.bottom() > area.bottom()) dy = area.bottom() - f.bottom();
    if (f.top() + dy < area.top()) dy = area.top() - f.top();
    at += QPoint(dx, dy);
  }
  w->setGeometry(QRect(at, w->size()));
}

Qt::WindowFlags FramedWindowFlags(const QWidget* w) {
  // No maximise button; a dialog has no minimise button either.
  const Qt::WindowType type = w->windowType() == Qt::Dialog ? Qt::Dialog : Qt::Window;
  Qt::WindowFlags flags =
      type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (type == Qt::Window) flags |= Qt::WindowMinimizeButtonHint;
  return flags | (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

void PrepareTopLevel(QWidget* w) {
  if (!IsFramed(w)) return;
  // The layout's size is the window's only size.
  w->ensurePolished();
  const QSize size = w->size().expandedTo(w->minimumSizeHint());
  if (w->minimumSize() != size || w->maximumSize() != size) w->setFixedSize(size);
  // Placed by its program (an anchor) or already shown once: it stays where it is.
  if (!w->testAttribute(Qt::WA_Moved)) CentreOverOwner(w);
}

}  // namespace yx
