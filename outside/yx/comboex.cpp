// Combo items with a style, a text colour and an erase button drawn at their right end; the cue
// text of the combo's edit field.
#include <algorithm>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

#include "outside/yx/yx_internal.h"

namespace yx {

namespace {

constexpr int kItemStyleRole = Qt::UserRole + 41;
constexpr int kEraseStyleRole = Qt::UserRole + 42;
constexpr int kEraseSize = 14;

QRect EraseRect(const QRect& item) {
  return QRect(item.right() - kEraseSize - 4, item.top() + (item.height() - kEraseSize) / 2, kEraseSize, kEraseSize);
}

// Draws the erase button of items that have one and turns a click on it into 419.
class EraseDelegate : public QStyledItemDelegate {
 public:
  EraseDelegate(YxComboBoxEx* combo) : QStyledItemDelegate(combo), m_combo(combo) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, option, index);
    if (index.data(kEraseStyleRole).toString().isEmpty()) return;
    const QRect r = EraseRect(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(option.palette.color(QPalette::Text), 1.5));
    p->drawLine(r.topLeft() + QPoint(3, 3), r.bottomRight() - QPoint(3, 3));
    p->drawLine(r.topRight() + QPoint(-3, 3), r.bottomLeft() + QPoint(3, -3));
    p->restore();
  }

  bool editorEvent(QEvent* ev, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if ((ev->type() == QEvent::MouseButtonRelease || ev->type() == QEvent::MouseButtonPress) &&
        !index.data(kEraseStyleRole).toString().isEmpty()) {
      auto* me = static_cast<QMouseEvent*>(ev);
      if (me->button() == Qt::LeftButton && EraseRect(option.rect).contains(me->position().toPoint())) {
        if (ev->type() == QEvent::MouseButtonRelease) {
          const int row = index.row();
          QPointer<YxComboBoxEx> combo(m_combo);
          // Raised once the press has been handled; the handler may ask a question modally.
          QMetaObject::invokeMethod(m_combo, [combo, row] {
            if (combo) combo->EraseItem(row);
          }, Qt::QueuedConnection);
        }
        return true;  // the item is not chosen
      }
    }
    return QStyledItemDelegate::editorEvent(ev, model, option, index);
  }

 private:
  YxComboBoxEx* m_combo;
};

// Keeps a combo's drop-down list at its given height (less when its rows need less), right below
// the combo (above it when the screen ends first). The style's popup would size it to every item
// and place it over the combo.
class ListHeightKeeper : public QObject {
 public:
  ListHeightKeeper(QComboBox* combo, QWidget* popup) : QObject(combo), m_combo(combo), m_popup(popup) {}
  void SetHeight(int height) {
    m_height = height;
    m_popup->setFixedHeight(height);
  }

  bool eventFilter(QObject* o, QEvent* ev) override {
    if (o == m_popup && (ev->type() == QEvent::Show || ev->type() == QEvent::Move) && !m_placing) Place();
    return false;
  }

 private:
  void Place() {
    const QRect combo(m_combo->mapToGlobal(QPoint(0, 0)), m_combo->size());
    const QScreen* screen = m_combo->screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    // The rows and the frame around them.
    const QAbstractItemView* view = m_combo->view();
    int rows = 0;
    for (int i = 0; i < m_combo->count() && rows < m_height; ++i) rows += view->sizeHintForRow(i);
    int frame = 2 * view->frameWidth() + m_popup->contentsMargins().top() + m_popup->contentsMargins().bottom();
    if (const QLayout* l = m_popup->layout()) frame += l->contentsMargins().top() + l->contentsMargins().bottom();
    const int height = std::max(1, std::min(m_height, rows + std::max(0, frame)));
    if (m_popup->minimumHeight() != height || m_popup->maximumHeight() != height) {
      m_placing = true;
      m_popup->setFixedHeight(height);
      m_placing = false;
    }
    QRect r = m_popup->geometry();
    r.setHeight(height);
    if (combo.bottom() + 1 + height <= avail.bottom() + 1 || combo.top() - height < avail.top())
      r.moveTop(combo.bottom() + 1);
    else
      r.moveBottom(combo.top() - 1);
    if (r == m_popup->geometry()) return;
    m_placing = true;
    m_popup->setGeometry(r);
    m_placing = false;
  }

  QComboBox* m_combo;
  QWidget* m_popup;
  int m_height = 0;
  bool m_placing = false;
};

}  // namespace

void ComboSetListHeight(QComboBox* c, int height) {
  if (!c || height <= 0) return;
  QWidget* popup = c->view()->parentWidget();  // the list's popup window
  if (!popup) return;
  ListHeightKeeper* keeper = nullptr;
  for (QObject* o : c->children())
    if (auto* k = dynamic_cast<ListHeightKeeper*>(o)) keeper = k;
  if (!keeper) {
    keeper = new ListHeightKeeper(c, popup);
    popup->installEventFilter(keeper);
  }
  keeper->SetHeight(height);
}

void ComboSetCueText(QComboBox* c, const QString& text) {
  if (c && c->lineEdit()) c->lineEdit()->setPlaceholderText(text);
}

void ComboSetItemStyle(QComboBox* c, int index, const QString& itemStyle, const QString& eraseStyle) {
  if (!c || index < 0 || index >= c->count()) return;
  c->setItemData(index, itemStyle, kItemStyleRole);
  c->setItemData(index, eraseStyle, kEraseStyleRole);
  auto* ex = qobject_cast<YxComboBoxEx*>(c);
  if (ex && !eraseStyle.isEmpty() && !dynamic_cast<EraseDelegate*>(c->itemDelegate()))
    c->setItemDelegate(new EraseDelegate(ex));
}

void ComboSetItemTextColor(QComboBox* c, int index, DWORD argb) {
  if (!c || index < 0 || index >= c->count()) return;
  c->setItemData(index, QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF),
                 Qt::ForegroundRole);
}

}  // namespace yx
