// The crash block: what a crashed program hands to the reporter "faultsend". The reporter reads
// it from the crashed process's memory, so the layout is fixed to the byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

constexpr DWORD kCrashBlockFixedSize = 1528;
constexpr int kCrashTextCount = 5;       // app id, display name, program path, extra text, program path
constexpr DWORD kCrashBlockMaxSize = 1528 + 5 * 2 * 4097;  // texts are capped at 4096 characters
constexpr int kCrashEventFd = 3;         // the reporter's copy of the event (write end of a pipe)
constexpr int kCrashHexDigits = 16;      // handles and addresses on the command line: 16 upper-case hex digits

// x86-64 filling of the exception record (Windows layout, 80 bytes).
#pragma pack(push, 1)
struct CRASH_EXCEPTION_RECORD {
  DWORD ExceptionCode;        // Windows status of the same kind (0xC0000005 access violation, ...)
  DWORD ExceptionFlags;       // 1: not continuable
  DWORD ExceptionRecord;      // 0
  DWORD ExceptionAddress;     // low 32 bits of the instruction pointer (all 64 in the x86-64 area)
  DWORD NumberParameters;     // 4
  DWORD ExceptionInformation[15];  // [0] signal number, [1] signal code, [2]/[3] fault address low/high
};

// x86-64 filling of the thread context area (716 bytes).
constexpr DWORD kCrashContextAmd64 = 0x0010000B;  // CONTEXT_AMD64 | control | integer | floating point
struct CRASH_CONTEXT_X64 {
  DWORD ContextFlags;         // kCrashContextAmd64
  uint64_t Gregs[23];         // the kernel's general registers in REG_R8 .. REG_CR2 order
  BYTE Reserved[16];
  BYTE FxSave[512];           // FXSAVE image of the x87/SSE state (zero when the kernel gave none)
};

// Full 64-bit addresses, in the block's unused area.
constexpr DWORD kCrashX64Tag = 0x01343658;  // "X64" 1
struct CRASH_BLOCK_X64 {
  DWORD Tag;                  // kCrashX64Tag
  uint64_t BlockAddress;      // this block in the crashed process
  uint64_t StackBase;         // after a stack overflow: the thread's former stack top (else 0)
  uint64_t StackLimit;        // after a stack overflow: the thread's former stack bottom (else 0)
  uint64_t ThreadEnvBlock;    // the crashing thread's pthread_self() (0 until a crash)
  uint64_t ProcessEnvBlock;   // the process's environment array (environ) at arming
  uint64_t ExceptionPointers; // a pair {siginfo_t*, ucontext_t*} of the crash (0 until a crash)
  uint64_t FaultAddress;      // si_addr
  uint64_t InstructionPointer;
  uint64_t StackPointer;
  uint64_t Reserved[5];
  DWORD Reserved2;
};

struct CRASH_BLOCK {
  DWORD dwSize;               // total size with the texts
  DWORD dwZero1;
  DWORD dwStackBase;          // low 32 bits, see CRASH_BLOCK_X64
  DWORD dwStackLimit;
  DWORD dwProcessId;
  DWORD dwArmThreadId;
  DWORD dwCrashThreadId;      // 0 until a crash
  DWORD dwZero2;
  DWORD dwThreadEnvBlock;     // low 32 bits
  DWORD dwZero3;
  DWORD dwProcessEnvBlock;    // low 32 bits
  DWORD dwLanguageId;
  CRASH_EXCEPTION_RECORD ExceptionRecord;
  CRASH_CONTEXT_X64 Context;
  DWORD dwExceptionPointers;  // low 32 bits
  WCHAR szModule[260];        // empty: no module given
  DWORD dwNoModuleOffset;     // 1
  CRASH_BLOCK_X64 X64;
  DWORD dwTextOffset[5];      // from the block's start
  WORD wVersion[3];
  WORD wReserved;
  BYTE bFlag1;
  BYTE bFlag2;
  WORD wReserved2;
  DWORD dwValue;              // the value given with the crash
};
#pragma pack(pop)

static_assert(sizeof(CRASH_EXCEPTION_RECORD) == 80);
static_assert(sizeof(CRASH_CONTEXT_X64) == 716);
static_assert(sizeof(CRASH_BLOCK_X64) == 120);
static_assert(sizeof(CRASH_BLOCK) == kCrashBlockFixedSize);
static_assert(offsetof(CRASH_BLOCK, dwStackBase) == 8);
static_assert(offsetof(CRASH_BLOCK, dwStackLimit) == 12);
static_assert(offsetof(CRASH_BLOCK, dwProcessId) == 16);
static_assert(offsetof(CRASH_BLOCK, dwArmThreadId) == 20);
static_assert(offsetof(CRASH_BLOCK, dwCrashThreadId) == 24);
static_assert(offsetof(CRASH_BLOCK, dwThreadEnvBlock) == 32);
static_assert(offsetof(CRASH_BLOCK, dwProcessEnvBlock) == 40);
static_assert(offsetof(CRASH_BLOCK, dwLanguageId) == 44);
static_assert(offsetof(CRASH_BLOCK, ExceptionRecord) == 48);
static_assert(offsetof(CRASH_BLOCK, Context) == 128);
static_assert(offsetof(CRASH_BLOCK, dwExceptionPointers) == 844);
static_assert(offsetof(CRASH_BLOCK, szModule) == 848);
static_assert(offsetof(CRASH_BLOCK, dwNoModuleOffset) == 1368);
static_assert(offsetof(CRASH_BLOCK, X64) == 1372);
static_assert(offsetof(CRASH_BLOCK, dwTextOffset) == 1492);
static_assert(offsetof(CRASH_BLOCK, wVersion) == 1512);
static_assert(offsetof(CRASH_BLOCK, bFlag1) == 1520);
static_assert(offsetof(CRASH_BLOCK, bFlag2) == 1521);
static_assert(offsetof(CRASH_BLOCK, dwValue) == 1524);
