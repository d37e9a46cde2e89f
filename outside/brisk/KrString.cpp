#include "outside/brisk/KrString.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/win/text.h"

namespace {

std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

void Pad(std::u16string& out, size_t n, WCHAR ch) { out.append(n, ch); }

// Appends text padded to width (right-aligned unless left).
void PutText(std::u16string& out, std::u16string_view text, int width, bool left) {
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (!left && text.size() < w) Pad(out, w - text.size(), u' ');
  out.append(text);
  if (left && text.size() < w) Pad(out, w - text.size(), u' ');
}

void PutNarrow(std::u16string& out, const char* text) {
  for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
}

bool IsSpace(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x3000; }

}  // namespace

std::u16string KrFormatV(const WCHAR* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list ap;
  va_copy(ap, args);
  const WCHAR* p = format;
  while (*p) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    const WCHAR* start = p++;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    std::string spec = "%";
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') left = true;
      spec += static_cast<char>(*p++);
    }
    int width = -1;
    if (*p == u'*') {
      width = va_arg(ap, int);
      if (width < 0) {
        left = true;
        spec += '-';
        width = -width;
      }
      spec += std::to_string(width);
      ++p;
    } else if (*p >= u'0' && *p <= u'9') {
      width = 0;
      while (*p >= u'0' && *p <= u'9') {
        if (width < 100000) width = width * 10 + (*p - u'0');
        ++p;
      }
      spec += std::to_string(width);
    }
    int precision = -1;
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          if (precision < 100000) precision = precision * 10 + (*p - u'0');
          ++p;
        }
      }
      if (precision >= 0) spec += "." + std::to_string(precision);
    }
    // Length: 0 int, 1 short, 2 char, 3 long, 4 long long, 5 size_t, 6 intmax, 7 ptrdiff, 8 long double
    int length = 0;
    bool narrowText = false, wideText = false;
    if (*p == u'h') {
      ++p;
      length = 1;
      narrowText = true;
      if (*p == u'h') {
        ++p;
        length = 2;
      }
    } else if (*p == u'l') {
      ++p;
      length = 3;
      wideText = true;
      if (*p == u'l') {
        ++p;
        length = 4;
      }
    } else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') {
      p += 3;
      length = 4;
    } else if (*p == u'I' && p[1] == u'3' && p[2] == u'2') {
      p += 3;
      length = 0;
    } else if (*p == u'z' || *p == u'I') {
      ++p;
      length = 5;
    } else if (*p == u'j') {
      ++p;
      length = 6;
    } else if (*p == u't') {
      ++p;
      length = 7;
    } else if (*p == u'L') {
      ++p;
      length = 8;
    }
    WCHAR conv = *p;
    if (!conv) {  // a lone '%' at the end is kept as written
      out.append(start, p);
      break;
    }
    ++p;
    char buf[512];
    switch (conv) {
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        bool isSigned = conv == u'd' || conv == u'i';
        static const char* kLen[] = {"", "h", "hh", "l", "ll", "z", "j", "t", ""};
        std::string s = spec + kLen[length] + static_cast<char>(conv);
        // Widths past the buffer are cut; snprintf never overruns.
        if (isSigned) {
          switch (length) {
            case 3: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, long)); break;
            case 4: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, long long)); break;
            case 5: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, ssize_t)); break;
            case 6: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, intmax_t)); break;
            case 7: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, ptrdiff_t)); break;
            default: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, int)); break;
          }
        } else {
          switch (length) {
            case 3: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, unsigned long)); break;
            case 4: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, unsigned long long)); break;
            case 5: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, size_t)); break;
            case 6: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, uintmax_t)); break;
            case 7: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, ptrdiff_t)); break;
            default: snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, unsigned)); break;
          }
        }
        PutNarrow(out, buf);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        std::string s = spec + (length == 8 ? "L" : "") + static_cast<char>(conv);
        if (length == 8)
          snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, long double));
        else
          snprintf(buf, sizeof buf, s.c_str(), va_arg(ap, double));
        PutNarrow(out, buf);
        break;
      }
      case u'p': {
        snprintf(buf, sizeof buf, (spec + "p").c_str(), va_arg(ap, void*));
        PutNarrow(out, buf);
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(ap, int);
        WCHAR ch = (conv == u'C' || narrowText) && !wideText ? static_cast<WCHAR>(static_cast<unsigned char>(v))
                                                             : static_cast<WCHAR>(v);
        PutText(out, std::u16string_view(&ch, 1), width, left);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = (conv == u'S' || narrowText) && !wideText;
        std::u16string text;
        if (narrow) {
          const char* s = va_arg(ap, const char*);
          text = s ? platform::Utf8ToUtf16(s) : u"(null)";
        } else {
          const WCHAR* s = va_arg(ap, const WCHAR*);
          if (!s) {
            text = u"(null)";
          } else if (precision >= 0) {
            // never reads past precision units
            size_t n = 0;
            while (n < static_cast<size_t>(precision) && s[n]) ++n;
            text.assign(s, n);
          } else {
            text = s;
          }
        }
        if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(precision);
        PutText(out, text, width, left);
        break;
      }
      case u'n':
        (void)va_arg(ap, void*);
        break;
      default:
        // unknown conversion: written as it stands
        out.append(start, p);
        break;
    }
  }
  va_end(ap);
  return out;
}

std::u16string KrFormat(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::u16string s = KrFormatV(format, ap);
  va_end(ap);
  return s;
}

// ---- CKrStringW

CKrStringW::CKrStringW(const WCHAR* text) : m_str(View(text)) {}
CKrStringW::CKrStringW(const WCHAR* text, int length) {
  if (text && length > 0) m_str.assign(text, static_cast<size_t>(length));
}
CKrStringW::CKrStringW(const char* text, UINT codePage) {
  if (!text) return;
  m_str = codePage == KR_CP_GBK ? platform::Utf8ToUtf16(platform::GbkToUtf8(text)) : platform::Utf8ToUtf16(text);
}
CKrStringW::~CKrStringW() { DropBstr(); }

void CKrStringW::DropBstr() const {
  if (m_bstr) {
    SysFreeString(m_bstr);
    m_bstr = nullptr;
  }
}

CKrStringW& CKrStringW::operator=(const CKrStringW& other) {
  if (this != &other) {
    DropBstr();
    m_str = other.m_str;
  }
  return *this;
}
CKrStringW& CKrStringW::operator=(CKrStringW&& other) noexcept {
  if (this != &other) {
    DropBstr();
    m_str = std::move(other.m_str);
    other.DropBstr();
  }
  return *this;
}
CKrStringW& CKrStringW::operator=(const WCHAR* text) {
  DropBstr();
  m_str = View(text);
  return *this;
}
CKrStringW& CKrStringW::operator+=(const CKrStringW& other) {
  DropBstr();
  m_str += other.m_str;
  return *this;
}
CKrStringW& CKrStringW::operator+=(const WCHAR* text) {
  DropBstr();
  m_str += View(text);
  return *this;
}
CKrStringW& CKrStringW::operator+=(WCHAR ch) {
  DropBstr();
  m_str += ch;
  return *this;
}

void CKrStringW::Format(const WCHAR* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}
void CKrStringW::FormatV(const WCHAR* format, va_list args) {
  DropBstr();
  m_str = KrFormatV(format, args);
}

void CKrStringW::Empty() {
  DropBstr();
  m_str.clear();
}

WCHAR CKrStringW::GetAt(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_str.size() ? m_str[index] : 0;
}

CKrStringW CKrStringW::Left(int count) const {
  if (count <= 0) return CKrStringW();
  return CKrStringW(m_str.substr(0, static_cast<size_t>(count)));
}
CKrStringW CKrStringW::Right(int count) const {
  if (count <= 0) return CKrStringW();
  size_t n = std::min(m_str.size(), static_cast<size_t>(count));
  return CKrStringW(m_str.substr(m_str.size() - n));
}
CKrStringW CKrStringW::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) >= m_str.size() || count == 0) return CKrStringW();
  return CKrStringW(m_str.substr(first, count < 0 ? std::u16string::npos : static_cast<size_t>(count)));
}

int CKrStringW::Find(const WCHAR* sub, int start) const {
  if (!sub || start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  size_t pos = m_str.find(sub, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}
int CKrStringW::Find(WCHAR ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
  size_t pos = m_str.find(ch, static_cast<size_t>(start));
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}
int CKrStringW::ReverseFind(WCHAR ch) const {
  size_t pos = m_str.rfind(ch);
  return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CKrStringW::Replace(const WCHAR* from, const WCHAR* to) {
  std::u16string_view f = View(from), t = View(to);
  if (f.empty()) return 0;
  DropBstr();
  int count = 0;
  std::u16string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = m_str.find(f, pos);
    if (hit == std::u16string::npos) break;
    out.append(m_str, pos, hit - pos);
    out.append(t);
    pos = hit + f.size();
    ++count;
  }
  if (count) {
    out.append(m_str, pos, std::u16string::npos);
    m_str = std::move(out);
  }
  return count;
}
int CKrStringW::Replace(WCHAR from, WCHAR to) {
  DropBstr();
  int count = 0;
  for (auto& c : m_str)
    if (c == from) {
      c = to;
      ++count;
    }
  return count;
}

CKrStringW& CKrStringW::MakeLower() {
  DropBstr();
  for (auto& c : m_str) {
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + 32);
    else if (c >= 0xFF21 && c <= 0xFF3A) c = static_cast<WCHAR>(c + 32);
  }
  return *this;
}

CKrStringW& CKrStringW::TrimLeft(const WCHAR* chars) {
  DropBstr();
  std::u16string_view set = View(chars);
  size_t i = 0;
  while (i < m_str.size() && (chars ? set.find(m_str[i]) != std::u16string_view::npos : IsSpace(m_str[i]))) ++i;
  m_str.erase(0, i);
  return *this;
}
CKrStringW& CKrStringW::TrimRight(const WCHAR* chars) {
  DropBstr();
  std::u16string_view set = View(chars);
  size_t n = m_str.size();
  while (n > 0 && (chars ? set.find(m_str[n - 1]) != std::u16string_view::npos : IsSpace(m_str[n - 1]))) --n;
  m_str.resize(n);
  return *this;
}

BSTR CKrStringW::GetBSTR() const {
  if (!m_bstr) m_bstr = SysAllocStringLen(m_str.data(), static_cast<UINT>(m_str.size()));
  return m_bstr;
}

std::string CKrStringW::ToUtf8() const { return platform::Utf16ToUtf8(m_str); }

int CKrStringW::Compare(const WCHAR* other) const {
  int c = std::u16string_view(m_str).compare(View(other));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CKrStringW::CompareNoCase(const WCHAR* other) const {
  CKrStringW a(*this), b(other);
  return a.MakeLower().Compare(b.MakeLower().GetString());
}

// ---- CKrStringA

void CKrStringA::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  FormatV(format, ap);
  va_end(ap);
}
void CKrStringA::FormatV(const char* format, va_list args) {
  m_str.clear();
  if (!format) return;
  va_list ap;
  va_copy(ap, args);
  int n = vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n <= 0) return;
  m_str.resize(static_cast<size_t>(n));
  va_copy(ap, args);
  vsnprintf(m_str.data(), static_cast<size_t>(n) + 1, format, ap);
  va_end(ap);
}
char* CKrStringA::GetBuffer(int minLength) {
  if (minLength > 0 && m_str.size() < static_cast<size_t>(minLength)) m_str.resize(static_cast<size_t>(minLength));
  return m_str.data();
}
void CKrStringA::ReleaseBuffer(int newLength) {
  size_t n = newLength < 0 ? strnlen(m_str.data(), m_str.size()) : std::min(m_str.size(), static_cast<size_t>(newLength));
  m_str.resize(n);
}

// ---- CKrBSTR

CKrBSTR::CKrBSTR(const WCHAR* text) : m_str(SysAllocString(text)) {}
CKrBSTR::CKrBSTR(const CKrStringW& text)
    : m_str(SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()))) {}
CKrBSTR::CKrBSTR(const CKrBSTR& other) : m_str(other.m_str ? SysAllocStringLen(other.m_str, other.Length()) : nullptr) {}
CKrBSTR::CKrBSTR(CKrBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
CKrBSTR::~CKrBSTR() { SysFreeString(m_str); }
CKrBSTR& CKrBSTR::operator=(const CKrBSTR& other) {
  if (this != std::addressof(other)) {
    BSTR copy = other.m_str ? SysAllocStringLen(other.m_str, other.Length()) : nullptr;
    SysFreeString(m_str);
    m_str = copy;
  }
  return *this;
}
CKrBSTR& CKrBSTR::operator=(CKrBSTR&& other) noexcept {
  if (this != std::addressof(other)) {
    SysFreeString(m_str);
    m_str = other.m_str;
    other.m_str = nullptr;
  }
  return *this;
}
CKrBSTR& CKrBSTR::operator=(const WCHAR* text) {
  BSTR copy = SysAllocString(text);
  SysFreeString(m_str);
  m_str = copy;
  return *this;
}
void CKrBSTR::Empty() {
  SysFreeString(m_str);
  m_str = nullptr;
}
BSTR* CKrBSTR::operator&() {
  Empty();
  return &m_str;
}
void CKrBSTR::Attach(BSTR s) {
  if (s != m_str) SysFreeString(m_str);
  m_str = s;
}
BSTR CKrBSTR::Detach() {
  BSTR s = m_str;
  m_str = nullptr;
  return s;
}
