#include "platform/win/profile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/win/text.h"

namespace platform {

namespace {

std::mutex g_writeLock;  // one read-modify-write at a time in this process

struct Line {
  std::string raw;
  std::string key;  // empty for comments and blank lines
  std::string value;
  bool entry = false;
};

struct Section {
  std::string name;
  std::string header;  // raw header line; empty for the part before the first section
  std::vector<Line> lines;
};

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool ReadFile(const char* file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  if (text->size() >= 3 && memcmp(text->data(), "\xEF\xBB\xBF", 3) == 0) text->erase(0, 3);
  return true;
}

std::vector<Section> Parse(const std::string& text) {
  std::vector<Section> sections(1);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      Section s;
      s.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      s.header = raw;
      sections.push_back(std::move(s));
      continue;
    }
    Line line;
    line.raw = raw;
    if (!t.empty() && t[0] != ';' && t[0] != '#') {
      size_t eq = t.find('=');
      line.entry = true;
      line.key = Trim(t.substr(0, eq));
      line.value = eq == std::string::npos ? std::string() : Unquote(Trim(t.substr(eq + 1)));
      if (line.key.empty()) line.entry = false;
    }
    sections.back().lines.push_back(std::move(line));
  }
  return sections;
}

std::vector<Section> Load(const char* file) {
  std::string text;
  if (!file || !ReadFile(file, &text)) return std::vector<Section>(1);
  return Parse(text);
}

Section* FindSection(std::vector<Section>& secs, const char* name) {
  for (size_t i = 1; i < secs.size(); ++i)
    if (IEquals(secs[i].name, name)) return &secs[i];
  return nullptr;
}

Line* FindKey(Section& sec, const char* key) {
  for (auto& l : sec.lines)
    if (l.entry && IEquals(l.key, key)) return &l;
  return nullptr;
}

// Copies a list of names, each terminated, ended by one more terminator.
DWORD CopyList(const std::vector<std::string>& names, char* buf, DWORD size) {
  if (!buf || size == 0) return 0;
  if (size < 2) {
    buf[0] = 0;
    return 0;
  }
  DWORD used = 0;
  for (const auto& n : names) {
    if (used + n.size() + 1 > size - 1) {
      // cut: copy what fits, terminate twice
      size_t fit = size - 2 - used;
      memcpy(buf + used, n.data(), fit);
      buf[size - 2] = 0;
      buf[size - 1] = 0;
      return size - 2;
    }
    memcpy(buf + used, n.data(), n.size());
    used += static_cast<DWORD>(n.size());
    buf[used++] = 0;
  }
  buf[used] = 0;
  return used;
}

DWORD CopyValue(const std::string& v, char* buf, DWORD size) {
  if (!buf || size == 0) return 0;
  size_t n = v.size() < size - 1 ? v.size() : size - 1;
  memcpy(buf, v.data(), n);
  buf[n] = 0;
  return static_cast<DWORD>(n);
}

bool Lookup(const char* section, const char* key, const char* file, std::string* value) {
  auto secs = Load(file);
  Section* s = FindSection(secs, section);
  if (!s) return false;
  Line* l = FindKey(*s, key);
  if (!l) return false;
  *value = l->value;
  return true;
}

std::string Serialize(const std::vector<Section>& secs) {
  std::string out;
  for (size_t i = 0; i < secs.size(); ++i) {
    if (i > 0) out += (secs[i].header.empty() ? "[" + secs[i].name + "]" : secs[i].header) + "\r\n";
    for (const auto& l : secs[i].lines) out += l.raw + "\r\n";
  }
  return out;
}

}  // namespace

namespace {

bool WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t w = write(fd, data.data() + off, data.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const std::string& data, int mode) {
  std::string tmp = path + ".tmpXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  struct stat st;
  if (mode >= 0) fchmod(fd, static_cast<mode_t>(mode));
  else if (stat(path.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);
  else fchmod(fd, 0644);
  bool ok = WriteAll(fd, data);
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool WriteFileAtomicAt(int dirfd, const std::string& name, const std::string& data, int mode) {
  if (dirfd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    unsigned int number = 0;
    if (getrandom(&number, sizeof number, 0) != static_cast<ssize_t>(sizeof number)) number = getpid() + attempt;
    tmp = name + ".tmp" + std::to_string(number);
    fd = openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) ok = false;
  if (!ok) unlinkat(dirfd, tmp.c_str(), 0);
  return ok;
}

bool ParseProfileInt(const std::string& text, long long* value) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == 0) return false;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = (*p++ == '-');
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2;
  else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) base = 8, p += 2;
  else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) base = 2, p += 2;
  unsigned long long v = 0;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    if (d >= base) break;
    v = v * base + d;
  }
  // Windows keeps the low 32 bits.
  uint32_t low = static_cast<uint32_t>(v);
  if (neg) low = 0u - low;
  *value = static_cast<int32_t>(low);
  return true;
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, DWORD size,
                              const char* file) {
  if (!buf || size == 0) return 0;
  if (!section) {
    std::vector<std::string> names;
    auto secs = Load(file);
    for (size_t i = 1; i < secs.size(); ++i) names.push_back(secs[i].name);
    return CopyList(names, buf, size);
  }
  if (!key) {
    std::vector<std::string> names;
    auto secs = Load(file);
    if (Section* s = FindSection(secs, section))
      for (auto& l : s->lines)
        if (l.entry) names.push_back(l.key);
    return CopyList(names, buf, size);
  }
  std::string value;
  if (!Lookup(section, key, file, &value)) {
    value = def ? def : "";
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  return CopyValue(value, buf, size);
}

UINT GetPrivateProfileInt(const char* section, const char* key, INT def, const char* file) {
  std::string value;
  if (!section || !key || !Lookup(section, key, file, &value)) return static_cast<UINT>(def);
  long long v;
  if (!ParseProfileInt(value, &v)) return static_cast<UINT>(def);
  return static_cast<UINT>(v);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file) return FALSE;
  std::lock_guard<std::mutex> lock(g_writeLock);
  auto secs = Load(file);
  Section* s = FindSection(secs, section);
  if (!key) {
    if (!s) return TRUE;
    secs.erase(secs.begin() + (s - secs.data()));
  } else if (!value) {
    if (!s) return TRUE;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
      if (it->entry && IEquals(it->key, key)) {
        s->lines.erase(it);
        break;
      }
  } else {
    if (!s) {
      Section ns;
      ns.name = section;
      secs.push_back(std::move(ns));
      s = &secs.back();
    }
    Line* l = FindKey(*s, key);
    if (l) {
      l->value = value;
      l->raw = l->key + "=" + value;
    } else {
      Line nl;
      nl.entry = true;
      nl.key = key;
      nl.value = value;
      nl.raw = std::string(key) + "=" + value;
      // after the last non-blank line of the section
      size_t at = s->lines.size();
      while (at > 0 && Trim(s->lines[at - 1].raw).empty()) --at;
      s->lines.insert(s->lines.begin() + at, std::move(nl));
    }
  }
  return WriteFileAtomic(file, Serialize(secs)) ? TRUE : FALSE;
}

std::string ProfileString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def) {
  std::string value;
  if (!Lookup(section.c_str(), key.c_str(), file.c_str(), &value)) return def;
  return value;
}

int ProfileInt(const std::string& file, const std::string& section, const std::string& key, int def) {
  return static_cast<int>(GetPrivateProfileInt(section.c_str(), key.c_str(), def, file.c_str()));
}

bool ProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  return WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

bool ProfileWriteInt(const std::string& file, const std::string& section, const std::string& key, int value) {
  return ProfileWriteString(file, section, key, std::to_string(value));
}

std::vector<std::string> ProfileSections(const std::string& file) {
  std::vector<std::string> names;
  auto secs = Load(file.c_str());
  for (size_t i = 1; i < secs.size(); ++i) names.push_back(secs[i].name);
  return names;
}

std::vector<std::string> ProfileKeys(const std::string& file, const std::string& section) {
  std::vector<std::string> names;
  auto secs = Load(file.c_str());
  if (Section* s = FindSection(secs, section.c_str()))
    for (auto& l : s->lines)
      if (l.entry) names.push_back(l.key);
  return names;
}

}  // namespace platform
