// Widgets in the window layer's surface table, and the hidden host object.
#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/surface.h"

namespace yx {

// Keeps one widget registered as a surface: its geometry in device pixels follows every move,
// resize, show, hide and minimise of the widget and of each ancestor. Messages posted to the
// handle arrive on the UI thread as event 256 of the widget, in each sender's order. Frames
// presented to it replace the one waiting (never queued) and are painted over the widget.
class SurfaceBinding : public QObject {
 public:
  // Handle of the widget's surface; registers it on first use.
  static HWND HandleOf(QWidget* w);
  static SurfaceBinding* Of(QWidget* w);
  ~SurfaceBinding() override;

  HWND Handle() const { return m_hwnd; }
  // Frames taken so far and frames dropped because a newer one came before the paint.
  uint64_t FramesTaken() const;
  uint64_t FramesDropped() const;
  // Rewrites the table entry now.
  void Refresh();

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  explicit SurfaceBinding(QWidget* w);
  void WatchAncestors();
  void TakeFrame(const platform::ImageView& img);
  void ShowPending();

  struct SinkState {
    std::mutex mu;
    SurfaceBinding* binding = nullptr;
  };
  QPointer<QWidget> m_widget;
  std::shared_ptr<SinkState> m_sink;
  std::vector<QPointer<QWidget>> m_watched;
  HWND m_hwnd = 0;
  mutable std::mutex m_frameMu;
  QImage m_pending;  // written by the presenting thread, taken by the UI thread
  bool m_queued = false;
  QImage m_shown;
  uint64_t m_taken = 0;
  uint64_t m_dropped = 0;
};

// A message-only object: a surface handle that is never shown. Messages posted to it from any
// thread reach the handler on the UI thread in each sender's order; sent messages return the
// handler's result (the sender waits when it is another thread).
class HostWindow : public QObject {
 public:
  using Handler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;
  explicit HostWindow(const std::string& className = "YxHostWnd", QObject* parent = nullptr);
  ~HostWindow() override;
  HWND Handle() const { return m_hwnd; }
  // UI thread only.
  void SetHandler(Handler h) { m_handler = std::move(h); }

 private:
  LRESULT Deliver(UINT msg, WPARAM wParam, LPARAM lParam);
  HWND m_hwnd = 0;
  Handler m_handler;
};

}  // namespace yx
