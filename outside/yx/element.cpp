// Element objects: one class per kind over the widget of a loaded layout.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <deque>

#include "outside/yx/surface.h"
#include "outside/yx/yx_internal.h"

namespace yx {

QString ToQ(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string FromQ(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

double DeviceRatio(const QWidget* w) {
  if (!w) return 1.0;
  double r = w->devicePixelRatioF();
  return r > 0 ? r : 1.0;
}
int ToDevice(const QWidget* w, int v) { return static_cast<int>(std::lround(v * DeviceRatio(w))); }
int ToLogical(const QWidget* w, int v) { return static_cast<int>(std::lround(v / DeviceRatio(w))); }

Kind KindOfClass(const QString& c, bool root) {
  if (root) return c == QLatin1String("QFrame") ? Kind::Frame : Kind::Win;
  static const struct {
    const char* name;
    Kind kind;
  } table[] = {
      {"QPushButton", Kind::Button},     {"QToolButton", Kind::Button},       {"QCheckBox", Kind::CheckBox},
      {"QLabel", Kind::Label},           {"YxText", Kind::Text},              {"YxLink", Kind::Link},
      {"QLineEdit", Kind::Edit},         {"QComboBox", Kind::ComboBox},       {"YxComboBoxEx", Kind::ComboBoxEx},
      {"QFrame", Kind::Frame},           {"QWidget", Kind::Frame},            {"QScrollArea", Kind::ScrollView},
      {"YxStackPanel", Kind::StackPanel}, {"QKeySequenceEdit", Kind::HotKey}, {"YxRadioGroup", Kind::RadioGroup},
      {"QProgressBar", Kind::Progress},  {"YxRichText", Kind::RichText},
      {"YxHotKey", Kind::HotKey},
      {"QRadioButton", Kind::CheckBox},
  };
  for (const auto& row : table)
    if (c == QLatin1String(row.name)) return row.kind;
  return Kind::Element;
}

Kind KindOf(QWidget* w) {
  if (!w) return Kind::Element;
  QVariant v = w->property(kKindProperty);
  if (v.isValid()) return static_cast<Kind>(v.toInt());
  return KindOfClass(QString::fromLatin1(w->metaObject()->className()), w->isWindow());
}

namespace {

// Plain text for a button: '&' is no mnemonic.
QString ButtonText(const QString& s) {
  QString r = s;
  r.replace(QLatin1Char('&'), QLatin1String("&&"));
  return r;
}
QString FromButtonText(const QString& s) {
  QString r = s;
  r.replace(QLatin1String("&&"), QLatin1String("&"));
  return r;
}

QColor FromArgb(DWORD argb) {
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

void SetLabelColor(QWidget* w, DWORD argb) {
  if (!w) return;
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, FromArgb(argb));
  p.setColor(QPalette::Text, FromArgb(argb));
  w->setPalette(p);
}

bool IsLayoutRoot(QWidget* w) { return w->property(kLayoutRootProperty).toBool(); }

// Breadth first through the layout's own widgets; embedded layouts and windows are not entered.
QWidget* FindInLayout(QWidget* root, const QString& name) {
  std::deque<QWidget*> queue;
  queue.push_back(root);
  while (!queue.empty()) {
    QWidget* w = queue.front();
    queue.pop_front();
    for (QObject* o : w->children()) {
      auto* c = qobject_cast<QWidget*>(o);
      if (!c) continue;
      if (c->isWindow()) continue;  // another window built under this one
      if (c->objectName() == name) return c;
      if (!IsLayoutRoot(c)) queue.push_back(c);
    }
  }
  return nullptr;
}

template <class I>
class CElement : public CUnknown, public I {
 public:
  explicit CElement(QWidget* w) : m_w(w) {}
  ORV_DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IYxElement) return GetInterface(static_cast<IYxElement*>(this), ppv);
    if (I::kIID != IID_IYxElement && riid == I::kIID) return GetInterface(static_cast<I*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  IYxElement* FindChild(const std::u16string& name) override {
    if (!m_w || name.empty()) return nullptr;
    QWidget* c = FindInLayout(m_w, ToQ(name));
    return c ? MakeElement(c) : nullptr;
  }
  std::u16string GetName() override { return m_w ? FromQ(m_w->objectName()) : std::u16string(); }
  void SetName(const std::u16string& name) override {
    if (m_w) m_w->setObjectName(ToQ(name));
  }
  HWND GetHWND() override { return m_w ? SurfaceBinding::HandleOf(m_w) : 0; }
  BOOL GetRect(RECT* r) override {
    if (!m_w || !r) return FALSE;
    QRect g = m_w->isWindow() ? m_w->frameGeometry() : QRect(m_w->mapToGlobal(QPoint(0, 0)), m_w->size());
    r->left = ToDevice(m_w, g.left());
    r->top = ToDevice(m_w, g.top());
    r->right = ToDevice(m_w, g.left() + g.width());
    r->bottom = ToDevice(m_w, g.top() + g.height());
    return TRUE;
  }
  BOOL GetPos(POINT* pt) override {
    if (!m_w || !pt) return FALSE;
    QPoint p = m_w->pos();
    pt->x = ToDevice(m_w, p.x());
    pt->y = ToDevice(m_w, p.y());
    return TRUE;
  }
  BOOL SetPos(LONG x, LONG y) override {
    if (!m_w) return FALSE;
    m_w->move(ToLogical(m_w, x), ToLogical(m_w, y));
    return TRUE;
  }
  BOOL GetSize(LONG* cx, LONG* cy) override {
    if (!m_w) return FALSE;
    if (cx) *cx = ToDevice(m_w, m_w->width());
    if (cy) *cy = ToDevice(m_w, m_w->height());
    return TRUE;
  }
  BOOL SetSize(LONG cx, LONG cy) override {
    if (!m_w || cx < 0 || cy < 0) return FALSE;
    const QSize size(ToLogical(m_w, cx), ToLogical(m_w, cy));
    // A window of one size keeps one size: the new one.
    if (m_w->isWindow() && m_w->minimumSize() == m_w->maximumSize())
      m_w->setFixedSize(size);
    else
      m_w->resize(size);
    return TRUE;
  }
  void Show(BOOL show) override {
    if (m_w) m_w->setVisible(show != FALSE);
  }
  BOOL IsVisible() override { return m_w && m_w->isVisible() ? TRUE : FALSE; }
  void Enable(BOOL enable) override {
    if (m_w) m_w->setEnabled(enable != FALSE);
  }
  BOOL IsEnabled() override { return m_w && m_w->isEnabled() ? TRUE : FALSE; }
  DWORD GetStyle() override {
    if (!m_w) return 0;
    DWORD s = m_w->isWindow() ? WS_POPUP : WS_CHILD;
    if (m_w->isVisible()) s |= WS_VISIBLE;
    if (!m_w->isEnabled()) s |= WS_DISABLED;
    return s;
  }
  void SetStyle(DWORD style) override {
    if (!m_w) return;
    // Turning a pop-up into a child keeps it inside its parent window.
    if ((style & WS_CHILD) && m_w->isWindow() && m_w->parentWidget()) {
      bool visible = m_w->isVisible();
      QPoint global = m_w->pos();
      QWidget* parent = m_w->parentWidget()->window();
      m_w->setParent(parent, Qt::Widget);
      m_w->move(parent->mapFromGlobal(global));
      m_w->setVisible(visible);
    }
    m_w->setEnabled(!(style & WS_DISABLED));
  }
  DWORD GetExStyle() override {
    if (!m_w) return 0;
    DWORD s = 0;
    if (m_w->testAttribute(Qt::WA_TransparentForMouseEvents)) s |= WS_EX_TRANSPARENT;
    if (m_w->windowFlags() & Qt::WindowStaysOnTopHint) s |= WS_EX_TOPMOST;
    return s;
  }
  void SetExStyle(DWORD s) override {
    if (!m_w) return;
    m_w->setAttribute(Qt::WA_TransparentForMouseEvents, (s & WS_EX_TRANSPARENT) != 0);
    if (m_w->isWindow()) {
      QWindow* win = m_w->windowHandle();
      if (win) win->setFlag(Qt::WindowTransparentForInput, (s & WS_EX_TRANSPARENT) != 0);
    }
  }
  std::u16string GetText() override { return m_w ? FromQ(TextOf(m_w)) : std::u16string(); }
  void SetText(const std::u16string& text) override {
    if (m_w) SetTextOf(m_w, ToQ(text));
  }
  void SetStyleName(const std::u16string& name) override {
    if (!m_w) return;
    m_w->setProperty(kStyleNameProperty, ToQ(name));
    m_w->style()->unpolish(m_w);
    m_w->style()->polish(m_w);
    m_w->update();
  }
  std::u16string GetAttribute(const std::string& name) override {
    if (!m_w) return {};
    QVariant v = m_w->property(name.c_str());
    return v.isValid() ? FromQ(v.toString()) : std::u16string();
  }
  UINT Subscribe(UINT id, YxEventHandler handler) override {
    EventHub* hub = m_w ? EventHub::Of(m_w) : nullptr;
    return hub ? hub->Subscribe(id, std::move(handler)) : 0;
  }
  void Unsubscribe(UINT cookie) override {
    if (EventHub* hub = m_w ? EventHub::Of(m_w, false) : nullptr) hub->Unsubscribe(cookie);
  }
  void RaiseEvent(YxEventArgs& args) override {
    if (EventHub* hub = m_w ? EventHub::Of(m_w, false) : nullptr) hub->Raise(args);
  }
  QWidget* Widget() override { return m_w.data(); }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IYxElement*>(this); }

  static QString TextOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return FromButtonText(b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (w->isWindow()) return w->windowTitle();
    return w->property("text").toString();
  }
  static void SetTextOf(QWidget* w, const QString& s) {
    if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setText(s);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->setText(ButtonText(s));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(s);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      if (c->isEditable())
        c->setEditText(s);
      else
        c->setCurrentIndex(c->findText(s));
    } else if (w->isWindow()) {
      w->setWindowTitle(s);
    } else {
      w->setProperty("text", s);
    }
  }

  QPointer<QWidget> m_w;
};

class CWin : public CElement<IYxWin> {
 public:
  using CElement::CElement;
  void SetTitle(const std::u16string& t) override {
    if (m_w) m_w->setWindowTitle(ToQ(t));
  }
  std::u16string GetTitle() override { return m_w ? FromQ(m_w->windowTitle()) : std::u16string(); }
  int Run(int modal) override {
    if (!m_w) return -1;
    if (!modal) {
      EventHub::Of(m_w);  // Escape reaches a dialog's close
      PrepareTopLevel(m_w);
      m_w->show();
      return 0;
    }
    return EventHub::Of(m_w)->RunModal();
  }
  void Close(int result) override {
    if (m_w) EventHub::Of(m_w)->EndWindow(result);
  }
  void Minimize() override {
    if (!m_w) return;
    EventHub* hub = EventHub::Of(m_w);
    hub->SetQuietStateChange(true);
    m_w->showMinimized();
    hub->SetQuietStateChange(false);
  }
  void Restore() override {
    if (!m_w) return;
    EventHub* hub = EventHub::Of(m_w);
    hub->SetQuietStateChange(true);
    m_w->showNormal();
    hub->SetQuietStateChange(false);
  }
  void SetTopMost(BOOL top) override {
    if (!m_w) return;
    bool visible = m_w->isVisible();
    m_w->setWindowFlag(Qt::WindowStaysOnTopHint, top != FALSE);
    if (visible) m_w->show();
  }
};

// Holds a frame's picture and paints it in place of the frame (a child object of the widget,
// so the picture stays with the widget whichever element object set it).
class FrameImage : public QObject {
 public:
  static constexpr const char* kName = "yxFrameImage";
  explicit FrameImage(QWidget* w) : QObject(w), m_w(w) {
    setObjectName(QLatin1String(kName));
    w->installEventFilter(this);
  }
  static FrameImage* Of(QWidget* w, bool create) {
    for (QObject* c : w->children())
      if (c->objectName() == QLatin1String(kName))
        if (auto* f = dynamic_cast<FrameImage*>(c)) return f;
    return create ? new FrameImage(w) : nullptr;
  }
  void Set(IYxImage* image) {
    m_image = image;
    m_w->update();
  }
  IYxImage* Get() const { return m_image.Get(); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != m_w || e->type() != QEvent::Paint || !m_image) return false;
    const auto* img = static_cast<const QImage*>(m_image->QtImage());
    if (!img) return false;
    QPainter p(m_w);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(m_w->rect(), *img);
    return true;
  }

 private:
  QWidget* m_w;
  ComPtr<IYxImage> m_image;
};

class CFrame : public CElement<IYxFrame> {
 public:
  using CElement::CElement;
  void SetImage(IYxImage* image) override {
    if (!m_w) return;
    if (FrameImage* f = FrameImage::Of(m_w, image != nullptr)) f->Set(image);
  }
  IYxImage* GetImage() override {
    FrameImage* f = m_w ? FrameImage::Of(m_w, false) : nullptr;
    IYxImage* image = f ? f->Get() : nullptr;
    if (image) image->AddRef();
    return image;
  }
};

class CButton : public CElement<IYxButton> {
 public:
  using CElement::CElement;
  void SetCheck(BOOL c) override {
    auto* b = qobject_cast<QAbstractButton*>(m_w);
    if (!b) return;
    if (!b->isCheckable()) b->setCheckable(true);
    b->setChecked(c != FALSE);
  }
  BOOL GetCheck() override {
    auto* b = qobject_cast<QAbstractButton*>(m_w);
    return b && b->isChecked() ? TRUE : FALSE;
  }
  void SetTextColor(DWORD argb) override {
    // The button's own sheet: the skin's colours for buttons would hide a palette colour.
    if (m_w) m_w->setStyleSheet(QStringLiteral("color: %1;").arg(FromArgb(argb).name(QColor::HexArgb)));
  }
  void SetImage(const std::u16string& path) override {
    auto* b = qobject_cast<QAbstractButton*>(m_w);
    if (!b) return;
    QPixmap px(ToQ(Util::Yx::ResolveResPath(path)));
    b->setIcon(QIcon(px));
    if (!px.isNull()) b->setIconSize(px.size());
  }
};

class CCheckBox : public CElement<IYxCheckBox> {
 public:
  using CElement::CElement;
  void SetCheck(BOOL c) override {
    if (auto* b = qobject_cast<QAbstractButton*>(m_w)) b->setChecked(c != FALSE);
  }
  BOOL GetCheck() override {
    auto* b = qobject_cast<QAbstractButton*>(m_w);
    return b && b->isChecked() ? TRUE : FALSE;
  }
};

class CLabel : public CElement<IYxLabel> {
 public:
  using CElement::CElement;
  void SetTextColor(DWORD argb) override { SetLabelColor(m_w, argb); }
  void SetImage(const std::u16string& path) override {
    if (auto* l = qobject_cast<QLabel*>(m_w)) l->setPixmap(QPixmap(ToQ(Util::Yx::ResolveResPath(path))));
  }
};

class CText : public CElement<IYxText> {
 public:
  using CElement::CElement;
  void SetTextColor(DWORD argb) override { SetLabelColor(m_w, argb); }
};

class CLink : public CElement<IYxLink> {
 public:
  using CElement::CElement;
  void SetTextColor(DWORD argb) override { SetLabelColor(m_w, argb); }
};

class CEdit : public CElement<IYxEdit> {
 public:
  using CElement::CElement;
  void SetReadOnly(BOOL r) override {
    if (auto* e = qobject_cast<QLineEdit*>(m_w)) e->setReadOnly(r != FALSE);
  }
  void SetLimitText(int n) override {
    if (auto* e = qobject_cast<QLineEdit*>(m_w)) e->setMaxLength(n > 0 ? n : 32767);
  }
};

template <class I>
class CComboT : public CElement<I> {
 public:
  using CElement<I>::CElement;
  QComboBox* Combo() { return qobject_cast<QComboBox*>(this->m_w); }
  int AddString(const std::u16string& text) override {
    QComboBox* c = Combo();
    if (!c) return -1;
    c->addItem(ToQ(text));
    return c->count() - 1;
  }
  int GetCount() override { return Combo() ? Combo()->count() : 0; }
  int GetCurSel() override { return Combo() ? Combo()->currentIndex() : -1; }
  void SetCurSel(int index) override {
    if (QComboBox* c = Combo()) c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
  }
  std::u16string GetItemText(int index) override {
    QComboBox* c = Combo();
    return c && index >= 0 && index < c->count() ? FromQ(c->itemText(index)) : std::u16string();
  }
  void ResetContent() override {
    if (QComboBox* c = Combo()) c->clear();
  }
  void SetListHeight(int height) override { ComboSetListHeight(Combo(), height); }
};

class CComboBox : public CComboT<IYxComboBox> {
 public:
  using CComboT::CComboT;
};

class CComboBoxEx : public CComboT<IYxComboBoxEx> {
 public:
  using CComboT::CComboT;
  int AddItem(const std::u16string& text, const std::u16string& imagePath) override {
    QComboBox* c = Combo();
    if (!c) return -1;
    if (imagePath.empty())
      c->addItem(ToQ(text));
    else
      c->addItem(QIcon(ToQ(Util::Yx::ResolveResPath(imagePath))), ToQ(text));
    return c->count() - 1;
  }
  void RemoveItem(int index) override {
    if (QComboBox* c = Combo()) c->removeItem(index);
  }
  void HideDropDown() override {
    if (QComboBox* c = Combo()) c->hidePopup();
  }
  void SetCueText(const std::u16string& text) override { ComboSetCueText(Combo(), ToQ(text)); }
  void SetItemStyle(int index, const std::u16string& itemStyle, const std::u16string& eraseStyle) override {
    ComboSetItemStyle(Combo(), index, ToQ(itemStyle), ToQ(eraseStyle));
  }
  void SetItemTextColor(int index, DWORD argb) override { ComboSetItemTextColor(Combo(), index, argb); }
};

class CScrollView : public CElement<IYxScrollView> {
 public:
  using CElement::CElement;
  QScrollBar* Bar() {
    auto* a = qobject_cast<QScrollArea*>(m_w);
    return a ? a->verticalScrollBar() : nullptr;
  }
  int GetScrollPos() override { return Bar() ? Bar()->value() : 0; }
  void SetScrollPos(int pos) override {
    if (QScrollBar* b = Bar()) b->setValue(pos);
  }
  int GetScrollRange() override { return Bar() ? Bar()->maximum() : 0; }
};

class CStackPanel : public CElement<IYxStackPanel> {
 public:
  using CElement::CElement;
  int GetItemCount() override {
    if (!m_w) return 0;
    return static_cast<int>(m_w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
  }
};

class CHotKey : public CElement<IYxHotKey> {
 public:
  using CElement::CElement;
  void SetHotKey(UINT vk, UINT mods) override {
    if (auto* e = qobject_cast<YxHotKeyBox*>(m_w)) e->SetValue(vk, mods);
  }
  void GetHotKey(UINT* vk, UINT* mods) override {
    auto* e = qobject_cast<YxHotKeyBox*>(m_w);
    if (vk) *vk = e ? e->Key() : 0;
    if (mods) *mods = e ? e->Modifiers() : 0;
  }
};

class CRadioGroup : public CElement<IYxRadioGroup> {
 public:
  using CElement::CElement;
  int GetSelected() override {
    auto* g = qobject_cast<YxRadioGroup*>(m_w);
    return g ? g->Selected() : -1;
  }
  void SetSelected(int index) override {
    if (auto* g = qobject_cast<YxRadioGroup*>(m_w)) g->SetSelected(index);
  }
};

class CProgress : public CElement<IYxProgress> {
 public:
  using CElement::CElement;
  QProgressBar* Bar() { return qobject_cast<QProgressBar*>(m_w); }
  void SetRange(int lo, int hi) override {
    if (QProgressBar* b = Bar()) b->setRange(lo, hi);
  }
  void GetRange(int* lo, int* hi) override {
    QProgressBar* b = Bar();
    if (lo) *lo = b ? b->minimum() : 0;
    if (hi) *hi = b ? b->maximum() : 0;
  }
  void SetPos(int pos) override {
    if (QProgressBar* b = Bar()) b->setValue(pos);
  }
  int GetPos() override { return Bar() ? Bar()->value() : 0; }
};

class CRichText : public CElement<IYxRichText> {
 public:
  using CElement::CElement;
  YxRichText* Rich() { return qobject_cast<YxRichText*>(m_w); }
  void SetFont(const std::u16string& family, int pointSize) override {
    if (YxRichText* r = Rich()) r->SetFont(ToQ(family), pointSize);
  }
  void AddText(const std::u16string& text, DWORD argb) override {
    if (YxRichText* r = Rich()) r->AddText(ToQ(text), FromArgb(argb));
  }
  void AddTextOn(const std::u16string& text, DWORD argb, DWORD backArgb) override {
    if (YxRichText* r = Rich()) r->AddText(ToQ(text), FromArgb(argb), backArgb >> 24 ? FromArgb(backArgb) : QColor());
  }
  BOOL AddImage(const std::u16string& path) override {
    YxRichText* r = Rich();
    return r && r->AddImage(ToQ(Util::Yx::ResolveResPath(path))) ? TRUE : FALSE;
  }
  void ClearRuns() override {
    if (YxRichText* r = Rich()) r->Clear();
  }
  int GetRunCount() override { return Rich() ? static_cast<int>(Rich()->Runs().size()) : 0; }
  BOOL GetRun(int index, YxRichRun* run) override {
    YxRichText* r = Rich();
    if (!r || !run || index < 0 || index >= static_cast<int>(r->Runs().size())) return FALSE;
    *run = r->Runs()[static_cast<size_t>(index)];
    return TRUE;
  }
};

class CPlain : public CElement<IYxElement> {
 public:
  using CElement::CElement;
};

}  // namespace

IYxElement* MakeElement(QWidget* w) {
  if (!w) return nullptr;
  IYxElement* e = nullptr;
  switch (KindOf(w)) {
    case Kind::Win: e = new CWin(w); break;
    case Kind::Frame: e = new CFrame(w); break;
    case Kind::Button: e = new CButton(w); break;
    case Kind::CheckBox: e = new CCheckBox(w); break;
    case Kind::Label: e = new CLabel(w); break;
    case Kind::Text: e = new CText(w); break;
    case Kind::Link: e = new CLink(w); break;
    case Kind::Edit: e = new CEdit(w); break;
    case Kind::ComboBox: e = new CComboBox(w); break;
    case Kind::ComboBoxEx: e = new CComboBoxEx(w); break;
    case Kind::ScrollView: e = new CScrollView(w); break;
    case Kind::StackPanel: e = new CStackPanel(w); break;
    case Kind::HotKey: e = new CHotKey(w); break;
    case Kind::RadioGroup: e = new CRadioGroup(w); break;
    case Kind::Progress: e = new CProgress(w); break;
    case Kind::RichText: e = new CRichText(w); break;
    case Kind::Element: e = new CPlain(w); break;
  }
  e->AddRef();
  return e;
}

}  // namespace yx

namespace Util::Yx {
IYxElement* ElementFromWidget(QWidget* widget) { return yx::MakeElement(widget); }
}  // namespace Util::Yx
