// Another X client with a focused edit field, for the hotkey tests: logs every key press the
// field receives ("key 0xQTKEY REPEAT") and its text after each change ("text ..."), and ends
// on SIGTERM or after 60 s.
//   tamkey_edit_probe LOGFILE
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

FILE* g_log = nullptr;

void Log(const char* fmt, auto... args) {
  std::fprintf(g_log, fmt, args...);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

class KeyLogger : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      Log("key 0x%x %d", static_cast<unsigned>(key->key()), key->isAutoRepeat() ? 1 : 0);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !(g_log = std::fopen(argv[1], "a"))) return 2;
  QApplication app(argc, argv);
  QLineEdit edit;
  KeyLogger logger;
  edit.installEventFilter(&logger);
  QObject::connect(&edit, &QLineEdit::textChanged,
                   [](const QString& text) { Log("text %s", text.toUtf8().constData()); });
  edit.setGeometry(200, 200, 300, 40);
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  QTimer::singleShot(300, [&] { Log("ready %llu", static_cast<unsigned long long>(edit.winId())); });
  QTimer::singleShot(60000, &app, &QApplication::quit);
  return app.exec();
}
