#include "outside/pictor/pictor.h"

#include <algorithm>

namespace pictor {

Texture::Texture(const QImage& image)
    : m_image(image.format() == QImage::Format_ARGB32_Premultiplied
                  ? image
                  : image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

const QImage& Texture::Greyed() const {
  if (m_greyed.isNull() && !m_image.isNull()) {
    QImage g = m_image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < g.height(); ++y) {
      auto* px = reinterpret_cast<QRgb*>(g.scanLine(y));
      for (int x = 0; x < g.width(); ++x) {
        int v = qGray(px[x]);
        px[x] = qRgba(v, v, v, qAlpha(px[x]));
      }
    }
    m_greyed = g.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  return m_greyed;
}

Canvas GetCanvasHandle(QPainter* painter) { return Canvas(painter); }

BOOL GetTextureSize(const Texture* t, SIZE* size) {
  if (!t || !size || t->IsNull()) return FALSE;
  size->cx = t->Image().width();
  size->cy = t->Image().height();
  return TRUE;
}

BOOL SetTextureMode(Texture* t, int mode, int left, int top, int right, int bottom) {
  if (!t || t->IsNull()) return FALSE;
  if (mode != TEXTURE_MODE_STRETCH && mode != TEXTURE_MODE_BORDER_STRETCH) return FALSE;
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return FALSE;
  if (left + right > t->Image().width() || top + bottom > t->Image().height()) return FALSE;
  t->m_mode = mode;
  t->m_borders = mode == TEXTURE_MODE_BORDER_STRETCH ? QMargins(left, top, right, bottom) : QMargins();
  return TRUE;
}

BOOL DrawTexture(Canvas& c, const Texture& t, const RECT& dst, bool greyed) {
  if (!c.IsValid() || t.IsNull()) return FALSE;
  int w = dst.right - dst.left, h = dst.bottom - dst.top;
  if (w <= 0 || h <= 0) return FALSE;
  const QImage& img = greyed ? t.Greyed() : t.Image();
  QPainter* p = c.Painter();
  if (t.m_mode != TEXTURE_MODE_BORDER_STRETCH) {
    p->drawImage(QRect(dst.left, dst.top, w, h), img);
    return TRUE;
  }
  // Borders keep their size; when the target is smaller than both borders they share it.
  QMargins b = t.m_borders;
  int l = b.left(), r = b.right(), tp = b.top(), bt = b.bottom();
  if (l + r > w) {
    l = w * l / std::max(1, l + r);
    r = w - l;
  }
  if (tp + bt > h) {
    tp = h * tp / std::max(1, tp + bt);
    bt = h - tp;
  }
  int sw = img.width(), sh = img.height();
  const int sx[4] = {0, b.left(), sw - b.right(), sw};
  const int sy[4] = {0, b.top(), sh - b.bottom(), sh};
  const int dx[4] = {dst.left, dst.left + l, dst.right - r, dst.right};
  const int dy[4] = {dst.top, dst.top + tp, dst.bottom - bt, dst.bottom};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      QRect s(sx[i], sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
      QRect d(dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      if (s.isEmpty() || d.isEmpty()) continue;
      p->drawImage(d, img, s);
    }
  return TRUE;
}

}  // namespace pictor
