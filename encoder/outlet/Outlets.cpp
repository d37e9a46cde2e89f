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
  if (type == OUTLET_STREAM_ENCODER)
    stream = new (std::nothrow) CStreamEncoder();
  else if (type == OUTLET_STREAM_DECODER)
    stream = new (std::nothrow) CStreamDecoder(&OutletLog());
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
