// Font and text-colour setters for single elements.
#include <QWidget>

#include "outside/yx/yx_internal.h"

namespace Util::Yx {

BOOL SetFontUnderline(IYxElement* element, BOOL underline) {
  QWidget* w = element ? element->Widget() : nullptr;
  if (!w) return FALSE;
  QFont f = w->font();
  f.setUnderline(underline != FALSE);
  w->setFont(f);
  return TRUE;
}

BOOL SetTextColors(IYxElement* element, DWORD normal, DWORD hover, DWORD pressed) {
  QWidget* w = element ? element->Widget() : nullptr;
  if (!w) return FALSE;
  auto css = [](DWORD argb) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((argb >> 16) & 0xFF)
        .arg((argb >> 8) & 0xFF)
        .arg(argb & 0xFF)
        .arg((argb >> 24) & 0xFF);
  };
  const QString cls = QString::fromLatin1(w->metaObject()->className());
  const QString decoration = w->font().underline() ? QStringLiteral("text-decoration: underline;") : QString();
  w->setStyleSheet(QStringLiteral("%1 { color: %2; %5 } %1:hover { color: %3; } %1:pressed { color: %4; }")
                       .arg(cls, css(normal), css(hover), css(pressed), decoration));
  return TRUE;
}

}  // namespace Util::Yx
