#include "engine/CompositorText.h"

#include <algorithm>
#include <string>

#include "engine/SourceManager.h"

void TEXT_LAYER_FONTS::Reset(std::u16string_view family, DWORD size, int style) {
  nFamilyLen = std::min(family.size(), sizeof(szFamily) / sizeof(szFamily[0]));
  std::copy(family.begin(), family.begin() + static_cast<ptrdiff_t>(nFamilyLen), szFamily);
  dwSize = size;
  nStyle = style;
  bMeasured = false;
  fLineHeight = 0;
  nDrawSize = 0;
  drawFont = platform::gdi::CFont();
}

int TextFontStyle(BOOL bBold, BOOL bItalic, BOOL bUnderline) {
  return (bBold ? platform::gdi::FontStyleBold : 0) | (bItalic ? platform::gdi::FontStyleItalic : 0) |
         (bUnderline ? platform::gdi::FontStyleUnderline : 0);
}

int TextDrawSize(DWORD dwTextSize, int nHeight, float fLineHeight) {
  if (!(fLineHeight > 0) || nHeight <= 0) return 0;
  const double size = static_cast<double>(dwTextSize) * nHeight / fLineHeight - 1.0;
  if (!(size >= 1.0)) return 0;
  return size > 10000.0 ? 10000 : static_cast<int>(size);
}

size_t BoundedLength(const WCHAR* psz, size_t nMax) {
  size_t n = 0;
  while (n < nMax && psz[n]) ++n;
  return n;
}

void CSourceManager::DrawTextLayer(const TEXTSOURCEINFO& info, const CLayerBase* pLayer, CImage& image,
                                   const LAYER_POSITIONS& pos) {
  TEXT_LAYER_FONTS* fonts = nullptr;
  for (auto& f : m_TextFonts)
    if (f.pLayer == pLayer) fonts = &f;
  if (!fonts) {
    m_TextFonts.emplace_back();  // once per text layer
    fonts = &m_TextFonts.back();
    fonts->pLayer = pLayer;
  }
  fonts->bVisited = true;

  const std::u16string_view family(info.szTextStyle, BoundedLength(info.szTextStyle, 30));
  const std::u16string_view text(info.szText, BoundedLength(info.szText, 512));
  const int nStyle = TextFontStyle(info.bBold, info.bItalic, info.bUnderline);
  if (!fonts->SameFont(family, info.dwTextSize, nStyle)) fonts->Reset(family, info.dwTextSize, nStyle);
  if (!fonts->bMeasured) {
    // The measuring font: the record's size; the height of a line of the text in it.
    platform::gdi::CFont measure(std::u16string(family), static_cast<float>(info.dwTextSize), nStyle);
    fonts->fLineHeight = measure.IsNull() ? 0.0f : measure.MeasureString(text).Height;
    fonts->bMeasured = true;
  }
  const int nDrawSize = TextDrawSize(info.dwTextSize, pos.nPicHeight, fonts->fLineHeight);
  if (nDrawSize < 1) return;  // no font, or a layer too small for one point
  if (nDrawSize != fonts->nDrawSize) {
    fonts->drawFont.Create(std::u16string(family), static_cast<float>(nDrawSize), nStyle);
    fonts->nDrawSize = nDrawSize;
  }
  if (fonts->drawFont.IsNull()) return;
  const platform::gdi::RectF layout{static_cast<float>(pos.nPicLeft), static_cast<float>(pos.nPicTop),
                                    static_cast<float>(pos.nPicWidth), static_cast<float>(pos.nPicHeight)};
  platform::gdi::DrawString(image, text, fonts->drawFont, layout, info.dwTextColor,
                            platform::gdi::StringAlignment::Near, platform::gdi::StringAlignment::Center);
}
