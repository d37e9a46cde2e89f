#include "installer/program/QtTrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QTimer>

// The icon resources live in this static library: register them before the first use.
static void InitJexIconResources() { Q_INIT_RESOURCE(icons); }

namespace jex {

namespace {

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QtTrayIcon::QtTrayIcon() {
  InitJexIconResources();
  QObject::connect(&m_icon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    if (!m_sink) return;
    if (reason == QSystemTrayIcon::Context) m_sink->OnTrayNotify(WM_RBUTTONUP);
    else if (reason == QSystemTrayIcon::Trigger) m_sink->OnTrayNotify(WM_LBUTTONUP);
  });
}

QtTrayIcon::~QtTrayIcon() {
  DestroyMenu();
  m_timers.clear();
  m_icon.hide();
}

bool QtTrayIcon::CanLoadIconFile(const std::string& path) {
  QString file = QString::fromStdString(path);
  if (!QFileInfo(file).isFile()) return false;  // no FIFO or device is ever opened
  QImageReader reader(file);
  return !reader.read().isNull();
}

QIcon QtTrayIcon::LoadIcon(const TrayIconImage& image) {
  if (image.resource == 0) {
    QImageReader reader(QString::fromStdString(image.file));
    QImage img = reader.read();
    if (!img.isNull()) return QIcon(QPixmap::fromImage(img));
  }
  int id = image.resource == IDI_DEFAULT_ICON ? IDI_DEFAULT_ICON : IDI_FALLBACK_ICON;
  return QIcon(QStringLiteral(":/jex/icon%1.png").arg(id));
}

bool QtTrayIcon::AddIcon(const TrayIconImage& icon, const std::u16string& tip) {
  m_icon.setIcon(LoadIcon(icon));
  m_shown = icon;
  m_hasIcon = true;
  m_icon.setToolTip(ToQ(tip));
  m_icon.show();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayIcon::ModifyIcon(const TrayIconImage& icon, const std::u16string& tip) {
  if (!m_hasIcon || !(icon == m_shown)) {
    m_icon.setIcon(LoadIcon(icon));
    m_shown = icon;
    m_hasIcon = true;
  }
  m_icon.setToolTip(ToQ(tip));
  return m_icon.isVisible();
}

void QtTrayIcon::DeleteIcon() { m_icon.hide(); }

QMenu* QtTrayIcon::Menu() const { return m_menu.data(); }

bool QtTrayIcon::ShowBalloon(const std::u16string& title, const std::u16string& text, UINT timeoutMs) {
  if (!m_icon.isVisible()) return false;
  m_icon.showMessage(ToQ(title), ToQ(text), QSystemTrayIcon::Information, static_cast<int>(timeoutMs));
  return true;
}

void QtTrayIcon::ShowMenu(const std::vector<TrayMenuItem>& items) {
  DestroyMenu();
  m_menu = new QMenu;
  for (const TrayMenuItem& item : items) {
    QAction* action = m_menu->addAction(ToQ(item.text));
    action->setData(item.id);
    UINT id = item.id;
    QObject::connect(action, &QAction::triggered, [this, id] {
      if (m_sink) m_sink->OnTrayCommand(id);
    });
  }
  m_menu->popup(QCursor::pos());
}

void QtTrayIcon::DestroyMenu() {
  if (m_menu) delete m_menu.data();
  m_menu = nullptr;
}

void QtTrayIcon::SetTimer(UINT id, UINT elapseMs) {
  auto& timer = m_timers[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
      if (m_sink) m_sink->OnTrayTimer(id);
    });
  }
  timer->start(static_cast<int>(elapseMs));
}

void QtTrayIcon::KillTimer(UINT id) {
  auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->stop();
}

void QtTrayIcon::PostQuit(int exitCode) { QCoreApplication::exit(exitCode); }

std::function<void(std::function<void()>)> QtMainThreadPoster() {
  return [](std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
  };
}

}  // namespace jex
