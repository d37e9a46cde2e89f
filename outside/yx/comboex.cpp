// Combo items with a style, a text colour and an erase button drawn at their right end; the cue
// text of the combo's edit field.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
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

}  // namespace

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
