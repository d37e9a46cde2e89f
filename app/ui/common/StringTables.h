// Program-wide text tables: menu items and drop-down entries, in display order. Each menu entry
// is at once the item's text and its command key.
#pragma once
#include <array>
#include <string_view>

#include "outside/brisk/KrString.h"

namespace StringTables {

inline constexpr std::array<std::u16string_view, 5> kLayerMenu = {u"删除", u"铺满全屏", u"恢复原比例", u"上移一层",
                                                                  u"下移一层"};
inline constexpr std::array<std::u16string_view, 9> kFontNames = {
    u"宋体", u"黑体", u"楷体", u"隶书", u"微软雅黑", u"Arial", u"Tahoma", u"Verdana", u"Times New Roman"};
inline constexpr std::array<std::u16string_view, 12> kFontSizes = {u"10", u"12", u"14", u"16", u"18", u"20",
                                                                   u"22", u"24", u"26", u"28", u"36", u"48"};
inline constexpr std::array<std::u16string_view, 4> kSysMenu = {u"官方论坛", u"检查更新", u"帮助", u"关于"};
inline constexpr std::array<std::u16string_view, 3> kLiveSettingMenu = {u"直播预览", u"直播互动面板", u"修改直播标题"};

// The tables as BSTR strings, built before the program entry.
extern const std::array<CKrBSTR, 5> g_arrLayerMenu;
extern const std::array<CKrBSTR, 9> g_arrFontNames;
extern const std::array<CKrBSTR, 12> g_arrFontSizes;
extern const std::array<CKrBSTR, 4> g_arrSysMenu;
extern const std::array<CKrBSTR, 3> g_arrLiveSettingMenu;

// Index of a chosen item's name in a table; -1 when it is none of them.
template <size_t N>
constexpr int IndexOf(const std::array<std::u16string_view, N>& table, std::u16string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace StringTables
