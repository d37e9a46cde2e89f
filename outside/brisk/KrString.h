// Strings of the base library: CKrStringW (UTF-16), CKrStringA (narrow) and CKrBSTR (owns a BSTR).
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/com/com.h"

#define KR_API ORV_EXPORT

// Code pages for text from narrow strings: 0 (CP_ACP) and 65001 are UTF-8, 936 is GBK.
constexpr UINT KR_CP_ACP = 0;
constexpr UINT KR_CP_UTF8 = 65001;
constexpr UINT KR_CP_GBK = 936;

// printf-style formatting into UTF-16. Conversions as in a wide printf: %s and %ls take a wide
// (const WCHAR*) text, %S and %hs a narrow UTF-8 text, %c a WCHAR, %C a narrow char; numbers take
// the usual flags, width, precision and length modifiers (h, hh, l, ll, I64, I32, z, j, t, L);
// %n is refused (its argument is skipped). A null text prints "(null)".
KR_API std::u16string KrFormatV(const WCHAR* format, va_list args);
KR_API std::u16string KrFormat(const WCHAR* format, ...);

class KR_API CKrStringW {
 public:
  CKrStringW() = default;
  CKrStringW(const WCHAR* text);
  CKrStringW(const WCHAR* text, int length);
  CKrStringW(std::u16string text) : m_str(std::move(text)) {}
  CKrStringW(std::u16string_view text) : m_str(text) {}
  // Narrow text in the given code page.
  CKrStringW(const char* text, UINT codePage);
  CKrStringW(const CKrStringW& other) : m_str(other.m_str) {}
  CKrStringW(CKrStringW&& other) noexcept : m_str(std::move(other.m_str)) { other.DropBstr(); }
  ~CKrStringW();

  CKrStringW& operator=(const CKrStringW& other);
  CKrStringW& operator=(CKrStringW&& other) noexcept;
  CKrStringW& operator=(const WCHAR* text);
  CKrStringW& operator+=(const CKrStringW& other);
  CKrStringW& operator+=(const WCHAR* text);
  CKrStringW& operator+=(WCHAR ch);

  // Replaces the content with the formatted text (see KrFormatV).
  void Format(const WCHAR* format, ...);
  void FormatV(const WCHAR* format, va_list args);

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty();
  // The unit at index; 0 outside the text.
  WCHAR GetAt(int index) const;

  // The first / last count units (the whole text when count is larger, empty when negative).
  CKrStringW Left(int count) const;
  CKrStringW Right(int count) const;
  CKrStringW Mid(int first, int count = -1) const;
  // Index of the first occurrence at or after start, -1 when none.
  int Find(const WCHAR* sub, int start = 0) const;
  int Find(WCHAR ch, int start = 0) const;
  // Index of the last occurrence of ch, -1 when none.
  int ReverseFind(WCHAR ch) const;
  // Replaces every occurrence of from (not empty) by to; the number of replacements.
  int Replace(const WCHAR* from, const WCHAR* to);
  int Replace(WCHAR from, WCHAR to);
  // Lower case for A-Z and the full-width Ａ-Ｚ.
  CKrStringW& MakeLower();
  // Removes white space (space, tab, CR, LF, VT, FF, U+3000) or the given characters.
  CKrStringW& TrimLeft(const WCHAR* chars = nullptr);
  CKrStringW& TrimRight(const WCHAR* chars = nullptr);

  // A BSTR copy of the text owned by the string: valid until the string changes or ends.
  BSTR GetBSTR() const;
  const WCHAR* GetString() const { return m_str.c_str(); }
  operator const WCHAR*() const { return m_str.c_str(); }
  const std::u16string& str() const { return m_str; }
  std::string ToUtf8() const;

  int Compare(const WCHAR* other) const;
  int CompareNoCase(const WCHAR* other) const;

  friend bool operator==(const CKrStringW& a, const CKrStringW& b) { return a.m_str == b.m_str; }
  friend bool operator==(const CKrStringW& a, const WCHAR* b) { return a.Compare(b) == 0; }
  friend bool operator<(const CKrStringW& a, const CKrStringW& b) { return a.m_str < b.m_str; }
  friend CKrStringW operator+(const CKrStringW& a, const CKrStringW& b) { return CKrStringW(a.m_str + b.m_str); }
  friend CKrStringW operator+(const CKrStringW& a, const WCHAR* b) {
    CKrStringW r(a);
    r += b;
    return r;
  }
  friend CKrStringW operator+(const WCHAR* a, const CKrStringW& b) {
    CKrStringW r(a);
    r += b;
    return r;
  }

 private:
  void DropBstr() const;
  std::u16string m_str;
  mutable BSTR m_bstr = nullptr;
};

class KR_API CKrStringA {
 public:
  CKrStringA() = default;
  CKrStringA(const char* text) : m_str(text ? text : "") {}
  CKrStringA(std::string text) : m_str(std::move(text)) {}

  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  // A writable buffer of at least minLength characters plus the terminator; the length is
  // fixed again by ReleaseBuffer (-1: up to the first NUL).
  char* GetBuffer(int minLength = 0);
  void ReleaseBuffer(int newLength = -1);
  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  const char* GetString() const { return m_str.c_str(); }
  operator const char*() const { return m_str.c_str(); }
  const std::string& str() const { return m_str; }
  friend bool operator==(const CKrStringA& a, const CKrStringA& b) { return a.m_str == b.m_str; }

 private:
  std::string m_str;
};

// Owns one BSTR (null is the empty text).
class KR_API CKrBSTR {
 public:
  CKrBSTR() = default;
  CKrBSTR(const WCHAR* text);
  CKrBSTR(const CKrStringW& text);
  CKrBSTR(const CKrBSTR& other);
  CKrBSTR(CKrBSTR&& other) noexcept;
  ~CKrBSTR();
  CKrBSTR& operator=(const CKrBSTR& other);
  CKrBSTR& operator=(CKrBSTR&& other) noexcept;
  CKrBSTR& operator=(const WCHAR* text);

  UINT Length() const { return SysStringLen(m_str); }
  UINT ByteLength() const { return Length() * sizeof(WCHAR); }
  void Empty();
  bool IsEmpty() const { return Length() == 0; }
  operator BSTR() const { return m_str; }
  // The address as an out parameter: the old text is freed first.
  BSTR* operator&();
  void Attach(BSTR s);
  BSTR Detach();
  CKrBSTR Copy() const { return *this; }
  std::u16string_view View() const { return m_str ? std::u16string_view(m_str, Length()) : std::u16string_view(); }

  friend bool operator==(const CKrBSTR& a, const CKrBSTR& b) { return a.View() == b.View(); }
  friend bool operator==(const CKrBSTR& a, const WCHAR* b) {
    return a.View() == (b ? std::u16string_view(b) : std::u16string_view());
  }

  BSTR m_str = nullptr;
};
