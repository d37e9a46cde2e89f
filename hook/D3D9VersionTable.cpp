#include "hook/D3D9VersionTable.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "d3d9_offsets.h"

namespace glint {

CD3D9VersionTable CD3D9VersionTable::BuiltIn() {
  CD3D9VersionTable t;
  const D3D9_VERSION_ROW rows[] = {
      {{5, 3, 2600, 5512}, false, 0x871B0, 0x436B0, 0x95A30},
      {{5, 3, 2600, 2180}, false, 0x871A0, 0x436B0, 0x95A20},
      {{5, 3, 1, 904}, false, 0x87370, 0x43870, 0x95C00},
      {{6, 0, 6001, 18000}, false, 0x412C, 0xCA625, 0xCA59A},
      {{6, 0, 6002, 18005}, false, 0x47AF, 0xC7345, 0xC72BA},
      {{6, 1, 7601, 17514}, false, 0x2279F, 0x5F251, 0xBDF35},
      {{6, 1, 7600, 16385}, false, 0x1CE09, 0x58DDA, 0xBD585},
      {{6, 2, 9200, 0}, true, 0x1F8DF, 0x32A8F, 0x7BB0A},
      {{6, 3, 9431, 0}, true, 0x1AF30, 0x3243D, 0xBE749},
      {{6, 3, 9600, 16404}, false, 0x1C718, 0x441F4, 0xD79F9},
      {{6, 3, 9600, 17095}, false, 0x210D8, 0x4C262, 0xD5499},
      {{6, 3, 9600, 16384}, false, 0x1D09C, 0x44B8C, 0xD7999},
      {{6, 3, 9600, 17415}, false, 0x21F20, 0x32940, 0xE0F80},
  };
  for (const auto& r : rows) t.Add(r);
  const auto& o = kOrvD3D9Offsets;
  t.Add({{o.version[0], o.version[1], o.version[2], o.version[3]}, false, o.endScene, o.reset, o.resetEx});
  return t;
}

bool CD3D9VersionTable::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool allGood = true;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    unsigned v[3] = {0, 0, 0};
    char rev[16] = {};
    unsigned long offs[3] = {0, 0, 0};
    char tail = 0;
    const int n = std::sscanf(line.c_str(), " %u.%u.%u.%15[0-9*] %lx %lx %lx %c", &v[0], &v[1], &v[2], rev, &offs[0],
                              &offs[1], &offs[2], &tail);
    bool ok = n == 7 && v[0] <= 0xFFFF && v[1] <= 0xFFFF && v[2] <= 0xFFFF;
    for (unsigned long o : offs) ok = ok && o > 0 && o <= 0xFFFFFFFFul;
    D3D9_VERSION_ROW row{{static_cast<WORD>(v[0]), static_cast<WORD>(v[1]), static_cast<WORD>(v[2]), 0}, false,
                         static_cast<uint32_t>(offs[0]), static_cast<uint32_t>(offs[1]), static_cast<uint32_t>(offs[2])};
    if (ok && std::string(rev) == "*") {
      row.anyRevision = true;
    } else if (ok) {
      char* end = nullptr;
      const unsigned long r = std::strtoul(rev, &end, 10);
      ok = rev[0] && end && *end == 0 && r <= 0xFFFF;
      row.version[3] = static_cast<WORD>(r);
    }
    if (ok) Add(row);
    else allGood = false;
  }
  return allGood;
}

CD3D9VersionTable CD3D9VersionTable::ForProcess() {
  const char* path = std::getenv("ORV_GLINT32_D3D9_TABLE");
  if (!path || !*path) return BuiltIn();
  CD3D9VersionTable t;
  std::ifstream f(path);
  if (f) {
    std::ostringstream text;
    text << f.rdbuf();
    t.Parse(text.str().substr(0, 1 << 16));
  }
  return t;
}

const D3D9_VERSION_ROW* CD3D9VersionTable::Find(const WORD version[4]) const {
  for (const auto& r : m_rows)
    if (r.version[0] == version[0] && r.version[1] == version[1] && r.version[2] == version[2] &&
        (r.anyRevision || r.version[3] == version[3]))
      return &r;
  return nullptr;
}

const char* CD3D9VersionTable::NotSupportedText(const WORD version[4]) {
  const WORD major = version[0], minor = version[1];
  if ((major != 5 && major != 6) || (major == 5 && minor != 3) || (major == 6 && minor > 3))
    return "D3D9.dll version is not support.\r\n";
  if (major == 5) return "win xp D3D9.dll version is not support.\r\n";
  switch (minor) {
    case 0: return "win vista D3D9.dll version is not support.\r\n";
    case 1: return "win7 D3D9.dll version is not support.\r\n";
    case 2: return "win8 D3D9.dll version is not support.\r\n";
    default: return "win8.1 D3D9.dll version is not support.\r\n";
  }
}

}  // namespace glint
