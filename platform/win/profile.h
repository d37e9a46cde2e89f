// Windows profile (INI) functions over UTF-8 files: case-insensitive sections and keys,
// a missing file or key gives the default, integers read as Windows reads them,
// strings cut to the buffer, writes atomic (temp file + rename).
#pragma once
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform {

// Copies the value (or the default) into buf of size characters, always terminated;
// returns the characters copied. A value cut to the buffer returns size - 1.
// section == nullptr lists the section names, key == nullptr the keys of the section,
// each terminated and the list ended by a second terminator (cut: returns size - 2).
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, DWORD size,
                              const char* file);

// Leading white space, a sign, then digits ("0x" hex, "0o" octal, "0b" binary prefixes);
// reading stops at the first other character ("12abc" is 12, "abc" is 0).
// A missing key or an empty value gives the default.
UINT GetPrivateProfileInt(const char* section, const char* key, INT def, const char* file);

// value == nullptr deletes the key, key == nullptr the whole section.
// Returns FALSE when the file cannot be written; the old file then stays whole.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// Convenience forms.
std::string ProfileString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def = std::string());
int ProfileInt(const std::string& file, const std::string& section, const std::string& key, int def);
bool ProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
bool ProfileWriteInt(const std::string& file, const std::string& section, const std::string& key, int value);
std::vector<std::string> ProfileSections(const std::string& file);
std::vector<std::string> ProfileKeys(const std::string& file, const std::string& section);

// Writes a whole file through a temporary file and a rename. mode < 0 keeps the mode of the
// file it replaces (0644 for a new file).
bool WriteFileAtomic(const std::string& path, const std::string& data, int mode = -1);
// The same inside an opened folder: name is a plain file name; the temporary file is made there
// exclusively and never through a link. mode is the new file's mode.
bool WriteFileAtomicAt(int dirfd, const std::string& name, const std::string& data, int mode);

// The integer rule of GetPrivateProfileInt applied to a text.
bool ParseProfileInt(const std::string& text, long long* value);

}  // namespace platform
