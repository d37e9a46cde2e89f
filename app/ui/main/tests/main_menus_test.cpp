// The system and live-setting menus: items, names, styles, sizes, check marks, positions and
// the command by the chosen name.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSize>
#include <QTest>

#include "app/ui/main/MainMenus.h"

using mainwnd::MenuKind;

namespace {

QMenu* MenuOf(const ComPtr<IYxMenu>& m) { return qobject_cast<QMenu*>(m->Widget()); }

struct ItemLook {
  QString text, name, style;
  QSize size;
  bool checkable, checked;
  QColor selected;
};

std::vector<ItemLook> Items(QMenu* menu) {
  std::vector<ItemLook> out;
  for (QAction* a : menu->actions())
    out.push_back({a->text(), a->objectName(), a->property("styleName").toString(), a->property("itemSize").toSize(),
                   a->isCheckable(), a->isChecked(), a->property("selectedTextColor").value<QColor>()});
  return out;
}

}  // namespace

TEST(MainMenus, SystemMenuItemsInOrder) {
  ComPtr<IYxMenu> m = mainwnd::BuildMenu(MenuKind::System, TRUE, TRUE);
  ASSERT_TRUE(m);
  QMenu* q = MenuOf(m);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->property("styleName").toString(), "menuSys");
  const auto items = Items(q);
  const QStringList texts = {"官方论坛", "检查更新", "帮助", "关于"};
  ASSERT_EQ(items.size(), 4u);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].text, texts[i]);
    EXPECT_EQ(items[i].name, texts[i]);
    EXPECT_EQ(items[i].style, "menuItemSys");
    EXPECT_EQ(items[i].size, QSize(98, 26));
    EXPECT_FALSE(items[i].checkable) << i;
    EXPECT_EQ(items[i].selected, QColor::fromRgba(0xFFFF8800));
  }
}

TEST(MainMenus, LiveSettingMenuCheckMarks) {
  const struct {
    BOOL preview, chat;
  } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto& c : cases) {
    ComPtr<IYxMenu> m = mainwnd::BuildMenu(MenuKind::LiveSetting, c.preview, c.chat);
    ASSERT_TRUE(m);
    QMenu* q = MenuOf(m);
    EXPECT_EQ(q->property("styleName").toString(), "LiveSettingMenu");
    const auto items = Items(q);
    ASSERT_EQ(items.size(), 3u);
    const QStringList texts = {"直播预览", "直播互动面板", "修改直播标题"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(items[i].text, texts[i]);
      EXPECT_EQ(items[i].name, texts[i]);
      EXPECT_EQ(items[i].style, "LiveSettingMenuItem");
      EXPECT_EQ(items[i].size, QSize(140, 26));
      EXPECT_EQ(items[i].selected, QColor::fromRgba(0xFFFF8800));
    }
    EXPECT_EQ(items[0].checked, c.preview != 0) << c.preview << c.chat;
    EXPECT_EQ(items[1].checked, c.chat != 0) << c.preview << c.chat;
    EXPECT_FALSE(items[2].checked);
  }
}

TEST(MainMenus, PopupPointsRelativeToTheButton) {
  const RECT button{700, 20, 730, 44};
  const POINT sys = mainwnd::MenuPopupPoint(MenuKind::System, button);
  EXPECT_EQ(sys.x, 644);
  EXPECT_EQ(sys.y, 44);
  const POINT live = mainwnd::MenuPopupPoint(MenuKind::LiveSetting, RECT{300, 600, 340, 630});
  EXPECT_EQ(live.x, 215);
  EXPECT_EQ(live.y, 508);
  // At two device pixels per layout pixel the offsets double.
  const POINT sys2 = mainwnd::MenuPopupPoint(MenuKind::System, RECT{1400, 40, 1460, 88}, 2.0);
  EXPECT_EQ(sys2.x, 1288);
  EXPECT_EQ(sys2.y, 88);
  const POINT live2 = mainwnd::MenuPopupPoint(MenuKind::LiveSetting, RECT{600, 1200, 680, 1260}, 2.0);
  EXPECT_EQ(live2.x, 430);
  EXPECT_EQ(live2.y, 1016);
}

TEST(MainMenus, CommandByChosenName) {
  auto args = [](UINT id, const std::u16string* name) {
    YxEventArgs a;
    a.id = id;
    if (name) a.data.SetString("name", *name);
    return a;
  };
  const struct {
    MenuKind kind;
    UINT id;
    const char16_t* name;
    int index;
  } cases[] = {
      {MenuKind::System, 102, u"官方论坛", 0},     {MenuKind::System, 102, u"关于", 3},
      {MenuKind::System, 102, u"直播预览", -1},    {MenuKind::System, 4099, u"帮助", -1},
      {MenuKind::System, 102, nullptr, -1},        {MenuKind::LiveSetting, 102, u"修改直播标题", 2},
      {MenuKind::LiveSetting, 102, u"直播互动面板", 1}, {MenuKind::LiveSetting, 102, u"直播预览 ", -1},
      {MenuKind::LiveSetting, 102, u"", -1},
  };
  for (const auto& c : cases) {
    const std::u16string name = c.name ? c.name : u"";
    EXPECT_EQ(mainwnd::MenuCommandIndex(c.kind, args(c.id, c.name ? &name : nullptr)), c.index);
  }
}

TEST(MainMenus, ChosenItemReachesTheSubscriberByName) {
  ComPtr<IYxMenu> m = mainwnd::BuildMenu(MenuKind::LiveSetting, TRUE, FALSE);
  ASSERT_TRUE(m);
  int chosen = -1;
  m->Subscribe(YxEvent::MenuCommand,
               [&chosen](IYxElement*, YxEventArgs& a) { chosen = mainwnd::MenuCommandIndex(MenuKind::LiveSetting, a); });
  m->Popup(POINT{50, 50});
  QMenu* q = MenuOf(m);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(q));
  QAction* third = q->actions().at(2);
  QTest::mouseClick(q, Qt::LeftButton, {}, q->actionGeometry(third).center());
  for (int i = 0; i < 10 && chosen < 0; ++i) QTest::qWait(10);
  EXPECT_EQ(chosen, 2);
}
