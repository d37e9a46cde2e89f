#include <cstring>

#include "platform/media/baseclasses.h"

namespace platform::media {

// ---- CBaseFilter ----

CBaseFilter::CBaseFilter(const CLSID& clsid, const std::u16string& name) : m_name(name), m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    // Mark stopped first so that input pins refuse samples while streaming threads end.
    m_State = State_Stopped;
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  return result;
}

HRESULT CBaseFilter::Pause() {
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) {
          // Undo the pins already made active.
          for (int j = 0; j < i; ++j)
            if (GetPin(j) && GetPin(j)->IsConnected()) GetPin(j)->Inactive();
          return hr;
        }
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return hr;
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::mutex> g(m_csClock);
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::mutex> g(m_csClock);
  *clock = m_pClock.Get();
  if (*clock) (*clock)->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* t) {
  if (!t) return E_POINTER;
  ComPtr<IReferenceClock> clock;
  {
    std::lock_guard<std::mutex> g(m_csClock);
    clock = m_pClock;
  }
  if (!clock) return E_FAIL;
  REFERENCE_TIME now = 0;
  HRESULT hr = clock->GetTime(&now);
  if (FAILED(hr)) return hr;
  *t = now - m_tStart.load();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** e) {
  if (!e) return E_POINTER;
  std::vector<ComPtr<IPin>> pins;
  {
    std::lock_guard<std::recursive_mutex> g(m_csFilter);
    for (int i = 0, n = GetPinCount(); i < n; ++i)
      if (CBasePin* p = GetPin(i)) pins.emplace_back(p);
  }
  return CreateEnumSnapshot<IEnumPins, IPin>(IID_IEnumPins, std::move(pins), e);
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* p = GetPin(i);
    if (p && p->Name() == id) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  CopyName(info->achName, 128, m_name);
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::recursive_mutex> g(m_csFilter);
  m_pGraph = graph;
  if (graph) m_name = name ? name : u"";
  return S_OK;
}

// ---- CBasePin ----

CBasePin::CBasePin(CBaseFilter* filter, const std::u16string& name, PIN_DIRECTION dir)
    : m_pFilter(filter), m_name(name), m_dir(dir) {}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPin || riid == IID_IUnknown) {
    *ppv = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION dir;
  HRESULT hr = pin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType& mt) {
  m_mt = mt;
  return S_OK;
}

HRESULT CBasePin::AttemptConnection(IPin* receive, const CMediaType& mt) {
  HRESULT hr = CheckMediaType(mt);
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  hr = SetMediaType(mt);
  if (FAILED(hr)) return hr;
  m_Connected = receive;
  m_Connected->AddRef();
  hr = receive->ReceiveConnection(this, &mt);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receive);
    if (SUCCEEDED(hr)) return S_OK;
    receive->Disconnect();
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt.Clear();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* e) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* item = nullptr;
  ULONG got = 0;
  while (e->Next(1, &item, &got) == S_OK && got == 1) {
    CMediaType mt(*item);
    DeleteMediaType(item);
    if (partial && !mt.MatchesPartial(*partial)) continue;
    HRESULT hr = AttemptConnection(receive, mt);
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  return last;
}

HRESULT CBasePin::Connect(IPin* receive, const AM_MEDIA_TYPE* mt) {
  if (!receive) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_pFilter->FilterLock());
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(receive);
  if (FAILED(hr)) return hr;
  if (mt && !CMediaType(*mt).IsPartiallySpecified()) return AttemptConnection(receive, CMediaType(*mt));
  // Our own types first, then those that the other pin offers.
  ComPtr<IEnumMediaTypes> mine, theirs;
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  if (SUCCEEDED(EnumMediaTypes(&mine))) {
    hr = TryMediaTypes(receive, mt, mine);
    if (SUCCEEDED(hr)) return hr;
    last = hr;
  }
  if (SUCCEEDED(receive->EnumMediaTypes(&theirs)) && theirs) {
    hr = TryMediaTypes(receive, mt, theirs);
    if (SUCCEEDED(hr)) return hr;
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
  }
  return last;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (!connector || !mt) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_pFilter->FilterLock());
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) return hr;
  CMediaType type(*mt);
  hr = CheckMediaType(type);
  if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  hr = SetMediaType(type);
  if (FAILED(hr)) return hr;
  m_Connected = connector;
  m_Connected->AddRef();
  hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    m_mt.Clear();
  }
  return hr;
}

HRESULT CBasePin::Disconnect() {
  std::lock_guard<std::recursive_mutex> g(m_pFilter->FilterLock());
  if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
  if (!m_Connected) return S_FALSE;
  BreakConnect();
  IPin* other = m_Connected;
  m_Connected = nullptr;
  m_mt.Clear();
  other->Release();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_pFilter->FilterLock());
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_pFilter->FilterLock());
  if (!m_Connected) {
    memset(mt, 0, sizeof(*mt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  m_pFilter->NonDelegatingAddRef();
  info->dir = m_dir;
  CopyName(info->achName, 128, m_name);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = CoTaskMemDup(m_name);
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  HRESULT hr = CheckMediaType(CMediaType(*mt));
  return hr == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** e) {
  if (!e) return E_POINTER;
  std::vector<CMediaType> types;
  for (int i = 0;; ++i) {
    CMediaType mt;
    if (GetMediaType(i, &mt) != S_OK) break;
    types.push_back(mt);
  }
  return CreateEnumMediaTypes(std::move(types), e);
}

// ---- CBaseOutputPin ----

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pInputPin) m_pInputPin->Release();
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* receive) {
  IMemInputPin* input = nullptr;
  HRESULT hr = receive->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr) || !input) return VFW_E_CANNOT_CONNECT;
  IMemAllocator* alloc = nullptr;
  if (FAILED(input->GetAllocator(&alloc)) || !alloc) {
    auto* own = new (std::nothrow) CMemAllocator();
    if (!own) {
      input->Release();
      return E_OUTOFMEMORY;
    }
    own->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&alloc));
  }
  ALLOCATOR_PROPERTIES request{};
  hr = DecideBufferSize(alloc, &request);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(alloc, FALSE);
  if (FAILED(hr)) {
    alloc->Release();
    input->Release();
    return hr;
  }
  m_pInputPin = input;
  m_pAllocator = alloc;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::Active() { return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return m_pAllocator ? m_pAllocator->Decommit() : S_OK; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, DWORD flags) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, nullptr, nullptr, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

// ---- CBaseInputPin ----

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) {
    *ppv = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  std::lock_guard<std::mutex> g(m_csAlloc);
  if (!m_pAllocator) {
    auto* a = new (std::nothrow) CMemAllocator();
    if (!a) return E_OUTOFMEMORY;
    a->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (!allocator) return E_POINTER;
  std::lock_guard<std::mutex> g(m_csAlloc);
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming() {
  if (m_pFilter->IsStopped()) return VFW_E_WRONG_STATE;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return CheckStreaming();
}

HRESULT CBaseInputPin::BreakConnect() {
  std::lock_guard<std::mutex> g(m_csAlloc);
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

// ---- CSourceStream ----

CSourceStream::~CSourceStream() { StopThread(); }

HRESULT CSourceStream::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (m_thread.joinable()) return S_OK;
  m_bStop = false;
  try {
    m_thread = std::thread(&CSourceStream::ThreadProc, this);
  } catch (const std::system_error&) {
    CBaseOutputPin::Inactive();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CSourceStream::Inactive() {
  StopThread();
  return CBaseOutputPin::Inactive();
}

void CSourceStream::StopThread() {
  {
    std::lock_guard<std::mutex> g(m_csWait);
    m_bStop = true;
  }
  m_cvWait.notify_all();
  // A thread waiting for a free sample wakes when the pool is decommitted.
  if (m_pAllocator) m_pAllocator->Decommit();
  if (m_thread.joinable()) m_thread.join();
}

bool CSourceStream::WaitForStop(DWORD ms) {
  std::unique_lock<std::mutex> g(m_csWait);
  return m_cvWait.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_bStop.load(); });
}

void CSourceStream::ThreadProc() {
  if (FAILED(OnThreadStart())) {
    OnThreadDestroy();
    return;
  }
  while (!m_bStop) {
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample)) || !sample) break;
    HRESULT hr = m_bStop ? E_ABORT : FillBuffer(sample);
    if (hr == S_OK) {
      hr = Deliver(sample);
      sample->Release();
      if (hr != S_OK) break;  // downstream stopped or refused
    } else {
      sample->Release();
      if (hr == S_FALSE) DeliverEndOfStream();
      break;
    }
  }
  OnThreadDestroy();
}

}  // namespace platform::media
