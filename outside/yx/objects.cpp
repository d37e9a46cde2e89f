// Framework objects: menus, images, message boxes; window services.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QWidgetAction>

#include "outside/yx/yx_internal.h"

namespace yx {
Util::Yx::CustomObjectFactory CurrentFactory();
}

namespace {

using yx::FromQ;
using yx::ToQ;

int g_popupsOpen = 0;

class CImage : public CUnknown, public IYxImage {
 public:
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IYxImage) return GetInterface(static_cast<IYxImage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT LoadFromPath(const std::u16string& path) override {
    std::u16string file = Util::Yx::ResolveResPath(path);
    if (file.empty()) return E_INVALIDARG;
    QImage img(ToQ(file));
    if (img.isNull()) return E_FAIL;
    m_image = img;
    return S_OK;
  }
  HRESULT LoadFromBytes(const BYTE* data, size_t size) override {
    if (!data || !size || size > static_cast<size_t>(INT32_MAX)) return E_INVALIDARG;
    QImage img;
    if (!img.loadFromData(data, static_cast<int>(size))) return E_FAIL;  // format from the content
    m_image = img;
    return S_OK;
  }
  BOOL GetSize(LONG* cx, LONG* cy) override {
    if (m_image.isNull()) return FALSE;
    if (cx) *cx = m_image.width();
    if (cy) *cy = m_image.height();
    return TRUE;
  }
  const void* QtImage() override { return m_image.isNull() ? nullptr : &m_image; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IYxImage*>(this); }

 private:
  QImage m_image;
};

class CMenu;

// The selected-text colour of an item, applied to its menu while the item is the active one.
const char* const kSelectedTextColorProperty = "selectedTextColor";

class CMenuItem : public CUnknown, public IYxMenuItem {
 public:
  explicit CMenuItem(QAction* a) : m_action(a) {}
  ORV_DECLARE_IUNKNOWN
  void SetText(const std::u16string& t) override {
    if (m_action) m_action->setText(ToQ(t).replace(QLatin1Char('&'), QLatin1String("&&")));
  }
  void SetName(const std::u16string& n) override {
    if (m_action) m_action->setObjectName(ToQ(n));
  }
  std::u16string GetName() override { return m_action ? FromQ(m_action->objectName()) : std::u16string(); }
  void SetStyleName(const std::u16string& n) override {
    if (m_action) m_action->setProperty(yx::kStyleNameProperty, ToQ(n));
  }
  void SetImage(IYxImage* image) override {
    if (!m_action) return;
    const auto* img = image ? static_cast<const QImage*>(image->QtImage()) : nullptr;
    m_action->setIcon(img ? QIcon(QPixmap::fromImage(*img)) : QIcon());
  }
  void SetSize(LONG cx, LONG cy) override {
    if (m_action) m_action->setProperty("itemSize", QSize(cx, cy));
  }
  void SetCheck(BOOL c) override {
    if (!m_action) return;
    m_action->setCheckable(true);
    m_action->setChecked(c != FALSE);
  }
  void SetSelectedTextColor(DWORD argb) override {
    if (m_action) m_action->setProperty(kSelectedTextColorProperty, QColor::fromRgba(argb));
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IYxMenuItem*>(this); }

 private:
  QPointer<QAction> m_action;
};

// A pop-up menu of named items. The menu lives until the object is released and its popup
// has closed.
class CMenu : public CUnknown, public IYxMenu {
 public:
  CMenu() : m_menu(new QMenu) {
    m_menu->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(m_menu, &QMenu::triggered, m_menu, [this](QAction* a) { OnTriggered(a); });
    QObject::connect(m_menu, &QMenu::aboutToShow, m_menu, [] { ++g_popupsOpen; });
    QObject::connect(m_menu, &QMenu::aboutToHide, m_menu, [] { --g_popupsOpen; });
    QObject::connect(m_menu, &QMenu::hovered, m_menu, [this](QAction* a) { ApplySelectedColor(a); });
  }
  ~CMenu() override {
    if (m_menu) {
      m_menu->hide();
      m_menu->deleteLater();
    }
  }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IYxMenu) return GetInterface(static_cast<IYxMenu*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  void SetStyleName(const std::u16string& n) override {
    if (!m_menu) return;
    m_menu->setProperty(yx::kStyleNameProperty, ToQ(n));
    m_menu->style()->unpolish(m_menu);
    m_menu->style()->polish(m_menu);
  }
  void SetName(const std::u16string& n) override {
    if (m_menu) m_menu->setObjectName(ToQ(n));
  }
  IYxMenuItem* AddItem() override {
    if (!m_menu) return nullptr;
    QAction* a = m_menu->addAction(QString());
    auto* item = new CMenuItem(a);
    item->AddRef();
    return item;
  }
  int GetItemCount() override { return m_menu ? static_cast<int>(m_menu->actions().size()) : 0; }
  UINT Subscribe(UINT id, YxEventHandler h) override {
    if (!h) return 0;
    m_subs.emplace_back(id, std::move(h));
    return static_cast<UINT>(m_subs.size());
  }
  void Popup(POINT pt) override {
    if (!m_menu) return;
    // Keep the object alive while the popup is open.
    AddRef();
    m_holding = true;
    QObject::connect(m_menu, &QMenu::aboutToHide, m_menu, [this] { ReleaseHold(); }, Qt::SingleShotConnection);
    double r = qApp->devicePixelRatio();
    m_menu->popup(QPoint(static_cast<int>(pt.x / r), static_cast<int>(pt.y / r)));
  }
  void ClosePopup() override {
    if (m_menu) m_menu->hide();
  }
  QWidget* Widget() override { return m_menu; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IYxMenu*>(this); }

 private:
  void ReleaseHold() {
    if (!m_holding) return;
    m_holding = false;
    // After the triggered signal that follows the hide has been handled.
    QMetaObject::invokeMethod(qApp, [this] { Release(); }, Qt::QueuedConnection);
  }
  void ApplySelectedColor(QAction* a) {
    const QVariant v = a ? a->property(kSelectedTextColorProperty) : QVariant();
    const QString sheet = v.isValid() ? QStringLiteral("QMenu::item:selected { color: %1; }")
                                            .arg(v.value<QColor>().name(QColor::HexArgb))
                                      : QString();
    if (m_menu && m_menu->styleSheet() != sheet) m_menu->setStyleSheet(sheet);
  }
  void OnTriggered(QAction* a) {
    YxEventArgs args;
    args.id = YxEvent::MenuCommand;
    args.data.SetString("name", FromQ(a->objectName()));
    AddRef();
    auto subs = m_subs;
    for (auto& [id, h] : subs)
      if (id == YxEvent::MenuCommand) h(nullptr, args);
    Release();
  }

  QPointer<QMenu> m_menu;
  std::vector<std::pair<UINT, YxEventHandler>> m_subs;
  bool m_holding = false;
};

class CSysMessageBox : public CUnknown, public IYxSysMessageBox {
 public:
  CSysMessageBox(QWidget* parent, const QString& text, const QString& caption, int flags)
      : m_box(new QMessageBox(parent ? parent->window() : nullptr)) {
    m_box->setTextFormat(Qt::PlainText);
    m_box->setText(text);
    m_box->setWindowTitle(caption);
    if ((flags & 0xF) == MB_OKCANCEL) {
      m_box->addButton(QMessageBox::Ok);
      m_box->addButton(QMessageBox::Cancel);
    } else if ((flags & 0xF) == MB_YESNO) {
      m_box->addButton(QMessageBox::Yes);
      m_box->addButton(QMessageBox::No);
    } else {
      m_box->addButton(QMessageBox::Ok);
    }
  }
  ~CSysMessageBox() override {
    if (m_box) m_box->deleteLater();
  }
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IYxSysMessageBox) return GetInterface(static_cast<IYxSysMessageBox*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  int DoModal() override {
    if (!m_box) return IDCANCEL;
    m_box->exec();
    if (!m_box) return IDCANCEL;
    switch (m_box->standardButton(m_box->clickedButton())) {
      case QMessageBox::Ok: return IDOK;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      default: return IDCANCEL;
    }
  }
  QWidget* Widget() override { return m_box; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IYxSysMessageBox*>(this); }

 private:
  QPointer<QMessageBox> m_box;
};

template <class T>
HRESULT Hand(T* obj, const GUID& iid, void** ppOut) {
  obj->AddRef();
  HRESULT hr = obj->QueryInterface(iid, ppOut);
  obj->Release();
  return hr;
}

}  // namespace

namespace Util::Yx {

HRESULT CreateObject(const GUID& clsid, const GUID& iid, void** ppOut) {
  if (!ppOut) return E_POINTER;
  *ppOut = nullptr;
  if (clsid == CLSID_YxMenu) return Hand(new CMenu, iid, ppOut);
  if (clsid == CLSID_YxImage) return Hand(new CImage, iid, ppOut);
  CustomObjectFactory f = yx::CurrentFactory();
  if (f && f(clsid, iid, ppOut)) return S_OK;
  return REGDB_E_CLASSNOTREG;
}

HRESULT MessageBoxW(IYxElement* pParent, IYxSysMessageBox** ppOut, const std::u16string& text,
                    const std::u16string& caption, int nFlags) {
  if (!ppOut) return E_POINTER;
  auto* box = new CSysMessageBox(pParent ? pParent->Widget() : nullptr, ToQ(text), ToQ(caption), nFlags);
  box->AddRef();
  *ppOut = box;
  return S_OK;
}

HRESULT MessageBoxW(IYxFrame* pParent, IYxSysMessageBox** ppOut, const std::u16string& text,
                    const std::u16string& caption, int nFlags) {
  return MessageBoxW(static_cast<IYxElement*>(pParent), ppOut, text, caption, nFlags);
}

void SetForegroundWindow(IYxWin* pWin) {
  QWidget* w = pWin ? pWin->Widget() : nullptr;
  if (!w) return;
  w = w->window();
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
}

BOOL ScreenPoint2ClientPoint(IYxElement* pFrame, POINT& pt) {
  QWidget* w = pFrame ? pFrame->Widget() : nullptr;
  if (!w) return FALSE;
  QPoint origin = w->mapToGlobal(QPoint(0, 0));
  pt.x -= yx::ToDevice(w, origin.x());
  pt.y -= yx::ToDevice(w, origin.y());
  return TRUE;
}

BOOL IsPopupMenuTracked() { return g_popupsOpen > 0 ? TRUE : FALSE; }

}  // namespace Util::Yx
