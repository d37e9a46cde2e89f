// Text through FreeType glyphs and fontconfig font matching. FreeType faces are shared
// process-wide and used under one lock.
#include "platform/gdi/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/win/text.h"

namespace platform::gdi {

namespace {
constexpr double kDpi = 96.0;
constexpr FT_Fixed kItalicShear = 0x0366A;  // about 0.21, a 12 degree slant
}  // namespace

struct FaceRef {
  FT_Face face = nullptr;
  bool synthBold = false;
  bool synthItalic = false;
};

struct FontFaces {
  FaceRef primary;
  FaceRef fallback;  // CJK sans-serif for glyphs the primary family lacks
};

namespace {

std::string Trim(std::string s) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Resolved {
  std::shared_ptr<FontFaces> faces;
  std::string family;
  bool fallback = false;
};

class FontLibrary {
 public:
  static FontLibrary& Get() {
    static FontLibrary lib;
    return lib;
  }
  std::mutex& Lock() { return m_mu; }

  // Caller holds Lock().
  Resolved Resolve(const std::string& family, int style) {
    const std::string key = Lower(family) + '\n' + std::to_string(style & 3);
    auto it = m_resolved.find(key);
    if (it != m_resolved.end()) return it->second;
    Resolved r;
    r.faces = std::make_shared<FontFaces>();
    std::string found;
    if (!family.empty() && Match(family, style, nullptr, r.faces->primary, found)) {
      r.family = found;
    } else {
      r.fallback = true;
    }
    std::string fbName;
    Match("sans-serif", style, "zh-cn", r.faces->fallback, fbName);
    if (r.fallback) {
      r.faces->primary = r.faces->fallback;
      r.family = fbName;
    }
    m_resolved.emplace(key, r);
    return r;
  }

 private:
  FontLibrary() {
    FcInit();
    if (FT_Init_FreeType(&m_ft) != 0) m_ft = nullptr;
  }

  FT_Face OpenFace(const std::string& file, int index) {
    const std::string key = file + '#' + std::to_string(index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    FT_Face face = nullptr;
    if (!m_ft || FT_New_Face(m_ft, file.c_str(), index, &face) != 0) face = nullptr;
    if (face && !FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      face = nullptr;
    }
    m_faces.emplace(key, face);
    return face;
  }

  // Matches a family through fontconfig. With lang (the generic fallback) any result is
  // taken; otherwise the match must carry the requested family name.
  bool Match(const std::string& family, int style, const char* lang, FaceRef& out, std::string& name) {
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (lang) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddInteger(pat, FC_WEIGHT, (style & FontStyleBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, (style & FontStyleItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return false;
    bool ok = lang != nullptr;
    FcChar8* s = nullptr;
    const std::string want = Lower(Trim(family));
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &s) == FcResultMatch; ++i) {
      if (i == 0) name = reinterpret_cast<const char*>(s);
      if (Lower(reinterpret_cast<const char*>(s)) == want) {
        ok = true;
        name = reinterpret_cast<const char*>(s);
      }
    }
    FcChar8* file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (ok && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(m, FC_SLANT, 0, &slant);
      out.face = OpenFace(reinterpret_cast<const char*>(file), index);
      // fontconfig reports the requested weight and slant for a face that lacks them and
      // asks for emboldening or a slant matrix instead.
      FcBool embolden = FcFalse;
      FcMatrix* matrix = nullptr;
      FcPatternGetBool(m, FC_EMBOLDEN, 0, &embolden);
      const bool slanted = FcPatternGetMatrix(m, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0;
      out.synthBold = (style & FontStyleBold) && (embolden || weight < FC_WEIGHT_DEMIBOLD);
      out.synthItalic = (style & FontStyleItalic) && (slanted || slant == FC_SLANT_ROMAN);
    } else {
      ok = false;
    }
    FcPatternDestroy(m);
    return ok && out.face;
  }

  std::mutex m_mu;
  FT_Library m_ft = nullptr;
  std::map<std::string, FT_Face> m_faces;
  std::map<std::string, Resolved> m_resolved;
};

// Calls f(code point) for every code point of UTF-16 text (unpaired surrogates as they are).
template <class F>
void ForEachCodePoint(std::u16string_view s, F f) {
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    f(c);
  }
}

// The face that has a glyph for c (the primary, else the fallback), sized; caller locks.
const FaceRef* PickFace(const FontFaces& f, char32_t c, FT_UInt& index) {
  if (f.primary.face && (index = FT_Get_Char_Index(f.primary.face, c)) != 0) return &f.primary;
  if (f.fallback.face && (index = FT_Get_Char_Index(f.fallback.face, c)) != 0) return &f.fallback;
  index = 0;
  return f.primary.face ? &f.primary : (f.fallback.face ? &f.fallback : nullptr);
}

void SetSize(const FontFaces& f, float points) {
  const FT_F26Dot6 sz = static_cast<FT_F26Dot6>(std::lround(points * 64.0));
  if (f.primary.face) FT_Set_Char_Size(f.primary.face, 0, sz, kDpi, kDpi);
  if (f.fallback.face && f.fallback.face != f.primary.face) FT_Set_Char_Size(f.fallback.face, 0, sz, kDpi, kDpi);
}

// Loads a glyph with the synthetic styles applied; returns its advance in 26.6 pixels.
bool LoadGlyph(const FaceRef& ref, FT_UInt index, bool render, long& advance) {
  if (FT_Load_Glyph(ref.face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0)
    return false;
  FT_GlyphSlot slot = ref.face->glyph;
  advance = slot->advance.x;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (ref.synthBold) {
      const FT_Pos strength = FT_MulFix(ref.face->units_per_EM, ref.face->size->metrics.y_scale) / 24;
      FT_Outline_Embolden(&slot->outline, strength);
      advance += strength;
    }
    if (ref.synthItalic) {
      FT_Matrix shear{0x10000, kItalicShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (render && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  return true;
}

struct LineMetrics {
  double ascender = 0, height = 0;
};

LineMetrics Metrics(const FontFaces& f) {
  LineMetrics m;
  if (const FT_Face face = f.primary.face) {
    m.ascender = face->size->metrics.ascender / 64.0;
    m.height = face->size->metrics.height / 64.0;
  }
  return m;
}

double Advance(const FontFaces& f, std::u16string_view text) {
  long total = 0;
  ForEachCodePoint(text, [&](char32_t c) {
    FT_UInt index = 0;
    const FaceRef* ref = PickFace(f, c, index);
    long adv = 0;
    if (ref && LoadGlyph(*ref, index, false, adv)) total += adv;
  });
  return total / 64.0;
}

inline BYTE Mix(unsigned s, unsigned d, unsigned cov) {
  unsigned x = s * cov + d * (255 - cov) + 128;
  return static_cast<BYTE>((x + (x >> 8)) >> 8);
}

struct Clip {
  int x0, y0, x1, y1;
};

void Cover(CImage& img, const Clip& clip, int x, int y, unsigned cov, COLORREF color) {
  if (cov == 0 || x < clip.x0 || y < clip.y0 || x >= clip.x1 || y >= clip.y1) return;
  BYTE* p = img.GetPixelAddress(x, y);
  p[0] = Mix(GetBValue(color), p[0], cov);
  p[1] = Mix(GetGValue(color), p[1], cov);
  p[2] = Mix(GetRValue(color), p[2], cov);
  if (img.HasAlphaChannel()) p[3] = Mix(255, p[3], cov);
}

}  // namespace

CFont::CFont() = default;
CFont::~CFont() = default;

CFont::CFont(const std::u16string& family, float fSizePoints, int nStyle) {
  Create(family, fSizePoints, nStyle);
}

bool CFont::Create(const std::u16string& family, float fSizePoints, int nStyle) {
  m_faces.reset();
  m_strFamily.clear();
  m_bFallback = false;
  if (!(fSizePoints > 0) || fSizePoints > 10000) return false;
  auto& lib = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(lib.Lock());
  Resolved r = lib.Resolve(Trim(platform::Utf16ToUtf8(family)), nStyle);
  if (!r.faces->primary.face) return false;
  m_faces = r.faces;
  m_strFamily = r.family;
  m_bFallback = r.fallback;
  m_fSize = fSizePoints;
  m_nStyle = nStyle & (FontStyleBold | FontStyleItalic | FontStyleUnderline);
  return true;
}

bool CFont::IsNull() const { return !m_faces; }

float CFont::GetHeight() const {
  if (!m_faces) return 0;
  auto& lib = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(lib.Lock());
  SetSize(*m_faces, m_fSize);
  return static_cast<float>(Metrics(*m_faces).height);
}

RectF CFont::MeasureString(std::u16string_view text) const {
  RectF r;
  if (!m_faces) return r;
  auto& lib = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(lib.Lock());
  SetSize(*m_faces, m_fSize);
  r.Width = static_cast<float>(Advance(*m_faces, text));
  r.Height = static_cast<float>(Metrics(*m_faces).height);
  return r;
}

int DrawString(CImage& dst, std::u16string_view text, const CFont& font, const RectF& layout,
               COLORREF color, StringAlignment align, StringAlignment lineAlign) {
  if (dst.IsNull() || font.IsNull() || !(layout.Width > 0) || !(layout.Height > 0)) return -1;
  Clip clip{std::max(0, static_cast<int>(std::floor(layout.X))),
            std::max(0, static_cast<int>(std::floor(layout.Y))),
            std::min(dst.GetWidth(), static_cast<int>(std::ceil(layout.X + layout.Width))),
            std::min(dst.GetHeight(), static_cast<int>(std::ceil(layout.Y + layout.Height)))};
  if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return 0;

  auto& lib = FontLibrary::Get();
  std::lock_guard<std::mutex> lock(lib.Lock());
  const FontFaces& f = *font.m_faces;
  SetSize(f, font.m_fSize);
  const LineMetrics lm = Metrics(f);
  const double width = Advance(f, text);

  double penX = layout.X;
  if (align == StringAlignment::Center) penX += (layout.Width - width) / 2;
  else if (align == StringAlignment::Far) penX += layout.Width - width;
  double top = layout.Y;
  if (lineAlign == StringAlignment::Center) top += (layout.Height - lm.height) / 2;
  else if (lineAlign == StringAlignment::Far) top += layout.Height - lm.height;
  const int baseline = static_cast<int>(std::lround(top + lm.ascender));
  const double startX = penX;

  ForEachCodePoint(text, [&](char32_t c) {
    FT_UInt index = 0;
    const FaceRef* ref = PickFace(f, c, index);
    long adv = 0;
    if (!ref || !LoadGlyph(*ref, index, true, adv)) return;
    const FT_Bitmap& bm = ref->face->glyph->bitmap;
    const int gx = static_cast<int>(std::lround(penX)) + ref->face->glyph->bitmap_left;
    const int gy = baseline - ref->face->glyph->bitmap_top;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      for (unsigned row = 0; row < bm.rows; ++row) {
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col)
          Cover(dst, clip, gx + static_cast<int>(col), gy + static_cast<int>(row), src[col], color);
      }
    }
    penX += adv / 64.0;
  });

  if (font.m_nStyle & FontStyleUnderline) {
    const FT_Face face = f.primary.face;
    const double scale = face->size->metrics.y_scale / 65536.0 / 64.0;
    const int pos = static_cast<int>(std::lround(-face->underline_position * scale));
    const int thick = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    const int x0 = static_cast<int>(std::lround(startX)), x1 = static_cast<int>(std::lround(penX));
    for (int y = baseline + pos; y < baseline + pos + thick; ++y)
      for (int x = x0; x < x1; ++x) Cover(dst, clip, x, y, 255, color);
  }
  return 0;
}

}  // namespace platform::gdi
