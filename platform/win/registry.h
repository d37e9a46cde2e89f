// Registry values: one INI file per hive in the user's config folder
// ($XDG_CONFIG_HOME, else ~/.config, + "/orv/registry/HKEY_CURRENT_USER.ini"), folder 0700,
// file 0600, no symbolic link followed; every change is a locked read-modify-write of the whole
// hive (flock on a lock file beside it) ending in an atomic replace.
// HKEY_CLASSES_ROOT is the per-user view: HKEY_CURRENT_USER\Software\Classes.
// Key paths use '\\' between names; names of keys and values are case-insensitive; the default
// value of a key has the empty name.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform {

enum HKEY : uint32_t { HKEY_CLASSES_ROOT = 0x80000000u, HKEY_CURRENT_USER = 0x80000001u };

constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

struct RegValue {
  DWORD type = REG_SZ;
  std::string text;  // REG_SZ, UTF-8
  DWORD number = 0;  // REG_DWORD
};

// The file of a hive; empty when the user's config folder is unknown.
std::string RegistryHiveFile(HKEY hive);

// A hive opened for a set of changes: the hive stays locked from Open to Commit (or the end of
// the object), so the changes land together or not at all.
class RegistryEdit {
 public:
  RegistryEdit() = default;
  ~RegistryEdit();
  RegistryEdit(const RegistryEdit&) = delete;
  RegistryEdit& operator=(const RegistryEdit&) = delete;

  // Reads the hive (a missing file is an empty hive); for changes it is locked first (waiting at
  // most a few seconds for another writer). false when it cannot be had.
  bool Open(HKEY hive, bool forWrite = true);
  // Writes the hive atomically and unlocks it; false when not opened for writing or not written.
  bool Commit();

  bool KeyExists(const std::string& key) const;
  // Makes the key and every key above it.
  void CreateKey(const std::string& key);
  // Makes the key when needed.
  void SetString(const std::string& key, const std::string& name, const std::string& value);
  void SetDword(const std::string& key, const std::string& name, DWORD value);
  bool GetValue(const std::string& key, const std::string& name, RegValue* value) const;
  bool DeleteValue(const std::string& key, const std::string& name);
  // Deletes the key with every key below it; false when there was none.
  bool DeleteTree(const std::string& key);
  // Names of the keys directly below key.
  std::vector<std::string> SubKeys(const std::string& key) const;

 private:
  struct Key {
    std::string name;                        // full path as first written
    std::map<std::string, std::pair<std::string, RegValue>> values;  // lower-case name -> (name, value)
  };
  std::string Full(const std::string& key) const;

  std::string m_prefix;  // "Software\\Classes\\" for HKEY_CLASSES_ROOT
  std::string m_file;
  int m_lockFd = -1;
  std::map<std::string, Key> m_keys;  // lower-case path -> key
};

// One-change forms.
bool RegGetString(HKEY hive, const std::string& key, const std::string& name, std::string* value);
bool RegGetDword(HKEY hive, const std::string& key, const std::string& name, DWORD* value);
bool RegSetString(HKEY hive, const std::string& key, const std::string& name, const std::string& value);
bool RegSetDword(HKEY hive, const std::string& key, const std::string& name, DWORD value);
bool RegKeyExists(HKEY hive, const std::string& key);

}  // namespace platform
