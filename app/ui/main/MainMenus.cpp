#include "app/ui/main/MainMenus.h"

#include <cmath>
#include <string>

#include "app/ui/common/StringTables.h"
#include "outside/brisk/KrAssert.h"

namespace mainwnd {

POINT MenuPopupPoint(MenuKind kind, const RECT& button, double scale) {
  auto px = [scale](int n) { return static_cast<LONG>(std::lround(n * scale)); };
  if (kind == MenuKind::System) return POINT{button.left - px(56), button.bottom};
  return POINT{button.left - px(85), button.top - px(92)};
}

ComPtr<IYxMenu> BuildMenu(MenuKind kind, BOOL enablePreview, BOOL enableChatWnd) {
  ComPtr<IYxMenu> menu;
  if (FAILED(Util::Yx::CreateObject(CLSID_YxMenu, IID_IYxMenu, reinterpret_cast<void**>(&menu))) || !menu) {
    KrAssert(u"pMenu", u"MainWnd", __LINE__);
    return nullptr;
  }
  const bool sys = kind == MenuKind::System;
  menu->SetStyleName(sys ? u"menuSys" : u"LiveSettingMenu");
  const size_t count = sys ? StringTables::kSysMenu.size() : StringTables::kLiveSettingMenu.size();
  for (size_t i = 0; i < count; ++i) {
    ComPtr<IYxMenuItem> item = ComPtr<IYxMenuItem>::Attach(menu->AddItem());
    if (!item) {
      KrAssert(u"pMenuItem", u"MainWnd", __LINE__);
      break;
    }
    const std::u16string text(sys ? StringTables::kSysMenu[i] : StringTables::kLiveSettingMenu[i]);
    item->SetStyleName(sys ? u"menuItemSys" : u"LiveSettingMenuItem");
    item->SetText(text);
    item->SetName(text);
    item->SetSize(sys ? kSysMenuItemWidth : kLiveMenuItemWidth, kMenuItemHeight);
    item->SetSelectedTextColor(kMenuItemColor);
    if (!sys && i == 0) item->SetCheck(enablePreview ? TRUE : FALSE);
    if (!sys && i == 1) item->SetCheck(enableChatWnd ? TRUE : FALSE);
  }
  return menu;
}

int MenuCommandIndex(MenuKind kind, const YxEventArgs& args) {
  if (args.id != YxEvent::MenuCommand || !args.data.Has("name")) return -1;
  const std::u16string name = args.data.GetString("name");
  return kind == MenuKind::System ? StringTables::IndexOf(StringTables::kSysMenu, name)
                                  : StringTables::IndexOf(StringTables::kLiveSettingMenu, name);
}

}  // namespace mainwnd
