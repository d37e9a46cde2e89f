#include "platform/win/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace platform {

namespace {

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

std::string GetExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

std::string GetProgramFolder() { return DirOf(GetExecutablePath()); }

std::string GetModulePath(const void* addr) {
  Dl_info info;
  if (!dladdr(addr, &info) || !info.dli_fname || !info.dli_fname[0]) return GetExecutablePath();
  char real[PATH_MAX + 1];
  if (realpath(info.dli_fname, real)) return real;
  return info.dli_fname;
}

std::string GetModuleFolder(const void* addr) { return DirOf(GetModulePath(addr)); }

bool GetFileVersion(const std::string& path, WORD version[4]) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  Elf64_Ehdr eh;
  if (!f.read(reinterpret_cast<char*>(&eh), sizeof(eh))) return false;
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return false;
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096) return false;
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  f.seekg(static_cast<std::streamoff>(eh.e_shoff));
  if (!f.read(reinterpret_cast<char*>(sh.data()), sizeof(Elf64_Shdr) * sh.size())) return false;
  for (const auto& s : sh) {
    if (s.sh_type != SHT_NOTE || s.sh_size < 12 || s.sh_size > 65536) continue;
    std::vector<char> data(s.sh_size);
    f.seekg(static_cast<std::streamoff>(s.sh_offset));
    if (!f.read(data.data(), static_cast<std::streamsize>(data.size()))) return false;
    size_t off = 0;
    while (off + 12 <= data.size()) {
      uint32_t namesz, descsz, type;
      memcpy(&namesz, &data[off], 4);
      memcpy(&descsz, &data[off + 4], 4);
      memcpy(&type, &data[off + 8], 4);
      size_t nameOff = off + 12;
      size_t descOff = nameOff + ((namesz + 3) & ~3u);
      size_t next = descOff + ((descsz + 3) & ~3u);
      if (next > data.size()) break;
      if (type == 0x4f56 && namesz == 7 && memcmp(&data[nameOff], "OrvVer", 7) == 0 && descsz == 8) {
        memcpy(version, &data[descOff], 8);
        return true;
      }
      off = next;
    }
  }
  return false;
}

std::string FileVersionText(const WORD version[4], int parts) {
  std::string s;
  for (int i = 0; i < parts && i < 4; ++i) {
    if (i) s += '.';
    s += std::to_string(version[i]);
  }
  return s;
}

std::string LibraryFileName(const std::string& dllName) {
  std::string base = dllName;
  size_t slash = base.find_last_of("/\\");
  std::string dir;
  if (slash != std::string::npos) {
    dir = base.substr(0, slash + 1);
    base = base.substr(slash + 1);
  }
  if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
    base = "lib" + base.substr(0, base.size() - 4) + ".so";
  for (char& c : dir)
    if (c == '\\') c = '/';
  return dir + base;
}

void* LoadLibraryAbs(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    if (error) *error = "not an absolute path: " + path;
    return nullptr;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h && error) {
    const char* e = dlerror();
    *error = e ? e : "dlopen failed";
  }
  return h;
}

void* GetProcAddress(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void FreeLibrary(void* module) {
  if (module) dlclose(module);
}

}  // namespace platform
