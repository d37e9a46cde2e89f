// Inside of the Yx layer: element kinds, the per-widget event hub, the widget classes that
// layouts name for the kinds Qt has no class of its own for.
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "outside/yx/yx.h"

class QEventLoop;
class QKeyEvent;
class QButtonGroup;

namespace yx {

enum class Kind {
  Element,  // any other widget: answers only IYxElement
  Win,
  Frame,
  Button,
  CheckBox,
  Label,
  Text,
  Link,
  Edit,
  ComboBox,
  ComboBoxEx,
  ScrollView,
  StackPanel,
  HotKey,
  RadioGroup,
  Progress,
  RichText,
};

// Kind of a layout class name ("QPushButton", "YxText", ...); root tells a window from a frame.
Kind KindOfClass(const QString& className, bool root);
Kind KindOf(QWidget* w);
const char* const kKindProperty = "_yxKind";
const char* const kLayoutRootProperty = "_yxLayoutRoot";
const char* const kStyleNameProperty = "styleName";

QString ToQ(const std::u16string& s);
std::u16string FromQ(const QString& s);
double DeviceRatio(const QWidget* w);
// Logical <-> device pixels for the widget's screen.
int ToDevice(const QWidget* w, int v);
int ToLogical(const QWidget* w, int v);

// Virtual-key code of the X key of a key event (level-0 symbol; 0 when none) and the
// modifiers held (1 Shift, 2 Ctrl, 4 Alt).
UINT VirtualKeyOfEvent(const QKeyEvent* ke);
UINT ModifiersOfEvent(const QKeyEvent* ke);

// Subscriptions and sources of the numbered events of one widget. A direct child QObject of
// the widget, made on first use.
class EventHub : public QObject {
 public:
  static EventHub* Of(QWidget* w, bool create = true);
  explicit EventHub(QWidget* w);
  ~EventHub() override;

  UINT Subscribe(UINT id, YxEventHandler handler);
  void Unsubscribe(UINT cookie);
  bool HasSubscribers(UINT id) const;
  // Calls the handlers of args.id in subscription order; a handler may close or delete
  // the window, unsubscribe or subscribe.
  void Raise(YxEventArgs& args);
  void Raise(UINT id);

  QWidget* Widget() const { return m_widget; }

  // Window life: modal loop and close.
  int RunModal();
  // Shows the window (framed: as PrepareTopLevel makes it), raised and active.
  void ShowWindow();
  void EndWindow(int result);
  bool InModal() const { return m_loop != nullptr; }
  // A minimise or restore made by the program itself (no system command is raised for it).
  void SetQuietStateChange(bool quiet) { m_quietState = quiet; }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override;

 private:
  struct Sub {
    UINT cookie;
    UINT id;
    YxEventHandler handler;
  };
  void EnsureSource(UINT id);
  void RaiseMouse(UINT id, QEvent* ev);
  bool OnClose(QEvent* ev);

  QPointer<QWidget> m_widget;
  std::vector<Sub> m_subs;
  std::vector<UINT> m_connected;  // ids whose signal source is connected
  QEventLoop* m_loop = nullptr;
  int m_result = 0;
  bool m_ending = false;
  bool m_quietState = false;
  bool m_pressedLeft = false;
  bool m_pressedRight = false;
  UINT m_nextCookie = 1;
};

// Framed top-level windows (toplevel.cpp). The owner of a dialog: the window it was built under
// (null for any other window).
QWidget* DialogOwner(const QWidget* w);
// The owner is on the screen where the window manager put it (or not shown at all).
bool OwnerPlaced(const QWidget* owner);
// The flags of a layout window as it is built (before it has a native window: a change later
// makes a new one): framed, without a maximise button; a dialog without a minimise button.
Qt::WindowFlags FramedWindowFlags(const QWidget* w);
// Before a framed window shows: its size fixed; a dialog not placed by its program centred over
// its owner, inside the screen.
void PrepareTopLevel(QWidget* w);
void CentreOverOwner(QWidget* w);

// Layout attribute "dragMove": left-drag move and edge resize of an embedded window.
void EnableDragMove(QWidget* w);

// Element object of a widget (the kind decides the class).
IYxElement* MakeElement(QWidget* w);

// Coloured text runs and images in a document of its own, wrapped to the widget's width
// (richtext.cpp).
class YxRichText : public QWidget {
  Q_OBJECT
 public:
  explicit YxRichText(QWidget* parent = nullptr);
  ~YxRichText() override;
  void SetFont(const QString& family, int pointSize);
  void AddText(const QString& text, QColor color, QColor back = QColor());
  bool AddImage(const QString& path);
  void Clear();
  const std::vector<YxRichRun>& Runs() const { return m_runs; }
  QString PlainText() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* ev) override;
  void resizeEvent(QResizeEvent* ev) override;

 private:
  void Changed();
  class QTextDocument* m_doc;
  std::vector<YxRichRun> m_runs;
  int m_images = 0;
};

// Layout classes for kinds without a Qt class of their own.
class YxText : public QLabel {
  Q_OBJECT
 public:
  explicit YxText(QWidget* parent = nullptr);
};

class YxLink : public QLabel {
  Q_OBJECT
 public:
  explicit YxLink(QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* ev) override;
  void mouseReleaseEvent(QMouseEvent* ev) override;

 private:
  bool m_down = false;
};

// Combo box whose items carry an image and an erase button (raises 416-419).
class YxComboBoxEx : public QComboBox {
  Q_OBJECT
 public:
  explicit YxComboBoxEx(QWidget* parent = nullptr);
  void EraseItem(int index);
  void showPopup() override;
};

// Combo items: cue text, item and erase-button styles, item text colour (comboex.cpp).
void ComboSetCueText(QComboBox* c, const QString& text);
void ComboSetItemStyle(QComboBox* c, int index, const QString& itemStyle, const QString& eraseStyle);
void ComboSetItemTextColor(QComboBox* c, int index, DWORD argb);
// The drop-down list's height in layout pixels, the list opened right below the combo.
void ComboSetListHeight(QComboBox* c, int height);

// Children stacked top to bottom.
class YxStackPanel : public QWidget {
  Q_OBJECT
 public:
  explicit YxStackPanel(QWidget* parent = nullptr);
};

// Radio buttons among its children form one group (raises 640 with the index).
class YxRadioGroup : public QWidget {
  Q_OBJECT
 public:
  explicit YxRadioGroup(QWidget* parent = nullptr);
  // Collects the radio buttons found below it; called once the layout is loaded.
  void Collect();
  int Selected() const;
  void SetSelected(int index);

 private:
  QButtonGroup* m_group;
};

// The hotkey box: a key pressed into it becomes its value (raises 1024).
class YxHotKeyBox : public QLineEdit {
  Q_OBJECT
 public:
  explicit YxHotKeyBox(QWidget* parent = nullptr);
  void SetValue(UINT vk, UINT modifiers);
  UINT Key() const { return m_vk; }
  UINT Modifiers() const { return m_modifiers; }

 signals:
  void HotKeyChanged(UINT vk, UINT modifiers);

 protected:
  bool event(QEvent* ev) override;
  void keyPressEvent(QKeyEvent* ke) override;

 private:
  UINT m_vk = 0;
  UINT m_modifiers = 0;
};

}  // namespace yx
