// Numbered events from Qt signals and event filters, modal runs and the end of a window.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "outside/yx/yx_internal.h"

namespace yx {

namespace {
constexpr UINT WM_SYSCOMMAND = 0x0112;

void SetPoint(YxEventArgs& a, QWidget* w, QPointF p) {
  a.data.SetInt("x", ToDevice(w, static_cast<int>(p.x())));
  a.data.SetInt("y", ToDevice(w, static_cast<int>(p.y())));
}
}  // namespace

EventHub* EventHub::Of(QWidget* w, bool create) {
  if (!w) return nullptr;
  for (QObject* o : w->children())
    if (auto* h = dynamic_cast<EventHub*>(o)) return h;
  return create ? new EventHub(w) : nullptr;
}

EventHub::EventHub(QWidget* w) : QObject(w), m_widget(w) { w->installEventFilter(this); }

EventHub::~EventHub() {
  if (m_loop) m_loop->exit(m_result);
}

UINT EventHub::Subscribe(UINT id, YxEventHandler handler) {
  if (!handler) return 0;
  UINT cookie = m_nextCookie++;
  m_subs.push_back(Sub{cookie, id, std::move(handler)});
  EnsureSource(id);
  return cookie;
}

void EventHub::Unsubscribe(UINT cookie) {
  m_subs.erase(std::remove_if(m_subs.begin(), m_subs.end(), [cookie](const Sub& s) { return s.cookie == cookie; }),
               m_subs.end());
}

bool EventHub::HasSubscribers(UINT id) const {
  return std::any_of(m_subs.begin(), m_subs.end(), [id](const Sub& s) { return s.id == id; });
}

void EventHub::Raise(YxEventArgs& args) {
  if (!m_widget) return;
  // Handlers may change the list, close the window or end the hub's widget.
  std::vector<std::pair<UINT, YxEventHandler>> calls;
  for (const Sub& s : m_subs)
    if (s.id == args.id) calls.emplace_back(s.cookie, s.handler);
  if (calls.empty()) return;
  QPointer<EventHub> self(this);
  ComPtr<IYxElement> sender = ComPtr<IYxElement>::Attach(MakeElement(m_widget));
  for (auto& [cookie, handler] : calls) {
    if (!self) break;
    bool still = std::any_of(m_subs.begin(), m_subs.end(), [c = cookie](const Sub& s) { return s.cookie == c; });
    if (still) handler(sender.Get(), args);
  }
}

void EventHub::Raise(UINT id) {
  YxEventArgs a;
  a.id = id;
  Raise(a);
}

// Signal sources, connected on the first subscription of their number.
void EventHub::EnsureSource(UINT id) {
  if (std::find(m_connected.begin(), m_connected.end(), id) != m_connected.end()) return;
  m_connected.push_back(id);
  QWidget* w = m_widget;
  if (!w) return;
  QPointer<EventHub> self(this);
  switch (id) {
    case YxEvent::Click:
      if (auto* b = qobject_cast<QAbstractButton*>(w))
        connect(b, &QAbstractButton::clicked, this, [this] { Raise(YxEvent::Click); });
      break;
    case YxEvent::CheckToggled:
      if (auto* b = qobject_cast<QAbstractButton*>(w))
        connect(b, &QAbstractButton::toggled, this, [this](bool on) {
          YxEventArgs a;
          a.id = YxEvent::CheckToggled;
          a.data.SetInt("checked", on ? 1 : 0);
          Raise(a);
        });
      break;
    case YxEvent::ComboSelect:
      if (auto* c = qobject_cast<QComboBox*>(w); c && KindOf(w) == Kind::ComboBox)
        connect(c, &QComboBox::activated, this, [this](int index) {
          YxEventArgs a;
          a.id = YxEvent::ComboSelect;
          a.data.SetInt("index", index);
          Raise(a);
        });
      break;
    case YxEvent::ComboExItemChosen:
      if (auto* c = qobject_cast<YxComboBoxEx*>(w))
        connect(c, &QComboBox::activated, this, [this, c](int index) {
          YxEventArgs a;
          a.id = YxEvent::ComboExItemChosen;
          a.data.SetInt("index", index);
          a.data.SetString("text", FromQ(c->itemText(index)));
          Raise(a);
        });
      break;
    case YxEvent::ComboExTextEdited:
      if (auto* c = qobject_cast<YxComboBoxEx*>(w); c && c->lineEdit())
        connect(c->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
          YxEventArgs a;
          a.id = YxEvent::ComboExTextEdited;
          a.data.SetString("text", FromQ(t));
          Raise(a);
        });
      break;
    case YxEvent::EditChanged:
      if (auto* e = qobject_cast<QLineEdit*>(w))
        connect(e, &QLineEdit::textEdited, this, [this](const QString& t) {
          YxEventArgs a;
          a.id = YxEvent::EditChanged;
          a.data.SetString("text", FromQ(t));
          Raise(a);
        });
      break;
    case YxEvent::HotKeyChanged:
      if (auto* e = qobject_cast<YxHotKeyBox*>(w))
        connect(e, &YxHotKeyBox::HotKeyChanged, this, [this](UINT vk, UINT modifiers) {
          YxEventArgs a;
          a.id = YxEvent::HotKeyChanged;
          a.data.SetInt("key", vk);
          a.data.SetInt("modifiers", modifiers);
          Raise(a);
        });
      break;
    case YxEvent::ScrollValue:
      if (auto* s = qobject_cast<QScrollArea*>(w))
        connect(s->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this, s](int) {
          YxEventArgs a;
          a.id = YxEvent::ScrollValue;
          a.data.SetInt("value", s->verticalScrollBar()->sliderPosition());
          Raise(a);
        });
      break;
    case YxEvent::ScrollWheel:
      if (auto* s = qobject_cast<QScrollArea*>(w)) s->viewport()->installEventFilter(this);
      break;
    default:
      break;  // event-filter sources, custom elements, and numbers without a source here
  }
}

void EventHub::RaiseMouse(UINT id, QEvent* ev) {
  YxEventArgs a;
  a.id = id;
  if (auto* me = dynamic_cast<QMouseEvent*>(ev)) SetPoint(a, m_widget, me->position());
  Raise(a);
}

bool EventHub::eventFilter(QObject* obj, QEvent* ev) {
  if (obj != m_widget) {
    // The viewport of a scroll view: its wheel.
    if (ev->type() == QEvent::Wheel && HasSubscribers(YxEvent::ScrollWheel)) {
      YxEventArgs a;
      a.id = YxEvent::ScrollWheel;
      a.data.SetInt("delta", static_cast<QWheelEvent*>(ev)->angleDelta().y());
      Raise(a);
    }
    return false;
  }
  QWidget* w = m_widget;
  bool isButton = qobject_cast<QAbstractButton*>(w) != nullptr;
  switch (ev->type()) {
    case QEvent::Enter:
      Raise(YxEvent::PointerEnter);
      break;
    case QEvent::Leave:
      Raise(YxEvent::PointerLeave);
      Raise(YxEvent::MouseLeave);
      break;
    case QEvent::MouseMove:
      RaiseMouse(YxEvent::MouseMove, ev);
      break;
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(ev);
      if (me->button() == Qt::LeftButton) {
        m_pressedLeft = true;
        RaiseMouse(YxEvent::LButtonDown, ev);
      } else if (me->button() == Qt::RightButton) {
        m_pressedRight = true;
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(ev);
      QPointer<QWidget> guard(w);
      if (me->button() == Qt::LeftButton) {
        bool wasPressed = std::exchange(m_pressedLeft, false);
        RaiseMouse(YxEvent::LButtonUp, ev);
        // Buttons click through their own signal; other elements click here.
        if (guard && wasPressed && !isButton && w->rect().contains(me->position().toPoint()))
          Raise(YxEvent::Click);
      } else if (me->button() == Qt::RightButton && std::exchange(m_pressedRight, false)) {
        RaiseMouse(YxEvent::RightClick, ev);
      }
      break;
    }
    case QEvent::KeyPress: {
      auto* ke = static_cast<QKeyEvent*>(ev);
      YxEventArgs a;
      a.id = YxEvent::Key;
      a.data.SetInt("key", VirtualKeyOfEvent(ke));
      Raise(a);
      if (a.handled) return true;
      // Escape closes a dialog as its close box does; any other window ends only through its
      // handlers or its close box.
      if (w->isWindow() && ke->key() == Qt::Key_Escape) {
        if (DialogOwner(w) && !ke->isAutoRepeat()) w->close();
        return true;
      }
      break;
    }
    case QEvent::Move:
      if (w->isWindow()) Raise(YxEvent::WindowMoved);
      Raise(YxEvent::MovedOrResized);
      break;
    case QEvent::Resize:
      if (w->isWindow()) Raise(YxEvent::WindowResized);
      Raise(YxEvent::MovedOrResized);
      break;
    case QEvent::WindowActivate:
      Raise(YxEvent::CameToFront);
      break;
    case QEvent::ZOrderChange:
      if (!w->isWindow()) Raise(YxEvent::CameToFront);  // a child raised among its siblings
      break;
    case QEvent::WindowStateChange: {
      if (m_quietState || !w->isWindow()) break;
      auto* se = static_cast<QWindowStateChangeEvent*>(ev);
      bool wasMin = se->oldState() & Qt::WindowMinimized;
      bool isMin = w->windowState() & Qt::WindowMinimized;
      if (wasMin == isMin) break;
      YxEventArgs a;
      a.id = YxEvent::SysCommand;
      a.msg = WM_SYSCOMMAND;
      a.wParam = isMin ? SC_MINIMIZE : SC_RESTORE;
      Raise(a);
      break;
    }
    case QEvent::Paint:
      Raise(YxEvent::Paint);
      break;
    case QEvent::Close:
      if (w->isWindow()) return OnClose(ev);
      break;
    default:
      break;
  }
  return false;
}

// The close box: a system command the handlers may refuse, then the window ends with 0.
bool EventHub::OnClose(QEvent* ev) {
  if (m_ending) return false;
  YxEventArgs a;
  a.id = YxEvent::SysCommand;
  a.msg = WM_SYSCOMMAND;
  a.wParam = SC_CLOSE;
  QPointer<EventHub> self(this);
  Raise(a);
  if (!self) return false;
  if (a.handled) {
    ev->ignore();
    return true;
  }
  Raise(YxEvent::Close);
  if (!self) return false;
  EndWindow(0);
  ev->ignore();  // EndWindow has hidden the window already
  return true;
}

int EventHub::RunModal() {
  QWidget* w = m_widget;
  if (!w || m_loop) return -1;
  QPointer<EventHub> self(this);
  QEventLoop loop;
  m_loop = &loop;
  m_result = 0;
  m_ending = false;
  w->setWindowModality(Qt::ApplicationModal);
  QPointer<QWidget> owner = DialogOwner(w);
  if (OwnerPlaced(owner)) {
    ShowWindow();
  } else {
    // Shown over its owner once the window manager has placed that (the owner was only just
    // shown), within a bound.
    auto* wait = new QTimer(this);
    wait->setInterval(20);
    connect(wait, &QTimer::timeout, this, [this, wait, owner, left = 50]() mutable {
      if (!m_ending && !OwnerPlaced(owner) && --left > 0) return;
      wait->stop();
      wait->deleteLater();
      if (!m_ending) ShowWindow();
    });
    wait->start();
  }
  int result = loop.exec();
  if (self) m_loop = nullptr;
  return result;
}

void EventHub::ShowWindow() {
  QWidget* w = m_widget;
  if (!w) return;
  PrepareTopLevel(w);
  w->show();
  w->raise();
  w->activateWindow();
}

void EventHub::EndWindow(int result) {
  if (m_ending) return;
  m_ending = true;
  m_result = result;
  QPointer<EventHub> self(this);
  if (m_widget) m_widget->hide();
  YxEventArgs a;
  a.id = YxEvent::RootMessage;
  a.msg = WM_DESTROY;
  Raise(a);
  if (!self) return;
  if (m_loop) {
    m_loop->exit(result);
    m_loop = nullptr;
  }
  if (m_widget) m_widget->deleteLater();
}

// ---- widget classes of the layouts ----------------------------------------------------------

YxText::YxText(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

YxLink::YxLink(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
}

void YxLink::mousePressEvent(QMouseEvent* ev) {
  if (ev->button() == Qt::LeftButton) m_down = true;
  QLabel::mousePressEvent(ev);
}

void YxLink::mouseReleaseEvent(QMouseEvent* ev) {
  bool click = ev->button() == Qt::LeftButton && std::exchange(m_down, false) && rect().contains(ev->position().toPoint());
  QLabel::mouseReleaseEvent(ev);
  if (click)
    if (EventHub* hub = EventHub::Of(this, false)) hub->Raise(YxEvent::LinkClicked);
}

YxComboBoxEx::YxComboBoxEx(QWidget* parent) : QComboBox(parent) { setEditable(true); }

void YxComboBoxEx::EraseItem(int index) {
  if (index < 0 || index >= count()) return;
  YxEventArgs a;
  a.id = YxEvent::ComboExItemErase;
  a.data.SetInt("index", index);
  a.data.SetString("text", FromQ(itemText(index)));
  if (EventHub* hub = EventHub::Of(this, false)) hub->Raise(a);
}

void YxComboBoxEx::showPopup() {
  if (EventHub* hub = EventHub::Of(this, false)) hub->Raise(YxEvent::ComboExDropDown);
  QComboBox::showPopup();
}

YxStackPanel::YxStackPanel(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
}

YxRadioGroup::YxRadioGroup(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this)) {
  connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
    YxEventArgs a;
    a.id = YxEvent::RadioSelect;
    a.data.SetInt("index", id);
    if (EventHub* hub = EventHub::Of(this, false)) hub->Raise(a);
  });
}

void YxRadioGroup::Collect() {
  int n = 0;
  // Radio buttons, and check boxes a layout puts in a group (one of them checked).
  for (QAbstractButton* r : findChildren<QAbstractButton*>())
    if ((qobject_cast<QRadioButton*>(r) || qobject_cast<QCheckBox*>(r)) && !m_group->buttons().contains(r))
      m_group->addButton(r, n++);
}

int YxRadioGroup::Selected() const { return m_group->checkedId(); }

void YxRadioGroup::SetSelected(int index) {
  if (QAbstractButton* b = m_group->button(index)) b->setChecked(true);
}

}  // namespace yx
