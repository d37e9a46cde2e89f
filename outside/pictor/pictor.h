// Pictor: a canvas over a QPainter and textures drawn stretched, or stretched with fixed
// borders (nine-slice: corners kept, edges stretched one way, the middle both ways).
#pragma once
#include <QImage>
#include <QPainter>

#include "platform/win/types.h"

namespace pictor {

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};

constexpr int TEXTURE_MODE_STRETCH = 0;
constexpr int TEXTURE_MODE_BORDER_STRETCH = 4;

// A picture with its drawing mode.
class Texture {
 public:
  Texture() = default;
  explicit Texture(const QImage& image);
  bool IsNull() const { return m_image.isNull(); }
  const QImage& Image() const { return m_image; }
  int Mode() const { return m_mode; }
  QMargins Borders() const { return m_borders; }

 private:
  friend BOOL SetTextureMode(Texture* t, int mode, int left, int top, int right, int bottom);
  friend BOOL DrawTexture(class Canvas& c, const Texture& t, const RECT& dst, bool greyed);
  const QImage& Greyed() const;
  QImage m_image;
  mutable QImage m_greyed;  // made on first use
  int m_mode = TEXTURE_MODE_STRETCH;
  QMargins m_borders;
};

// The drawing context of one paint.
class Canvas {
 public:
  explicit Canvas(QPainter* painter) : m_painter(painter) {}
  QPainter* Painter() const { return m_painter; }
  bool IsValid() const { return m_painter && m_painter->isActive(); }

 private:
  QPainter* m_painter;
};

// The canvas of a paint's drawing context.
Canvas GetCanvasHandle(QPainter* painter);
BOOL GetTextureSize(const Texture* t, SIZE* size);
// Mode 0 stretches the whole picture; mode 4 keeps borders of the given widths (picture
// pixels). Other modes, negative borders or borders wider than the picture: FALSE.
BOOL SetTextureMode(Texture* t, int mode, int left, int top, int right, int bottom);
// Draws into dst (right and bottom exclusive); greyed draws a grey copy. An empty rectangle
// draws nothing and gives FALSE.
BOOL DrawTexture(Canvas& c, const Texture& t, const RECT& dst, bool greyed = false);

}  // namespace pictor
