// Screen rectangles of widgets in device pixels, and moves to them.
#pragma once
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/win/types.h"

namespace scene {

inline double Ratio(const QWidget* w) {
  double r = w ? w->devicePixelRatioF() : 1.0;
  return r > 0 ? r : 1.0;
}

inline RECT ScreenRect(const QWidget* w) {
  if (!w) return RECT{0, 0, 0, 0};
  const double r = Ratio(w);
  QPoint g = w->mapToGlobal(QPoint(0, 0));
  LONG x = static_cast<LONG>(std::lround(g.x() * r)), y = static_cast<LONG>(std::lround(g.y() * r));
  return RECT{x, y, x + static_cast<LONG>(std::lround(w->width() * r)), y + static_cast<LONG>(std::lround(w->height() * r))};
}

// Moves (and sizes) a widget to a screen rectangle in device pixels.
inline void MoveWidget(QWidget* w, int x, int y, int cx, int cy) {
  if (!w) return;
  const double r = Ratio(w);
  QPoint g(static_cast<int>(std::lround(x / r)), static_cast<int>(std::lround(y / r)));
  QPoint p = w->isWindow() || !w->parentWidget() ? g : w->parentWidget()->mapFromGlobal(g);
  w->setGeometry(p.x(), p.y(), static_cast<int>(std::lround(cx / r)), static_cast<int>(std::lround(cy / r)));
}

inline bool Contains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// Where a layer window R goes to lie inside the preview P: pushed back over the bottom and right
// edges, then over the top and left ones; a window larger than the preview ends on its bottom or
// right edge. True when it has to move.
inline bool ClampInto(const RECT& R, const RECT& P, LONG* x, LONG* y) {
  const LONG w = R.right - R.left, h = R.bottom - R.top;
  *y = R.bottom > P.bottom || h > P.bottom - P.top ? P.bottom - h : std::max(R.top, P.top);
  *x = R.right > P.right || w > P.right - P.left ? P.right - w : std::max(R.left, P.left);
  return *x != R.left || *y != R.top;
}

}  // namespace scene
