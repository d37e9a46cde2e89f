// Exports of libMivLiveCodec.so.
#include <memory>
#include <mutex>
#include <new>

#include "encoder/codec/MivLiveCodec.h"

namespace {
std::mutex g_InstanceLock;
std::unique_ptr<CMivLiveCodec> g_pInstance;
}  // namespace

extern "C" ORV_EXPORT int CreateMivLiveCodec(IMivLiveCodec** out) {
  if (!out) return -1;
  IMivLiveCodec* codec = new (std::nothrow) CMivLiveCodec();
  if (!codec) return E_FAIL;
  *out = codec;
  return 0;
}

extern "C" ORV_EXPORT int GetMivLiveCodec(IMivLiveCodec** out) {
  if (!out) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_InstanceLock);
  if (!g_pInstance) g_pInstance.reset(new (std::nothrow) CMivLiveCodec());
  if (!g_pInstance) return E_OUTOFMEMORY;
  *out = g_pInstance.get();
  return 0;
}
