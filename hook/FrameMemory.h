// The game side's frame memory: the current "SharedMemory0"/"SharedMemory1" block of this
// process, re-created under the other name at every format change.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/win/types.h"

class CSharedMemory;

namespace glint {

class CFrameMemory {
 public:
  CFrameMemory();
  ~CFrameMemory();
  CFrameMemory(const CFrameMemory&) = delete;
  CFrameMemory& operator=(const CFrameMemory&) = delete;

  // Deletes the previous block and creates one of `size` bytes under the name that is not
  // current, publishing the new index in nShareMemoryUse. clear: fill it with zeros.
  // gdiTexts: the GDI capture's failure texts. 0 or E_FAIL (then no block is held).
  HRESULT Recreate(uint32_t size, bool clear, bool gdiTexts);
  // Copies `size` bytes (at most the block's size) into the block under its mutex.
  bool Write(const uint8_t* src, uint32_t size);
  // The block's mutex, for callers that write the view row by row (waits without limit).
  bool Lock();
  void Unlock();
  // Deletes the block (nShareMemoryUse is the caller's to reset).
  void Free();
  bool Held() const;
  uint8_t* View() const;
  uint32_t Size() const { return m_size; }
  // Index of the held block's name (0 or 1), -1 when none is held.
  int Index() const { return m_block ? m_index : -1; }

 private:
  std::unique_ptr<CSharedMemory> m_block;
  uint32_t m_size = 0;
  int m_index = -1;
};

}  // namespace glint
