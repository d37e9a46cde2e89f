#include "hook/Outliving.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);

namespace glint {

namespace {

// One page, made once per load of the library and never unmapped: code, then the flag.
struct Outliving {
  void (*exitThread)(void* handle, void* dlcloseFn) = nullptr;
  void (*setFlag)(void*) = nullptr;
  volatile uint8_t* flag = nullptr;
};

Outliving* Page() {
  static Outliving page;
  static std::once_flag once;
  std::call_once(once, [] {
    void* mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    auto* code = static_cast<uint8_t*>(mem);
    // exitThread(rdi = handle, rsi = dlclose): dlclose(handle); exit(0) of this thread only.
    const uint8_t exitThread[] = {
        0x48, 0x83, 0xEC, 0x08,        // sub rsp, 8 (call alignment)
        0xFF, 0xD6,                    // call rsi
        0xB8, 0x3C, 0x00, 0x00, 0x00,  // mov eax, SYS_exit
        0x31, 0xFF,                    // xor edi, edi
        0x0F, 0x05,                    // syscall
        0x0F, 0x0B,                    // ud2
    };
    std::memcpy(code, exitThread, sizeof exitThread);
    // setFlag(rdi ignored): movabs rax, &flag; mov byte [rax], 1; ret
    uint8_t* flag = code + 2048;
    uint8_t* setFlag = code + 64;
    const uint64_t addr = reinterpret_cast<uint64_t>(flag);
    setFlag[0] = 0x48;
    setFlag[1] = 0xB8;
    std::memcpy(setFlag + 2, &addr, 8);
    const uint8_t store[] = {0xC6, 0x00, 0x01, 0xC3};
    std::memcpy(setFlag + 10, store, sizeof store);
    // Code and flag share the page: it stays writable for the flag and is executable.
    if (mprotect(mem, 4096, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
      munmap(mem, 4096);
      return;
    }
    page.exitThread = reinterpret_cast<void (*)(void*, void*)>(code);
    page.setFlag = reinterpret_cast<void (*)(void*)>(setFlag);
    page.flag = flag;
  });
  return &page;
}

}  // namespace

void* HoldLibrary() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&HoldLibrary), &info) || !info.dli_fname) return nullptr;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void ReleaseLibraryAndExitThread(void* handle) {
  Outliving* p = Page();
  if (p->exitThread && handle) p->exitThread(handle, reinterpret_cast<void*>(&dlclose));
  // No page (or nothing held): the library stays loaded; end the thread normally.
  pthread_exit(nullptr);
}

void WatchProcessEnd() {
  static std::atomic<bool> registered{false};
  Outliving* p = Page();
  if (!p->setFlag || registered.exchange(true)) return;
  // Without a module handle the function runs at exit() only, never when the library unloads.
  __cxa_atexit(p->setFlag, nullptr, nullptr);
}

bool ProcessEnding() {
  Outliving* p = Page();
  return p->flag && *p->flag != 0;
}

}  // namespace glint
