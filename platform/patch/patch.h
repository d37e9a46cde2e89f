// Code patching inside the running process: an absolute jump written at a function's entry,
// with the original bytes saved and put back exactly, and replacement of method-table entries.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Makes the pages that hold [addr, addr + len) writable (they stay executable) or puts them
// back to read + execute. False when the protection cannot be changed.
bool SetCodeWritable(void* addr, size_t len, bool writable);

// Writes len bytes at code address dst (pages made writable just for the write).
bool WriteCode(void* dst, const void* src, size_t len);

// One patched function entry. Prepare saves the first kSavedBytes bytes of the function;
// Apply writes `jmp [rip+0]` (FF 25 00000000) followed by the 64-bit detour address
// (kJumpBytes bytes); Remove writes the saved bytes back. The object does not synchronise:
// its owner makes sure no other thread patches the same function at the same time.
class CodePatch {
 public:
  static constexpr size_t kJumpBytes = 14;
  static constexpr size_t kSavedBytes = 16;

  CodePatch() = default;
  ~CodePatch();  // removes the patch
  CodePatch(const CodePatch&) = delete;
  CodePatch& operator=(const CodePatch&) = delete;

  // Records the function and its detour and saves the function's first bytes. A patch that
  // is applied elsewhere is removed first. False when the code cannot be made writable.
  bool Prepare(void* function, void* detour);
  bool Apply();
  bool Remove();

  bool IsApplied() const { return m_applied; }
  void* Function() const { return m_function; }
  void* Detour() const { return m_detour; }
  const uint8_t* SavedBytes() const { return m_saved; }

 private:
  void* m_function = nullptr;
  void* m_detour = nullptr;
  uint8_t m_saved[kSavedBytes] = {};
  int m_prot = 0;  // protection of the function's pages when prepared
  bool m_applied = false;
};

// Replaces entry `index` of the method table of a C++ (COM-style) object with fn; returns the
// previous entry, or nullptr when the table cannot be made writable.
void* ReplaceMethod(void* object, size_t index, void* fn);

// Entry `index` of an object's method table.
inline void* GetMethod(void* object, size_t index) { return (*static_cast<void***>(object))[index]; }

}  // namespace platform
