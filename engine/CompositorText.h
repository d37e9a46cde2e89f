// The compositor's text drawing: the fonts of one text layer, kept from frame to frame and made
// again only when the record's font, size or style, or the layer's height, changes.
#pragma once
#include <string_view>

#include "engine/AdminRecords.h"
#include "platform/gdi/text.h"

struct TEXT_LAYER_FONTS {
  const void* pLayer = nullptr;  // the layer these fonts belong to
  bool bVisited = false;          // drawn in the current frame
  WCHAR szFamily[30] = {};
  size_t nFamilyLen = 0;
  DWORD dwSize = 0;
  int nStyle = 0;
  bool bMeasured = false;
  float fLineHeight = 0;  // height of a line in the measuring font (dwSize points), pixels
  int nDrawSize = 0;      // points of drawFont; 0 none yet
  platform::gdi::CFont drawFont;

  bool SameFont(std::u16string_view family, DWORD size, int style) const {
    return dwSize == size && nStyle == style && std::u16string_view(szFamily, nFamilyLen) == family;
  }
  void Reset(std::u16string_view family, DWORD size, int style);
};

// Font style bits of a text record: bold 1, italic 2, underline 4.
int TextFontStyle(BOOL bBold, BOOL bItalic, BOOL bUnderline);
// Points that make a line fill nHeight pixels, one point smaller: dwTextSize x nHeight / m - 1,
// cut toward zero (m: the line height at dwTextSize points).
int TextDrawSize(DWORD dwTextSize, int nHeight, float fLineHeight);
// Length of a WCHAR text in a fixed field (up to its terminator or the end of the field).
size_t BoundedLength(const WCHAR* psz, size_t nMax);
