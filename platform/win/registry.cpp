#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/win/profile.h"
#include "platform/win/sync.h"
#include "platform/win/text.h"

namespace platform {

namespace {

constexpr size_t kMaxHiveBytes = 16u << 20;

std::string RegistryDir() { return GetUserConfigDir("registry"); }

const char* HiveName(HKEY) { return "HKEY_CURRENT_USER"; }

// Percent-escapes what would break a line of the file.
std::string Escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && val(s[i + 1]) >= 0 && val(s[i + 2]) >= 0) {
      out += static_cast<char>(val(s[i + 1]) * 16 + val(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string NormalizeKey(const std::string& key) {
  size_t b = 0, e = key.size();
  while (b < e && key[b] == '\\') ++b;
  while (e > b && key[e - 1] == '\\') --e;
  return key.substr(b, e - b);
}

bool ReadHive(const std::string& file, std::string* text) {
  text->clear();
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            static_cast<size_t>(st.st_size) <= kMaxHiveBytes;
  char buf[65536];
  while (ok) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
    if (text->size() > kMaxHiveBytes) ok = false;
  }
  close(fd);
  return ok;
}

}  // namespace

std::string RegistryHiveFile(HKEY hive) {
  std::string dir = RegistryDir();
  if (dir.empty()) return std::string();
  return dir + HiveName(hive) + ".ini";
}

RegistryEdit::~RegistryEdit() {
  if (m_lockFd >= 0) close(m_lockFd);
}

std::string RegistryEdit::Full(const std::string& key) const { return NormalizeKey(m_prefix + NormalizeKey(key)); }

bool RegistryEdit::Open(HKEY hive, bool forWrite) {
  if (m_lockFd >= 0) close(m_lockFd);
  m_lockFd = -1;
  m_keys.clear();
  m_prefix = hive == HKEY_CLASSES_ROOT ? "Software\\Classes\\" : "";
  m_file = RegistryHiveFile(hive);
  if (m_file.empty()) return false;
  if (forWrite) {
    std::string lock = m_file.substr(0, m_file.size() - 4) + ".lock";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > until) {
        close(fd);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_lockFd = fd;
  }
  std::string text;
  if (!ReadHive(m_file, &text)) {
    if (m_lockFd >= 0) close(m_lockFd);
    m_lockFd = -1;
    return false;
  }
  Key* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string path = NormalizeKey(Unescape(line.substr(1, line.size() - 2)));
      Key& k = m_keys[ToLowerAscii(path)];
      if (k.name.empty()) k.name = path;
      current = &k;
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    name = name == "@" ? std::string() : Unescape(name);
    std::string data = line.substr(eq + 1);
    RegValue v;
    if (data.rfind("sz:", 0) == 0) {
      v.type = REG_SZ;
      v.text = Unescape(data.substr(3));
    } else if (data.rfind("dword:", 0) == 0) {
      v.type = REG_DWORD;
      v.number = static_cast<DWORD>(strtoul(data.c_str() + 6, nullptr, 16));
    } else {
      continue;
    }
    current->values[ToLowerAscii(name)] = {name, v};
  }
  return true;
}

bool RegistryEdit::Commit() {
  if (m_lockFd < 0) return false;
  std::string out = "; registry hive\n";
  for (const auto& [lower, key] : m_keys) {
    out += "[" + Escape(key.name) + "]\n";
    for (const auto& [lname, nv] : key.values) {
      const auto& [name, v] = nv;
      out += name.empty() ? std::string("@") : (name == "@" ? std::string("%40") : Escape(name));
      if (v.type == REG_DWORD) {
        char hex[16];
        snprintf(hex, sizeof(hex), "%08x", v.number);
        out += std::string("=dword:") + hex + "\n";
      } else {
        out += "=sz:" + Escape(v.text) + "\n";
      }
    }
  }
  bool ok = WriteFileAtomic(m_file, out, 0600);
  close(m_lockFd);
  m_lockFd = -1;
  return ok;
}

bool RegistryEdit::KeyExists(const std::string& key) const {
  std::string lower = ToLowerAscii(Full(key));
  if (m_keys.count(lower)) return true;
  auto it = m_keys.lower_bound(lower + "\\");
  return it != m_keys.end() && it->first.rfind(lower + "\\", 0) == 0;
}

void RegistryEdit::CreateKey(const std::string& key) {
  std::string full = Full(key);
  for (size_t i = 0; i <= full.size(); ++i) {
    if (i != full.size() && full[i] != '\\') continue;
    std::string part = full.substr(0, i);
    if (part.empty()) continue;
    Key& k = m_keys[ToLowerAscii(part)];
    if (k.name.empty()) k.name = part;
  }
}

void RegistryEdit::SetString(const std::string& key, const std::string& name, const std::string& value) {
  CreateKey(key);
  RegValue v;
  v.type = REG_SZ;
  v.text = value;
  m_keys[ToLowerAscii(Full(key))].values[ToLowerAscii(name)] = {name, v};
}

void RegistryEdit::SetDword(const std::string& key, const std::string& name, DWORD value) {
  CreateKey(key);
  RegValue v;
  v.type = REG_DWORD;
  v.number = value;
  m_keys[ToLowerAscii(Full(key))].values[ToLowerAscii(name)] = {name, v};
}

bool RegistryEdit::GetValue(const std::string& key, const std::string& name, RegValue* value) const {
  auto k = m_keys.find(ToLowerAscii(Full(key)));
  if (k == m_keys.end()) return false;
  auto v = k->second.values.find(ToLowerAscii(name));
  if (v == k->second.values.end()) return false;
  if (value) *value = v->second.second;
  return true;
}

bool RegistryEdit::DeleteValue(const std::string& key, const std::string& name) {
  auto k = m_keys.find(ToLowerAscii(Full(key)));
  return k != m_keys.end() && k->second.values.erase(ToLowerAscii(name)) > 0;
}

bool RegistryEdit::DeleteTree(const std::string& key) {
  std::string lower = ToLowerAscii(Full(key));
  if (lower.empty()) return false;
  bool any = m_keys.erase(lower) > 0;
  for (auto it = m_keys.lower_bound(lower + "\\"); it != m_keys.end() && it->first.rfind(lower + "\\", 0) == 0;) {
    it = m_keys.erase(it);
    any = true;
  }
  return any;
}

std::vector<std::string> RegistryEdit::SubKeys(const std::string& key) const {
  std::string lower = ToLowerAscii(Full(key));
  std::string prefix = lower.empty() ? std::string() : lower + "\\";
  std::vector<std::string> names;
  for (auto it = m_keys.lower_bound(prefix); it != m_keys.end() && it->first.rfind(prefix, 0) == 0; ++it) {
    std::string rest = it->second.name.substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    names.push_back(rest);
  }
  return names;
}

bool RegGetString(HKEY hive, const std::string& key, const std::string& name, std::string* value) {
  RegistryEdit reg;
  RegValue v;
  if (!reg.Open(hive, false) || !reg.GetValue(key, name, &v) || v.type != REG_SZ) return false;
  *value = v.text;
  return true;
}

bool RegGetDword(HKEY hive, const std::string& key, const std::string& name, DWORD* value) {
  RegistryEdit reg;
  RegValue v;
  if (!reg.Open(hive, false) || !reg.GetValue(key, name, &v) || v.type != REG_DWORD) return false;
  *value = v.number;
  return true;
}

bool RegSetString(HKEY hive, const std::string& key, const std::string& name, const std::string& value) {
  RegistryEdit reg;
  if (!reg.Open(hive)) return false;
  reg.SetString(key, name, value);
  return reg.Commit();
}

bool RegSetDword(HKEY hive, const std::string& key, const std::string& name, DWORD value) {
  RegistryEdit reg;
  if (!reg.Open(hive)) return false;
  reg.SetDword(key, name, value);
  return reg.Commit();
}

bool RegKeyExists(HKEY hive, const std::string& key) {
  RegistryEdit reg;
  return reg.Open(hive, false) && reg.KeyExists(key);
}

}  // namespace platform
