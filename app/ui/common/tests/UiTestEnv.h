// Shared set-up of the window tests: the program folder's resources, captured report lines.
#pragma once
#include <QApplication>
#include <QCoreApplication>
#include <string>
#include <vector>

#include "outside/brisk/KrAssert.h"
#include "outside/yx/yx.h"

namespace uitest {

inline std::vector<std::string>& ReportLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Points the framework at build/bin/res and collects the base library's report lines.
inline void UseProgramResources() {
  const char* bin = std::getenv("ORV_BIN_DIR");
  Util::Yx::SetDefaultResPath(QString::fromUtf8(bin ? bin : ".").toStdU16String() + u"/res/");
  ReportLines().clear();
  KrSetLogFunction([](const char* line) { ReportLines().emplace_back(line); });
}

inline bool Reported(const std::string& line) {
  for (const auto& l : ReportLines())
    if (l == line) return true;
  return false;
}

// Windows closed during a test are deleted before the next one.
inline void DeleteClosedWindows() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!w->isVisible()) w->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

}  // namespace uitest
