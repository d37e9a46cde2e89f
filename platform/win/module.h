// Program folder, a library's own folder, file versions and libraries loaded by absolute path.
#pragma once
#include <string>

#include "platform/win/types.h"

namespace platform {

// Full path of the running executable (the process image).
std::string GetExecutablePath();
// Folder of the running executable, ending with '/'.
std::string GetProgramFolder();
// Full path / folder (ending with '/') of the executable or library that holds addr.
std::string GetModulePath(const void* addr);
std::string GetModuleFolder(const void* addr);

// Folder of the module that compiles this call.
static inline std::string ThisModuleFolder() {
  static const char anchor = 0;
  return GetModuleFolder(&anchor);
}

// File version: four 16-bit numbers from the version note, read without loading the file.
bool GetFileVersion(const std::string& path, WORD version[4]);
std::string FileVersionText(const WORD version[4], int parts = 4);

// "X.dll" -> "libX.so"; other names unchanged.
std::string LibraryFileName(const std::string& dllName);

// dlopen by absolute path only; nullptr for relative paths or failures.
void* LoadLibraryAbs(const std::string& path, std::string* error = nullptr);
void* GetProcAddress(void* module, const char* name);
void FreeLibrary(void* module);

}  // namespace platform
