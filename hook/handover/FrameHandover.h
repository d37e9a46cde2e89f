// Game frame hand-over between the game side of the hook library and the engine: block names,
// the check of a frame description, and the engine side's copy out of the current block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/records/HookSharedState.h"

class CSharedMemory;

namespace glint {

// "SharedMemory0" / "SharedMemory1"; empty for any other index.
inline std::string FrameBlockName(int index) {
  if (index == 0) return "SharedMemory0";
  if (index == 1) return "SharedMemory1";
  return {};
}

// Bytes of the frame memory that a description names: width x height x bpp / 8; 0 when the
// description is not one this hand-over knows (sizes not above 0, bpp not 24 or 32, a source
// rectangle larger than the buffer, 24-bit rows that are not 4-byte multiples, or a size that
// does not fit 32 bits).
uint64_t FrameBlockSize(const GAME_BACKBUF_INFO& d);

// A 24-bit bottom-up picture (rows of stride bytes, the bottom row first).
struct Image24 {
  uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Result codes of the copy.
enum FrameCopyResult {
  FRAME_COPY_OK = 0,
  FRAME_COPY_BAD_DESCRIPTION = -1,  // the description does not fit the block: nothing read
  FRAME_COPY_UNSUPPORTED = -2,      // a source rectangle inside a 24-bit frame
  FRAME_COPY_LOCK_FAILED = -3,
  FRAME_COPY_NO_BLOCK = -4,
  FRAME_COPY_TRUNCATED = -5,  // the block was shrunk below its description: nothing read
};

// The copy, run under the block's mutex: the frame of `block` (blockSize bytes) as the
// description names it, straight into `dst`: a 32-bit frame packed to 24 bits from the
// top-left corner over the part both share (the fourth byte dropped), a 24-bit frame of
// exactly the picture's size copied whole. Checks first that the description fits the block
// and the source lies inside the buffer.
int CopyFrameLocked(const GAME_BACKBUF_INFO& d, const uint8_t* block, uint64_t blockSize, const Image24& dst);

// The engine's side of one game capture: opens the current block, copies frames out of it.
class CGameFrameSource {
 public:
  CGameFrameSource();
  ~CGameFrameSource();
  CGameFrameSource(const CGameFrameSource&) = delete;
  CGameFrameSource& operator=(const CGameFrameSource&) = delete;

  // Opens the block named by nShareMemoryUse (0 or 1) with the size the description gives.
  // 0 on success, -1 on failure (logged). A previous block is closed first.
  int Open(int nShareMemoryUse, const GAME_BACKBUF_INFO& d);
  // Copies the block's current contents into dst under the block's mutex (FrameCopyResult).
  // The block's real size is checked before each copy.
  int CopyData(const Image24& dst);
  void Close();
  const GAME_BACKBUF_INFO& Description() const { return m_info; }

 private:
  std::unique_ptr<CSharedMemory> m_block;
  uint64_t m_blockSize = 0;
  GAME_BACKBUF_INFO m_info{};
};

}  // namespace glint
