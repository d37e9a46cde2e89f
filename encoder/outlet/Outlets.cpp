#include "encoder/outlet/Outlets.h"

#include <new>

#include "encoder/outlet/OutletLog.h"
#include "encoder/outlet/StreamDecoder.h"
#include "encoder/outlet/StreamEncoder.h"
#include "platform/win/types.h"

COutlets::~COutlets() {
  for (auto& [handle, stream] : m_streams) delete stream;
}

int COutlets::CreateStream(int type, int* handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  IOutlet* stream = nullptr;
  try {  // the encoder's buffers are allocated with the object
    if (type == OUTLET_STREAM_ENCODER)
      stream = new CStreamEncoder();
    else if (type == OUTLET_STREAM_DECODER)
      stream = new CStreamDecoder(&OutletLog());
  } catch (const std::bad_alloc&) {
    stream = nullptr;
  }
  if (!stream) return E_OUTOFMEMORY;
  int h = ++m_nCounter;
  m_streams[h] = stream;
  if (handle) *handle = h;
  return 0;
}

int COutlets::GetStream(int handle, IOutlet** out) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_streams.find(handle);
  if (it != m_streams.end() && out) *out = it->second;
  return 0;
}

int COutlets::DestroyStream(int handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_streams.find(handle);
  if (it != m_streams.end()) {
    delete it->second;
    m_streams.erase(it);
  }
  return 0;
}
