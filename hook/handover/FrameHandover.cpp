#include "hook/handover/FrameHandover.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log/AppLog.h"
#include "base/shm/SharedMemory.h"
#include "platform/gdi/packrow.h"
#include "platform/win/funcname.h"

namespace glint {

uint64_t FrameBlockSize(const GAME_BACKBUF_INFO& d) {
  if (d.nBackBufWidth <= 0 || d.nBackBufHeight <= 0 || d.nSrcWidth <= 0 || d.nSrcHeight <= 0) return 0;
  if (d.nSrcWidth > d.nBackBufWidth || d.nSrcHeight > d.nBackBufHeight) return 0;
  if (d.nBpp != 24 && d.nBpp != 32) return 0;
  if (d.nBpp == 24 && d.nBackBufWidth % 4 != 0) return 0;  // rows would carry padding
  uint64_t size = static_cast<uint64_t>(d.nBackBufWidth) * static_cast<uint64_t>(d.nBackBufHeight) *
                  static_cast<uint64_t>(d.nBpp) / 8;
  return size <= 0xFFFFFFFFull ? size : 0;
}

int CopyFrameLocked(const GAME_BACKBUF_INFO& d, const uint8_t* block, uint64_t blockSize, const Image24& dst) {
  uint64_t need = FrameBlockSize(d);
  if (!block || need == 0 || need > blockSize) return FRAME_COPY_BAD_DESCRIPTION;
  bool whole = d.nSrcWidth == d.nBackBufWidth && d.nSrcHeight == d.nBackBufHeight;
  if (d.nBpp == 24) {
    if (!whole) return FRAME_COPY_UNSUPPORTED;
    // Straight into the picture, which has exactly the frame's size.
    if (!dst.bits || dst.width != d.nBackBufWidth || dst.height != d.nBackBufHeight ||
        dst.stride != d.nBackBufWidth * 3)
      return FRAME_COPY_BAD_DESCRIPTION;
    std::memcpy(dst.bits, block, need);
    return FRAME_COPY_OK;
  }
  // 32-bit rows (top first, buffer pitch) packed straight into the bottom-up picture.
  if (!dst.bits) return FRAME_COPY_OK;
  const size_t pitch = static_cast<size_t>(d.nBackBufWidth) * 4;
  const int w = std::min(d.nSrcWidth, dst.width), h = std::min(d.nSrcHeight, dst.height);
  for (int y = 0; y < h; ++y)
    platform::gdi::kernels::PackBgrxRow(block + pitch * y, dst.bits + static_cast<size_t>(dst.height - 1 - y) * dst.stride, w);
  return FRAME_COPY_OK;
}

CGameFrameSource::CGameFrameSource() = default;
CGameFrameSource::~CGameFrameSource() { Close(); }

int CGameFrameSource::Open(int nShareMemoryUse, const GAME_BACKBUF_INFO& d) {
  Close();
  std::string name = FrameBlockName(nShareMemoryUse);
  if (nShareMemoryUse == 0) g_AppLog.Write(LOG_TRACE, "%s: Cretae Share Memory for index 0!", ORV_FUNCTION);
  else if (nShareMemoryUse == 1) g_AppLog.Write(LOG_TRACE, "%s Cretae Share Memory for index 1!", ORV_FUNCTION);
  uint64_t size = FrameBlockSize(d);
  if (name.empty() || size == 0) {
    g_AppLog.Write(LOG_TRACE, "%s Create shared memory object failed...GetLastError = %d", ORV_FUNCTION, 0);
    return -1;
  }
  auto block = std::make_unique<CSharedMemory>(name.c_str(), static_cast<DWORD>(size));
  if (!block->Create()) {
    g_AppLog.Write(LOG_TRACE, "%s Create shared memory failed...GetLastError = %d", ORV_FUNCTION, errno);
    return -1;
  }
  g_AppLog.Write(LOG_TRACE, "%s Create shared memory success! Shared Memory size = %d", ORV_FUNCTION,
                 static_cast<int>(size));
  m_block = std::move(block);
  m_blockSize = size;
  m_info = d;
  return 0;
}

int CGameFrameSource::CopyData(const Image24& dst) {
  if (!m_block || !m_block->GetBuffer()) return FRAME_COPY_NO_BLOCK;
  if (!m_block->Lock()) return FRAME_COPY_LOCK_FAILED;
  // Another process of the user can shrink the block while it is mapped here; reading past
  // its end would raise SIGBUS.
  const uint64_t real = m_block->GetCurrentSize();
  if (real < m_blockSize) {
    m_block->Unlock();
    g_AppLog.Write(LOG_ERROR, "%s frame memory holds %llu bytes, its description %llu: refused.", ORV_FUNCTION,
                   static_cast<unsigned long long>(real), static_cast<unsigned long long>(m_blockSize));
    return FRAME_COPY_TRUNCATED;
  }
  int r = CopyFrameLocked(m_info, static_cast<const uint8_t*>(m_block->GetBuffer()), m_blockSize, dst);
  m_block->Unlock();
  if (r == FRAME_COPY_UNSUPPORTED)
    g_AppLog.Write(LOG_ERROR,
                   "%s m_nSrcWidth != m_nBackBufWidth or m_nSrcHeight != m_nBackBufHeight are not support 24 bit "
                   "process.",
                   ORV_FUNCTION);
  else if (r == FRAME_COPY_BAD_DESCRIPTION)
    g_AppLog.Write(LOG_ERROR, "%s frame description does not fit the frame memory: refused.", ORV_FUNCTION);
  return r;
}

void CGameFrameSource::Close() {
  m_block.reset();
  m_blockSize = 0;
  m_info = {};
}

}  // namespace glint
