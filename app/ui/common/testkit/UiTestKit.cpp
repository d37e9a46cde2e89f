#include "app/ui/common/testkit/UiTestKit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <cstdlib>

namespace uitest {

QWidget* FindWindow(const QString& name, int timeoutMs, bool modalOnly) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (modalOnly) {
      QWidget* m = QApplication::activeModalWidget();
      if (m && m->objectName() == name && m->isVisible()) return m;
    } else {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    }
    if (deadline.hasExpired()) return nullptr;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

QWidget* FindElement(QWidget* root, const QString& name) {
  if (!root) return nullptr;
  return root->findChild<QWidget*>(name);
}

bool ClickWidget(QWidget* w) {
  if (!w || !w->isVisible()) return false;
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  return true;
}

bool ClickElement(QWidget* root, const QString& name) { return ClickWidget(FindElement(root, name)); }

void Later(std::function<void()> fn, int delayMs) { QTimer::singleShot(delayMs, qApp, std::move(fn)); }

void PressKey(QWidget* w, unsigned long keysym, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, modifiers, 0, static_cast<quint32>(keysym), 0);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, modifiers, 0, static_cast<quint32>(keysym), 0);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

void Pump(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QImage Grab(QWidget* w) {
  if (!w) return QImage();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int CountDifferences(const QImage& a0, const QImage& b0, const QRect& area) {
  if (a0.size() != b0.size()) return std::max(a0.width() * a0.height(), b0.width() * b0.height());
  QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
  QRect r = area.isEmpty() ? a.rect() : area.intersected(a.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

InkResult InkInsideBox(const QImage& img0, const QRect& box, const QColor& bg, int tolerance, const QRect& within) {
  QImage img = img0.convertToFormat(QImage::Format_RGB32);
  QRect region = within.isEmpty() ? img.rect() : within.intersected(img.rect());
  InkResult r;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x) {
      QRgb p = img.pixel(x, y);
      int d = std::abs(qRed(p) - bg.red()) + std::abs(qGreen(p) - bg.green()) + std::abs(qBlue(p) - bg.blue());
      if (d <= tolerance) continue;
      if (box.contains(x, y))
        ++r.inside;
      else
        ++r.outside;
    }
  return r;
}

int CompareWithReference(const QImage& img, const QString& path) {
  const char* update = std::getenv("ORV_UPDATE_REFS");
  if (update && std::string(update) == "1") {
    img.save(path, "PNG");
    return 0;
  }
  QImage ref(path);
  if (ref.isNull()) return -1;
  return CountDifferences(img, ref);
}

}  // namespace uitest
