// CJexYxSliderBar: the program's own slider element, drawn with textures; reports the mouse
// as framework events 65636-65644. CSliderBarClient sets one up inside a host element.
#pragma once
#include <QPointer>
#include <QWidget>
#include <array>

#include "outside/pictor/pictor.h"
#include "outside/yx/yx.h"

// Events raised by the slider.
namespace SliderEvent {
constexpr UINT ProgressByMouse = 65636;
constexpr UINT SeekChanged = 65639;
constexpr UINT LButtonDown = 65640;
constexpr UINT LButtonUp = 65641;
constexpr UINT MouseEnter = 65642;
constexpr UINT MouseLeave = 65643;
constexpr UINT MouseWheel = 65644;
}  // namespace SliderEvent

// Custom-element notifications the slider handles.
namespace SliderNotify {
constexpr UINT MouseMove = 101;
constexpr UINT MouseEnter = 102;
constexpr UINT MouseLeave = 103;
constexpr UINT MouseWheel = 104;
constexpr UINT LButtonDown = 105;
constexpr UINT LButtonUp = 106;
constexpr UINT Paint = 901;
constexpr UINT SizeChanged = 1101;
}  // namespace SliderNotify

// ProgID under which the layouts' factory creates the slider (class "CKrSliderBar" in a .ui).
constexpr const char* kSliderBarProgId = "CKrSliderBar.CKrSliderBar.1";
// Registers the slider with the framework's custom elements (once, at start-up).
void RegisterSliderBar();

class CJexYxSliderBar : public QWidget {
  Q_OBJECT
 public:
  enum TextureIndex { kBackground, kProgress, kBufferProgress, kThumbNormal, kThumbOver, kThumbDown, kThumbDisabled, kTextureCount };
  // Layout attribute of each texture path, in TextureIndex order.
  static const std::array<const char*, kTextureCount> kTextureAttributes;

  explicit CJexYxSliderBar(QWidget* parent = nullptr);

  // Slider interface.
  LONG get_Progress() const { return m_progress; }
  void put_Progress(LONG v);
  LONG get_BufferProgress() const { return m_bufferProgress; }
  void put_BufferProgress(LONG v);
  LONG get_TotalProgress() const { return m_totalProgress; }
  void put_TotalProgress(LONG v);
  BOOL get_BufferBoundary() const { return m_bufferBoundary; }
  void put_BufferBoundary(BOOL v) { m_bufferBoundary = v; }
  LONG get_Further() const { return m_further; }
  void put_Further(LONG v);
  void put_Vertical(BOOL v);
  BOOL get_Vertical() const { return m_vertical; }
  BOOL get_Enabled() const { return isEnabled() ? TRUE : FALSE; }
  void put_Enabled(BOOL v) { setEnabled(v != FALSE); }

  LONG SeekProgress() const { return m_seekProgress; }
  int ThumbState() const { return m_thumbState; }
  BOOL IsDragging() const { return m_dragging; }
  BOOL IsPressed() const { return m_pressed; }
  RECT ThumbRect();

  // Texture from a path ("platformres:..." or a file); an empty path clears it.
  BOOL SetTexture(int index, const std::u16string& path);
  // Takes the texture paths and values of a data object (the layout attribute names).
  void SetAttributes(const YxData& data);
  // The element whose subscribers get the slider's events (the host; default: itself).
  void SetEventTarget(QWidget* target) { m_eventTarget = target; }

  // One framework notification (element coordinates); FALSE when not handled.
  BOOL Notify(UINT code, int x = 0, int y = 0, int wheelDelta = 0);

  // Arithmetic, public for the tests.
  static LONG ValueFromPoint(bool vertical, int w, int h, int thumbW, int thumbH, LONG total, int x, int y);
  static RECT ComputeThumbRect(bool vertical, int w, int h, int thumbW, int thumbH, LONG progress, LONG total);

 protected:
  bool event(QEvent* ev) override;
  void paintEvent(QPaintEvent* ev) override;
  void mouseMoveEvent(QMouseEvent* ev) override;
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;
  void wheelEvent(QWheelEvent* ev) override;
  void enterEvent(QEnterEvent* ev) override;
  void leaveEvent(QEvent* ev) override;
  void resizeEvent(QResizeEvent* ev) override;

 private:
  void UpdateThumbRect();
  int HitThumbState(int x, int y) const;
  LONG ClampProgress(LONG v) const;
  void Raise(UINT id, bool withValues);
  void Paint(QPainter& painter);
  bool LookMatchesName() const;
  pictor::SIZE ThumbSize() const;

  LONG m_progress = 0;
  LONG m_bufferProgress = 0;
  LONG m_totalProgress = 1000;
  LONG m_seekProgress = 0;
  BOOL m_pressed = FALSE;
  int m_thumbState = 0;
  BOOL m_bufferBoundary = FALSE;
  LONG m_further = 0;
  BOOL m_dragging = FALSE;
  BOOL m_vertical = FALSE;
  RECT m_thumbRect{};
  BOOL m_thumbRectValid = FALSE;
  std::array<pictor::Texture, kTextureCount> m_textures;
  QWidget* m_eventTarget = nullptr;
};

// Sets a slider up inside a host element and forwards to it.
class CSliderBarClient {
 public:
  // Creates the slider on first use; null paths are left out (the buffer texture may be null).
  BOOL SetTextures(IYxElement* host, const WCHAR* bg, const WCHAR* progress, const WCHAR* bufferProgress,
                   const WCHAR* thumbNormal, const WCHAR* thumbOver, const WCHAR* thumbDown,
                   const WCHAR* thumbDisabled);
  void SetName(const std::u16string& name);
  void SetTotalProgress(LONG total);
  void SetVertical(BOOL vertical);
  void SetProgress(LONG progress);
  LONG GetProgress() const;
  CJexYxSliderBar* Slider() const { return m_slider; }

 private:
  ComPtr<IYxElement> m_host;
  QPointer<CJexYxSliderBar> m_slider;
};
