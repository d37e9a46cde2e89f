#include "app/ui/insert/DeskPictureShotWnd.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "app/core/AppModule.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/scene/DisplayChildWnd.h"
#include "base/log/AppLog.h"
#include "outside/brisk/KrAssert.h"
#include "platform/window/capture.h"
#include "platform/window/window.h"

namespace {

const QColor kPenColor(255, 126, 0);  // COLORREF 0x00007EFF
constexpr int kGrabRetryMs = 50;
constexpr int kGrabTries = 20;  // 1 s

// Shows the canvas 1:1 in device pixels; the mouse goes through to the window.
class CanvasView : public QWidget {
 public:
  CanvasView(QWidget* parent, const QImage* canvas) : QWidget(parent), m_canvas(canvas) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* ev) override {
    if (m_canvas->isNull()) return;
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QRect r = ev->rect();
    // Only the exposed part, mapped to the canvas's device pixels.
    const QRect src(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr), qRound(r.height() * dpr));
    p.drawImage(QRectF(r), *m_canvas, QRectF(src));
  }

 private:
  const QImage* m_canvas;
};

bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

CDeskPictureShotWnd::CDeskPictureShotWnd(IMainWndHost& host) : m_host(host) {}

CDeskPictureShotWnd::~CDeskPictureShotWnd() {
  if (m_pWnd && !m_bEnded) m_pWnd->Close(0);
}

void CDeskPictureShotWnd::EnumDesktopWnd() {
  m_wnds.clear();
  g_AppLog.Write(LOG_TRACE, "%s, start enmu windows...", "CDeskPictureShotWnd::EnumDesktopWnd");
  static const char* const kWin8Classes[] = {"ImmersiveLauncher", "Windows.UI.Core.CoreWindow", "MetroGhostWindow"};
  for (HWND h : platform::GetTopLevelWindows()) {
    if (!platform::IsWindowVisible(h) || platform::IsIconic(h)) continue;
    RECT rc{};
    platform::GetWindowRect(h, &rc);
    const std::string title = platform::GetWindowText(h).substr(0, 100);
    const std::string cls = platform::GetClassName(h).substr(0, 100);
    if (g_bWin8) {
      bool skip = false;
      for (const char* c : kWin8Classes) skip = skip || cls == c;
      if (skip) continue;
    }
    g_AppLog.Write(LOG_TRACE, "%s, wnd rect:(%d, %d, %d,%d), %s, %s", "CDeskPictureShotWnd::EnumDesktopWnd", rc.left,
                   rc.top, rc.right, rc.bottom, title.c_str(), cls.c_str());
    m_wnds.push_back({h, rc});
  }
}

CDeskPictureShotWnd::Selection CDeskPictureShotWnd::Select(int state, POINT press, POINT dragEnd, HWND hwnd,
                                                           const RECT& wndRect, SIZE screen) {
  Selection s;
  if (state == kDrag) {
    s.region = {std::min(press.x, dragEnd.x), std::min(press.y, dragEnd.y), std::max(press.x, dragEnd.x),
                std::max(press.y, dragEnd.y)};
    s.follow = 0;
  } else if (state == kWindow) {
    s.region = wndRect;
    s.follow = hwnd;
  } else {
    return s;
  }
  s.valid = true;
  const RECT& r = s.region;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  if (r.left == 0 && r.top == 0 && r.right == screen.cx && r.bottom == screen.cy) {
    s.layer = {880, 495};
    s.follow = 0;
  } else if (h > 495 || w > 880) {
    s.layer = {320, 180};
  } else {
    s.layer = {w, h};
  }
  return s;
}

int CDeskPictureShotWnd::Create() {
  m_nScreenWidth = platform::GetScreenWidth();
  m_nScreenHeight = platform::GetScreenHeight();
  EnumDesktopWnd();

  // The frozen screen (bottom-up BGR) as a top-down picture.
  const RECT screen{0, 0, m_nScreenWidth, m_nScreenHeight};
  std::vector<BYTE> bytes;
  int cw = 0, ch = 0;
  if (platform::CaptureOnce(0, platform::CaptureArea::ScreenRect, &screen, &bytes, &cw, &ch) && cw > 0 && ch > 0)
    m_frozen = QImage(bytes.data(), cw, ch, cw * 3, QImage::Format_BGR888).mirrored().convertToFormat(QImage::Format_RGB32);
  if (m_frozen.isNull() || m_frozen.width() != m_nScreenWidth || m_frozen.height() != m_nScreenHeight) {
    QImage full(std::max(m_nScreenWidth, 1), std::max(m_nScreenHeight, 1), QImage::Format_RGB32);
    full.fill(Qt::black);
    if (!m_frozen.isNull()) QPainter(&full).drawImage(0, 0, m_frozen);
    m_frozen = full;
  }
  m_canvas = m_frozen.copy();

  IYxWin* win = nullptr;
  UtilYx::CreateWinFromXtml(u"platformxtml:OrvLiveApp.xml|desktop", &win, m_host.MainYxWin());
  if (!win) {
    KrAssert(u"m_pWnd", u"DeskPictureShotWnd", 61);
    m_wnds.clear();
    return -1;
  }
  m_pWnd = ComPtr<IYxWin>::Attach(win);
  m_hWnd = m_pWnd->GetHWND();
  QWidget* w = m_pWnd->Widget();
  // Past the window manager, on top; keyboard and mouse come by grabs.
  w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
  w->setMouseTracking(true);
  w->setCursor(Qt::CrossCursor);
  m_pWnd->SetPos(0, 0);
  m_pWnd->SetSize(m_nScreenWidth, m_nScreenHeight);
  m_view = new CanvasView(w, &m_canvas);
  m_view->setGeometry(w->rect());

  auto point = [](YxEventArgs& a) { return POINT{static_cast<LONG>(a.data.GetInt("x")), static_cast<LONG>(a.data.GetInt("y"))}; };
  m_pWnd->Subscribe(YxEvent::MouseMove, [this, point](IYxElement*, YxEventArgs& a) {
    const POINT p = point(a);
    OnMouseMove(p.x, p.y);
  });
  m_pWnd->Subscribe(YxEvent::LButtonDown, [this, point](IYxElement*, YxEventArgs& a) {
    const POINT p = point(a);
    OnLButtonDown(p.x, p.y);
  });
  m_pWnd->Subscribe(YxEvent::LButtonUp, [this](IYxElement*, YxEventArgs&) { OnLButtonUp(); });
  m_pWnd->Subscribe(YxEvent::Close, [this](IYxElement*, YxEventArgs&) { Close(); });
  m_pWnd->Subscribe(YxEvent::Key, [this](IYxElement*, YxEventArgs& a) {
    if (a.data.GetInt("key") == 27) {
      a.handled = true;
      Close();
    }
  });
  m_pWnd->Subscribe(YxEvent::RootMessage, [this](IYxElement*, YxEventArgs& a) {
    if (a.msg == WM_DESTROY) OnWindowEnded();
  });

  // Grabs once the window is mapped; retried for a second while another client holds them.
  m_grabTimer = new QTimer(w);
  m_grabTimer->setInterval(kGrabRetryMs);
  QObject::connect(m_grabTimer, &QTimer::timeout, [this] { TryGrab(); });
  QTimer::singleShot(0, w, [this] {
    TryGrab();
    // The window under the cursor is highlighted at once.
    POINT pt{};
    if (!m_bEnded && platform::GetCursorPos(&pt)) OnMouseMove(pt.x, pt.y);
  });
  Repaint();
  m_pWnd->Run(1);
  return m_nResult;
}

void CDeskPictureShotWnd::TryGrab() {
  if (m_bEnded || m_bGrabbed || !m_pWnd) return;
  QWindow* handle = m_pWnd->Widget()->windowHandle();
  const bool kb = handle && handle->setKeyboardGrabEnabled(true);
  const bool mouse = handle && handle->setMouseGrabEnabled(true);
  if (kb && mouse) {
    m_bGrabbed = TRUE;
    if (m_grabTimer) m_grabTimer->stop();
    return;
  }
  if (handle) {
    handle->setKeyboardGrabEnabled(false);
    handle->setMouseGrabEnabled(false);
  }
  if (++m_nGrabTries >= kGrabTries) {
    g_AppLog.Write(LOG_TRACE, "%s, grab failed", "CDeskPictureShotWnd::TryGrab");
    if (m_grabTimer) m_grabTimer->stop();
  } else if (m_grabTimer && !m_grabTimer->isActive()) {
    m_grabTimer->start();
  }
}

void CDeskPictureShotWnd::OnLButtonDown(int x, int y) {
  m_bPressed = TRUE;
  m_ptPress = m_ptDragEnd = {x, y};
}

void CDeskPictureShotWnd::OnMouseMove(int x, int y) {
  if (m_bEnded || m_canvas.isNull()) return;
  m_ptLast = {x, y};
  std::memcpy(m_canvas.bits(), m_frozen.constBits(), static_cast<size_t>(m_frozen.sizeInBytes()));
  m_nState = kNothing;
  QPainter p(&m_canvas);
  if (m_bPressed && std::abs(x - m_ptPress.x) > 5 && std::abs(y - m_ptPress.y) > 5) {
    p.setPen(QPen(kPenColor, 1));
    const int l = std::min<int>(m_ptPress.x, x), t = std::min<int>(m_ptPress.y, y);
    const int r = std::max<int>(m_ptPress.x, x), b = std::max<int>(m_ptPress.y, y);
    p.drawRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    m_ptDragEnd = {x, y};
    m_nState = kDrag;
  } else {
    p.setPen(QPen(kPenColor, 1));
    p.drawLine(0, y, m_nScreenWidth, y);
    p.drawLine(x, 0, x, m_nScreenHeight);
    for (const DesktopWnd& d : m_wnds) {
      if (!Contains(d.rect, x, y)) continue;
      p.setPen(QPen(kPenColor, 5, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      p.drawRect(QRect(QPoint(d.rect.left, d.rect.top), QPoint(d.rect.right - 1, d.rect.bottom - 1)));
      m_hSelected = d.hwnd;
      m_rcSelected = d.rect;
      m_nState = kWindow;
      break;
    }
  }
  p.end();
  Repaint();
}

void CDeskPictureShotWnd::Repaint() {
  if (m_view) m_view->repaint();
}

void CDeskPictureShotWnd::OnLButtonUp() {
  if (!m_bPressed) return;
  m_bPressed = FALSE;
  const Selection s = Select(m_nState, m_ptPress, m_ptDragEnd, m_hSelected, m_rcSelected,
                             SIZE{m_nScreenWidth, m_nScreenHeight});
  if (!s.valid) return Close();
  std::memcpy(m_canvas.bits(), m_frozen.constBits(), static_cast<size_t>(m_frozen.sizeInBytes()));
  Repaint();
  if (CDisplayChildWnd* child = m_host.CreateChildWnd(s.layer.cx, s.layer.cy)) {
    const int ret = child->SetRegionInfo(0, 0, s.region.left, s.region.top, s.region.right, s.region.bottom, s.follow);
    if (ret != 0) {
      g_AppLog.Write(LOG_TRACE, "%s:Add Region Wnd failed!, ret=%d.", "CDeskPictureShotWnd::OnLButtonUp", ret);
      delete child;
    } else {
      m_host.AddChildWnd(child);
      m_nResult = 1;
    }
  }
  Close();
}

void CDeskPictureShotWnd::Close() {
  if (m_bEnded || !m_pWnd) return;
  m_pWnd->Close(m_nResult);
}

void CDeskPictureShotWnd::OnWindowEnded() {
  if (m_bEnded) return;
  m_bEnded = TRUE;
  m_wnds.clear();
  if (m_grabTimer) m_grabTimer->stop();
  if (QWindow* handle = m_pWnd->Widget() ? m_pWnd->Widget()->windowHandle() : nullptr) {
    handle->setKeyboardGrabEnabled(false);
    handle->setMouseGrabEnabled(false);
  }
  m_bGrabbed = FALSE;
  if (IYxWin* main = m_host.MainYxWin()) {
    if (QWidget* mw = main->Widget()) {
      mw->window()->raise();
      mw->window()->activateWindow();
    }
  }
  m_frozen = QImage();
  m_canvas = QImage();
}
