#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/media/baseclasses.h"

namespace platform::media {

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(size), m_lActual(size) {}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSample || riid == IID_IUnknown) {
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return ++m_cRef; }

ULONG CMediaSample::Release() {
  ULONG n = --m_cRef;
  if (n == 0) m_pAllocator->ReleaseBuffer(this);
  return n;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!m_bTimeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start) *start = m_tStart;
  if (end) *end = m_bStopValid ? m_tEnd : m_tStart + 1;
  return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) {
  if (!start) {
    m_bTimeValid = m_bStopValid = false;
    return S_OK;
  }
  m_bTimeValid = true;
  m_tStart = *start;
  m_bStopValid = end != nullptr;
  m_tEnd = end ? *end : 0;
  return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
  m_bSync = sync != FALSE;
  return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL d) {
  m_bDiscontinuity = d != FALSE;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

void CMediaSample::ResetForUse() {
  m_bTimeValid = m_bStopValid = m_bSync = m_bDiscontinuity = false;
  m_lActual = m_cbBuffer;
}

CMemAllocator::~CMemAllocator() {
  for (CMediaSample* s : m_all) delete s;
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_free.size() != m_all.size()) return VFW_E_BUFFERS_OUTSTANDING;
  LONG align = request->cbAlign > 0 ? request->cbAlign : 1;
  if (align & (align - 1)) return E_INVALIDARG;  // a power of two
  m_props = *request;
  m_props.cbAlign = align;
  m_props.cbBuffer = (request->cbBuffer + align - 1) / align * align;
  m_bPropsSet = true;
  for (CMediaSample* s : m_all) delete s;
  m_all.clear();
  m_free.clear();
  m_memory.reset();
  *actual = m_props;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard<std::mutex> g(m_lock);
  *props = m_props;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_bPropsSet) return VFW_E_SIZENOTSET;
  if (m_bCommitted) return S_OK;
  if (m_all.empty()) {
    size_t stride = static_cast<size_t>(m_props.cbPrefix + m_props.cbBuffer + m_props.cbAlign - 1);
    m_memory.reset(static_cast<BYTE*>(std::calloc(stride * m_props.cBuffers + m_props.cbAlign, 1)));
    if (!m_memory) return E_OUTOFMEMORY;
    try {
      m_all.reserve(m_props.cBuffers);
      m_free.reserve(m_props.cBuffers);
    } catch (const std::bad_alloc&) {
      m_memory.reset();
      return E_OUTOFMEMORY;
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(m_memory.get());
    for (LONG i = 0; i < m_props.cBuffers; ++i) {
      uintptr_t p = base + i * stride + m_props.cbPrefix;
      p = (p + m_props.cbAlign - 1) & ~static_cast<uintptr_t>(m_props.cbAlign - 1);
      auto* s = new CMediaSample(this, reinterpret_cast<BYTE*>(p), m_props.cbBuffer);
      m_all.push_back(s);
      m_free.push_back(s);
    }
  }
  m_bCommitted = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_bCommitted = false;
  }
  m_cv.notify_all();
  return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CMediaSample* s = nullptr;
  {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_free.empty()) break;
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      m_cv.wait(g);
    }
    s = m_free.back();
    m_free.pop_back();
  }
  // Every sample out holds the allocator.
  NonDelegatingAddRef();
  s->ResetForUse();
  if (start) s->SetTime(start, end);
  s->m_cRef = 1;
  *sample = s;
  return S_OK;
}

void CMemAllocator::ReleaseBuffer(CMediaSample* sample) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_free.push_back(sample);
  }
  m_cv.notify_one();
  NonDelegatingRelease();
}

int CMemAllocator::OutstandingSamples() {
  std::lock_guard<std::mutex> g(m_lock);
  return static_cast<int>(m_all.size() - m_free.size());
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CSystemClock::Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<REFERENCE_TIME>(ts.tv_sec) * UNITS + ts.tv_nsec / 100;
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* time) {
  if (!time) return E_POINTER;
  *time = Now();
  return S_OK;
}

HRESULT CreateSystemClock(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  auto* c = new (std::nothrow) CSystemClock();
  if (!c) return E_OUTOFMEMORY;
  return c->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(clock));
}

namespace {
class CEnumMediaTypesImpl : public CUnknown, public IEnumMediaTypes {
 public:
  explicit CEnumMediaTypesImpl(std::vector<CMediaType> types) : m_types(std::move(types)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Next(ULONG n, AM_MEDIA_TYPE** items, ULONG* fetched) override {
    if (!items || (n > 1 && !fetched)) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    ULONG got = 0;
    while (got < n && m_pos < m_types.size()) {
      AM_MEDIA_TYPE* mt = CreateMediaType(&m_types[m_pos]);
      if (!mt) break;
      items[got++] = mt;
      ++m_pos;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG n) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_pos = std::min(m_types.size(), m_pos + n);
    return m_pos < m_types.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_pos = 0;
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IEnumMediaTypes*>(this); }

 private:
  std::vector<CMediaType> m_types;
  size_t m_pos = 0;
  std::mutex m_lock;
};
}  // namespace

HRESULT CreateEnumMediaTypes(std::vector<CMediaType> types, IEnumMediaTypes** out) {
  if (!out) return E_POINTER;
  auto* e = new (std::nothrow) CEnumMediaTypesImpl(std::move(types));
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(out));
}

}  // namespace platform::media
