#include "encoder/codec/CircleBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

CCircleBuffer::CCircleBuffer(uint32_t capacity) : m_nCapacity(capacity) {
  m_pBuffer = new (std::nothrow) BYTE[capacity ? capacity : 1];
  if (!m_pBuffer) m_nCapacity = 0;
}

CCircleBuffer::~CCircleBuffer() {
  m_bClosing = true;
  delete[] m_pBuffer;
}

uint32_t CCircleBuffer::Used() const {
  if (m_nRead == m_nWrite) return m_bFull ? m_nCapacity : 0;
  return m_nWrite > m_nRead ? m_nWrite - m_nRead : m_nCapacity - m_nRead + m_nWrite;
}

uint32_t CCircleBuffer::Write(const void* data, uint32_t size) {
  if (m_bClosing || !m_pBuffer || size == 0 || size > Free()) return 0;
  const BYTE* src = static_cast<const BYTE*>(data);
  uint32_t first = std::min(size, m_nCapacity - m_nWrite);
  memcpy(m_pBuffer + m_nWrite, src, first);
  if (first < size) memcpy(m_pBuffer, src + first, size - first);
  m_nWrite = (m_nWrite + size) % m_nCapacity;
  if (m_nWrite == m_nRead) m_bFull = true;
  return size;
}

uint32_t CCircleBuffer::CopyOut(void* data, uint32_t size) const {
  uint32_t n = std::min(size, Used());
  if (n == 0) return 0;
  BYTE* dst = static_cast<BYTE*>(data);
  uint32_t first = std::min(n, m_nCapacity - m_nRead);
  memcpy(dst, m_pBuffer + m_nRead, first);
  if (first < n) memcpy(dst + first, m_pBuffer, n - first);
  return n;
}

uint32_t CCircleBuffer::Peek(void* data, uint32_t size) const { return m_pBuffer ? CopyOut(data, size) : 0; }

uint32_t CCircleBuffer::Read(void* data, uint32_t size) {
  uint32_t n = Peek(data, size);
  return n ? Skip(n) : 0;
}

uint32_t CCircleBuffer::Skip(uint32_t size) {
  uint32_t n = std::min(size, Used());
  if (n == 0) return 0;
  m_nRead = (m_nRead + n) % m_nCapacity;
  m_bFull = false;
  // An emptied ring starts again at its beginning: the pages it touches stay those of its
  // fullest moment, not the whole capacity.
  if (m_nRead == m_nWrite) m_nRead = m_nWrite = 0;
  return n;
}

void CCircleBuffer::Clear() {
  m_nRead = m_nWrite = 0;
  m_bFull = false;
}

CCirclePkg::CCirclePkg(uint32_t capacity, uint32_t maxPacket)
    : m_nMaxPacket(maxPacket),
      m_nCapacity(capacity < maxPacket ? 2 * maxPacket : capacity),
      m_pRing(new (std::nothrow) CCircleBuffer(m_nCapacity)) {
  if (m_pRing && !m_pRing->IsValid()) m_pRing.reset();
}

BOOL CCirclePkg::PeekLength(uint32_t* length) const {
  uint32_t len = 0;
  if (!m_pRing || m_pRing->Peek(&len, sizeof(len)) != sizeof(len)) return FALSE;
  *length = len;
  return TRUE;
}

BOOL CCirclePkg::Put(const void* data, uint32_t length) {
  if (!m_pRing || length > m_nMaxPacket || (length && !data)) return FALSE;
  const uint64_t need = uint64_t(length) + sizeof(uint32_t);
  while (m_pRing->Free() < need) {
    if (m_nOverflowMode == OVERFLOW_REFUSE) return FALSE;
    if (m_nOverflowMode == OVERFLOW_DROP_NEW) return TRUE;
    uint32_t old = 0;
    if (!PeekLength(&old)) return FALSE;  // empty and still too small
    m_pRing->Skip(sizeof(old) + old);
  }
  if (m_pRing->Write(&length, sizeof(length)) != sizeof(length)) return FALSE;
  if (length && m_pRing->Write(data, length) != length) return FALSE;
  return TRUE;
}

BOOL CCirclePkg::Get(void* buffer, uint32_t* length) {
  if (!length) return FALSE;
  uint32_t len = 0;
  if (!PeekLength(&len)) return FALSE;
  if (len > m_nMaxPacket || len > m_pRing->Used() - sizeof(len)) {
    // Framing lost: nothing after this point can be trusted.
    m_pRing->Clear();
    return FALSE;
  }
  if (len > *length || (len && !buffer)) {
    *length = len;
    return FALSE;
  }
  m_pRing->Skip(sizeof(len));
  if (len && m_pRing->Read(buffer, len) != len) return FALSE;
  *length = len;
  return TRUE;
}
