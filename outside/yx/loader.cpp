// Layout ids to widget trees: <res>/layout/F/E.ui loaded with QUiLoader.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QLayout>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QApplication>
#include <map>
#include <mutex>

#include "outside/brisk/KrCore.h"
#include "outside/yx/yx_internal.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

int64_t YxData::GetInt(const std::string& name, int64_t def) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return def;
  const int64_t* v = std::get_if<int64_t>(&it->second);
  return v ? *v : def;
}

std::u16string YxData::GetString(const std::string& name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return {};
  const std::u16string* v = std::get_if<std::u16string>(&it->second);
  return v ? *v : std::u16string();
}

namespace {

struct Globals {
  std::mutex mu;
  std::u16string resPath;
  Util::Yx::CustomObjectFactory factory = nullptr;
  std::map<std::string, Util::Yx::CustomElementCreator> customs;
};

Globals& G() {
  static Globals* g = new Globals;  // lives to the end of the process
  return *g;
}

QString ResPathQ() { return yx::ToQ(Util::Yx::GetDefaultResPath()); }

void UpdateSearchPath(const QString& res) { QDir::setSearchPaths(QStringLiteral("platformres"), {res}); }

// Creates the widgets of a layout: Yx classes and custom elements by name, the kind noted.
class Loader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    QWidget* w = nullptr;
    if (className == QLatin1String("YxText"))
      w = new yx::YxText(parent);
    else if (className == QLatin1String("YxLink"))
      w = new yx::YxLink(parent);
    else if (className == QLatin1String("YxComboBoxEx"))
      w = new yx::YxComboBoxEx(parent);
    else if (className == QLatin1String("YxStackPanel"))
      w = new yx::YxStackPanel(parent);
    else if (className == QLatin1String("YxRadioGroup"))
      w = new yx::YxRadioGroup(parent);
    else if (className == QLatin1String("YxRichText"))
      w = new yx::YxRichText(parent);
    else if (className == QLatin1String("YxHotKey") || className == QLatin1String("QKeySequenceEdit"))
      w = new yx::YxHotKeyBox(parent);
    else
      w = Util::Yx::CreateCustomElement(className.toStdString(), parent);
    if (!w) w = QUiLoader::createWidget(className, parent, name);
    if (!w) return nullptr;
    w->setObjectName(name);
    w->setProperty(yx::kKindProperty, static_cast<int>(yx::KindOfClass(className, parent == nullptr)));
    return w;
  }
};

// Texts are plain unless the layout names another format.
void PlainTextDefaults(QWidget* root) {
  QList<QLabel*> labels = root->findChildren<QLabel*>();
  if (auto* l = qobject_cast<QLabel*>(root)) labels.append(l);
  for (QLabel* l : labels)
    if (l->textFormat() == Qt::AutoText) l->setTextFormat(Qt::PlainText);
  for (yx::YxRadioGroup* g : root->findChildren<yx::YxRadioGroup*>()) g->Collect();
}

// "platformxtml:F.xml|E" -> F, E.
bool ParseLayoutId(const QString& id, QString* file, QString* element) {
  static const QString prefix = QStringLiteral("platformxtml:");
  if (!id.startsWith(prefix, Qt::CaseInsensitive)) return false;
  QString rest = id.mid(prefix.size());
  int bar = rest.indexOf(QLatin1Char('|'));
  if (bar <= 0 || bar == rest.size() - 1) return false;
  QString f = rest.left(bar);
  QString e = rest.mid(bar + 1);
  if (f.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) f.chop(4);
  // One folder level and one file name: nothing that leaves the layout folder.
  for (const QString& part : {f, e})
    if (part.isEmpty() || part.contains(QLatin1Char('/')) || part.contains(QLatin1Char('\\')) ||
        part.startsWith(QLatin1Char('.')))
      return false;
  *file = f;
  *element = e;
  return true;
}

}  // namespace

namespace Util::Yx {

std::u16string GetDefaultResPath() {
  std::lock_guard<std::mutex> lock(G().mu);
  if (G().resPath.empty()) {
    ComPtr<IKrCore> core;
    CKrBSTR path;
    if (SUCCEEDED(Util::Core::GetPlatformCore(&core)) && core && SUCCEEDED(core->GetDefaultResPath(&path)) && path.Length())
      G().resPath = std::u16string(static_cast<const WCHAR*>(path), path.Length());
    else
      G().resPath = platform::Utf8ToUtf16(platform::GetProgramFolder() + "res/");
    if (G().resPath.back() != u'/') G().resPath += u'/';
    UpdateSearchPath(yx::ToQ(G().resPath));
  }
  return G().resPath;
}

void SetDefaultResPath(const std::u16string& path) {
  std::u16string p = path;
  if (!p.empty() && p.back() != u'/') p += u'/';
  std::lock_guard<std::mutex> lock(G().mu);
  G().resPath = p;
  UpdateSearchPath(yx::ToQ(p));
}

std::u16string ResolveResPath(const std::u16string& path) {
  QString p = yx::ToQ(path);
  static const QString prefix = QStringLiteral("platformres:");
  if (!p.startsWith(prefix, Qt::CaseInsensitive)) return path;
  QString rel = p.mid(prefix.size()).replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (rel.startsWith(QLatin1Char('/'))) rel.remove(0, 1);
  if (rel.split(QLatin1Char('/')).contains(QLatin1String(".."))) return {};
  return yx::FromQ(ResPathQ() + rel);
}

HRESULT RawCreateYxElementByXtml(const WCHAR* szLayoutId, IYxElement** ppOut, IYxElement* pParent,
                                 const WCHAR* szResPath, int nFlag) {
  if (!ppOut) return E_POINTER;
  *ppOut = nullptr;
  if (!szLayoutId) return E_INVALIDARG;
  QString file, element;
  if (!ParseLayoutId(QString::fromUtf16(szLayoutId), &file, &element)) return E_INVALIDARG;
  QString res = szResPath && *szResPath ? QString::fromUtf16(szResPath) : ResPathQ();
  if (!res.endsWith(QLatin1Char('/'))) res += QLatin1Char('/');
  QFile f(res + QStringLiteral("layout/") + file + QLatin1Char('/') + element + QStringLiteral(".ui"));
  if (!f.open(QIODevice::ReadOnly)) return E_FAIL;

  Loader loader;
  loader.setWorkingDirectory(QFileInfo(f).absoluteDir());
  QWidget* root = loader.load(&f, nullptr);
  if (!root) return E_FAIL;
  root->setProperty(yx::kLayoutRootProperty, true);
  PlainTextDefaults(root);
  if (root->property("dragMove").toBool()) yx::EnableDragMove(root);

  QWidget* parentWidget = pParent ? pParent->Widget() : nullptr;
  yx::Kind kind = yx::KindOf(root);
  if (kind == yx::Kind::Win) {
    root->setWindowFlags(yx::FramedWindowFlags(root));
    if (parentWidget) root->setParent(parentWidget->window(), root->windowFlags());
  } else if (parentWidget) {
    root->setParent(parentWidget);
    QLayout* layout = parentWidget->layout();
    if (!layout) {
      layout = new QVBoxLayout(parentWidget);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(root);
    root->show();
  }
  *ppOut = yx::MakeElement(root);
  return S_OK;
}

void SetCustomObjectFactory(CustomObjectFactory factory) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().factory = factory;
}

void RegisterCustomElement(const std::string& progId, CustomElementCreator creator) {
  std::lock_guard<std::mutex> lock(G().mu);
  G().customs[progId] = creator;
  std::string noVersion = progId;
  auto last = noVersion.rfind('.');
  if (last != std::string::npos && last + 1 < noVersion.size() &&
      noVersion.find_first_not_of("0123456789", last + 1) == std::string::npos)
    noVersion.resize(last);
  G().customs[noVersion] = creator;
  G().customs[progId.substr(0, progId.find('.'))] = creator;
}

QWidget* CreateCustomElement(const std::string& name, QWidget* parent) {
  CustomElementCreator c;
  {
    std::lock_guard<std::mutex> lock(G().mu);
    auto it = G().customs.find(name);
    if (it == G().customs.end()) return nullptr;
    c = it->second;
  }
  QWidget* w = c(parent);
  if (w && parent && w->parentWidget() != parent) w->setParent(parent);
  return w;
}

BOOL LoadSkin(const std::u16string& skin) {
  if (skin.empty() || skin.find(u'/') != std::u16string::npos || skin.find(u"..") != std::u16string::npos)
    return FALSE;
  QFile f(ResPathQ() + QStringLiteral("style/") + yx::ToQ(skin) + QStringLiteral(".qss"));
  if (!f.open(QIODevice::ReadOnly) || !qApp) return FALSE;
  qApp->setStyleSheet(QString::fromUtf8(f.readAll()));
  return TRUE;
}

BOOL LoadQtTranslations(const std::u16string& locale) {
  if (!qApp || locale.empty()) return FALSE;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QLocale l(yx::ToQ(locale));
  // "qt" gathers the modules' files; Qt 6 packages may ship "qtbase" alone.
  for (const char* name : {"qt", "qtbase"}) {
    auto* t = new QTranslator(qApp);
    if (t->load(l, QString::fromLatin1(name), QStringLiteral("_"), folder) && QCoreApplication::installTranslator(t))
      return TRUE;
    delete t;
  }
  return FALSE;
}

}  // namespace Util::Yx

// Used by objects.cpp.
namespace yx {
Util::Yx::CustomObjectFactory CurrentFactory() {
  std::lock_guard<std::mutex> lock(G().mu);
  return G().factory;
}
}  // namespace yx
