// The program's look as the windows draw it: every text of every layout reads against what is
// painted behind it (contrast ratio 4.5:1), a checked box shows its mark (3:1), and Qt's own
// texts come in Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <map>

#include "app/ui/common/UiShared.h"
#include "app/ui/common/UtilYx.h"
#include "app/ui/common/tests/UiTestEnv.h"
#include "outside/yx/yx.h"

namespace {

double Channel(int v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

// WCAG 2 contrast ratio; a translucent text is blended over the background first.
double Contrast(QColor text, const QColor& back) {
  if (text.alpha() < 255) {
    const double a = text.alphaF();
    text = QColor::fromRgbF(text.redF() * a + back.redF() * (1 - a), text.greenF() * a + back.greenF() * (1 - a),
                            text.blueF() * a + back.blueF() * (1 - a));
  }
  double l1 = Luminance(text), l2 = Luminance(back);
  if (l1 < l2) std::swap(l1, l2);
  return (l1 + 0.05) / (l2 + 0.05);
}

// The colour most pixels of the area have.
QColor MostCommon(const QImage& img, const QRect& area) {
  std::map<QRgb, int> count;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++count[img.pixel(x, y) | 0xFF000000u];
  QRgb best = 0;
  int n = -1;
  for (const auto& [rgb, c] : count)
    if (c > n) n = c, best = rgb;
  return QColor(best);
}

// Where a widget draws its text, in its own coordinates.
QRect TextArea(QWidget* w) {
  QStyleOptionButton o;
  o.initFrom(w);
  if (qobject_cast<QCheckBox*>(w)) return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, w);
  if (qobject_cast<QRadioButton*>(w)) return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, w);
  if (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w)) return w->rect().adjusted(5, 5, -5, -5);
  if (qobject_cast<QComboBox*>(w)) return w->rect().adjusted(5, 5, -w->width() / 3, -5);
  return qobject_cast<QLabel*>(w)->contentsRect();
}

QString TextOf(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  return {};
}

void SetTextOf(QWidget* w, const QString& t) {
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->count() == 0) c->addItem(QString());
    c->setItemText(c->currentIndex() < 0 ? 0 : c->currentIndex(), t);
  }
}

bool ShowsText(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->icon().isNull();  // picture buttons aside
  return qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->pixmap().isNull() : qobject_cast<QLineEdit*>(w) ||
                                                                                   qobject_cast<QComboBox*>(w);
}

// Names every text of the window below 4.5:1: the text's colour against the colour drawn behind
// it (the window grabbed with that one text taken away). Texts filled in at run time get a sample;
// hidden error lines are shown one at a time.
void CheckWindow(QWidget* root, const QString& name, QStringList* low) {
  QWidget* win = root->window();
  win->show();
  QApplication::processEvents();
  QList<QWidget*> texts;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (!w->isWindow() && w->window() == win && ShowsText(w)) texts.append(w);
  for (QWidget* w : texts) {
    const bool hidden = !w->isVisibleTo(win);
    if (hidden && (w->testAttribute(Qt::WA_WState_ExplicitShowHide) == false || !w->parentWidget()->isVisibleTo(win)))
      continue;  // inside a page that is not shown
    if (!w->isEnabled()) continue;  // disabled texts may stay dim
    if (hidden) w->show();
    QString text = TextOf(w);
    if (text.isEmpty()) text = QStringLiteral("示例文字");
    SetTextOf(w, QString());
    QApplication::processEvents();
    const QRect area = TextArea(w).translated(w->mapTo(win, QPoint(0, 0)));
    const QColor back = MostCommon(win->grab().toImage(), area);
    SetTextOf(w, text);
    const QColor fore = w->palette().color(w->foregroundRole());
    const double ratio = Contrast(fore, back);
    if (ratio < 4.5)
      low->append(QStringLiteral("%1 %2 \"%3\": %4 on %5 = %6")
                      .arg(name, w->objectName(), text.left(12), fore.name(), back.name())
                      .arg(ratio, 0, 'f', 2));
    if (hidden) w->hide();
  }
  // Items of the drop-down lists on the list's own background.
  for (QComboBox* c : root->findChildren<QComboBox*>()) {
    if (c->window() != win || c->count() == 0) continue;
    c->showPopup();
    QApplication::processEvents();
    QAbstractItemView* v = c->view();
    const int row = c->count() > 1 && c->currentIndex() == 0 ? 1 : 0;
    const QModelIndex index = c->model()->index(row, c->modelColumn());
    if (row == c->currentIndex()) c->setCurrentIndex(-1);
    const QString text = c->itemText(row);
    c->setItemText(row, QString());
    QApplication::processEvents();
    const QColor back = MostCommon(v->viewport()->grab().toImage(), v->visualRect(index).adjusted(4, 2, -30, -2));
    c->setItemText(row, text);
    const QVariant own = c->itemData(row, Qt::ForegroundRole);
    const QColor fore = own.isValid() ? own.value<QBrush>().color() : v->palette().color(QPalette::Text);
    const double ratio = Contrast(fore, back);
    if (ratio < 4.5)
      low->append(QStringLiteral("%1 %2 list item: %3 on %4 = %5")
                      .arg(name, c->objectName(), fore.name(), back.name())
                      .arg(ratio, 0, 'f', 2));
    c->hidePopup();
  }
  // A checked box or radio button: its mark against its box at 3:1 (non-text contrast).
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    if (b->window() != win || !b->isVisibleTo(win) || !b->isEnabled() || (!radio && !qobject_cast<QCheckBox*>(b)))
      continue;
    const bool was = b->isChecked();
    b->setChecked(true);
    QApplication::processEvents();
    QStyleOptionButton o;
    o.initFrom(b);
    const QRect box = b->style()
                          ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &o, b)
                          .adjusted(2, 2, -2, -2);
    const QImage img = b->grab().toImage();
    const QColor face = MostCommon(img, box);
    std::map<QRgb, int> count;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (const QColor c(img.pixel(x, y)); Contrast(c, face) > 1.2) ++count[c.rgb()];
    QColor mark = face;
    int n = 0;
    for (const auto& [rgb, k] : count)
      if (k > n) n = k, mark = QColor(rgb);
    const double ratio = Contrast(mark, face);
    if (ratio < 3)
      low->append(QStringLiteral("%1 %2 checked mark: %3 on %4 = %5")
                      .arg(name, b->objectName(), mark.name(), face.name())
                      .arg(ratio, 0, 'f', 2));
    b->setChecked(was);
  }
  win->hide();
}

// The colours the windows give their texts at run time.
void RunTimeColours(const QString& layout, IYxElement* root) {
  auto button = [root](const char16_t* name, DWORD argb) {
    ComPtr<IYxButton> b;
    if (UtilYx::GetChildElement(root, name, &b)) b->SetTextColor(argb);
  };
  if (layout == QLatin1String("config/MainConfigDlg")) {
    button(u"video", 0xFFFF8800);  // the tab shown
    for (const char16_t* tab : {u"save", u"hotkey", u"device"}) button(tab, 0xFF858FA2);
  }
  if (layout == QLatin1String("config/VideoBaseConfig") || layout == QLatin1String("config/VideoCustomConfig")) {
    button(u"btn_basecfg", 0xFFFF8800);
    button(u"btn_customcfg", 0xFFFF8800);
  }
  if (layout == QLatin1String("login/LoginDlg")) {
    ComPtr<IYxComboBoxEx> combo;
    if (UtilYx::GetChildElement(root, u"cmbaccount", &combo)) {
      combo->AddString(u"10001");
      combo->AddString(u"10002");
      for (QComboBox* c : root->Widget()->findChildren<QComboBox*>())
        for (int i = 0; i < c->count(); ++i) c->setItemData(i, QColor(0x85, 0x8F, 0xA2), Qt::ForegroundRole);
    }
    for (const char16_t* link : {u"signup", u"retrieve"}) {
      ComPtr<IYxLink> l;
      if (UtilYx::GetChildElement(root, link, &l)) Util::Yx::SetTextColors(l.Get(), 0xFFFF8800, 0xFFFF8800, 0xFFFF8800);
    }
  }
}

class LookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramResources();
    UiShared::LoadLook();
  }
};

// Every layout, windows both alone and over the main window (a window inherits the look of the
// window it is built under), settings pages inside the settings dialog.
TEST_F(LookTest, EveryTextOfEveryLayoutReadsAgainstItsBackground) {
  ComPtr<IYxElement> main;
  ASSERT_GE(UtilYx::CreateElementByXtml(u"platformxtml:OrvLiveApp.xml|MainWnd", &main, nullptr, nullptr, 0), 0);
  const QString folder = QString::fromStdU16String(Util::Yx::GetDefaultResPath()) + "layout";
  QStringList low;
  int layouts = 0;
  QDirIterator it(folder, {"*.ui"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    const QString f = fi.dir().dirName(), e = fi.completeBaseName();
    const std::u16string id = (QStringLiteral("platformxtml:") + f + ".xml|" + e).toStdU16String();
    const QString name = f + "/" + e;
    ++layouts;
    if (name == QLatin1String("OrvLiveApp/MainWnd")) {
      CheckWindow(main->Widget(), name, &low);
      continue;
    }
    QFile file(fi.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const bool page = file.readAll().contains("<widget class=\"QFrame\" name=\"" + e.toUtf8() + "\"");
    if (page) {
      ComPtr<IYxElement> dlg, client, p;
      ASSERT_GE(UtilYx::CreateElementByXtml(u"platformxtml:config.xml|MainConfigDlg", &dlg, main.Get(), nullptr, 0), 0);
      ASSERT_TRUE(UtilYx::GetChildElement(dlg.Get(), u"ConfigClient", &client));
      ASSERT_GE(UtilYx::CreateElementByXtml(id.c_str(), &p, client.Get(), nullptr, 0), 0) << name.toStdString();
      RunTimeColours(name, p.Get());
      CheckWindow(p->Widget(), name + " (page)", &low);
      dlg->Widget()->deleteLater();
      continue;
    }
    for (IYxElement* parent : {static_cast<IYxElement*>(nullptr), main.Get()}) {
      ComPtr<IYxElement> w;
      ASSERT_GE(UtilYx::CreateElementByXtml(id.c_str(), &w, parent, nullptr, 0), 0) << name.toStdString();
      RunTimeColours(name, w.Get());
      CheckWindow(w->Widget(), name + (parent ? " (over the main window)" : ""), &low);
      w->Widget()->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_GT(layouts, 40);
  EXPECT_TRUE(low.isEmpty()) << low.join('\n').toStdString();
}

// The menus' items read against the menu's face (the menus are built in code, not in layouts).
TEST_F(LookTest, MenuItemsReadAgainstTheMenu) {
  struct Case {
    const char* styleName;
    const char* objectName;
  } cases[] = {{"menuSys", ""}, {"LiveSettingMenu", ""}, {"menuWnd", "menuWnd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.styleName);
    QMenu menu;
    menu.setProperty("styleName", QString::fromLatin1(c.styleName));
    menu.setObjectName(QString::fromLatin1(c.objectName));
    menu.addAction(QString::fromUtf8("检查更新"));
    menu.addAction(QString::fromUtf8("关于"));
    menu.ensurePolished();
    menu.adjustSize();
    const QImage shot = menu.grab().toImage();
    const QRect item = menu.actionGeometry(menu.actions().front());
    const QColor back = MostCommon(shot, item);
    // The text's own colour: the pixel of the item that stands out most from the face.
    QColor text = back;
    double most = 1;
    for (int y = item.top(); y <= item.bottom(); ++y)
      for (int x = item.left(); x <= item.right(); ++x) {
        const QColor px(shot.pixel(x, y));
        if (Contrast(px, back) > most) most = Contrast(px, back), text = px;
      }
    EXPECT_GE(most, 4.5) << text.name().toStdString() << " on " << back.name().toStdString();
  }
}

// Qt's standard texts come from its Chinese translations.
TEST_F(LookTest, QtStandardTextsAreChinese) {
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "查找范围：");
}

}  // namespace
