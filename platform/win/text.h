// Text conversion: wide text is UTF-16, "ANSI" text is UTF-8 unless a code page is named.
#pragma once
#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Code page 936 (GBK). Invalid input bytes become U+FFFD / '?'.
std::string GbkToUtf8(std::string_view s);
std::string Utf8ToGbk(std::string_view s);

// Length of a NUL-terminated UTF-16 text inside a fixed buffer (never past max).
size_t WStrLen(const char16_t* s, size_t max);
// Copies into a fixed buffer of n units, always terminated, cut when too long.
void WStrCopy(char16_t* dst, size_t n, std::u16string_view src);
// Same for narrow buffers.
void StrCopy(char* dst, size_t n, std::string_view src);
// Length of the longest prefix of UTF-8 text, at most maxBytes long, that does not end inside
// a multi-byte sequence.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);
// Length of the longest prefix of UTF-16 text, at most maxUnits long, that does not end with
// the first half of a surrogate pair.
size_t Utf16CutLength(std::u16string_view text, size_t maxUnits);
// StrCopy that cuts only between characters.
void Utf8StrCopy(char* dst, size_t n, std::string_view src);
// Text of a fixed narrow buffer that may lack its terminator.
std::string FixedStr(const char* s, size_t max);
// UTF-8 of a fixed wide buffer that may lack its terminator.
std::string FixedWStr(const char16_t* s, size_t max);
template <size_t N>
std::string FixedWStr(const char16_t (&field)[N]) {
  return FixedWStr(field, N);
}

bool IEquals(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view s);

}  // namespace platform
