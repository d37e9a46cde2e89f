#include "hook/FrameMemory.h"

#include <cerrno>
#include <cstring>

#include "base/shm/SharedMemory.h"
#include "hook/SharedBlock.h"
#include "hook/handover/FrameHandover.h"
#include "platform/win/debug.h"

namespace glint {

CFrameMemory::CFrameMemory() = default;
CFrameMemory::~CFrameMemory() = default;

HRESULT CFrameMemory::Recreate(uint32_t size, bool clear, bool gdiTexts) {
  Free();
  GLINT_SHARED_BLOCK* b = SharedBlock();
  if (!b) return E_FAIL;
  int32_t& use = b->state.nShareMemoryUse;
  int next;
  switch (Load(use)) {
    case -1:
      next = 0;
      platform::DebugOutput("Create shared memory for index 0\r\n");
      break;
    case 0:
      next = 1;
      platform::DebugOutput("Switch to Create shared memory for index 1\r\n");
      break;
    default:
      next = 0;
      platform::DebugOutput("Switch to Create shared memory for index 0\r\n");
      break;
  }
  Store(use, next);
  std::string name = FrameBlockName(next);
  auto block = std::make_unique<CSharedMemory>(name.c_str(), size);
  if (size == 0) {
    if (gdiTexts) platform::DebugOutput("Create shared memory object failed...\r\n");
    else platform::DebugOutput("Create shared memory object failed...GetLastError = %d\r\n", 0);
    return E_FAIL;
  }
  void* view = block->Create();
  if (!view) {
    if (gdiTexts) platform::DebugOutput("Create shared memory failed...\r\n");
    else platform::DebugOutput("Create shared memory failed...GetLastError = %d\r\n", errno);
    return E_FAIL;
  }
  if (clear) {
    std::memset(view, 0, size);
    platform::DebugOutput("Create shared memory object success!Shared memory size = %d\r\n", static_cast<int>(size));
  }
  m_block = std::move(block);
  m_size = size;
  m_index = next;
  return 0;
}

bool CFrameMemory::Write(const uint8_t* src, uint32_t size) {
  if (!m_block || !m_block->GetBuffer() || !src || m_size == 0) return false;
  if (!m_block->Lock()) return false;
  std::memcpy(m_block->GetBuffer(), src, size < m_size ? size : m_size);
  m_block->Unlock();
  return true;
}

bool CFrameMemory::Lock() { return m_block && m_block->GetBuffer() && m_block->Lock(); }
void CFrameMemory::Unlock() {
  if (m_block) m_block->Unlock();
}

void CFrameMemory::Free() {
  m_block.reset();
  m_size = 0;
}

bool CFrameMemory::Held() const { return m_block && m_block->GetBuffer(); }
uint8_t* CFrameMemory::View() const { return m_block ? static_cast<uint8_t*>(m_block->GetBuffer()) : nullptr; }

}  // namespace glint
