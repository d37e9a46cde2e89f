#include "app/ui/common/StringTables.h"

namespace StringTables {

namespace {
template <size_t N>
std::array<CKrBSTR, N> Build(const std::array<std::u16string_view, N>& texts) {
  std::array<CKrBSTR, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = CKrBSTR(std::u16string(texts[i]).c_str());
  return out;
}
}  // namespace

const std::array<CKrBSTR, 5> g_arrLayerMenu = Build(kLayerMenu);
const std::array<CKrBSTR, 9> g_arrFontNames = Build(kFontNames);
const std::array<CKrBSTR, 12> g_arrFontSizes = Build(kFontSizes);
const std::array<CKrBSTR, 4> g_arrSysMenu = Build(kSysMenu);
const std::array<CKrBSTR, 3> g_arrLiveSettingMenu = Build(kLiveSettingMenu);

}  // namespace StringTables
