#include "platform/media/graph.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/media/baseclasses.h"
#include "platform/win/guarded.h"

namespace platform::media {
namespace {

constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;

using Locked = platform::Locked<platform::RecursiveMutex>;

// Filters downstream of `filter` through its connected output pins.
std::vector<IBaseFilter*> DirectDownstream(IBaseFilter* filter) {
  std::vector<IBaseFilter*> out;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return out;
  IPin* pin = nullptr;
  ULONG got = 0;
  while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
    ComPtr<IPin> p = ComPtr<IPin>::Attach(pin);
    PIN_DIRECTION dir;
    ComPtr<IPin> other;
    if (SUCCEEDED(p->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && SUCCEEDED(p->ConnectedTo(&other)) && other) {
      PIN_INFO info{};
      if (SUCCEEDED(other->QueryPinInfo(&info)) && info.pFilter) {
        out.push_back(info.pFilter);
        info.pFilter->Release();
      }
    }
  }
  return out;
}

class CFilterGraph : public CUnknown, public IGraphBuilder, public IMediaControl {
 public:
  CFilterGraph() { CreateSystemClock(&m_clock); }
  ~CFilterGraph() override {
    Stop();
    while (true) {
      ComPtr<IBaseFilter> f;
      {
        Locked g(m_lock);
        if (m_filters.empty()) break;
        f = m_filters.front().filter;
      }
      RemoveFilter(f);
    }
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return NonDelegatingQueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return NonDelegatingAddRef(); }
  ULONG Release() override { return NonDelegatingRelease(); }

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IGraphBuilder || riid == IID_IFilterGraph)
      return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (!filter) return E_POINTER;
    Locked g(m_lock);
    if (Find(filter) != m_filters.end()) return E_INVALIDARG;
    std::u16string base = name ? name : u"";
    if (base.empty()) {
      FILTER_INFO info{};
      if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
        base = info.achName;
        if (info.pGraph) info.pGraph->Release();
      }
    }
    std::u16string unique = base;
    HRESULT result = S_OK;
    for (int n = 1; NameTaken(unique); ++n) {
      std::string suffix = " " + std::string(4 - std::min<size_t>(4, std::to_string(n).size()), '0') + std::to_string(n);
      unique = base + std::u16string(suffix.begin(), suffix.end());
      result = VFW_S_DUPLICATE_NAME;
    }
    HRESULT hr = filter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr)) return hr;
    filter->SetSyncSource(m_clock);
    m_filters.push_back({ComPtr<IBaseFilter>(filter), unique});
    return result;
  }

  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (!filter) return E_POINTER;
    Locked g(m_lock);
    auto it = Find(filter);
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    ComPtr<IBaseFilter> keep = it->filter;
    m_filters.erase(it);
    keep->Stop();
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(keep->EnumPins(&pins)) && pins) {
      IPin* pin = nullptr;
      ULONG got = 0;
      while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
        ComPtr<IPin> p = ComPtr<IPin>::Attach(pin);
        ComPtr<IPin> other;
        if (SUCCEEDED(p->ConnectedTo(&other)) && other) {
          StopOwner(other);
          other->Disconnect();
          p->Disconnect();
        }
      }
    }
    keep->SetSyncSource(nullptr);
    keep->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
  }

  HRESULT EnumFilters(IEnumFilters** e) override {
    if (!e) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> items;
    {
      Locked g(m_lock);
      for (auto& f : m_filters) items.push_back(f.filter);
    }
    return CreateEnumSnapshot<IEnumFilters, IBaseFilter>(IID_IEnumFilters, std::move(items), e);
  }

  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    Locked g(m_lock);
    for (auto& f : m_filters) {
      if (f.name == name) {
        *filter = f.filter.Get();
        (*filter)->AddRef();
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  }

  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) override {
    if (!out || !in) return E_POINTER;
    Locked g(m_lock);
    HRESULT hr = CheckPins(out, in);
    if (FAILED(hr)) return hr;
    return out->Connect(in, mt);
  }

  HRESULT Disconnect(IPin* pin) override {
    if (!pin) return E_POINTER;
    Locked g(m_lock);
    return pin->Disconnect();
  }

  HRESULT SetSyncSource(IReferenceClock* clock) override {
    Locked g(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_clock = clock;
    for (auto& f : m_filters) f.filter->SetSyncSource(clock);
    return S_OK;
  }

  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override { return ConnectDirect(out, in, nullptr); }

  // IMediaControl
  HRESULT Run() override {
    Locked g(m_lock);
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
      HRESULT hr = PauseLocked();
      if (FAILED(hr)) return hr;
    }
    REFERENCE_TIME tStart = 0;
    if (m_clock) m_clock->GetTime(&tStart);
    for (IBaseFilter* f : DownstreamFirst()) {
      HRESULT hr = f->Run(tStart);
      if (FAILED(hr)) {
        StopLocked();
        return hr;
      }
    }
    m_state = State_Running;
    return S_OK;
  }

  HRESULT Pause() override {
    Locked g(m_lock);
    return PauseLocked();
  }

  HRESULT Stop() override {
    Locked g(m_lock);
    return StopLocked();
  }

  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    Locked g(m_lock);
    *state = m_state;
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IGraphBuilder*>(this); }

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  HRESULT PauseLocked() ORV_REQUIRES(m_lock) {
    for (IBaseFilter* f : DownstreamFirst()) {
      HRESULT hr = f->Pause();
      if (FAILED(hr)) {
        StopLocked();
        return hr;
      }
    }
    m_state = State_Paused;
    return S_OK;
  }

  HRESULT StopLocked() ORV_REQUIRES(m_lock) {
    HRESULT result = S_OK;
    for (IBaseFilter* f : DownstreamFirst()) {
      HRESULT hr = f->Stop();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
  }

  std::vector<Entry>::iterator Find(IBaseFilter* filter) ORV_REQUIRES(m_lock) {
    return std::find_if(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter.Get() == filter; });
  }
  bool NameTaken(const std::u16string& name) ORV_REQUIRES(m_lock) {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == name; });
  }
  bool PinInGraph(IPin* pin) ORV_REQUIRES(m_lock) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return false;
    bool in = Find(info.pFilter) != m_filters.end();
    info.pFilter->Release();
    return in;
  }
  HRESULT CheckPins(IPin* out, IPin* in) ORV_REQUIRES(m_lock) {
    if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION d1, d2;
    if (FAILED(out->QueryDirection(&d1)) || FAILED(in->QueryDirection(&d2)) || d1 != PINDIR_OUTPUT ||
        d2 != PINDIR_INPUT)
      return VFW_E_INVALID_DIRECTION;
    return S_OK;
  }
  // A pin can be disconnected only while its filter is stopped.
  static void StopOwner(IPin* pin) {
    PIN_INFO info{};
    if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
      info.pFilter->Stop();
      info.pFilter->Release();
    }
  }
  // Renderers first, sources last: a filter comes after every filter downstream of it.
  std::vector<IBaseFilter*> DownstreamFirst() ORV_REQUIRES(m_lock) {
    std::vector<IBaseFilter*> order, rest;
    for (auto& f : m_filters) rest.push_back(f.filter.Get());
    std::set<IBaseFilter*> placed;
    while (!rest.empty()) {
      bool progress = false;
      for (auto it = rest.begin(); it != rest.end();) {
        bool ready = true;
        for (IBaseFilter* d : DirectDownstream(*it))
          if (d != *it && !placed.count(d) && Find(d) != m_filters.end()) ready = false;
        if (ready) {
          order.push_back(*it);
          placed.insert(*it);
          it = rest.erase(it);
          progress = true;
        } else {
          ++it;
        }
      }
      if (!progress) {  // a loop of filters: take the rest as they are
        order.insert(order.end(), rest.begin(), rest.end());
        break;
      }
    }
    return order;
  }

  // Every call of the graph holds m_lock (filters call back into the graph on the same thread).
  platform::RecursiveMutex m_lock;
  std::vector<Entry> m_filters ORV_GUARDED_BY(m_lock);
  ComPtr<IReferenceClock> m_clock ORV_GUARDED_BY(m_lock);
  OAFilterState m_state ORV_GUARDED_BY(m_lock) = State_Stopped;
};

}  // namespace

HRESULT CreateFilterGraph(IGraphBuilder** graph) {
  if (!graph) return E_POINTER;
  *graph = nullptr;
  auto* g = new (std::nothrow) CFilterGraph();
  if (!g) return E_OUTOFMEMORY;
  return g->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(graph));
}

}  // namespace platform::media
