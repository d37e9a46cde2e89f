#include "app/ui/common/JexYxSliderBar.h"

#include <QDynamicPropertyChangeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "outside/yx/surface.h"

const std::array<const char*, CJexYxSliderBar::kTextureCount> CJexYxSliderBar::kTextureAttributes = {
    "SliderBar_BG_Texture",           "SliderBar_Progress_Texture",     "SliderBar_BufferProgress_Texture",
    "SliderBar_Thumb_Normal_Texture", "SliderBar_Thumb_Over_Texture",   "SliderBar_Thumb_Down_Texture",
    "SliderBar_Thumb_Disabled_Texture"};

void RegisterSliderBar() {
  Util::Yx::RegisterCustomElement(kSliderBarProgId, [](QWidget* parent) -> QWidget* { return new CJexYxSliderBar(parent); });
}

namespace {
QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

bool InRect(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

CJexYxSliderBar::CJexYxSliderBar(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, false);
}

// A zero travel (the element no wider than its thumb) or a total of 0 gives 0: no division.
LONG CJexYxSliderBar::ValueFromPoint(bool vertical, int w, int h, int thumbW, int thumbH, LONG total, int x, int y) {
  int64_t travel = vertical ? h - thumbH : w - thumbW;
  if (travel <= 0 || total == 0) return 0;
  int64_t pos = vertical ? static_cast<int64_t>(h) - thumbH / 2 - y : static_cast<int64_t>(x) - thumbW / 2;
  int64_t v = pos * total / travel;
  return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

RECT CJexYxSliderBar::ComputeThumbRect(bool vertical, int w, int h, int thumbW, int thumbH, LONG progress, LONG total) {
  RECT r{};
  if (!vertical) {
    int64_t offset = total != 0 ? static_cast<int64_t>(w - thumbW) * progress / total : 0;
    int64_t cx = thumbW / 2 + offset, cy = h / 2;
    int64_t left = cx - thumbW / 2, top = cy - thumbH / 2;
    // Moved inside 0 ... w.
    if (left + thumbW > w) left = w - thumbW;
    if (left < 0) left = 0;
    r = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + thumbW), static_cast<LONG>(top + thumbH)};
  } else {
    int64_t offset = total != 0 ? static_cast<int64_t>(h - thumbH) * progress / total : 0;
    int64_t cx = w / 2, cy = h - thumbH / 2 - offset;
    int64_t left = cx - thumbW / 2, top = cy - thumbH / 2;
    if (top + thumbH > h) top = h - thumbH;
    if (top < 0) top = 0;
    r = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + thumbW), static_cast<LONG>(top + thumbH)};
  }
  return r;
}

pictor::SIZE CJexYxSliderBar::ThumbSize() const {
  pictor::SIZE s;
  pictor::GetTextureSize(&m_textures[kThumbNormal], &s);
  return s;
}

RECT CJexYxSliderBar::ThumbRect() {
  if (!m_thumbRectValid) UpdateThumbRect();
  return m_thumbRect;
}

void CJexYxSliderBar::UpdateThumbRect() {
  pictor::SIZE t = ThumbSize();
  m_thumbRect = ComputeThumbRect(m_vertical, width(), height(), t.cx, t.cy, m_progress, m_totalProgress);
  m_thumbRectValid = TRUE;
}

int CJexYxSliderBar::HitThumbState(int x, int y) const {
  if (!InRect(m_thumbRect, x, y)) return 0;
  return m_pressed ? 2 : 1;
}

LONG CJexYxSliderBar::ClampProgress(LONG v) const {
  v = std::max<LONG>(0, std::min<LONG>(v, m_totalProgress));
  if (m_bufferBoundary) v = std::min(v, m_bufferProgress);
  return v;
}

void CJexYxSliderBar::put_Progress(LONG v) {
  if (v == m_progress) return;
  m_progress = v;
  UpdateThumbRect();
  repaint();
}

void CJexYxSliderBar::put_BufferProgress(LONG v) {
  m_bufferProgress = v;
  update();
}

void CJexYxSliderBar::put_TotalProgress(LONG v) {
  m_totalProgress = v;
  UpdateThumbRect();
  update();
}

void CJexYxSliderBar::put_Further(LONG v) {
  m_further = v;
  update();
}

void CJexYxSliderBar::put_Vertical(BOOL v) {
  m_vertical = v ? TRUE : FALSE;
  m_thumbRectValid = FALSE;
  update();
}

BOOL CJexYxSliderBar::SetTexture(int index, const std::u16string& path) {
  if (index < 0 || index >= kTextureCount) return FALSE;
  if (path.empty()) {
    m_textures[index] = pictor::Texture();
    return TRUE;
  }
  ComPtr<IYxImage> image;
  if (FAILED(Util::Yx::CreateObject(CLSID_YxImage, IID_IYxImage, image.ReleaseAndGetVoid())) ||
      FAILED(image->LoadFromPath(path)))
    return FALSE;
  pictor::Texture t(*static_cast<const QImage*>(image->QtImage()));
  // Bars keep a 1-pixel border; thumbs are drawn at their own size.
  bool bar = index <= kBufferProgress;
  if (bar && t.Image().width() >= 2 && t.Image().height() >= 2)
    pictor::SetTextureMode(&t, pictor::TEXTURE_MODE_BORDER_STRETCH, 1, 1, 1, 1);
  else
    pictor::SetTextureMode(&t, pictor::TEXTURE_MODE_BORDER_STRETCH, 0, 0, 0, 0);
  m_textures[index] = t;
  if (index == kThumbNormal) m_thumbRectValid = FALSE;
  update();
  return TRUE;
}

void CJexYxSliderBar::SetAttributes(const YxData& data) {
  for (int i = 0; i < kTextureCount; ++i)
    if (data.Has(kTextureAttributes[i])) SetTexture(i, data.GetString(kTextureAttributes[i]));
  if (data.Has("name")) setObjectName(ToQ(data.GetString("name")));
  if (data.Has("progress")) m_progress = static_cast<LONG>(data.GetInt("progress"));
  if (data.Has("bufferProgress")) m_bufferProgress = static_cast<LONG>(data.GetInt("bufferProgress"));
  if (data.Has("totalProgress")) m_totalProgress = static_cast<LONG>(data.GetInt("totalProgress"));
  if (data.Has("bufferBoundary")) m_bufferBoundary = data.GetInt("bufferBoundary") ? TRUE : FALSE;
  m_thumbRectValid = FALSE;
  update();
}

// Layout attributes arrive as dynamic properties while the layout loads.
bool CJexYxSliderBar::event(QEvent* ev) {
  if (ev->type() == QEvent::DynamicPropertyChange) {
    QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(ev)->propertyName();
    QVariant v = property(name.constData());
    YxData d;
    bool isTexture = std::any_of(kTextureAttributes.begin(), kTextureAttributes.end(),
                                 [&](const char* a) { return name == a; });
    if (isTexture) {
      QString s = v.toString();
      d.SetString(name.toStdString(), std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()));
      SetAttributes(d);
    } else if (name == "progress" || name == "bufferProgress" || name == "totalProgress" || name == "bufferBoundary") {
      d.SetInt(name.toStdString(), v.toInt());
      SetAttributes(d);
    }
  }
  return QWidget::event(ev);
}

void CJexYxSliderBar::Raise(UINT id, bool withValues) {
  QWidget* target = m_eventTarget ? m_eventTarget : this;
  ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(target));
  if (!e) return;
  YxEventArgs a;
  a.id = id;
  if (withValues) {
    a.data.SetInt("SliderBar_Progress", m_progress);
    a.data.SetInt("SliderBar_BufferProgress", m_bufferProgress);
    a.data.SetInt("SliderBar_TotalProgress", m_totalProgress);
    a.data.SetInt("SliderBar_SeekProgress", m_seekProgress);
  }
  e->RaiseEvent(a);
}

BOOL CJexYxSliderBar::Notify(UINT code, int x, int y, int wheelDelta) {
  pictor::SIZE t = ThumbSize();
  int w = width(), h = height();
  switch (code) {
    case SliderNotify::LButtonDown:
      if (!isEnabled()) return TRUE;
      m_pressed = TRUE;
      m_progress = ClampProgress(ValueFromPoint(m_vertical, w, h, t.cx, t.cy, m_totalProgress, x, y));
      UpdateThumbRect();
      m_thumbState = InRect(m_thumbRect, x, y) ? 2 : 0;
      update();
      Raise(SliderEvent::LButtonDown, false);
      Raise(SliderEvent::ProgressByMouse, true);
      m_dragging = TRUE;
      return TRUE;
    case SliderNotify::MouseMove: {
      if (!isEnabled()) return TRUE;
      LONG v = ValueFromPoint(m_vertical, w, h, t.cx, t.cy, m_totalProgress, x, y);
      m_seekProgress = std::max<LONG>(0, std::min<LONG>(v, m_totalProgress));
      if (m_pressed) {
        m_progress = ClampProgress(v);
        UpdateThumbRect();
      } else if (!m_thumbRectValid) {
        UpdateThumbRect();
      }
      m_thumbState = HitThumbState(x, y);
      update();
      Raise(SliderEvent::SeekChanged, true);
      if (m_pressed) Raise(SliderEvent::ProgressByMouse, true);
      return TRUE;
    }
    case SliderNotify::LButtonUp:
      if (!isEnabled() || !m_dragging) return TRUE;
      m_dragging = FALSE;
      m_pressed = FALSE;
      if (!m_thumbRectValid) UpdateThumbRect();
      m_thumbState = HitThumbState(x, y);
      update();
      Raise(SliderEvent::LButtonUp, false);
      return TRUE;
    case SliderNotify::MouseLeave:
      if (!isEnabled()) return TRUE;
      m_pressed = FALSE;
      m_seekProgress = 0;
      Raise(SliderEvent::SeekChanged, false);
      Raise(SliderEvent::MouseLeave, false);
      m_thumbState = 0;
      update();
      if (m_dragging) {
        m_dragging = FALSE;
        Raise(SliderEvent::LButtonUp, false);
      }
      return TRUE;
    case SliderNotify::MouseEnter:
      if (isEnabled()) Raise(SliderEvent::MouseEnter, false);
      return TRUE;
    case SliderNotify::MouseWheel:
      if (isEnabled()) {
        QWidget* target = m_eventTarget ? m_eventTarget : this;
        ComPtr<IYxElement> e = ComPtr<IYxElement>::Attach(Util::Yx::ElementFromWidget(target));
        YxEventArgs a;
        a.id = SliderEvent::MouseWheel;
        a.data.SetInt("SliderBar_MouseWheel_ZDelta", wheelDelta);
        if (e) e->RaiseEvent(a);
      }
      return TRUE;
    case SliderNotify::SizeChanged:
      UpdateThumbRect();
      return TRUE;
    case SliderNotify::Paint:
      update();
      return TRUE;
    default:
      return FALSE;
  }
}

bool CJexYxSliderBar::LookMatchesName() const {
  const QString name = objectName();
  if (m_vertical) return name.compare(QLatin1String("VolumeBar"), Qt::CaseInsensitive) == 0;
  return name.compare(QLatin1String("AlphaSliderBar"), Qt::CaseInsensitive) == 0;
}

void CJexYxSliderBar::Paint(QPainter& painter) {
  int w = width(), h = height();
  if (w <= 0 || h <= 0) return;
  if (!m_thumbRectValid) UpdateThumbRect();
  if (!LookMatchesName()) return;
  pictor::Canvas canvas = pictor::GetCanvasHandle(&painter);
  pictor::SIZE t = ThumbSize();
  const LONG total = m_totalProgress;
  if (m_vertical) {
    pictor::DrawTexture(canvas, m_textures[kBackground], RECT{7, 0, w - 7, h});
    if (total > 0 && m_progress > 0) {
      RECT r;
      if (m_progress >= total) {
        r = RECT{9, 1, w - 10, h};
      } else {
        int64_t f = static_cast<int64_t>(h - t.cy) * m_progress / total;
        r = RECT{9, static_cast<LONG>(h - f - t.cy / 2), w - 10, h};
      }
      pictor::DrawTexture(canvas, m_textures[kProgress], r);
    }
  } else {
    RECT bar{0, 8, w, h - 7};
    pictor::DrawTexture(canvas, m_textures[kBackground], bar);
    if (total > 0) {
      auto clipAt = [&](LONG v) -> int64_t { return static_cast<int64_t>(w - t.cx) * v / total + t.cx / 2; };
      painter.save();
      if (m_bufferProgress < total) painter.setClipRect(QRect(0, 0, static_cast<int>(std::max<int64_t>(0, clipAt(m_bufferProgress))), h));
      pictor::DrawTexture(canvas, m_textures[kBufferProgress], bar);
      painter.restore();
      painter.save();
      int64_t right = m_progress >= total ? w - 1 : clipAt(m_progress);
      painter.setClipRect(QRect(0, 10, static_cast<int>(std::max<int64_t>(0, right)), std::max(0, h - 20)));
      pictor::DrawTexture(canvas, m_textures[kProgress], bar);
      painter.restore();
    }
  }
  if (isEnabled()) {
    int idx = m_thumbState == 2 ? kThumbDown : m_thumbState == 1 ? kThumbOver : kThumbNormal;
    pictor::DrawTexture(canvas, m_textures[idx], m_thumbRect);
  } else {
    pictor::DrawTexture(canvas, m_textures[kThumbDisabled], m_thumbRect, true);
  }
}

void CJexYxSliderBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Paint(p);
}

void CJexYxSliderBar::mouseMoveEvent(QMouseEvent* ev) {
  // While pressed Qt keeps the pointer grabbed: moves outside follow it, the value clamped.
  QPoint p = ev->position().toPoint();
  Notify(SliderNotify::MouseMove, p.x(), p.y());
}

void CJexYxSliderBar::mousePressEvent(QMouseEvent* ev) {
  if (ev->button() != Qt::LeftButton) return QWidget::mousePressEvent(ev);
  QPoint p = ev->position().toPoint();
  Notify(SliderNotify::LButtonDown, p.x(), p.y());
}

void CJexYxSliderBar::mouseReleaseEvent(QMouseEvent* ev) {
  if (ev->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(ev);
  QPoint p = ev->position().toPoint();
  Notify(SliderNotify::LButtonUp, p.x(), p.y());
}

void CJexYxSliderBar::wheelEvent(QWheelEvent* ev) { Notify(SliderNotify::MouseWheel, 0, 0, ev->angleDelta().y()); }

void CJexYxSliderBar::enterEvent(QEnterEvent*) { Notify(SliderNotify::MouseEnter); }

void CJexYxSliderBar::leaveEvent(QEvent*) { Notify(SliderNotify::MouseLeave); }

void CJexYxSliderBar::resizeEvent(QResizeEvent*) { Notify(SliderNotify::SizeChanged); }

// ---- client ----------------------------------------------------------------------------------

BOOL CSliderBarClient::SetTextures(IYxElement* host, const WCHAR* bg, const WCHAR* progress, const WCHAR* bufferProgress,
                                   const WCHAR* thumbNormal, const WCHAR* thumbOver, const WCHAR* thumbDown,
                                   const WCHAR* thumbDisabled) {
  QWidget* hostWidget = host ? host->Widget() : nullptr;
  if (!hostWidget) return FALSE;
  if (!m_slider) {
    QWidget* w = Util::Yx::CreateCustomElement(kSliderBarProgId, hostWidget);
    m_slider = qobject_cast<CJexYxSliderBar*>(w);
    if (!m_slider) {
      delete w;
      return FALSE;
    }
  }
  YxData data;
  const WCHAR* paths[CJexYxSliderBar::kTextureCount] = {bg, progress, bufferProgress, thumbNormal, thumbOver, thumbDown, thumbDisabled};
  for (int i = 0; i < CJexYxSliderBar::kTextureCount; ++i)
    if (paths[i]) data.SetString(CJexYxSliderBar::kTextureAttributes[i], paths[i]);
  // Attached: fills the host element and raises its events there.
  m_slider->setParent(hostWidget);
  QLayout* layout = hostWidget->layout();
  if (!layout) {
    layout = new QVBoxLayout(hostWidget);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(m_slider);
  m_slider->SetAttributes(data);
  m_slider->SetEventTarget(hostWidget);
  m_slider->put_Enabled(TRUE);
  m_slider->show();
  m_host = host;
  return TRUE;
}

void CSliderBarClient::SetName(const std::u16string& name) {
  if (m_slider) m_slider->setObjectName(ToQ(name));
}
void CSliderBarClient::SetTotalProgress(LONG total) {
  if (m_slider) m_slider->put_TotalProgress(total);
}
void CSliderBarClient::SetVertical(BOOL vertical) {
  if (m_slider) m_slider->put_Vertical(vertical);
}
void CSliderBarClient::SetProgress(LONG progress) {
  if (m_slider) m_slider->put_Progress(progress);
}
LONG CSliderBarClient::GetProgress() const { return m_slider ? m_slider->get_Progress() : 0; }
