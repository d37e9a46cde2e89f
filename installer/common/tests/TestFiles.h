// Files in installer tests: whole files, and the entries of an install log.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/text.h"

namespace installer_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

// The entries of the install log at path (UTF-16LE, each ending in a carriage return), UTF-8,
// without their time stamps "YYYY-MM-DD hh:mm:ss mmm ".
inline std::vector<std::string> InstallLogEntries(const std::string& path) {
  const std::string raw = ReadFile(path);
  std::u16string text;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r') continue;
    const std::string line = platform::Utf16ToUtf8(text.substr(start, i - start));
    start = i + 1;
    if (line.size() > 24 && line[4] == '-') out.push_back(line.substr(24));
  }
  return out;
}

}  // namespace installer_test
