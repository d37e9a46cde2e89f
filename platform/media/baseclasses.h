// Base classes for filters and pins of our graph: media types, samples and their allocator,
// the system reference clock, enumerators, filters, input and output pins, and a push
// source pin with its own streaming thread.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/dshow.h"

namespace platform::media {

// An AM_MEDIA_TYPE that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID& major, const GUID& sub = GUID_NULL);
  CMediaType(const AM_MEDIA_TYPE& mt);  // NOLINT: copies like the original
  CMediaType(const CMediaType& mt);
  CMediaType& operator=(const CMediaType& mt);
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  ~CMediaType();

  void SetFormat(const GUID& formatType, const void* data, ULONG size);
  BYTE* AllocFormatBuffer(ULONG size);
  const BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Null major type, subtype or format type count as "any".
  bool IsPartiallySpecified() const;
  // True when every field that `partial` names is equal here.
  bool MatchesPartial(const AM_MEDIA_TYPE& partial) const;
  bool operator==(const AM_MEDIA_TYPE& o) const;
  void Clear();
};

// Video: VIDEOINFOHEADER, bottom-up RGB or a four-character-code subtype.
CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount, REFERENCE_TIME avgTimePerFrame);
// Audio: PCM in a WAVEFORMATEX.
CMediaType MakePcmAudioType(DWORD samplesPerSec, WORD channels, WORD bitsPerSample);
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt);  // null when the format is not one
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE& mt);

class CMemAllocator;

// A buffer of an allocator; going back to it when its last reference is released.
class CMediaSample final : public IMediaSample {
 public:
  CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size);
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override { return m_cbBuffer; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override { return m_bSync ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsDiscontinuity() override { return m_bDiscontinuity ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL d) override;
  LONG GetActualDataLength() override { return m_lActual; }
  HRESULT SetActualDataLength(LONG length) override;

 private:
  friend class CMemAllocator;
  void ResetForUse();
  CMemAllocator* m_pAllocator;
  BYTE* m_pBuffer;
  LONG m_cbBuffer;
  LONG m_lActual;
  std::atomic<ULONG> m_cRef{0};
  bool m_bTimeValid = false;
  bool m_bStopValid = false;
  bool m_bSync = false;
  bool m_bDiscontinuity = false;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tEnd = 0;
};

// A fixed pool of samples. Memory is taken at Commit and kept until the next SetProperties or
// the end; no allocation happens per sample. Every sample out keeps the allocator alive.
class CMemAllocator : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator() = default;
  ~CMemAllocator() override;
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  // Samples out of the pool now.
  int OutstandingSamples();

 protected:
  IUnknown* UnknownFace() override { return static_cast<IMemAllocator*>(this); }

 private:
  friend class CMediaSample;
  void ReleaseBuffer(CMediaSample* sample);

  std::mutex m_lock;
  std::condition_variable m_cv;
  ALLOCATOR_PROPERTIES m_props{};
  bool m_bCommitted = false;
  bool m_bPropsSet = false;
  // calloc'd: pages a sample never writes stay unmapped (and read as zero).
  std::unique_ptr<BYTE, void (*)(void*)> m_memory{nullptr, std::free};
  std::vector<CMediaSample*> m_all;
  std::vector<CMediaSample*> m_free;
};

// The reference clock of the machine: CLOCK_MONOTONIC in 100-ns units.
class CSystemClock : public CUnknown, public IReferenceClock {
 public:
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetTime(REFERENCE_TIME* time) override;
  static REFERENCE_TIME Now();

 protected:
  IUnknown* UnknownFace() override { return static_cast<IReferenceClock*>(this); }
};
HRESULT CreateSystemClock(IReferenceClock** clock);

// An enumerator over a snapshot of interface pointers.
template <class Enum, class T>
class CEnumSnapshot : public CUnknown, public Enum {
 public:
  CEnumSnapshot(const IID& iid, std::vector<ComPtr<T>> items) : m_iid(iid), m_items(std::move(items)) {}
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == m_iid) return GetInterface(static_cast<Enum*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Next(ULONG n, T** items, ULONG* fetched) override {
    if (!items || (n > 1 && !fetched)) return E_POINTER;
    ULONG got = 0;
    std::lock_guard<std::mutex> g(m_lock);
    while (got < n && m_pos < m_items.size()) {
      items[got] = m_items[m_pos++].Get();
      items[got]->AddRef();
      ++got;
    }
    if (fetched) *fetched = got;
    return got == n ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG n) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_pos = std::min(m_items.size(), m_pos + n);
    return m_pos < m_items.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_pos = 0;
    return S_OK;
  }

 protected:
  IUnknown* UnknownFace() override { return static_cast<Enum*>(this); }

 private:
  IID m_iid;
  std::vector<ComPtr<T>> m_items;
  size_t m_pos = 0;
  std::mutex m_lock;
};
template <class Enum, class T>
HRESULT CreateEnumSnapshot(const IID& iid, std::vector<ComPtr<T>> items, Enum** out) {
  if (!out) return E_POINTER;
  auto* e = new CEnumSnapshot<Enum, T>(iid, std::move(items));
  return e->NonDelegatingQueryInterface(iid, reinterpret_cast<void**>(out));
}
HRESULT CreateEnumMediaTypes(std::vector<CMediaType> types, IEnumMediaTypes** out);

class CBasePin;

// A filter: state, clock, graph membership, pins. Pins live inside the filter object and
// share its reference count.
class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const CLSID& clsid, const std::u16string& name = u"");
  ~CBaseFilter() override;
  ORV_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** e) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  FILTER_STATE State() const { return m_State.load(); }
  bool IsStopped() const { return State() == State_Stopped; }
  // Stream time: the clock's time minus the start time; VFW_E_NO_CLOCK-like E_FAIL without a clock.
  HRESULT StreamTime(REFERENCE_TIME* t);
  std::recursive_mutex& FilterLock() { return m_csFilter; }

 protected:
  IUnknown* UnknownFace() override { return static_cast<IBaseFilter*>(this); }

  std::recursive_mutex m_csFilter;  // state changes and connections
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  std::atomic<REFERENCE_TIME> m_tStart{0};
  IFilterGraph* m_pGraph = nullptr;  // no reference: the graph holds the filter
  std::u16string m_name;

 private:
  CLSID m_clsid;
  std::mutex m_csClock;
  ComPtr<IReferenceClock> m_pClock;
};

// A pin. Its reference count is its filter's.
class CBasePin : public IPin {
 public:
  CBasePin(CBaseFilter* filter, const std::u16string& name, PIN_DIRECTION dir);
  virtual ~CBasePin();
  CBasePin(const CBasePin&) = delete;
  CBasePin& operator=(const CBasePin&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return m_pFilter->NonDelegatingAddRef(); }
  ULONG Release() override { return m_pFilter->NonDelegatingRelease(); }
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);

  HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* mt) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPWSTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** e) override;
  HRESULT EndOfStream() override { return S_OK; }

  // What the pin accepts and offers.
  virtual HRESULT CheckMediaType(const CMediaType& mt) = 0;
  // The preferred types, from 0; VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int position, CMediaType* mt);
  virtual HRESULT SetMediaType(const CMediaType& mt);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receive) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  // Filter state changes (only for connected pins).
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  const std::u16string& Name() const { return m_name; }
  PIN_DIRECTION Direction() const { return m_dir; }
  CBaseFilter* Filter() const { return m_pFilter; }

 protected:
  HRESULT AttemptConnection(IPin* receive, const CMediaType& mt);
  HRESULT TryMediaTypes(IPin* receive, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* e);

  CBaseFilter* m_pFilter;
  std::u16string m_name;
  PIN_DIRECTION m_dir;
  IPin* m_Connected = nullptr;  // with a reference
  CMediaType m_mt;
};

// An output pin that delivers samples from an allocator to the connected input pin.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(CBaseFilter* filter, const std::u16string& name) : CBasePin(filter, name, PINDIR_OUTPUT) {}
  ~CBaseOutputPin() override;
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT CompleteConnect(IPin* receive) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Sets the pool's count and size from the connection's media type.
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  HRESULT GetDeliveryBuffer(IMediaSample** sample, DWORD flags = 0);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();

 protected:
  IMemInputPin* m_pInputPin = nullptr;   // with a reference
  IMemAllocator* m_pAllocator = nullptr;  // with a reference
};

// An input pin that receives samples on the upstream streaming thread.
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(CBaseFilter* filter, const std::u16string& name) : CBasePin(filter, name, PINDIR_INPUT) {}
  ~CBaseInputPin() override;
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBasePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  // Override and call CheckStreaming first.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT BreakConnect() override;

 protected:
  // S_OK while the filter is not stopped, else VFW_E_WRONG_STATE.
  HRESULT CheckStreaming();
  std::mutex m_csAlloc;
  IMemAllocator* m_pAllocator = nullptr;  // with a reference
};

// An output pin with a streaming thread: from Pause/Run to Stop it takes a sample from the
// pool, lets FillBuffer fill it and delivers it. FillBuffer returns S_FALSE at the end of the
// stream (end of stream is sent on), a failure to end the thread.
class CSourceStream : public CBaseOutputPin {
 public:
  CSourceStream(CBaseFilter* filter, const std::u16string& name) : CBaseOutputPin(filter, name) {}
  ~CSourceStream() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadStart() { return S_OK; }
  virtual void OnThreadDestroy() {}

  bool StopRequested() const { return m_bStop.load(); }
  // Sleeps up to ms; true when a stop was requested (at once or while waiting).
  bool WaitForStop(DWORD ms);
  bool ThreadRunning() const { return m_thread.joinable(); }

 private:
  void ThreadProc();
  void StopThread();
  std::thread m_thread;
  std::atomic<bool> m_bStop{false};
  std::mutex m_csWait;
  std::condition_variable m_cvWait;
};

// Text helpers.
void CopyName(WCHAR* dst, size_t count, const std::u16string& src);

}  // namespace platform::media
