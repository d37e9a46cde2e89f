// Test helpers for windows built from layouts: find a (modal) window by name, click an element
// by name, grab a widget's picture and compare it with a reference.
#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

namespace uitest {

// The visible top-level window whose object name is `name` (the layout's element name),
// processing events until it appears or the time is up; null then. Modal: only the window
// that is currently modal counts.
QWidget* FindWindow(const QString& name, int timeoutMs = 5000, bool modalOnly = false);
inline QWidget* FindModalWindow(const QString& name, int timeoutMs = 5000) { return FindWindow(name, timeoutMs, true); }

// The element named `name` inside `root` (any depth); null when missing.
QWidget* FindElement(QWidget* root, const QString& name);

// A left click at the centre of the named element (press and release through QTest).
bool ClickElement(QWidget* root, const QString& name);
bool ClickWidget(QWidget* w);

// Runs fn once the event loop next runs (use before entering a modal run).
void Later(std::function<void()> fn, int delayMs = 0);

// Lets the event loop run for a while.
void Pump(int ms);

// A key press and release as the X platform delivers them, for platforms without X key codes
// (offscreen): the elements read the key from its X key symbol (XK_F9 = 0xFFC6, ...).
void PressKey(QWidget* w, unsigned long keysym, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// The widget's picture, 32-bit RGB, in logical pixels.
QImage Grab(QWidget* w);

// Pixels that differ inside `area` (the whole picture when empty); sizes that differ count as
// every pixel.
int CountDifferences(const QImage& a, const QImage& b, const QRect& area = QRect());

// Text check: some pixel inside `box` differs from `background` by more than `tolerance`, and
// none does outside it (within `within`, the whole picture when empty).
struct InkResult {
  int inside = 0;
  int outside = 0;
};
InkResult InkInsideBox(const QImage& img, const QRect& box, const QColor& background, int tolerance = 24,
                       const QRect& within = QRect());

// Compares with the reference file; when ORV_UPDATE_REFS=1 the file is (re)written instead.
// Returns the count of differing pixels (-1 when the reference is missing).
int CompareWithReference(const QImage& img, const QString& referencePath);

}  // namespace uitest
