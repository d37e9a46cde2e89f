// A fixed byte ring (CCircleBuffer) and a first-in first-out queue of variable-length
// packets kept in it (CCirclePkg). Neither takes a lock: the owner serialises the calls.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/win/types.h"

class CCircleBuffer {
 public:
  explicit CCircleBuffer(uint32_t capacity);
  ~CCircleBuffer();
  CCircleBuffer(const CCircleBuffer&) = delete;
  CCircleBuffer& operator=(const CCircleBuffer&) = delete;

  bool IsValid() const { return m_pBuffer != nullptr; }
  uint32_t Capacity() const { return m_nCapacity; }
  uint32_t Used() const;
  uint32_t Free() const { return m_nCapacity - Used(); }

  // All or nothing: the bytes written, or 0 when they do not fit (or the ring is closing).
  uint32_t Write(const void* data, uint32_t size);
  // Up to `size` of the bytes in use; returns the bytes read.
  uint32_t Read(void* data, uint32_t size);
  // As Read, without consuming.
  uint32_t Peek(void* data, uint32_t size) const;
  // Drops up to `size` bytes; returns the bytes dropped.
  uint32_t Skip(uint32_t size);
  void Clear();

 private:
  uint32_t CopyOut(void* data, uint32_t size) const;

  std::atomic<bool> m_bClosing{false};
  uint32_t m_nCapacity;
  uint32_t m_nRead = 0;
  uint32_t m_nWrite = 0;
  bool m_bFull = false;
  BYTE* m_pBuffer = nullptr;
};

class CCirclePkg {
 public:
  static constexpr uint32_t kMaxPacket = 4147200;
  static constexpr uint32_t kMinCapacity = 2 * kMaxPacket;

  // What Put does with a packet that does not fit.
  enum { OVERFLOW_REFUSE = 0, OVERFLOW_DISCARD_OLDEST = 1, OVERFLOW_DROP_NEW = 2 };

  // maxPacket is the largest packet Put takes. A capacity below it is raised to two such
  // packets.
  explicit CCirclePkg(uint32_t capacity, uint32_t maxPacket = kMaxPacket);
  ~CCirclePkg() = default;
  CCirclePkg(const CCirclePkg&) = delete;
  CCirclePkg& operator=(const CCirclePkg&) = delete;

  void SetOverflowMode(int mode) { m_nOverflowMode = mode; }
  int GetOverflowMode() const { return m_nOverflowMode; }
  uint32_t Capacity() const { return m_nCapacity; }
  uint32_t MaxPacket() const { return m_nMaxPacket; }
  // Capacity minus the bytes in use, length prefixes included.
  uint32_t GetFreeSize() const { return m_pRing ? m_pRing->Free() : 0; }
  uint32_t GetUsedSize() const { return m_pRing ? m_pRing->Used() : 0; }

  // TRUE when stored (or dropped in mode 2); FALSE when refused or longer than kMaxPacket.
  BOOL Put(const void* data, uint32_t length);
  // TRUE with the packet's length in *length when the next packet was read whole.
  // FALSE when empty, or when the buffer is smaller than the packet: the packet then
  // stays queued and *length receives its size.
  BOOL Get(void* buffer, uint32_t* length);
  // Size of the next packet without reading it; FALSE when empty.
  BOOL PeekLength(uint32_t* length) const;

 private:
  uint32_t m_nMaxPacket;
  uint32_t m_nCapacity;
  int m_nOverflowMode = OVERFLOW_DROP_NEW;
  std::unique_ptr<CCircleBuffer> m_pRing;
};
