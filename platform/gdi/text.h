// Fonts and anti-aliased text drawing into images (FreeType + fontconfig), 96 dpi.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/image.h"

namespace platform::gdi {

enum FontStyle : int {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleUnderline = 4,
};

enum class StringAlignment { Near, Center, Far };

struct RectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

struct FontFaces;

// A font by family name, size in points and style bits. A family that is not installed
// falls back to a sans-serif family with CJK glyphs; glyphs missing in the family are
// taken from that fallback too.
class CFont {
 public:
  CFont();
  ~CFont();
  CFont(const std::u16string& family, float fSizePoints, int nStyle = FontStyleRegular);

  bool Create(const std::u16string& family, float fSizePoints, int nStyle = FontStyleRegular);
  bool IsNull() const;
  // True when the requested family was not found and the fallback is used.
  bool IsFallback() const { return m_bFallback; }
  const std::string& GetFamilyName() const { return m_strFamily; }  // the family in use
  float GetSize() const { return m_fSize; }                          // points
  int GetStyle() const { return m_nStyle; }
  float GetHeight() const;  // line spacing in pixels

  // The box of one line of text from the origin: advance width and line height.
  RectF MeasureString(std::u16string_view text) const;

 private:
  friend int DrawString(CImage&, std::u16string_view, const CFont&, const RectF&, COLORREF,
                        StringAlignment, StringAlignment);
  std::shared_ptr<FontFaces> m_faces;
  std::string m_strFamily;
  float m_fSize = 0;
  int m_nStyle = 0;
  bool m_bFallback = false;
};

// Draws one line of text in an opaque colour into the layout rectangle (clipped to it),
// aligned horizontally by align and vertically by lineAlign. 0, or -1 when nothing can
// be drawn (null font or image, empty rectangle). Measuring and drawing allocate nothing.
int DrawString(CImage& dst, std::u16string_view text, const CFont& font, const RectF& layout,
               COLORREF color, StringAlignment align = StringAlignment::Near,
               StringAlignment lineAlign = StringAlignment::Center);

}  // namespace platform::gdi
